// Loading the reply: the line table and its counts, the line rules that change
// what is quoted, the classification, sender and subject, and the summary.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reply/load.hpp"
#include "run/run_state.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"
#include "expected_screens.hpp"
#include "run_state_fixture.hpp"
#include "support/fixture_files.hpp"
#include "text/fixed_texts.hpp"
#include "unit_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string& kMarker = expected::kQuoteMarker;

// Each test writes its reply into a private directory and loads it through
// the same open the run uses.
class LoadReplyTest : public RunStateTest {
protected:
    // The reply goes through disk, so each case covers the open and the read as well as the
    // splitting. The bytes are written in binary mode, which leaves CR, LF, NUL and 0x1A exactly
    // as the case gives them.
    void Load(const std::string& bytes) {
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before it is opened for reading.
        std::ofstream(dir_ + "/reply.msg", std::ios::binary) << bytes;
        state_.reply = OpenForReading(dir_ + "/reply.msg ");
        LoadReply(state_);
    }
    // Every line, as the rewrite walks them, checked against the count and the
    // first eight that the load keeps.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        LineWalk walk;
        // The walk hands out views, so each line is copied into a string of its own before the
        // next step.
        for (std::string_view line; NextLine(state_.lines, walk, line);) lines.emplace_back(line);
        EXPECT_EQ(static_cast<std::int64_t>(lines.size()), state_.lineCount);
        // HeadLine counts from 1 and the vector from 0. The second bound keeps a reply of fewer
        // than eight lines from being indexed past its end.
        for (std::size_t n = 1; n <= kHeadLines && n <= lines.size(); ++n) {
            EXPECT_EQ(HeadLine(state_.lines, n), lines[n - 1]) << "line " << n;
        }
        return lines;
    }
    std::string Screen() {
        // Console output is flushed first; text still held back would be absent from the screen
        // file.
        FlushConsole(state_.console);
        return ReadFile(screenPath_);
    }
};

struct LineCase {
    // Cases with a NUL inside use the s suffix, since a plain literal would end at the first NUL.
    std::string bytes;
    std::vector<std::string> lines;
    // Counts lines of length zero only. A line of blanks or a tab is not empty: the case with "a",
    // "", "  ", a tab and " " expects 1.
    std::int64_t emptyCount;
};

// PrintToString escapes control bytes, so a failing case shows which line endings it had.
void PrintTo(const LineCase& c, std::ostream* os) { *os << testing::PrintToString(c.bytes); }

class LoadLines : public LoadReplyTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LoadLines, TableAndCounters) {
    const LineCase& c = GetParam();
    Load(c.bytes);
    EXPECT_EQ(state_.lineCount, static_cast<std::int64_t>(c.lines.size()));
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(state_.emptyCount, c.emptyCount);
}

