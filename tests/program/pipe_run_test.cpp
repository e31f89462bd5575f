// The tool run as a mail reader runs it, with its screens read through a pipe.
#include <sys/stat.h>
#include <unistd.h>

#include "program/program_fixture.hpp"

namespace {

// Five lines, two of them empty: the expected summaries count 5 body lines, and QuotedBody gives 2
// empty lines and 2 / 5 = 40 percent. A change here has to be carried into all of these.
const std::vector<std::string> kBody = {"Hi Sam,", "", "the meeting moved.", "", "Jane"};

// The screen shows both names in upper case, so this fits only runs typed as reply.msg edit -w.
// The qualified call is needed: unqualified, the name would find this two-parameter function and
// hide the four-parameter one.
std::string FreshSummary(long size, long bodyLines) {
    return expected::FreshSummary("REPLY.MSG ", "EDIT -W", size, bodyLines);
}

std::string QuotedBody() {
    return QuotedForm(kBody, 2, "40");
}

class PipeRun : public ProgramTest {
protected:
    void WriteReply(const std::string& bytes) { WriteFileBytes(Path("reply.msg"), bytes); }
};

TEST_F(PipeRun, YesRewritesTheReplyAndHandsItToTheEditor) {
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const RunResult result = Run({"reply.msg", "edit", "-w"}, "y");
    EXPECT_EQ(result.out, FreshSummary(static_cast<long>(reply.size()), 5) + kPromptField +
                              "Yes\xDE\r\n");
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedBody());
    // After a fresh or an already quoted reply, two blanks stand between the editor and the name;
    // after a missing reply or a missing header there is only one.
    EXPECT_EQ(LastHandOff(), "edit -w  reply.msg ");
    // The whole listing is compared, so a temporary file left beside the reply fails the test.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"handoff.log", "recorder.sh", "reply.msg"}));
}

struct AnswerCase {
    const char* name;
    // May hold several keys; they are all in the pipe before the prompt reads the first.
    std::string keys;
    bool quoted;
    std::string shownAnswer;
};

class PipeAnswer : public PipeRun, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PipeAnswer, OnlyYNAndEnterAnswer) {
    const AnswerCase& c = GetParam();
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const RunResult result = Run({"reply.msg", "edit", "-w"}, c.keys);
    // Yes closes its line with CR LF, No does not, so whatever is printed after a No follows
    // directly on the \xDE.
    const std::string afterPrompt = c.quoted ? "Yes\xDE\r\n" : "No\xDE";
    // An exact comparison: a key that is passed over must not leave an echo, so the run of
    // OthersIgnored has to look just like a plain "n".
    EXPECT_EQ(result.out, FreshSummary(static_cast<long>(reply.size()), 5) + kPromptField + afterPrompt);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), c.quoted ? QuotedBody() : reply);
    EXPECT_EQ(LastHandOff(), "edit -w  reply.msg ");
}

// The keys of OthersIgnored are given with their length, 9, because the last of them is a NUL,
// which would otherwise end the string and drop out of the test. They also hold an LF, which is no
// answer, while the CR of Enter means Yes. In "ny" the n decides and the y behind it changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, PipeAnswer,
    ::testing::Values(AnswerCase{"UpperY", "Y", true, "Yes"}, AnswerCase{"LowerY", "y", true, "Yes"},
                      AnswerCase{"Enter", "\r", true, "Yes"}, AnswerCase{"UpperN", "N", false, "No"},
                      AnswerCase{"LowerN", "n", false, "No"},
                      AnswerCase{"OthersIgnored", std::string("q\x03\x1b[A\n 7\0", 9) + "n", false, "No"},
                      AnswerCase{"FirstAnswerCounts", "ny", false, "No"}),
    [](const auto& info) { return info.param.name; });

// Neither x nor z answers, so the prompt reads on until the input ends. That counts as neither Yes
// nor No: the reply stays as it was and no editor starts.
TEST_F(PipeRun, EndOfInputBeforeAnAnswerEndsTheRunQuietly) {
    const std::string reply = ReplyWithBody(kBody);
    WriteReply(reply);
    const RunResult result = Run({"reply.msg", "edit"}, "xz");
    // The last character of the prompt field gives way to \x1D when the run ends without an
    // answer.
    EXPECT_TRUE(result.out.ends_with(kPromptField.substr(0, kPromptField.size() - 1) + "\x1D"));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    EXPECT_EQ(HandOffCount(), 0u);
}

