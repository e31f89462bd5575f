// The terminal is given back on every way out: the settings the tool found
// and a visible cursor, whatever screen, failure or editor ended the run.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "program/fault_fixture.hpp"
#include "support/child_launch.hpp"
#include "support/pty_runner.hpp"

namespace {

// Runs the tool on a pseudo-terminal and drives it down one way out at a time. A preparation
// changes the files or the launch options held by TerminalFault, Start launches the tool with
// them, and the test then waits for a text on the screen before it sends a key or signal. Most
// runs end in Finish, which checks the terminal and only then fills `screen`. Preparations must
// therefore run before Start, and `screen` may be read only after Finish.
constexpr int kWaitMs = 10000;
const std::string kUsage = "\u2590\u2593 Usage \u25BA VENLOX <reply file> <editor> \r\n";

std::string ErrorLine(int code) {
    // Error and usage are joined into one text, so a search that finds it also proves that nothing
    // came between the two lines.
    return "\u2590\u2593 Error \u25BA [" + std::to_string(code) + "]\r\n" + kUsage;
}

class TerminalFault : public ProgramTest {
public:
    // For the cases' preparations.
    std::string At(const std::string& name) const { return Path(name); }
    RunOptions& Options() { return options; }
    // Relies on the interpreter being the second entry of `setEnv`. With another order there, this
    // would overwrite some other variable and the tool would keep the recorder.
    void Interpreter(const std::string& comspec) { options.setEnv[1].second = comspec; }
    const std::string& Dir() const { return dir; }

protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WriteFileBytes(Path("reply.msg"), FaultReply());
        options = TerminalOptions({VenloxBinary(), "reply.msg", "edit"}, dir, recorder);
    }

    PtySession Start(const std::optional<termios>& initial = std::nullopt) {
        return StartInPty(options, 24, 80, initial);
    }

    // Runs to the end and checks what every way out must leave behind.
    RunResult Finish(PtySession& session) {
        // The screen is copied after the wait, because output can still arrive until the run has
        // ended.
        const RunResult result = WaitPtyExpectingTerminalBack(session, kWaitMs);
        screen = Normalized(session.screen);
        return result;
    }

    RunOptions options;
    std::string screen;
};

struct WayOutCase {
    const char* name;
    // A free function, which is why the fixture opens its options and paths through public
    // members. It may also skip the test.
    void (*prepare)(TerminalFault& test);
    std::string answer;  // typed at the prompt; none when the run never asks
    std::string shown;   // what the way out puts on the screen
    bool handsOff;       // the recorder stands in for the editor
};

class TerminalWayOut : public TerminalFault, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(TerminalWayOut, GivesTheTerminalBack) {
    const WayOutCase& c = GetParam();
    c.prepare(*this);
    // GTEST_SKIP in a preparation returns only from that function, so the body has to stop here by
    // itself.
    if (IsSkipped()) return;
    PtySession session = Start();
    // With an empty answer nothing is sent, so a run that asks after all would wait for a key and
    // fail in Finish.
    if (!c.answer.empty()) {
        ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
        SendBytes(session, c.answer);
    }
    const RunResult result = Finish(session);
    ExpectCleanExit(result);
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    // Counts the recorder's calls only. The cases that put /bin/sh in its place expect 0 although
    // an editor command does run.
    EXPECT_EQ(HandOffCount(), c.handsOff ? 1u : 0u);
}

void ProcessedReply(TerminalFault& test) {
    // The reply is already in quoted form, so the tool goes to the editor without asking.
    WriteFileBytes(test.At("reply.msg"), QuotedFaultReply());
}

void ShortReply(TerminalFault& test) {
    WriteFileBytes(test.At("reply.msg"), CrLfLines({"one", "two", "three"}));
}

void ReplyIsADirectory(TerminalFault& test) {
    test.Options().argv[1] = "folder";
    mkdir(test.At("folder").c_str(), 0755);
}

void Wildcard(TerminalFault& test) {
    // No shell expands the pattern, so the tool gets it as it stands. It would match the existing
    // reply.msg, yet the name itself is to be refused.
    test.Options().argv[1] = "*.msg";
}

void NoFileSizeAllowed(TerminalFault& test) {
    // The limit stops writes to files but neither reads nor output to a terminal, so the run still
    // loads the reply and reaches the prompt before it fails.
    test.Options().fileSizeLimit = 0;
}