// If a CR stands before any 0x1A, CR ends a line, taking a following LF with it, and a lone LF is
// text: "a\nb\r\nc" gives "a\nb" and "c". A CR directly after such an LF is text too. Without a
// CR, LF ends the lines. NUL bytes are dropped before emptiness is judged, and 0x1A ends the
// reply, so a CR behind it does not change the rule. A final line needs no ending, and a final
// ending adds no empty line.
INSTANTIATE_TEST_SUITE_P(
    LoadReply, LoadLines,
    testing::Values(
        LineCase{"", {}, 0}, LineCase{"a", {"a"}, 0}, LineCase{"a\r\nb\r\n", {"a", "b"}, 0},
        LineCase{"\r\n\r\n", {"", ""}, 2},
        LineCase{"a\r\n\r\n  \r\n\t\r\n \r\n", {"a", "", "  ", "\t", " "}, 1},
        LineCase{"a\rb\r", {"a", "b"}, 0}, LineCase{"x\r\r\n", {"x", ""}, 1},
        LineCase{"a\nb\r\nc", {"a\nb", "c"}, 0}, LineCase{"a\nb\nc\n", {"a", "b", "c"}, 0},
        LineCase{"a\n\nb\n\n", {"a", "", "b", ""}, 2}, LineCase{"a\nb\nc\r", {"a\nb\nc"}, 0},
        LineCase{"a\0\n\0\nb\x1a\r\n"s, {"a", "", "b"}, 1},
        LineCase{"a\n\rb\r\nc", {"a\n\rb", "c"}, 0}, LineCase{"a\n\r\rb", {"a\n\r", "b"}, 0},
        LineCase{"a\0b\r\n\0c"s, {"ab", "c"}, 0},
        LineCase{"h\0\r\n\r\nx\ny\r\n\0\0\r\nz"s, {"h", "", "x\ny", "", "z"}, 2},
        LineCase{"a\r\nb\x1a\r\nc\r\n", {"a", "b"}, 0}, LineCase{"\x1a\r\n\r\n", {}, 0},
        LineCase{"a\r\n\x1a", {"a"}, 0},
        LineCase{"\xDE\xB2 \x10\xFF  \r\n", {"\xDE\xB2 \x10\xFF  "}, 0}));

TEST_F(LoadReplyTest, MoreThanAHundredLinesAreAllRead) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 250; ++n) lines.push_back(n % 50 == 0 ? "" : "line " + std::to_string(n));
    Load(JoinLines(lines));
    EXPECT_EQ(state_.lineCount, 250);
    EXPECT_EQ(state_.emptyCount, 5);
    EXPECT_EQ(Lines(), lines);
}

// The lines are the run's own copy: whatever another program does to the
// file afterwards, they stay as they were read.
TEST_F(LoadReplyTest, TheLinesOutliveChangesToTheFile) {
    Load("header\r\n\r\nbody line\r\nlast");
    {
        // The inner block closes the stream, so the truncated file is on disk before the lines are
        // walked again.
        std::ofstream(dir_ + "/reply.msg", std::ios::binary | std::ios::trunc) << "XX";
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"header", "", "body line", "last"}));
    EXPECT_EQ(state_.emptyCount, 1);
}

