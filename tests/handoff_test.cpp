// The editor hand-off: the command in both forms, its length limit, the
// command the interpreter really runs, the quoting of the reply name, the
// choice of interpreter and what the started child inherits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_tail.hpp"
#include "run/handoff.hpp"
#include "run/run_state.hpp"
#include "text/failure.hpp"
#include "support/fixture_files.hpp"
#include "support/handoff_recorder.hpp"
#include "unit_files.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh private directory for each test, removed with what it holds.
class TempDir {
public:
    TempDir() : path_(MakeTempDir()) {}
    // An exception that leaves a destructor ends the whole test program, so a failed removal is
    // caught and reported as a failure of the current test.
    ~TempDir() {
        try {
            RemoveTree(path_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Gives a state with the tail set and split but no reply opened, so a hand-off from it uses the
// name as typed.
RunState SplitState(const std::string& typedTail) {
    RunState state;
    SetCommandTail(state, typedTail);
    SplitCommandTail(state);
    return state;
}

// Gives the code of the Failure that the hand-off throws, or -1 when it returns normally, whatever
// the editor itself did.
int FailureCodeOf(RunState& state, HandOffForm form) {
    try {
        HandOffToEditor(state, form);
    } catch (const Failure& failure) {
        return failure.code;
    }
    return -1;
}

// Keeps COMSPEC as the test found it.
class HandOff : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied, since a later setenv may overwrite it. An unset COMSPEC leaves
        // saved_ empty, and TearDown then removes the variable instead of setting it to an empty
        // text.
        if (const char* value = std::getenv("COMSPEC")) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            setenv("COMSPEC", saved_->c_str(), 1);
        } else {
            unsetenv("COMSPEC");
        }
    }
    // Makes the recorder the interpreter itself, so it receives "-c" and the command unparsed.
    // Tests that need a real shell unset COMSPEC and name the recorder as the editor instead.
    void UseRecorder() { setenv("COMSPEC", WriteProcessRecorderShell(dir_.path()).c_str(), 1); }

    // A member, so the directory exists before SetUp and is removed only after TearDown, when the
    // fixture is destroyed.
    TempDir dir_;
    std::optional<std::string> saved_;
};

struct CommandCase {
    std::string typedTail;
    std::string mainRun;
    std::string failureRoute;
};

// googletest finds this by the argument's type and uses it to name the case in its output, with
// backslashes and odd bytes escaped.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typedTail);
}

class HandOffCommandForms : public testing::TestWithParam<CommandCase> {};

TEST_P(HandOffCommandForms, UpperCasedWithTwoOrOneBlanks) {
    const CommandCase& c = GetParam();
    RunState state;
    SetCommandTail(state, c.typedTail);
    SplitCommandTail(state);
    EXPECT_EQ(HandOffCommand(state, HandOffForm::kMainRun), c.mainRun);
    EXPECT_EQ(HandOffCommand(state, HandOffForm::kFailureRoute), c.failureRoute);
}

// The first blank of the tail separates and is dropped; later ones stay with the editor.
// "reply.msg vi  " has the editor "vi  ", so the main run adds two blanks and four stand before
// the name, and the failure route adds one and three stand there. With an empty editor only the
// added blanks are left in front.
INSTANTIATE_TEST_SUITE_P(
    HandOff, HandOffCommandForms,
    testing::Values(
        CommandCase{"C:\\Mail\\Reply.msg q.exe", "Q.EXE  C:\\MAIL\\REPLY.MSG ",
                    "Q.EXE C:\\MAIL\\REPLY.MSG "},
        CommandCase{"reply.msg  c:\\ed\\q.exe /n", " C:\\ED\\Q.EXE /N  REPLY.MSG ",
                    " C:\\ED\\Q.EXE /N REPLY.MSG "},
        CommandCase{"reply.msg ", "  REPLY.MSG ", " REPLY.MSG "},
        CommandCase{"reply.msg vi  ", "VI    REPLY.MSG ", "VI   REPLY.MSG "}));