void NoHandleForTheTemporaryFile(TerminalFault& test) {
    // A limit of 5 permits the handle numbers 0 to 4. With the three standard ones in use two are
    // left, which is enough to reach the prompt.
    test.Options().openFilesLimit = 5;
}

void NoHandleForTheReply(TerminalFault& test) {
#ifdef VENLOX_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime needs a spare handle";
#endif
    // A limit of 3 permits only the numbers 0, 1 and 2. Closing stderr frees number 2, so the
    // program starts with one spare handle instead of none.
    test.Options().stderrClosed = true;
    test.Options().openFilesLimit = 3;
}

void ReadOnlyReplyAsAnotherUser(TerminalFault& test) {
    // Permission bits do not stop root, so the read-only mode set below has an effect only when
    // the run has another user's rights.
    const DropPlan plan = PlanUnprivilegedRun();
    if (!plan.skipReason.empty()) GTEST_SKIP() << plan.skipReason;
    test.Options().argv[0] = CopyToolInto(test.Dir());
    RunAs(plan, test.Dir(), test.Options());
    chmod(test.At("reply.msg").c_str(), 0444);
}

void ReplyTooBigForTheAddressSpace(TerminalFault& test) {
#ifdef VENLOX_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
    // One line of 64 MiB against an address space of 48 MiB: the reply can be neither copied nor
    // mapped as a whole.
    WriteFileBytes(test.At("reply.msg"), ReplyWithBody({std::string(64 << 20, 'x')}));
    test.Options().addressSpaceLimit = 48 << 20;
}

void MissingInterpreter(TerminalFault& test) {
    // Nothing creates this path, so the hand-off itself fails, before any editor could start.
    test.Interpreter(test.At("no-shell"));
}

void EditorRuns(TerminalFault& test, const std::string& editor) {
    test.Options().argv = {test.Options().argv[0], "reply.msg", editor};
    test.Interpreter("/bin/sh");
}

void FailingEditor(TerminalFault& test) {
    // The tool puts the reply's name behind the editor text. The closing semicolon keeps that name
    // from becoming an argument of `exit`. Status 3 is the editor's, and the tool must still end
    // cleanly.
    EditorRuns(test, "echo editor-ran; exit 3;");
}

void EditorNotFound(TerminalFault& test) {
    // The expected text comes from the shell, whose complaint names the program it could not find.
    EditorRuns(test, "./no-such-editor");
}

void EditorKilledBySignal(TerminalFault& test) {
    // `$$` is the shell's own process number, so the interpreter dies by the signal and not just a
    // command it started.
    EditorRuns(test, "echo editor-ran; kill -KILL $$;");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TerminalWayOut,
    ::testing::Values(
        WayOutCase{"ProcessedReply", ProcessedReply, "", "Editing Ventriloxed Message...\r\n", true},
        WayOutCase{"HeaderMissing", ShortReply, "", "Includes Message Header\r\n", true},
        WayOutCase{"ReplyIsADirectory", ReplyIsADirectory, "", ErrorLine(75), false},
        WayOutCase{"BadName", Wildcard, "", ErrorLine(64), false},
        // No handle is left for the locale either, so the glyphs are not drawn.
        WayOutCase{"NoHandleForTheReply", NoHandleForTheReply, "", "[67]\r\n", false},
        WayOutCase{"OutOfMemoryLoading", ReplyTooBigForTheAddressSpace, "", ErrorLine(7), false},
        WayOutCase{"DiskFullAfterYes", NoFileSizeAllowed, "y", ErrorLine(61), false},
        WayOutCase{"NoHandleAfterYes", NoHandleForTheTemporaryFile, "\r", ErrorLine(67), false},
        WayOutCase{"ReadOnlyAfterYes", ReadOnlyReplyAsAnotherUser, "y", ErrorLine(75), false},
        WayOutCase{"InterpreterMissingAfterNo", MissingInterpreter, "n", ErrorLine(5), false},
        WayOutCase{"InterpreterMissingAfterYes", MissingInterpreter, "y", ErrorLine(5), false},
        WayOutCase{"EditorFails", FailingEditor, "n", "editor-ran", false},
        WayOutCase{"EditorNotFound", EditorNotFound, "n", "no-such-editor", false},
        WayOutCase{"EditorKilled", EditorKilledBySignal, "y", "editor-ran", false}),
    [](const auto& info) { return info.param.name; });

