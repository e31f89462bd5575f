// The Windows tool run as a mail reader runs it: its real command line, its
// screens read through a pipe, the reply file, and the hand-off through the
// command interpreter to a recorder that stands in for the editor (or, where
// the interpreter's own command line is checked, for the interpreter).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_screens.hpp"
#include "program/program_run.hpp"
#include "scratch_files.hpp"

namespace {

using namespace std::string_literals;

using expected::CrLfLines;
using expected::kBannerLine;
using expected::kLead;
using expected::kOpening;
using expected::kPromptField;
using expected::kQuoteMarker;
using expected::kUsageLine;
using expected::ReplyWithBody;
using expected::SummaryScreen;

const std::string kHeaderMissing = kOpening + expected::kHeaderMissingLine;
// Five lines, two of them empty. The 2 and "40" in QuotedBody (2 of 5 is 40 percent) and the 5 in
// FreshSummary agree with this, so they change together.
const std::vector<std::string> kBody = {"Hi Sam,", "", "the meeting moved.", "", "Jane"};

std::string QuotedBody() {
    return expected::QuotedForm(kBody, 2, "40");
}

// The size is that of the reply before any rewrite, so tests take it from the bytes they wrote,
// not from the file afterwards.
std::string FreshSummary(const std::string& editor, std::size_t size) {
    return expected::FreshSummary("REPLY.MSG ", editor, static_cast<long>(size), 5);
}

// Asks the system for its directory instead of reading COMSPEC, so the tests do not depend on how
// the caller's environment is set.
std::wstring SystemInterpreter() {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length) + L"\\cmd.exe";
}

// A scratch directory with the recorder in it as REC.EXE; the tool runs
// there with the system's interpreter as COMSPEC.
class WindowsProgram : public ::testing::Test {
protected:
    // The command "rec" resolves to this copy because the tool runs with the scratch directory as
    // its current one. A failed copy is fatal: the test body is skipped, while TearDown still
    // removes the directory.
    void SetUp() override {
        dir = MakeScratchDir();
        const std::wstring recorder = OwnDirectory() + L"\\venlox_test_recorder.exe";
        ASSERT_TRUE(CopyFileW(recorder.c_str(), Path(L"REC.EXE").c_str(), FALSE))
            << "error " << GetLastError();
    }
    void TearDown() override { RemoveTree(dir); }

    std::wstring Path(const std::wstring& name) const { return dir + L"\\" + name; }
    void WriteReply(const std::string& bytes) { WriteFileBytes(Path(L"reply.msg"), bytes); }

    // The tail follows the closing quote of the program's name directly, so it brings its own
    // leading blank; an empty tail gives a command line with the name alone. COMSPEC must stay the
    // first environment entry, since tests replace it through environment[0].
    ProgramOptions Options(const std::string& tail, const std::string& keys = "") const {
        ProgramOptions options;
        options.commandLine = L"\"" + OwnDirectory() + L"\\venlox.exe\"" + Widen(tail);
        options.directory = dir;
        options.input = keys;
        options.environment = {{L"COMSPEC", SystemInterpreter()},
                               {L"VENLOX_RECORD_LOG", Path(L"handoff.log")}};
        return options;
    }

    // Both checks apply to every run made through here, including those that show an error screen:
    // the tool is expected to exit with 0 even then. A failed check is recorded but does not stop
    // the test.
    ProgramResult Run(const ProgramOptions& options) {
        const ProgramResult result = RunProgram(options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0u);
        return result;
    }
    ProgramResult Run(const std::string& tail, const std::string& keys = "") {
        return Run(Options(tail, keys));
    }

    // Each call of the recorder: its command line after its own name.
    std::vector<std::string> Records() const {
        // No log means that the recorder was never called, which is a valid, empty result. Calls
        // within one test add up, as the recorder appends.
        std::vector<std::string> records;
        if (!PathExists(Path(L"handoff.log"))) return records;
        const std::string log = ReadFileBytes(Path(L"handoff.log"));
        std::size_t at = 0;
        while (at < log.size()) {
            const std::size_t end = log.find('\n', at);
            // Reads the number after "len=", then takes that many bytes, whatever they contain.
            // For "len=3\n -W\n" end is 5, the record is the 3 bytes from 6 on, and the next
            // record starts at 5 + 1 + 3 + 1 = 10.
            const std::size_t length = std::stoul(log.substr(at + 4, end - at - 4));
            records.push_back(log.substr(end + 1, length));
            at = end + 1 + length + 1;
        }
        return records;
    }
    // Splits only the latest record. An empty result can mean no call or a call without arguments,
    // so tests that expect no hand-off check Records instead.
    std::vector<std::string> EditorArguments() const {
        const std::vector<std::string> records = Records();
        std::vector<std::string> arguments;
        if (records.empty()) return arguments;
        for (const std::wstring& argument : ArgumentsOf(Widen(records.back()))) {
            arguments.push_back(Narrow(argument));
        }
        return arguments;
    }
    std::vector<std::wstring> Listing() const { return ListDir(dir); }