struct LimitCase {
    HandOffForm form;
    std::size_t tailLength;
    char nameFill;
    bool handsOff;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << (c.form == HandOffForm::kMainRun ? "main run, " : "failure route, ") << c.tailLength
        << " characters, name filled with " << c.nameFill;
}

class HandOffLimit : public HandOff, public testing::WithParamInterface<LimitCase> {};

// The command counts the tail's two parts and the separator: two more
// characters than the tail in the main run, one more on the failure route.
// The quotes that the interpreter's copy of the name may need do not count.
TEST_P(HandOffLimit, LongestCommandIs124Characters) {
    const LimitCase& c = GetParam();
    UseRecorder();
    const std::string name = dir_.path() + "/r";
    // " Edit" and seven x make the 12 characters taken off here. The subtraction is unsigned, so
    // the directory's path must be short enough for name to fit into tailLength - 12, which is 110
    // for the shortest case.
    const std::string fill(c.tailLength - name.size() - 12, c.nameFill);
    const std::string typed = name + fill + " Edit" + std::string(7, 'x');
    ASSERT_EQ(typed.size(), c.tailLength);
    RunState state = SplitState(typed);
    // The tail is name, blank, editor. The main run writes editor, two blanks, name, blank: 122
    // becomes 124. The failure route has one blank in the middle: 123 becomes 124.
    const std::size_t expectedLength =
        c.tailLength + (c.form == HandOffForm::kMainRun ? 2 : 1);
    ASSERT_EQ(HandOffCommand(state, c.form).size(), expectedLength);

    const int code = FailureCodeOf(state, c.form);
    const std::vector<RecordedStart> calls = ReadRecordedStarts(dir_.path());
    if (c.handsOff) {
        EXPECT_EQ(code, -1);
        ASSERT_EQ(calls.size(), 1u);
        // Compared with InterpreterCommand and not with HandOffCommand: the limit is measured on
        // the upper-case form, but the interpreter gets the typed case with quotes.
        EXPECT_EQ(calls[0].args[1], InterpreterCommand(state, c.form));
    } else {
        EXPECT_EQ(code, kBadCall);
        EXPECT_TRUE(calls.empty()) << "nothing may start when the command is too long";
    }
}

// Each form is tried at its limit and one character above. The quote fill makes the interpreter's
// copy far longer than 124, as each ' turns into four characters, and it must still be handed off.
INSTANTIATE_TEST_SUITE_P(HandOff, HandOffLimit,
                         testing::Values(LimitCase{HandOffForm::kMainRun, 122, 'n', true},
                                         LimitCase{HandOffForm::kMainRun, 123, 'n', false},
                                         LimitCase{HandOffForm::kMainRun, 122, '\'', true},
                                         LimitCase{HandOffForm::kFailureRoute, 123, 'n', true},
                                         LimitCase{HandOffForm::kFailureRoute, 124, 'n', false},
                                         LimitCase{HandOffForm::kFailureRoute, 123, '$', true}));

struct InterpreterCase {
    std::string typedTail;
    HandOffForm form;
    std::string command;
};

void PrintTo(const InterpreterCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typedTail);
}

class InterpreterCommandText : public testing::TestWithParam<InterpreterCase> {};

// Nothing was found on the missing-file road: the name goes as typed, with
// `/` for `\`, quoted where the shell would read it otherwise.
TEST_P(InterpreterCommandText, TypedCaseAndQuotedName) {
    const InterpreterCase& c = GetParam();
    RunState state;
    SetCommandTail(state, c.typedTail);
    SplitCommandTail(state);
    EXPECT_EQ(InterpreterCommand(state, c.form), c.command);
}

