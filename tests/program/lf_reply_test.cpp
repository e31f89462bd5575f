// Replies as the mail readers of systems whose lines end in LF write them:
// read by the LF rules, quoted with LF line ends, while the screens keep
// their CR LF. One CR anywhere before a Ctrl-Z brings back the CR rules.
#include "program/fault_fixture.hpp"

namespace {

using namespace std::string_literals;

std::string LfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

const std::vector<std::string> kHeader = {"Area: FRIENDLY CHAT", "Date: 12-21-26  19:04",
                                          "Msg#: 1234 of 1290",  "From: Jane Public",
                                          "  To: Sam Reader",    "Subj: Meeting notes",
                                          "----"};

std::string LfReply(const std::vector<std::string>& body) {
    std::vector<std::string> lines = kHeader;
    lines.insert(lines.end(), body.begin(), body.end());
    return LfLines(lines);
}

// The quoted form of kFaultBody, written out byte for byte.
const std::string kQuotedLf =
    "\xDE\xB2 Ventrilox 1.2 \xB2\xDD Quoting A Message From Jane Public (Meeting notes)\n"
    "\xDE\xB2 Whose Message Was 5 Lines Long With 2 Empty Lines - [40%]\n"
    " \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\n"
    "\xDE\xB1\xDDHi Sam,\n"
    "\xDE\xB1\xDD\n"
    "\xDE\xB1\xDDthe meeting moved.\n"
    "\xDE\xB1\xDD\n"
    "\xDE\xB1\xDDJane\n"
    " \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\n";

// The quoted form of a reply with the default sender and subject, each
// CR LF of it replaced by LF.
std::string QuotedLfForm(const std::vector<std::string>& body, long emptyLines,
                         const std::string& share) {
    std::string form = QuotedForm(body, emptyLines, share);
    for (auto at = form.find("\r\n"); at != std::string::npos; at = form.find("\r\n", at)) {
        form.erase(at, 1);
    }
    return form;
}

const std::string kHeaderMissing =
    kOpening + kHeaderMissingLine;

class LfReplyRun : public ProgramTest {
protected:
    void WriteReply(const std::string& bytes) { WriteFileBytes(Path("reply.msg"), bytes); }
    std::string Reply() const { return ReadFileBytes(Path("reply.msg")); }

    // A fresh reply of the default sender and subject answered with `keys`:
    // the screen up to the prompt, the answer, and the hand-off.
    void ExpectFreshRun(const std::string& reply, long bodyLines, const std::string& keys,
                        const std::string& answerShown) {
        const RunResult result = Run({"reply.msg", "edit"}, keys);
        EXPECT_EQ(result.out,
                  FreshScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size()), bodyLines) +
                      answerShown);
        EXPECT_EQ(LastHandOff(), "edit  reply.msg ");
        EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    }

    // A reply read as fewer than eight lines: the header-missing screen, the
    // reply untouched, the editor started on it.
    void ExpectHeaderMissingRun(const std::string& reply) {
        WriteReply(reply);
        const RunResult result = Run({"reply.msg", "edit"}, "y");
        EXPECT_EQ(result.out,
                  SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size())) + kHeaderMissing);
        EXPECT_EQ(Reply(), reply);
        EXPECT_EQ(LastHandOff(), "edit reply.msg ");
    }
};

TEST_F(LfReplyRun, YesQuotesTheReplyWithLfLineEnds) {
    const std::string reply = LfReply(kFaultBody);
    WriteReply(reply);
    ExpectFreshRun(reply, 5, "y", "Yes\xDE\r\n");
    EXPECT_EQ(Reply(), kQuotedLf);
}

TEST_F(LfReplyRun, NoLeavesTheReplyAsItWas) {
    const std::string reply = LfReply(kFaultBody);
    WriteReply(reply);
    ExpectFreshRun(reply, 5, "n", "No\xDE");
    EXPECT_EQ(Reply(), reply);
}

TEST_F(LfReplyRun, ALastLineWithoutLfIsStillALine) {
    std::string reply = LfReply(kFaultBody);
    reply.pop_back();
    WriteReply(reply);
    ExpectFreshRun(reply, 5, "y", "Yes\xDE\r\n");
    EXPECT_EQ(Reply(), kQuotedLf);
}

TEST_F(LfReplyRun, NulsDropOutOfTheLines) {
    const std::string reply = LfReply({"Hi\0 Sam,"s, "\0"s, "the meeting\0\0 moved."s, "", "Jane\0"s});
    WriteReply(reply);
    ExpectFreshRun(reply, 5, "y", "Yes\xDE\r\n");
    EXPECT_EQ(Reply(), QuotedLfForm({"Hi Sam,", "", "the meeting moved.", "", "Jane"}, 2, "40"));
}

TEST_F(LfReplyRun, NothingFromACtrlZOnCounts) {
    const std::string reply = LfReply(kFaultBody) + "\x1A" + "more\r\nlines\r\n";
    WriteReply(reply);
    ExpectFreshRun(reply, 5, "y", "Yes\xDE\r\n");
    EXPECT_EQ(Reply(), kQuotedLf) << "a CR behind the Ctrl-Z keeps the LF rules";
}

TEST_F(LfReplyRun, SevenLinesTakeTheHeaderMissingRoad) {
    ExpectHeaderMissingRun(LfLines(kHeader));
}

TEST_F(LfReplyRun, AProcessedReplyGoesStraightToTheEditor) {
    WriteReply(LfReply(kFaultBody));
    Run({"reply.msg", "edit"}, "y");
    ASSERT_EQ(Reply(), kQuotedLf);
    const RunResult second = Run({"reply.msg", "edit"}, "y");
    EXPECT_EQ(second.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(kQuotedLf.size())) +
                              "\xDE\xB2  Editing Ventriloxed Message...\r\n");
    EXPECT_EQ(Reply(), kQuotedLf);
    EXPECT_EQ(LastHandOff(), "edit  reply.msg ");
    EXPECT_EQ(HandOffCount(), 2u);
}

// Under the CR rules an LF reply is a single line: a CR anywhere before a
// Ctrl-Z, even one that stays inside the line, keeps them.
struct OneCrCase {
    const char* name;
    std::string reply;
};

class LfReplyWithACr : public LfReplyRun, public ::testing::WithParamInterface<OneCrCase> {};

TEST_P(LfReplyWithACr, KeepsTheCrRules) {
    ExpectHeaderMissingRun(GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LfReplyWithACr,
    ::testing::Values(OneCrCase{"AtTheEnd", LfReply(kFaultBody) + "\r"},
                      OneCrCase{"InTheBody", LfReply({"Hi Sam,", "a\rb", "Jane"})},
                      OneCrCase{"RightAfterAnLf", LfReply({"Hi Sam,", "\rJane"})},
                      OneCrCase{"BeforeACtrlZ", LfReply(kFaultBody) + "\r\x1A" + "x\n"}),
    [](const auto& info) { return info.param.name; });

// A reply of CR LF lines with LF-only lines among them keeps its CR LF form.
TEST_F(LfReplyRun, CrLfRepliesAreQuotedAsBefore) {
    const std::string reply = ReplyWithBody({"Hi Sam,", "one\ntwo", ""});
    WriteReply(reply);
    ExpectFreshRun(reply, 3, "y", "Yes\xDE\r\n");
    EXPECT_EQ(Reply(), QuotedForm({"Hi Sam,", "one\ntwo", ""}, 1, "33"));
}

}  // namespace