    std::wstring dir;
};

using Arguments = std::vector<std::string>;
// Compared element by element with Listing, so the order counts, and a temporary file left behind
// by the rewrite would fail the test.
const std::vector<std::wstring> kAfterHandOff = {L"REC.EXE", L"handoff.log", L"reply.msg"};

// The whole route with the real interpreter: the prompt is answered, the file is replaced, and
// cmd.exe finds REC.EXE. The editor's own option comes before the reply name, and both arrive
// upper-cased.
TEST_F(WindowsProgram, YesRewritesTheReplyAndTheInterpreterStartsTheEditor) {
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const ProgramResult result = Run(" reply.msg rec -w", "y");
    EXPECT_EQ(result.out, FreshSummary("REC -W", reply.size()) + kPromptField + "Yes\xDE\r\n");
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), QuotedBody());
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(EditorArguments(), (Arguments{"-W", "REPLY.MSG"}));
    EXPECT_EQ(Listing(), kAfterHandOff);
}

// The interpreter gets /S /C and the command in quotes: the upper-cased
// editor command, two blanks and the reply name with its trailing blank;
// the failure route's form has one blank.
TEST_F(WindowsProgram, TheInterpreterRunsTheCommandWithSlashSAndSlashC) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg Edit  -w", "n");
    // With the recorder in the interpreter's place, the log shows the switches and quotes that
    // cmd.exe would otherwise consume.
    options.environment[0].second = Path(L"REC.EXE");
    Run(options);
    EXPECT_EQ(Records(), (std::vector<std::string>{" /S /C \"EDIT  -W  REPLY.MSG \""}));

    options = Options(" new.msg edit");
    options.environment[0].second = Path(L"REC.EXE");
    const ProgramResult missing = Run(options);
    EXPECT_EQ(missing.out, kOpening);
    // The log still holds the first run's record, so only the last one belongs to this run.
    EXPECT_EQ(Records().back(), " /S /C \"EDIT NEW.MSG \"");
}

TEST_F(WindowsProgram, ComspecIsFoundWhateverTheLetterCaseOfItsName) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg edit", "n");
    // The removal has to come first. Without it the map would keep the existing spelling of the
    // name and the test would prove nothing; after the new entry it would delete that one too.
    options.environment = {{L"COMSPEC", std::nullopt},
                           {L"ComSpec", Path(L"REC.EXE")},
                           {L"VENLOX_RECORD_LOG", Path(L"handoff.log")}};
    Run(options);
    EXPECT_EQ(Records(), (std::vector<std::string>{" /S /C \"EDIT  REPLY.MSG \""}));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct AnswerCase {
    const char* name;
    std::string keys;
    bool quoted;
};

// WindowsProgram is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WindowsAnswer : public WindowsProgram, public ::testing::WithParamInterface<AnswerCase> {};

// Both answers lead to the editor; they differ in whether the file is rewritten and in the line
// end that follows only "Yes".
TEST_P(WindowsAnswer, OnlyYNAndEnterAnswer) {
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const ProgramResult result = Run(" reply.msg rec", GetParam().keys);
    const std::string answer = GetParam().quoted ? "Yes\xDE\r\n" : "No\xDE";
    EXPECT_EQ(result.out, FreshSummary("REC", reply.size()) + kPromptField + answer);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), GetParam().quoted ? QuotedBody() : reply);
    EXPECT_EQ(EditorArguments(), (Arguments{"REPLY.MSG"}));
}

// The s suffix on OthersIgnored is needed: a plain literal would stop at the NUL and the final n
// would never be sent. That case also shows that a line feed is no answer, although a carriage
// return counts as Enter. In FirstAnswerCounts the y after the n must have no effect.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowsAnswer,
    ::testing::Values(AnswerCase{"UpperY", "Y", true}, AnswerCase{"LowerY", "y", true},
                      AnswerCase{"Enter", "\r", true}, AnswerCase{"UpperN", "N", false},
                      AnswerCase{"LowerN", "n", false},
                      AnswerCase{"OthersIgnored", "q\x03\x1b[A\n 7\0n"s, false},
                      AnswerCase{"FirstAnswerCounts", "ny", false}),
    [](const auto& info) { return info.param.name; });