const std::string kAnyKey = "Hit any key to return to system";

// A failure on the failure route's own hand-off waits for a key in raw mode.
void UntrappedOnTheMissingReplyRoad(TerminalFault& test) {
    // SetUp creates reply.msg only, so this name leads to no file and the tool turns to the editor
    // without a prompt.
    test.Options().argv[1] = "new.msg";
    MissingInterpreter(test);
}

void UntrappedOnTheHeaderMissingRoad(TerminalFault& test) {
    ShortReply(test);
    MissingInterpreter(test);
}

struct UntrappedCase {
    const char* name;
    void (*prepare)(TerminalFault& test);
    int signal;  // ends the key wait; 0: a key does
};

class TerminalUntrapped : public TerminalFault,
                          public ::testing::WithParamInterface<UntrappedCase> {};

TEST_P(TerminalUntrapped, TheKeyWaitGivesTheTerminalBack) {
    const UntrappedCase& c = GetParam();
    c.prepare(*this);
    PtySession session = Start();
    ASSERT_TRUE(ReadUntil(session, kAnyKey, kWaitMs)) << session.screen;
    // The text on the screen does not prove that the wait has begun. A key sent too early could be
    // discarded with those typed ahead.
    ASSERT_TRUE(AwaitKeyWait(session, -1, kWaitMs)) << "the tool is not seen waiting for a key";
    if (c.signal) {
        SendSignal(session, c.signal);
    } else {
        SendBytes(session, "q");
    }
    const RunResult result = Finish(session);
    if (c.signal) {
        // The run must die by the very signal it was sent, yet Finish has already required the
        // terminal back: the settings are restored before the signal takes its course.
        EXPECT_EQ(result.termSignal, c.signal);
    } else {
        ExpectCleanExit(result);
    }
    // Two entries also mean that new.msg was not created and that the recorder wrote no log.
    EXPECT_EQ(ListDir(dir).size(), std::size_t{2}) << "the reply and the recorder, nothing more";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TerminalUntrapped,
    ::testing::Values(UntrappedCase{"MissingReplyKey", UntrappedOnTheMissingReplyRoad, 0},
                      UntrappedCase{"MissingReplySigterm", UntrappedOnTheMissingReplyRoad, SIGTERM},
                      UntrappedCase{"HeaderMissingSigterm", UntrappedOnTheHeaderMissingRoad, SIGTERM},
                      UntrappedCase{"HeaderMissingSighup", UntrappedOnTheHeaderMissingRoad, SIGHUP}),
    [](const auto& info) { return info.param.name; });

// Keys typed before the message do not answer it.
TEST_F(TerminalFault, TheKeyWaitIgnoresKeysTypedAhead) {
    UntrappedOnTheMissingReplyRoad(*this);
    PtySession session = Start();
    SendBytes(session, "abc\r");
    ASSERT_TRUE(ReadUntil(session, kAnyKey, kWaitMs)) << session.screen;
    // Keys that were not discarded would end the wait before it sleeps.
    ASSERT_TRUE(AwaitKeyWait(session, -1, kWaitMs)) << "a key typed ahead ended the wait";
    EXPECT_FALSE(ChildEnded(session.pid)) << "a key typed ahead ended the wait";
    SendBytes(session, "q");
    ExpectCleanExit(Finish(session));
}