TEST_F(PipeRun, AProcessedReplyGoesStraightToTheEditor) {
    WriteReply(ReplyWithBody(kBody));
    Run({"reply.msg", "edit"}, "y");
    const std::string quoted = ReadFileBytes(Path("reply.msg"));
    // The second run means something only if the first one really quoted the reply, hence the
    // assertion that stops the test here.
    ASSERT_EQ(quoted, QuotedBody());
    // With no keys at all, a prompt would meet the end of input and start no editor, so the full
    // output below also shows that nothing was asked.
    const RunResult second = Run({"reply.msg", "edit"}, "");
    EXPECT_EQ(second.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(quoted.size())) +
                              "\xDE\xB2  Editing Ventriloxed Message...\r\n");
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), quoted);
    EXPECT_EQ(LastHandOff(), "edit  reply.msg ");
}

// Five lines are too few to hold a header and a body. The opening is printed a second time before
// the message, no prompt appears, and the waiting "y" does not get the reply quoted.
TEST_F(PipeRun, AReplyWithoutHeaderIsHandedOnUnchanged) {
    const std::string reply = CrLfLines({"one", "two", "", "four", "five"});
    WriteReply(reply);
    const RunResult result = Run({"reply.msg", "edit"}, "y");
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size())) +
                              kOpening + kHeaderMissingLine);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    EXPECT_EQ(LastHandOff(), "edit reply.msg ");
}

TEST_F(PipeRun, AFailingHandOffAfterTheHeaderMessageRepeatsItOnceThenGivesUp) {
    WriteReply(CrLfLines({"one", "two"}));
    RunOptions options;
    options.argv = {VenloxBinary(), "reply.msg", "edit"};
    // The interpreter is looked up through COMSPEC, so a path that does not exist makes the
    // hand-off itself fail.
    options.setEnv = {{"COMSPEC", Path("no-such-interpreter")}};
    const RunResult result = Run(options);
    const std::string headerScreen =
        kOpening + kHeaderMissingLine;
    // The 10 is the size of the reply: "one" and "two" with a CR LF each, 5 + 5 bytes. The header
    // screen stands twice, once before the failed hand-off and once after it.
    const std::string expectedStart =
        SummaryScreen("REPLY.MSG ", "EDIT", 10) + headerScreen + headerScreen + "\r\n";
    EXPECT_EQ(result.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(result.out.find("5"), std::string::npos);
    EXPECT_TRUE(result.out.ends_with("\r\n"));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), CrLfLines({"one", "two"}));
}

TEST_F(PipeRun, AMissingReplyIsHandedToTheEditorAsTyped) {
    // The directory has to exist: a missing reply is handed on, but a missing directory is error
    // 76, as the failure cases below show.
    mkdir(Path("Mail").c_str(), 0755);
    const RunResult result = Run({"Mail\\New.msg", "Edit"});
    EXPECT_EQ(result.out, kOpening);
    // The backslash becomes a slash for the editor, while the letter case stays as typed, there
    // being no file whose name could replace it.
    EXPECT_EQ(LastHandOff(), "Edit Mail/New.msg ");
}

// The blank argument leaves a tail with a reply name and no editor. That is noticed even though
// the reply does not exist, so the run does not take the road of the test above.
TEST_F(PipeRun, AMissingReplyWithoutEditorStartsNothing) {
    const RunResult result = Run({"new.msg", " "});
    EXPECT_EQ(result.out, kMissingParametersScreen);
    EXPECT_EQ(HandOffCount(), 0u);
}

struct MissingEditorCase {
    const char* name;
    std::vector<std::string> args;
};

class PipeMissingEditor : public PipeRun,
                          public ::testing::WithParamInterface<MissingEditorCase> {};

TEST_P(PipeMissingEditor, ShowsTheMissingParametersScreen) {
    WriteReply(ReplyWithBody(kBody));
    const RunResult result = Run(GetParam().args, "y");
    EXPECT_EQ(result.out, kMissingParametersScreen);
    EXPECT_EQ(HandOffCount(), 0u);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), ReplyWithBody(kBody));
}

// What counts is a blank behind the name, wherever it comes from: an empty second argument adds
// one through the joining of the arguments, and "reply.msg   " brings its own. The bare word
// "reply.msg" has none and gets error 52 instead.
INSTANTIATE_TEST_SUITE_P(
    Tails, PipeMissingEditor,
    ::testing::Values(MissingEditorCase{"TrailingBlank", {"reply.msg", ""}},
                      MissingEditorCase{"OnlyBlanks", {"reply.msg", "  "}},
                      MissingEditorCase{"BlankInsideOneArgument", {"reply.msg   "}}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    // Without its CR LF, which the test adds.
    std::string errorLine;
};

class PipeFailure : public PipeRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PipeFailure, ShowsTheErrorAndUsageLinesAndStartsNothing) {
    // The folder serves the Directory case; the reply serves PathThroughAFile, which uses it as if
    // it were a directory.
    mkdir(Path("folder").c_str(), 0755);
    WriteReply(ReplyWithBody(kBody));
    const RunResult result = Run(GetParam().args, "y");
    // Only the end is compared, so a case may print something before the error screen.
    EXPECT_TRUE(result.out.ends_with(kOpening + kLead + GetParam().errorLine + "\r\n" + kUsageLine))
        << result.out;
    EXPECT_EQ(HandOffCount(), 0u);
}