// Neither key is an answer, and RunProgram closes the pipe after them. The output must stop right
// after the prompt, with no answer shown, no rewrite and no hand-off.
TEST_F(WindowsProgram, EndOfInputBeforeAnAnswerEndsTheRunQuietly) {
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const ProgramResult result = Run(" reply.msg rec", "xz");
    EXPECT_EQ(result.out, FreshSummary("REC", reply.size()) + kPromptField);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), reply);
    EXPECT_TRUE(Records().empty());
}

// Here the handle is absent from the start, unlike a pipe that runs dry. It must count as the end
// of input too, not as a yes or a no.
TEST_F(WindowsProgram, AClosedStandardInputEndsThePromptToo) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg rec");
    options.withoutStandardInput = true;
    Run(options);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), ReplyWithBody(kBody));
    EXPECT_TRUE(Records().empty());
}

// There is no output to compare, so the rewritten file and the recorder's log are the evidence
// that the run went through.
TEST_F(WindowsProgram, WithoutStandardOutputTheRunStillQuotesAndHandsOff) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg rec", "y");
    options.withoutStandardOutput = true;
    Run(options);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), QuotedBody());
    EXPECT_EQ(EditorArguments(), (Arguments{"REPLY.MSG"}));
}

// The file starts out in the quoted form. No prompt may appear, so the y goes unused, and the
// unchanged bytes show that the body is not quoted a second time.
TEST_F(WindowsProgram, AProcessedReplyGoesStraightToTheEditor) {
    WriteReply(QuotedBody());
    const ProgramResult result = Run(" reply.msg rec", "y");
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "REC", QuotedBody().size()) +
                              "\xDE\xB2  Editing Ventriloxed Message...\r\n");
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), QuotedBody());
    EXPECT_EQ(EditorArguments(), (Arguments{"REPLY.MSG"}));
}

// The y is there to show that no question is asked: without a header the reply goes to the editor
// byte for byte as it was.
TEST_F(WindowsProgram, AReplyWithoutHeaderIsHandedOnUnchanged) {
    const std::string reply = CrLfLines({"one", "two", "", "four", "five"});
    WriteReply(reply);
    const ProgramResult result = Run(" reply.msg rec", "y");
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "REC", reply.size()) + kHeaderMissing);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), reply);
    EXPECT_EQ(EditorArguments(), (Arguments{"REPLY.MSG"}));
}

TEST_F(WindowsProgram, AMissingReplyIsHandedToTheEditorUpperCased) {
    // The folder must exist so that only the file is missing; a missing directory gives error 76
    // instead (see WindowsFailure).
    CreateDirectoryW(Path(L"Mail").c_str(), nullptr);
    const ProgramResult result = Run(" Mail\\New.msg rec /x");
    EXPECT_EQ(result.out, kOpening);
    EXPECT_EQ(EditorArguments(), (Arguments{"/X", "MAIL\\NEW.MSG"}));
}

// The editor saves over the reply while the tool still holds it open.
TEST_F(WindowsProgram, TheEditorMaySaveOverTheHeldReply) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg rec", "n");
    // The recorder opens the reply for writing, which succeeds only if the tool's handle shares
    // writing. Otherwise the old bytes would remain and the last check would fail.
    options.environment.emplace_back(L"VENLOX_RECORD_SAVE", L"edited\r\n");
    Run(options);
    EXPECT_EQ(EditorArguments(), (Arguments{"REPLY.MSG"}));
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), "edited\r\n");
}