// Ctrl-C and Ctrl-\ while the editor runs are the editor's: one that ignores
// them goes on, and the tool waits until it has ended.
TEST_F(TerminalFault, BreakKeysWhileTheEditorRunsLeaveTheToolWaiting) {
    // A shell runs a trap only when its current command has ended, hence the short sleeps. The
    // loop goes on until the test creates `done`, so the editor is surely running while the test
    // looks at the tool.
    WriteFileBytes(Path("editor.sh"),
                   "#!/bin/sh\ntrap 'echo int >> got' INT\ntrap 'echo quit >> got' QUIT\n"
                   "echo editing\nwhile [ ! -e done ]; do sleep 0.05; done\necho leaving\n",
                   0755);
    options.argv = {VenloxBinary(), "reply.msg", "./editor.sh"};
    Interpreter("/bin/sh");
    PtySession session = Start();
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    ASSERT_TRUE(ReadUntil(session, "editing", kWaitMs)) << session.screen;
    // The terminal turns these bytes into SIGINT and SIGQUIT only if the tool gave back its
    // settings before it started the editor.
    SendBytes(session, "\x03\x1c");
    const auto gotBoth = [&] {
        // Each trap appends its own line, so the file may hold just the first one for a moment.
        // Only the whole text counts.
        return access(Path("got").c_str(), F_OK) == 0 && ReadFileBytes(Path("got")) == "int\nquit\n";
    };
    ASSERT_TRUE(AwaitState(gotBoth, kWaitMs)) << "the editor did not get both keys";
    EXPECT_FALSE(ChildEnded(session.pid)) << "the tool ended while its editor ran";
    WriteFileBytes(Path("done"), "");
    EXPECT_TRUE(ReadUntil(session, "leaving", kWaitMs)) << session.screen;
    ExpectCleanExit(Finish(session));
}

// A job the editor leaves in the background is not the editing: the tool
// ends with the interpreter and leaves the job running.
TEST_F(TerminalFault, ABackgroundJobOfTheEditorIsNotWaitedFor) {
    WriteFileBytes(Path("editor.sh"), "#!/bin/sh\nsleep 1000 &\necho edited\n", 0755);
    options.argv = {VenloxBinary(), "reply.msg", "./editor.sh"};
    Interpreter("/bin/sh");
    PtySession session = Start();
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    ASSERT_TRUE(ReadUntil(session, "edited", kWaitMs)) << session.screen;
    // The job inherited the terminal and can hold it open after the tool has gone, so the test
    // asks for the end of the process, not of the output. 200 rounds of 50 ms make 10 seconds, as
    // long as kWaitMs.
    for (int i = 0; i < 200 && !ChildEnded(session.pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ChildEnded(session.pid)) << "the tool still waits for the editor's background job";
    ClosePty(session);
}

class TerminalIgnoredSignal : public TerminalFault, public ::testing::WithParamInterface<int> {};

// Ctrl-Break on POSIX: the signals neither stop the tool nor disturb the prompt.
TEST_P(TerminalIgnoredSignal, AtThePromptChangesNothing) {
    PtySession session = Start();
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendSignal(session, GetParam());
    // An ignored signal leaves nothing on the screen to wait for, so the tool gets a moment in
    // which a wrong reaction would take effect before the key.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendBytes(session, "y");
    ExpectCleanExit(Finish(session));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply());
    EXPECT_EQ(HandOffCount(), 1u);
}

// The names come without their prefix, so the cases are called INT and QUIT.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalIgnoredSignal, ::testing::Values(SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Settings of a terminal that a program left unusual: the tool gives back
// these, not its own idea of a normal terminal.
termios UnusualSettings() {
    int master;
    int slave;
    termios settings{};
    // Without a pseudo-terminal the settings stay all zero. The caller notices by VTIME, which is
    // 7 on success.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return settings;
    tcgetattr(slave, &settings);
    close(master);
    close(slave);
    settings.c_lflag &= ~(ECHO | ECHOE);
    // Without ICRNL the Enter key arrives as a carriage return and is not turned into a newline.
    settings.c_iflag &= ~ICRNL;
    settings.c_iflag |= IXOFF;
    settings.c_cc[VMIN] = 3;
    settings.c_cc[VTIME] = 7;
    settings.c_cc[VERASE] = 0x08;
    return settings;
}

TEST_F(TerminalFault, UnusualSettingsComeBackAsTheyWere) {
    const termios unusual = UnusualSettings();
    ASSERT_NE(unusual.c_cc[VTIME], 0) << "no pseudo-terminal to take settings from";
    for (const std::string answer : {"y", "\r"}) {
        // The round before left the quoted form, which would go to the editor without a prompt, so
        // each answer starts from a fresh reply.
        WriteFileBytes(Path("reply.msg"), FaultReply());
        PtySession session = Start(unusual);
        // Makes sure that the terminal really took the unusual settings; otherwise getting them
        // back would prove nothing.
        ASSERT_TRUE(SameTerminalSettings(session.before, unusual));
        ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
        SendBytes(session, answer);
        ExpectCleanExit(Finish(session));
        EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply());
    }
}

}  // namespace