// A single quote cannot stand inside single quotes, so it's.msg is closed, given \' and reopened:
// 'it'\''s.msg'. Quoting and "./" are separate decisions: +x gets only the "./", r\xE9ply only the
// quotes, and !x both. A first character that is an ASCII letter, a digit, an underscore, a dot or
// a slash gets no "./". The backslashes are turned first, so \mail\-x starts with a slash and
// stays as it is.
INSTANTIATE_TEST_SUITE_P(
    HandOff, InterpreterCommandText,
    testing::Values(
        InterpreterCase{"Mail\\Reply.Msg Ed.Exe -x", HandOffForm::kMainRun,
                        "Ed.Exe -x  Mail/Reply.Msg "},
        InterpreterCase{"Mail\\Reply.Msg Ed.Exe -x", HandOffForm::kFailureRoute,
                        "Ed.Exe -x Mail/Reply.Msg "},
        InterpreterCase{"reply.msg  vi -c 'set tw=72'", HandOffForm::kMainRun,
                        " vi -c 'set tw=72'  reply.msg "},
        InterpreterCase{"it's.msg vi", HandOffForm::kMainRun, "vi  'it'\\''s.msg' "},
        InterpreterCase{"$HOME;x vi", HandOffForm::kFailureRoute, "vi './$HOME;x' "},
        InterpreterCase{"r\xE9ply vi", HandOffForm::kMainRun, "vi  'r\xE9ply' "},
        // Names an editor could take for an option or a command.
        InterpreterCase{"+x vim", HandOffForm::kMainRun, "vim  ./+x "},
        InterpreterCase{"!x ed", HandOffForm::kMainRun, "ed  './!x' "},
        InterpreterCase{"-x vi", HandOffForm::kFailureRoute, "vi ./-x "},
        InterpreterCase{"\xE9x vi", HandOffForm::kMainRun, "vi  './\xE9x' "},
        InterpreterCase{"_x vi", HandOffForm::kMainRun, "vi  _x "},
        InterpreterCase{".x vi", HandOffForm::kMainRun, "vi  .x "},
        InterpreterCase{"9x vi", HandOffForm::kMainRun, "vi  9x "},
        InterpreterCase{"\\mail\\-x vi", HandOffForm::kMainRun, "vi  /mail/-x "}));

// The "./" in front of such a name counts towards the 124 characters.
TEST_F(HandOff, TheDotSlashInFrontOfANameCountsTowardsTheLimit) {
    UseRecorder();
    const std::string editor = " edit";
    // The tail is 120 characters: the dash, the fill and " edit". Two for the main run's blanks
    // and two for "./" make 124, the longest that is handed off. One more n gives 125.
    RunState fits = SplitState("-" + std::string(120 - 1 - editor.size(), 'n') + editor);
    EXPECT_EQ(HandOffCommand(fits, HandOffForm::kMainRun).size(), 124u);
    EXPECT_EQ(FailureCodeOf(fits, HandOffForm::kMainRun), -1);
    RunState tooLong = SplitState("-" + std::string(121 - 1 - editor.size(), 'n') + editor);
    EXPECT_EQ(HandOffCommand(tooLong, HandOffForm::kMainRun).size(), 125u);
    EXPECT_EQ(FailureCodeOf(tooLong, HandOffForm::kMainRun), kBadCall);
}

// Once the file is found, the hand-off names that file, not the spelling typed.
TEST_F(HandOff, NamesTheFileThatWasFound) {
    WriteFile(dir_ / "Reply.Msg", "x\r\n");
    WriteFile(dir_ / "Cost$1.msg", "x\r\n");
    RunState plain = SplitState(dir_.path() + "/REPLY.MSG Ed");
    // Opening is what makes the found spelling known to the state. Before this step the command
    // would carry REPLY.MSG as typed.
    plain.reply = OpenForReading(plain.typedReplyName);
    EXPECT_EQ(InterpreterCommand(plain, HandOffForm::kMainRun),
              "Ed  " + dir_.path() + "/Reply.Msg ");
    EXPECT_EQ(InterpreterCommand(plain, HandOffForm::kFailureRoute),
              "Ed " + dir_.path() + "/Reply.Msg ");

    // The dollar sign forces quotes, and they enclose the whole path, not just the last part. No
    // "./" is added because the path starts with a slash.
    RunState odd = SplitState(dir_.path() + "/cost$1.MSG Ed");
    odd.reply = OpenForReading(odd.typedReplyName);
    EXPECT_EQ(InterpreterCommand(odd, HandOffForm::kMainRun),
              "Ed  '" + dir_.path() + "/Cost$1.msg' ");
    // The hand-offs are only composed here, never run, and the test closes the two replies it
    // opened.
    CloseFile(plain.reply);
    CloseFile(odd.reply);
}