// Upper-casing touches only the ASCII letters: the bytes C3 A9 stay as they are while the letters
// around them change. The name on disk is UTF-16, the command line and the screen are compared as
// UTF-8.
TEST_F(WindowsProgram, ANameWithLettersBeyondAsciiFindsItsFile) {
    const std::string reply = ReplyWithBody(kBody);
    WriteFileBytes(Path(L"r\u00E9ponse.msg"), reply);
    const ProgramResult result = Run(" r\xC3\xA9ponse.msg rec", "y");
    EXPECT_NE(result.out.find(" Reply File \x10 R\xC3\xA9PONSE.MSG \r\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(ReadFileBytes(Path(L"r\u00E9ponse.msg")), QuotedBody());
    EXPECT_EQ(EditorArguments(), (Arguments{"R\xC3\xA9PONSE.MSG"}));
}

// The interpreter takes none of the name's characters as its own syntax.
TEST_F(WindowsProgram, ANameWithInterpreterCharactersArrivesAsOneArgument) {
    // Unquoted, the & would split the command in two, and blanks are not the only separators: the
    // interpreter also splits at ; = and the comma. One record with one argument shows that the
    // name came through whole.
    const std::string name = "r&d(1)^;=,!50%.msg";
    WriteFileBytes(Path(Widen(name)), ReplyWithBody(kBody));
    Run(" " + name + " rec", "n");
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(EditorArguments(), (Arguments{"R&D(1)^;=,!50%.MSG"}));
}

// The blanks after the name matter: they lead to the missing parameters screen, while a name with
// nothing after it gives error 52.
TEST_F(WindowsProgram, AMissingReplyWithoutEditorStartsNothing) {
    const ProgramResult result = Run(" new.msg  ");
    EXPECT_EQ(result.out, expected::kMissingParametersScreen);
    EXPECT_TRUE(Records().empty());
}

struct MissingEditorCase {
    const char* name;
    std::string tail;
};

class WindowsMissingEditor : public WindowsProgram,
                             public ::testing::WithParamInterface<MissingEditorCase> {};

// The reply exists here, yet the missing editor is noticed before any prompt: the y is not used
// and the file keeps its bytes.
TEST_P(WindowsMissingEditor, ShowsTheMissingParametersScreen) {
    WriteReply(ReplyWithBody(kBody));
    const ProgramResult result = Run(GetParam().tail, "y");
    EXPECT_EQ(result.out, expected::kMissingParametersScreen);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), ReplyWithBody(kBody));
}

INSTANTIATE_TEST_SUITE_P(Tails, WindowsMissingEditor,
                         ::testing::Values(MissingEditorCase{"TrailingBlank", " reply.msg "},
                                           MissingEditorCase{"OnlyBlanks", " reply.msg    "}),
                         [](const auto& info) { return info.param.name; });

// The error line is stored without the lead before it and the line end after it; the test adds
// both.
struct FailureCase {
    const char* name;
    std::string tail;
    std::string errorLine;
};

class WindowsFailure : public WindowsProgram, public ::testing::WithParamInterface<FailureCase> {};

// Every case gets the same directory and reply, so the tail alone decides the error. The full
// comparison also shows that no summary or prompt comes before it.
TEST_P(WindowsFailure, ShowsTheErrorAndUsageLinesAndStartsNothing) {
    CreateDirectoryW(Path(L"folder").c_str(), nullptr);
    WriteReply(ReplyWithBody(kBody));
    const ProgramResult result = Run(GetParam().tail, "y");
    EXPECT_EQ(result.out, kOpening + kLead + GetParam().errorLine + "\r\n" + kUsageLine);
    EXPECT_TRUE(Records().empty());
}

// Blanks alone count as no command line, but a leading tab is taken as part of the name and gives
// 64. An existing directory and a device both give 75, a path through a directory that does not
// exist gives 76.
INSTANTIATE_TEST_SUITE_P(
    Tails, WindowsFailure,
    ::testing::Values(
        FailureCase{"NoTail", "", "Error \x10 [52] No command line was found."},
        FailureCase{"OneWord", " reply.msg", "Error \x10 [52] No command line was found."},
        FailureCase{"Blanks", "    ", "Error \x10 [52] No command line was found."},
        FailureCase{"LeadingTab", "\treply.msg rec", "Error \x10 [64]"},
        FailureCase{"Directory", " folder rec", "Error \x10 [75]"},
        FailureCase{"MissingDirectory", " nowhere\\reply.msg rec", "Error \x10 [76]"},
        FailureCase{"Wildcard", " *.msg rec", "Error \x10 [64]"},
        FailureCase{"Stream", " reply.msg:x rec", "Error \x10 [64]"},
        FailureCase{"Device", " nul rec", "Error \x10 [75]"}),
    [](const auto& info) { return info.param.name; });

// A path on a drive that does not exist has a code of its own, apart from the 76 for a missing
// directory.
TEST_F(WindowsProgram, AMissingDriveShowsCode68) {
    std::string tail = " ";
    tail += Narrow(MissingDrive());
    tail += "\\reply.msg rec";
    const ProgramResult result = Run(tail);
    EXPECT_EQ(result.out, kOpening + kLead + "Error \x10 [68]\r\n" + kUsageLine);
    EXPECT_TRUE(Records().empty());
}