// Code 52 alone comes with a text; the others show just the number. A path that exists but is no
// regular file gives 75, be it a directory or a device, and /dev/zero would never come to an end
// if it were read. A path whose directory part cannot be followed gives 76.
INSTANTIATE_TEST_SUITE_P(
    Tails, PipeFailure,
    ::testing::Values(
        FailureCase{"NoTail", {}, "Error \x10 [52] No command line was found."},
        FailureCase{"OneWord", {"reply.msg"}, "Error \x10 [52] No command line was found."},
        FailureCase{"OnlyBlanks", {"   "}, "Error \x10 [52] No command line was found."},
        FailureCase{"Directory", {"folder", "edit"}, "Error \x10 [75]"},
        FailureCase{"MissingDirectory", {"nowhere/reply.msg", "edit"}, "Error \x10 [76]"},
        FailureCase{"PathThroughAFile", {"reply.msg/x", "edit"}, "Error \x10 [76]"},
        FailureCase{"Wildcard", {"*.msg", "edit"}, "Error \x10 [64]"},
        FailureCase{"DeviceIsNoReply", {"/dev/zero", "edit"}, "Error \x10 [75]"}),
    [](const auto& info) { return info.param.name; });

// The interpreter's command counts 124 characters at most: the tail's two
// parts with the two blanks between them.
TEST_F(PipeRun, TheHandOffCommandIsLimitedTo124Characters) {
    WriteReply(ReplyWithBody(kBody));
    const std::string name = "reply.msg";
    // The name has 9 characters, which leaves 122 - 9 - 1 = 112 for the editor. With the two
    // blanks between them and the one after the name the command has 112 + 2 + 9 + 1 = 124.
    const std::string fits = std::string(122 - name.size() - 1, 'e');
    Run({name, fits}, "n");
    EXPECT_EQ(LastHandOff(), fits + "  " + name + " ");

    // One character more makes 125. The first run was answered No, so the reply is still unquoted
    // and this run reaches the same prompt before it fails.
    const RunResult tooLong = Run({name, fits + "e"}, "n");
    EXPECT_TRUE(tooLong.out.ends_with("No\xDE" + kOpening + kLead + "Error \x10 [5]\r\n" + kUsageLine))
        << tooLong.out;
    // The one hand-off is that of the first run; the command that is too long never reaches the
    // interpreter.
    EXPECT_EQ(HandOffCount(), 1u);
}

// With a fresh reply a failed start ends in the same screen as a command that is too long, unlike
// the header-missing road, which repeats its message first.
TEST_F(PipeRun, AnInterpreterThatCannotStartShowsCode5) {
    WriteReply(ReplyWithBody(kBody));
    RunOptions options;
    options.argv = {VenloxBinary(), "reply.msg", "edit"};
    options.stdinData = "n";
    options.setEnv = {{"COMSPEC", Path("missing-shell")}};
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with(kOpening + kLead + "Error \x10 [5]\r\n" + kUsageLine));
}

// The screen shows the path as typed, in upper case and with its backslash. The hand-off carries
// the path as it is spelled on disk, with a slash, and the editor's words in their typed case.
TEST_F(PipeRun, LetterCaseFindsTheFileAndTheEditorKeepsItsCase) {
    mkdir(Path("Mail").c_str(), 0755);
    WriteFileBytes(Path("Mail/reply.msg"), ReplyWithBody(kBody));
    const RunResult result = Run({"MAIL\\REPLY.MSG", "Edit", "+Go"}, "n");
    EXPECT_NE(result.out.find(" Reply File \x10 MAIL\\REPLY.MSG \r\n"), std::string::npos);
    EXPECT_NE(result.out.find("Your Editor \x10 EDIT +GO\r\n"), std::string::npos);
    EXPECT_EQ(LastHandOff(), "Edit +Go  Mail/reply.msg ");
}