struct QuoteCase {
    std::string name;
    std::string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << testing::PrintToString(c.name); }

class QuoteName : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteName, PlainOrSingleQuoted) {
    EXPECT_EQ(QuoteNameForInterpreter(GetParam().name), GetParam().quoted);
}

// Every ' becomes '\'' inside an outer pair, so a name of two quotes gives ''\'''\'''. An empty
// name gives '' because the shell would otherwise drop the argument altogether. The second case
// lists punctuation that needs no quotes.
INSTANTIATE_TEST_SUITE_P(
    HandOff, QuoteName,
    testing::Values(QuoteCase{"REPLY.MSG", "REPLY.MSG"},
                    QuoteCase{"/tmp/a-b_c/x+y,z:w@h%1=2.msg", "/tmp/a-b_c/x+y,z:w@h%1=2.msg"},
                    QuoteCase{"a$b", "'a$b'"}, QuoteCase{"a`id`b", "'a`id`b'"},
                    QuoteCase{"a;b", "'a;b'"}, QuoteCase{"a&b|c", "'a&b|c'"},
                    QuoteCase{"it's", "'it'\\''s'"}, QuoteCase{"''", "''\\'''\\'''"},
                    QuoteCase{"\"q\"", "'\"q\"'"}, QuoteCase{"back\\slash", "'back\\slash'"},
                    QuoteCase{"~user", "'~user'"}, QuoteCase{"*", "'*'"},
                    QuoteCase{"#x", "'#x'"}, QuoteCase{"\xDE\xB2", "'\xDE\xB2'"},
                    QuoteCase{"", "''"}));

// The quoted name, run through /bin/sh, reaches the editor as one argument,
// byte for byte, and the blank behind it starts no argument of its own.
TEST_F(HandOff, QuotedNameArrivesAsOneArgument) {
    unsetenv("COMSPEC");
    // The recorder stands in the command as the editor, so it sees the arguments after the shell
    // has parsed the line.
    const std::string recorder = WriteProcessRecorderShell(dir_.path());
    // The list mixes expansions, separators, redirections, a newline and bytes above 127. The name
    // -n must arrive unchanged too: the quoting alone adds no "./".
    const std::vector<std::string> names = {
        "a$b",     "a`echo x`b", "a;b",         "a&b",       "a|b",      "it's",
        "\"q\"",   "back\\slash", "\xE9\xDE\xB2\x80", "$(echo x)", "a'b'c",    "~root",
        "#x",      "*",          "-n",          "a\nb",      "x>y<z",    "!x"};
    ConsoleState console;
    console.outHandle = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const std::string& name : names) {
        RunCommandInterpreter(console, recorder + " " + QuoteNameForInterpreter(name) + " ");
    }
    close(console.outHandle);
    const std::vector<RecordedStart> calls = ReadRecordedStarts(dir_.path());
    // The records are matched to the names by position below, so a missing or extra start has to
    // end the test first.
    ASSERT_EQ(calls.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(calls[i].args.size(), 1u) << names[i];
        EXPECT_EQ(calls[i].args[0], names[i]);
    }
}

// The whole hand-off, as the run makes it, with a name that the shell would
// otherwise take apart.
TEST_F(HandOff, HandOffPassesTheTypedNameAsOneArgument) {
    unsetenv("COMSPEC");
    const std::string recorder = WriteProcessRecorderShell(dir_.path());
    // Only the first blank splits the tail, so the name must hold none. The recorder's path counts
    // towards the 124 characters as well.
    RunState state = SplitState("Mail\\It's;$X`y`&z|w.Msg " + recorder);
    HandOffToEditor(state, HandOffForm::kMainRun);
    HandOffToEditor(state, HandOffForm::kFailureRoute);
    const std::vector<RecordedStart> calls = ReadRecordedStarts(dir_.path());
    ASSERT_EQ(calls.size(), 2u);
    // One or two blanks in front of the name make no difference once the shell has split the line,
    // so both forms must give the same argument.
    for (const RecordedStart& call : calls) {
        ASSERT_EQ(call.args.size(), 1u);
        EXPECT_EQ(call.args[0], "Mail/It's;$X`y`&z|w.Msg");
    }
}