TEST_F(WindowsProgram, AReplyHeldWithoutSharingShowsCode70) {
    WriteReply(ReplyWithBody(kBody));
    // Share mode 0 refuses every other open while this handle lives, so it must stay open during
    // the run and be closed before TearDown removes the directory.
    const HANDLE held = CreateFileW(Path(L"reply.msg").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ProgramResult result = Run(" reply.msg rec", "y");
    CloseHandle(held);
    EXPECT_EQ(result.out, kOpening + kLead + "Error \x10 [70]\r\n" + kUsageLine);
    EXPECT_TRUE(Records().empty());
}

// The command counts 124 characters at most, before any quoting: the tail's
// two parts with the two blanks between them.
TEST_F(WindowsProgram, TheHandOffCommandIsLimitedTo124Characters) {
    const std::string name = "a&b.msg";
    WriteFileBytes(Path(Widen(name)), ReplyWithBody(kBody));
    // The name has 7 characters, so 122 - 7 - 1 - 4 = 110 letters follow "rec " and the editor
    // part has 114. With two blanks, the name and its trailing blank that makes 114 + 2 + 7 + 1 =
    // 124. The & in the name forces quoting, which must not count.
    const std::string fits = "rec " + std::string(122 - name.size() - 1 - 4, 'e');
    Run(" " + name + " " + fits, "n");
    EXPECT_EQ(Records().size(), 1u);

    // One letter more makes 125. The limit shows only after the answer, and the unchanged record
    // count proves that nothing was started. The earlier n left the reply as it was, so this run
    // asks again.
    const ProgramResult tooLong = Run(" " + name + " " + fits + "e", "n");
    EXPECT_TRUE(tooLong.out.ends_with("No\xDE" + kOpening + kLead + "Error \x10 [5]\r\n" + kUsageLine))
        << tooLong.out;
    EXPECT_EQ(Records().size(), 1u);
}

// An interpreter that is not there ends in the same code 5 as a command that is too long, again
// after the prompt was answered.
TEST_F(WindowsProgram, AnInterpreterThatCannotStartShowsCode5) {
    WriteReply(ReplyWithBody(kBody));
    ProgramOptions options = Options(" reply.msg rec", "n");
    options.environment[0].second = Path(L"missing.exe");
    const ProgramResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with("No\xDE" + kOpening + kLead + "Error \x10 [5]\r\n" + kUsageLine))
        << result.out;
}

TEST_F(WindowsProgram, AFailingHandOffAfterTheHeaderMessageRepeatsItOnceThenGivesUp) {
    WriteReply(CrLfLines({"one", "two"}));
    ProgramOptions options = Options(" reply.msg rec");
    options.environment[0].second = Path(L"missing.exe");
    const ProgramResult result = Run(options);
    const std::string start =
        SummaryScreen("REPLY.MSG ", "REC", 10) + kHeaderMissing + kHeaderMissing + "\r\n";
    EXPECT_EQ(result.out.substr(0, start.size()), start);
    EXPECT_NE(result.out.find("5", start.size()), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), CrLfLines({"one", "two"}));
}

// Root under wine may write read-only files: the CI runs this case once more
// as an unprivileged user, with VENLOX_REQUIRE_READ_ONLY set.
TEST_F(WindowsProgram, AReadOnlyReplyIsNotRewritten) {
    // Where read-only files can be written the test could not show anything, so it is skipped, or
    // fails if the environment demands a real run.
    if (ReadOnlyFilesAreWritable(dir)) {
        if (std::getenv("VENLOX_REQUIRE_READ_ONLY")) FAIL() << "this account writes read-only files";
        GTEST_SKIP() << "this account writes read-only files";
    }
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    SetReadOnly(Path(L"reply.msg"), true);
    const ProgramResult result = Run(" reply.msg rec", "y");
    // The yes is already on the screen when the rewrite fails, so the error screen follows it. The
    // listing then shows that neither a temporary file nor a hand-off log was left.
    EXPECT_EQ(result.out, FreshSummary("REC", reply.size()) + kPromptField + "Yes\xDE\r\n" + kOpening +
                              kLead + "Error \x10 [75]\r\n" + kUsageLine);
    EXPECT_EQ(ReadFileBytes(Path(L"reply.msg")), reply);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Listing(), (std::vector<std::wstring>{L"REC.EXE", L"reply.msg"}));
}

}  // namespace