// The reply's name reaches the interpreter as one word it does not interpret.
TEST_F(PipeRun, AReplyNameWithShellCharactersArrivesAsOneArgument) {
    // Were the name interpreted, the $( ) in it would run mkdir, with ${IFS} in place of a blank,
    // because a blank would end the name in the tail. The directory x looked for at the end would
    // then exist.
    const std::string name = "it's;$(mkdir${IFS}x)`y`&|<z>\"~!.msg";
    WriteFileBytes(Path(name), ReplyWithBody(kBody));
    RunOptions options;
    options.argv = {VenloxBinary(), name, "./args.sh"};
    options.stdinData = "n";
    // A real shell has to read the command here, since the point is how it splits and expands the
    // words.
    options.setEnv = {{"COMSPEC", "/bin/sh"}};
    // Each argument is written in its own angle brackets, so a name split in two would show as two
    // bracketed pieces.
    WriteFileBytes(Path("args.sh"), "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > args.out\n",
                   0755);
    Run(options);
    EXPECT_EQ(ReadFileBytes(Path("args.out")), "<" + name + ">");
    EXPECT_FALSE(PathExists(Path("x")));
}

TEST_F(PipeRun, AClosedStandardOutputDoesNotStopTheRun) {
    WriteReply(ReplyWithBody(kBody));
    RunOptions options;
    options.argv = {VenloxBinary(), "reply.msg", "edit", "-w"};
    options.stdinData = "y";
    options.stdoutClosed = true;
    // There is no output to compare, so the run is judged by the quoted reply and the hand-off
    // alone.
    Run(options);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedBody());
    EXPECT_EQ(LastHandOff(), "edit -w  reply.msg ");
}

TEST_F(PipeRun, AClosedStandardInputEndsThePromptWithoutTouchingTheReply) {
    WriteReply(ReplyWithBody(kBody));
    RunOptions options;
    options.argv = {VenloxBinary(), "reply.msg", "edit"};
    // A closed input acts like one that has ended: no answer, no change, no editor.
    options.stdinClosed = true;
    Run(options);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), ReplyWithBody(kBody));
    EXPECT_EQ(HandOffCount(), 0u);
}

// Every item that does not fit in what is left of the 80 columns starts a
// new line first; a longer one runs on with nothing inserted.
TEST_F(PipeRun, LongNamesFollowTheEightyColumnRule) {
    // The name takes 74 characters and a blank, which do not fit behind the 14 of the label, so it
    // moves to a new line as a whole. The 100 of the editor do so too and then run past column 80
    // unbroken. The command would need 100 + 2 + 74 + 1 = 177 characters, over the limit of 124,
    // so only the summary is checked.
    const std::string name = std::string(70, 'n') + ".msg";
    WriteFileBytes(Path(name), ReplyWithBody(kBody));
    const std::string editor = std::string(100, 'e');
    const RunResult result = Run({name, editor}, "n");
    const std::string upperName = std::string(70, 'N') + ".MSG ";
    EXPECT_NE(result.out.find(kLead + " Reply File \x10 \r\n" + upperName + "\r\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(kLead + "Your Editor \x10 \r\n" + std::string(100, 'E') + "\r\n"),
              std::string::npos);
}

TEST_F(PipeRun, AReadOnlyReplyIsNotRewritten) {
    const auto user = UnprivilegedUser();
    // Root may write a file whatever its mode says, so as root the test proves something only if
    // the tool runs as another user.
    if (geteuid() == 0 && !user) GTEST_SKIP() << "no unprivileged user to run as";
    const std::string reply = ReplyWithBody(kBody);
    WriteFileBytes(Path("reply.msg"), reply, 0444);
    RunOptions options;
    options.argv = {VenloxBinary(), "reply.msg", "edit"};
    options.stdinData = "y";
    if (user) {
        // A copy the user can reach wherever the build tree lies.
        options.argv[0] = Path("venlox");
        WriteFileBytes(options.argv[0], ReadFileBytes(VenloxBinary()), 0755);
        chmod(dir.c_str(), 0755);
        // The directory now belongs to the user, who may create and rename files in it. So it is
        // the mode of the reply itself that has to stop the rewriting, not that of the directory.
        ChownTree(dir, user->first, user->second);
        chmod(Path("reply.msg").c_str(), 0444);
        options.uid = user->first;
        options.gid = user->second;
    }
    const RunResult result = Run(options);
    // The answer is accepted and shown before the refusal, and the run then ends without trying
    // the editor on the unquoted reply.
    EXPECT_TRUE(result.out.ends_with("Yes\xDE\r\n" + kOpening + kLead + "Error \x10 [75]\r\n" +
                                     kUsageLine))
        << result.out;
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    EXPECT_EQ(HandOffCount(), 0u);
}

}  // namespace