TEST_F(HandOff, RecorderAsInterpreterGetsDashCAndTheCommand) {
    UseRecorder();
    RunState state = SplitState("Reply.Msg Ed.Exe /N");
    HandOffToEditor(state, HandOffForm::kMainRun);
    const std::vector<RecordedStart> calls = ReadRecordedStarts(dir_.path());
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(calls[0].args[0], "-c");
    // Both blanks between editor and name and the one at the end survive, since no shell has
    // parsed this text.
    EXPECT_EQ(calls[0].args[1], "Ed.Exe /N  Reply.Msg ");
}

class InterpreterThatCannotStart : public HandOff,
                                   public testing::WithParamInterface<std::string> {};

TEST_P(InterpreterThatCannotStart, FailsWithFive) {
    // Mode 0644 has no execute bit, which stops even root from running the file. Together with a
    // path that does not exist and a directory, this gives three different ways for a start to
    // fail, all expected to end in kBadCall.
    WriteFile(dir_ / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    fs::create_directory(dir_ / "directory");
    setenv("COMSPEC", (dir_ / GetParam()).c_str(), 1);
    RunState state = SplitState("reply.msg ed");
    EXPECT_EQ(FailureCodeOf(state, HandOffForm::kMainRun), kBadCall);
}

INSTANTIATE_TEST_SUITE_P(HandOff, InterpreterThatCannotStart,
                         testing::Values("missing/interpreter", "not-executable", "directory"));

class DefaultInterpreter : public HandOff, public testing::WithParamInterface<bool> {};

// Without COMSPEC, or with it empty, /bin/sh runs the command: the editor
// command here is shell text that writes the interpreter's $0.
TEST_P(DefaultInterpreter, IsBinSh) {
    if (GetParam()) {
        setenv("COMSPEC", "", 1);
    } else {
        unsetenv("COMSPEC");
    }
    const std::string zero = dir_ / "zero";
    // The hand-off appends the reply name behind the editor part. The closing ";:" gives it to the
    // shell's no-op command, which ignores its arguments. Without it the name would become another
    // argument of printf and be written to the file.
    RunState state = SplitState("reply.msg printf %s \"$0\" >" + zero + ";:");
    HandOffToEditor(state, HandOffForm::kMainRun);
    EXPECT_EQ(ReadFile(zero), "/bin/sh");
}

INSTANTIATE_TEST_SUITE_P(HandOff, DefaultInterpreter, testing::Values(false, true));

class EditorOutcome : public HandOff, public testing::WithParamInterface<std::string> {};

// Whatever becomes of the editor, the hand-off returns normally.
TEST_P(EditorOutcome, IsNoFailureOfTheTool) {
    unsetenv("COMSPEC");
    RunState state = SplitState("reply.msg " + GetParam());
    EXPECT_EQ(FailureCodeOf(state, HandOffForm::kMainRun), -1);
}

// The cases are a command the shell cannot find, a shell that exits with 3, and a shell that kills
// itself, as $$ is its own process number. In the last two, ":" takes the appended reply name,
// which would otherwise be an argument of exit or kill.
INSTANTIATE_TEST_SUITE_P(HandOff, EditorOutcome,
                         testing::Values("/no/such/editor 2>/dev/null", "exit 3;:",
                                         "kill -9 $$;:"));

// The hand-off returns when the editor has ended, and the editor sees the
// tool's environment.
TEST_F(HandOff, WaitsForTheEditorWhichInheritsTheEnvironment) {
    unsetenv("COMSPEC");
    setenv("VENLOX_TEST_PROBE", "probe value", 1);
    const std::string out = dir_ / "out";
    // The shell opens the output file only after the sleep. A hand-off that returned early would
    // therefore find no file, or an empty one, when it is read below.
    RunState state =
        SplitState("reply.msg sleep 0.2;printf %s \"$VENLOX_TEST_PROBE\" >" + out + ";:");
    HandOffToEditor(state, HandOffForm::kMainRun);
    unsetenv("VENLOX_TEST_PROBE");
    EXPECT_EQ(ReadFile(out), "probe value");
}

// The mask is hexadecimal, with signal n at bit n - 1. SIGINT is 2, so a mask of 6 shifted right
// by one gives 3, whose lowest bit says yes. A missing field also gives false, so callers must
// check first that the field is there.
bool SignalIn(const std::string& signals, const std::string& field, int signal) {
    const auto at = signals.find(field + ":");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::stoull(signals.substr(at + field.size() + 1), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

unsigned long long MaskOf(const std::string& signals, const std::string& field) {
    const auto at = signals.find(field + ":");
    // A missing field gives all bits set, so that a comparison with 0 fails instead of passing
    // without any data.
    if (at == std::string::npos) return ~0ull;
    return std::stoull(signals.substr(at + field.size() + 1), nullptr, 16);
}

// The tool ignores Ctrl-C and friends and may have signals blocked; the
// editor must start as if the tool were not there, and must not get the
// reply's handle.
TEST_F(HandOff, ChildStartsWithDefaultSignalsAndWithoutTheReply) {
    UseRecorder();
    WriteFile(dir_ / "reply.msg", "line\r\n");
    WriteFile(dir_ / "control", "x");
    RunState state = SplitState(dir_.path() + "/reply.msg ed");
    // The reply stays open during the hand-off, so there is a handle that the child could inherit.
    state.reply = OpenForReading(state.typedReplyName);
    ASSERT_GE(state.reply.handle, 0);
    // Opened without O_CLOEXEC, so it must show up in the child's listing. That proves the listing
    // works before the reply's absence from it is taken as a result.
    const int control = open((dir_ / "control").c_str(), O_RDONLY);  // inherited on purpose

    struct sigaction ignore {}, oldInt {}, oldQuit {}, oldPipe {};
    // An ignored signal stays ignored across exec, while a handler is reset to the default. Only
    // SIG_IGN can therefore show whether the child's signals are put back.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    // The blocked mask is inherited across fork and exec too. The two signals here differ from the
    // ignored ones, so the two checks do not depend on each other.
    sigprocmask(SIG_BLOCK, &blocked, &oldMask);

    HandOffToEditor(state, HandOffForm::kMainRun);

    // Everything is put back before the first check on the records, because a failing ASSERT
    // leaves the function at once and later tests in this process would run with the changed
    // signals.
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    close(control);
    CloseFile(state.reply);

    const std::vector<RecordedStart> calls = ReadRecordedStarts(dir_.path());
    ASSERT_EQ(calls.size(), 1u);
    const std::string& signals = calls[0].signals;
    // SignalIn answers false for a missing field, so the three checks below would pass on an empty
    // record without this one.
    ASSERT_NE(signals.find("SigIgn:"), std::string::npos) << signals;
    EXPECT_FALSE(SignalIn(signals, "SigIgn", SIGINT)) << signals;
    EXPECT_FALSE(SignalIn(signals, "SigIgn", SIGQUIT)) << signals;
    EXPECT_FALSE(SignalIn(signals, "SigIgn", SIGPIPE)) << signals;
    EXPECT_EQ(MaskOf(signals, "SigBlk"), 0u) << signals;

    const std::string& fds = calls[0].fds;
    EXPECT_NE(fds.find(dir_ / "control"), std::string::npos) << "the listing itself is broken:\n"
                                                              << fds;
    EXPECT_EQ(fds.find(dir_ / "reply.msg"), std::string::npos) << fds;
}

}  // namespace