TEST_F(LoadReplyTest, LoadingAgainReplacesWhatWasLoaded) {
    // Nine lines fill all the kept head lines and go one past them, so leftovers of this load
    // would show up after the shorter second one.
    Load(JoinLines({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // Load puts another open file into state_.reply, so the first is closed while its handle is
    // still at hand.
    CloseFile(state_.reply);
    Load("x\ny\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(state_.lines.ending, LineEnding::kLf);
    EXPECT_EQ(state_.emptyCount, 0);
}

TEST_F(LoadReplyTest, EmptyHeaderLinesCount) {
    std::vector<std::string> lines = {"a", "", "c", "From: X", "", "Subj: Y", "g", "body 1",
                                      "body 2"};
    Load(JoinLines(lines));
    EXPECT_EQ(state_.emptyCount, 2);
    EXPECT_EQ(state_.lineCount, 9);
}

TEST_F(LoadReplyTest, ReadFailureGivesTheDeviceCode) {
    // A directory can be opened read-only but not read as a file, so the open succeeds and the
    // failure comes from the read inside LoadReply.
    state_.reply.handle = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(state_.reply.handle, 0);
    try {
        LoadReply(state_);
        ADD_FAILURE() << "reading a directory's handle did not fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, kDeviceError);
    }
    // A failed load leaves both counts at zero, not at some partial figure.
    EXPECT_EQ(state_.lineCount, 0);
    EXPECT_EQ(state_.emptyCount, 0);
}

struct ClassifyCase {
    // Also becomes the test name's suffix, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    std::string bytes;
    ReplyKind kind;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class Classify : public LoadReplyTest, public testing::WithParamInterface<ClassifyCase> {};

TEST_P(Classify, KindOfReply) {
    Load(GetParam().bytes);
    EXPECT_EQ(ClassifyReply(state_), GetParam().kind);
}

std::string NumberedLines(int count, const std::string& first = "h") {
    std::vector<std::string> lines = {first};
    for (int n = 2; n <= count; ++n) lines.push_back("line " + std::to_string(n));
    return JoinLines(lines);
}

const std::string kHeading = kMarker + " Quoting A Message From X (Y)";

// The same lines ended by LF alone.
std::string LfLines(std::string crLf) {
    // The search resumes at the LF that moved into the erased CR's place: "a\r\nb\r\n" is cut at
    // 1, then at 3, leaving "a\nb\n".
    for (auto at = crLf.find("\r\n"); at != std::string::npos; at = crLf.find("\r\n", at)) {
        crLf.erase(at, 1);
    }
    return crLf;
}

INSTANTIATE_TEST_SUITE_P(
    LoadReply, Classify,
    testing::Values(
        ClassifyCase{"Empty", "", ReplyKind::kHeaderMissing},
        ClassifyCase{"SevenLines", NumberedLines(7), ReplyKind::kHeaderMissing},
        ClassifyCase{"SevenLinesUnended", NumberedLines(7).substr(0, NumberedLines(7).size() - 2),
                     ReplyKind::kHeaderMissing},
        ClassifyCase{"EightLines", NumberedLines(8), ReplyKind::kFresh},
        ClassifyCase{"EighthLineEmpty", NumberedLines(7) + "\r\n", ReplyKind::kFresh},
        ClassifyCase{"EighthLineBehindCtrlZ", NumberedLines(7) + "\x1a" + "x\r\n",
                     ReplyKind::kHeaderMissing},
        ClassifyCase{"MarkerWithEightLines", NumberedLines(8, kHeading), ReplyKind::kProcessed},
        ClassifyCase{"MarkerAloneWithEightLines", NumberedLines(8, kMarker), ReplyKind::kProcessed},
        ClassifyCase{"MarkerWithSevenLines", NumberedLines(7, kHeading), ReplyKind::kHeaderMissing},
        ClassifyCase{"MarkerShortOfItsLastByte", NumberedLines(8, kMarker.substr(0, 18) + "x"),
                     ReplyKind::kFresh},
        ClassifyCase{"MarkerCutShort", NumberedLines(8, kMarker.substr(0, 18)), ReplyKind::kFresh},
        ClassifyCase{"MarkerUpperCased",
                     NumberedLines(8, "\xDE\xB2 VENTRILOX 1.2 \xB2\xDD Quoting"),
                     ReplyKind::kFresh},
        ClassifyCase{"BannerIsNoMarker", NumberedLines(8, "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 x"),
                     ReplyKind::kFresh},
        ClassifyCase{"MarkerNotAtStart", NumberedLines(8, " " + kHeading), ReplyKind::kFresh},
        ClassifyCase{"MarkerOnLineTwo", "h\r\n" + NumberedLines(8, kHeading), ReplyKind::kFresh},
        ClassifyCase{"SevenLfLines", LfLines(NumberedLines(7)), ReplyKind::kHeaderMissing},
        ClassifyCase{"EightLfLines", LfLines(NumberedLines(8)), ReplyKind::kFresh},
        ClassifyCase{"EightLfLinesLastUnended", LfLines(NumberedLines(8)).substr(0, 50),
                     ReplyKind::kFresh},
        ClassifyCase{"MarkerWithEightLfLines", LfLines(NumberedLines(8, kHeading)),
                     ReplyKind::kProcessed},
        ClassifyCase{"EightLfLinesAndOneCr", LfLines(NumberedLines(8)) + "\r",
                     ReplyKind::kHeaderMissing}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return info.param.name; });

TEST_F(LoadReplyTest, EditingLine) {
    ShowEditingLine(state_);
    EXPECT_EQ(Screen(), "\xDE\xB2  Editing Ventriloxed Message...\r\n");
}

struct FieldCase {
    std::string line;
    std::string field;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

class HeaderFields : public LoadReplyTest, public testing::WithParamInterface<FieldCase> {};

// The same rule takes the sender from line 4 and the subject from line 6.
TEST_P(HeaderFields, ColumnsSevenToThirtyFive) {
    const FieldCase& c = GetParam();
    std::vector<std::string> lines = Header("", "");
    lines[3] = c.line;
    lines[5] = c.line;
    lines.push_back("body");
    Load(JoinLines(lines));
    EXPECT_EQ(HeaderField(state_, 4), c.field);
    ReadHeaderFields(state_);
    EXPECT_EQ(state_.sender, c.field);
    EXPECT_EQ(state_.subject, c.field);
}

// The field is at most 29 bytes from column 7, cut first and then stripped of trailing blanks;
// leading blanks and tabs stay. With 28 letters and "  tail", the cut keeps one blank, which is
// then stripped. The label itself is not checked, and a line of six bytes or fewer gives an empty
// field. The split literals keep the letter e from being read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    LoadReply, HeaderFields,
    testing::Values(FieldCase{"From: Jane Public", "Jane Public"},
                    FieldCase{"From:   Jane  ", "  Jane"}, FieldCase{"From: ", ""},
                    FieldCase{"From:", ""}, FieldCase{"", ""}, FieldCase{"From: X", "X"},
                    FieldCase{"From:       ", ""},
                    FieldCase{"From: " + std::string(40, 'n'), std::string(29, 'n')},
                    FieldCase{"From: " + std::string(28, 'n') + "  tail", std::string(28, 'n')},
                    FieldCase{"From: " + std::string(28, 'n') + "xtail",
                              std::string(28, 'n') + "x"},
                    FieldCase{"From: \tTab\t", "\tTab\t"},
                    FieldCase{"123456Ren\xE9" "e \xDE\xB2", "Ren\xE9" "e \xDE\xB2"}));

TEST_F(LoadReplyTest, SummaryOfTheExampleReply) {
    std::vector<std::string> lines = Header("Jane Public", "Meeting notes");
    lines[2] = "";
    for (int n = 8; n <= 20; ++n) lines.push_back(n == 10 || n == 15 ? "" : "body");
    Load(JoinLines(lines));
    ASSERT_EQ(state_.lineCount, 20);
    ASSERT_EQ(state_.emptyCount, 3);
    ReadHeaderFields(state_);
    ShowReplySummary(state_);
    const std::string screen = Screen();
    // The number is the body's line count, 20 less the 7 header lines; empty lines are not taken
    // off.
    EXPECT_EQ(screen, "\xDE\xB2 Num / Lines \x10 [13]\r\n"
                      "\xDE\xB2     Subject \x10 Meeting notes\r\n"
                      "\xDE\xB2        From \x10 Jane Public\r\n");
    std::istringstream shown(screen);
    for (std::string line; std::getline(shown, line);) {
        // Two bytes of ornament and 13 of label and blanks put the arrow at index 15.
        EXPECT_EQ(line.find('\x10'), 15u) << "the arrows stand in one column: " << line;
    }
}

TEST_F(LoadReplyTest, SummaryWithEmptyFieldsAndALongBody) {
    std::vector<std::string> lines = Header("", "");
    // Four bytes end before column 7, so the sender is empty, yet its row is still shown.
    lines[3] = "From";
    for (int n = 8; n <= 1007; ++n) lines.push_back("body");
    Load(JoinLines(lines));
    ReadHeaderFields(state_);
    ShowReplySummary(state_);
    EXPECT_EQ(Screen(), "\xDE\xB2 Num / Lines \x10 [1000]\r\n"
                        "\xDE\xB2     Subject \x10 \r\n"
                        "\xDE\xB2        From \x10 \r\n");
}

}  // namespace
