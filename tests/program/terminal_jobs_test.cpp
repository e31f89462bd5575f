// Job control and the signals around the editor, on a pseudo-terminal: a
// stop gives the terminal back and a continue takes it again, even under a
// shell that resets it; the editor inherits the signals the tool was started
// with; SIGTERM and SIGHUP while it runs are its signals too.
#include <signal.h>
#include <termios.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "program/program_fixture.hpp"
#include "support/child_launch.hpp"
#include "support/pty_runner.hpp"

namespace {

constexpr int kWaitMs = 10000;

std::string SignalName(int signal) {
    return sigabbrev_np(signal);
}

class TerminalJobs : public TerminalReplyTest {
protected:
    void RunEditor(const std::string& script) {
        WriteFileBytes(Path("editor.sh"), "#!/bin/sh\n" + script, 0755);
        options.argv = {VenloxBinary(), "reply.msg", "./editor.sh"};
        options.setEnv[1].second = "/bin/sh";
    }

    // Runs to the end; the terminal must come back as it was.
    RunResult Finish(PtySession& session) { return WaitPtyExpectingTerminalBack(session, kWaitMs); }

    static bool InKeyMode(const termios& settings) {
        return (settings.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (settings.c_iflag & ICRNL) == 0;
    }
};

struct StopCase {
    const char* name;
    std::vector<std::string> shell;  // interactive, with job control
    int signal;
};

class TerminalStop : public TerminalJobs, public ::testing::WithParamInterface<StopCase> {};

// Under a shell with job control: stopped, the tool leaves the terminal as
// it found it (dash takes it as it is, bash puts back its own settings);
// after `fg` it takes its key mode again, draws nothing, and one key answers.
TEST_P(TerminalStop, AndFgAtThePrompt) {
    const StopCase& c = GetParam();
    if (access(c.shell[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << c.shell[0];
    options.argv = c.shell;
    options.setEnv.emplace_back("PS1", "READY> ");
    options.setEnv.emplace_back("HISTFILE", "/dev/null");
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    SendBytes(session, VenloxBinary() + " reply.msg edit\r");
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    const std::vector<pid_t> children = ChildrenOf(session.pid);
    ASSERT_EQ(children.size(), 1u);
    const pid_t tool = children[0];
    ASSERT_TRUE(AwaitKeyWait(tool, -1, kWaitMs));
    ASSERT_TRUE(InKeyMode(PtySettings(session)));
    kill(tool, c.signal);
    ASSERT_TRUE(AwaitState([&] { return ProcessState(tool) == 'T'; }, kWaitMs))
        << "the tool did not stop";
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    EXPECT_TRUE(SameTerminalSettings(PtySettings(session), session.before))
        << "stopped with " << DescribeTerminalSettings(PtySettings(session));
    const long long scheduled = TimesScheduled(tool);
    const std::size_t fgAt = session.screen.size();
    SendBytes(session, "fg\r");
    ASSERT_TRUE(AwaitState([&] { return InKeyMode(PtySettings(session)); }, kWaitMs))
        << "after fg the terminal stays in the shell's mode: "
        << DescribeTerminalSettings(PtySettings(session));
    ASSERT_TRUE(AwaitKeyWait(tool, scheduled, kWaitMs)) << "the tool does not wait for a key";
    SendBytes(session, "y");
    ASSERT_TRUE(ReadUntil(session, "Yes\u2590", kWaitMs)) << session.screen;
    const std::string afterFg = session.screen.substr(fgAt, session.cursor - fgAt);
    EXPECT_EQ(afterFg.find("Quote?"), std::string::npos) << "redrawn:\n" << afterFg;
    EXPECT_EQ(afterFg.find("Ventrilox"), std::string::npos) << "redrawn:\n" << afterFg;
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    EXPECT_FALSE(InKeyMode(PtySettings(session)));
    SendBytes(session, "exit\r");
    WaitPty(session, kWaitMs);
    EXPECT_TRUE(Quoted());
    EXPECT_EQ(HandOffCount(), 1u);
}

const std::vector<std::string> kBash = {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"};
const std::vector<std::string> kDash = {"/bin/dash", "-i"};

INSTANTIATE_TEST_SUITE_P(
    Shells, TerminalStop,
    ::testing::Values(StopCase{"BashTstp", kBash, SIGTSTP}, StopCase{"BashTtin", kBash, SIGTTIN},
                      StopCase{"BashTtou", kBash, SIGTTOU}, StopCase{"DashTstp", kDash, SIGTSTP},
                      StopCase{"DashTtin", kDash, SIGTTIN}, StopCase{"DashTtou", kDash, SIGTTOU}),
    [](const auto& info) { return info.param.name; });

// Started in the background, the tool stops as it first sets the terminal
// (SIGTTOU) and leaves the shell's terminal alone; `fg` lets it go on.
TEST_F(TerminalJobs, StartedInTheBackgroundItWaitsForFg) {
    if (access(kBash[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs bash";
    options.argv = kBash;
    options.setEnv.emplace_back("PS1", "READY> ");
    options.setEnv.emplace_back("HISTFILE", "/dev/null");
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    SendBytes(session, VenloxBinary() + " reply.msg edit &\r");
    ASSERT_TRUE(AwaitState(
        [&] {
            const std::vector<pid_t> children = ChildrenOf(session.pid);
            return children.size() == 1 && ProcessState(children[0]) == 'T';
        },
        kWaitMs))
        << "the tool did not stop in the background\n" << session.screen;
    const pid_t tool = ChildrenOf(session.pid)[0];
    EXPECT_FALSE(InKeyMode(PtySettings(session)));
    SendBytes(session, "fg\r");
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    ASSERT_TRUE(AwaitKeyWait(tool, -1, kWaitMs));
    EXPECT_TRUE(InKeyMode(PtySettings(session)));
    SendBytes(session, "y");
    ASSERT_TRUE(ReadUntil(session, "Yes\u2590", kWaitMs)) << session.screen;
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    SendBytes(session, "exit\r");
    WaitPty(session, kWaitMs);
    EXPECT_TRUE(Quoted());
}

// Ctrl-Z in the editor stops the whole job, the tool with it, so the shell
// takes the terminal back; after `fg` the editor has it again and reads on.
TEST_F(TerminalJobs, CtrlZInTheEditorStopsTheJobUntilFg) {
    if (access(kBash[0].c_str(), X_OK) != 0) GTEST_SKIP() << "needs bash";
    RunEditor("echo editing\nread line\necho \"got $line\" > line.txt\n");
    const std::vector<std::string> tool = options.argv;
    options.argv = kBash;
    options.setEnv.emplace_back("PS1", "READY> ");
    options.setEnv.emplace_back("HISTFILE", "/dev/null");
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    SendBytes(session, tool[0] + " " + tool[1] + " " + tool[2] + "\r");
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    ASSERT_TRUE(ReadUntil(session, "editing", kWaitMs)) << session.screen;
    SendBytes(session, "\x1a");
    ASSERT_TRUE(ReadUntil(session, "Stopped", kWaitMs)) << session.screen;
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    const std::vector<pid_t> children = ChildrenOf(session.pid);
    ASSERT_EQ(children.size(), 1u);
    const pid_t venlox = children[0];
    EXPECT_EQ(ProcessState(venlox), 'T');
    // Each process of the editor's group stops on its own, and one still in
    // a read of the terminal would take what is typed to the shell: the keys
    // go only once all of them have stopped and the shell waits for a line.
    ASSERT_TRUE(AwaitState(
        [&] {
            for (const pid_t interpreter : ChildrenOf(venlox)) {
                if (ProcessState(interpreter) != 'T') return false;
                for (const pid_t editor : ChildrenOf(interpreter)) {
                    if (ProcessState(editor) != 'T') return false;
                }
            }
            return SystemCallOf(session.pid) == SYS_read && ProcessState(session.pid) == 'S';
        },
        kWaitMs))
        << "the editor's group did not stop";
    SendBytes(session, "fg\r");
    ASSERT_TRUE(AwaitState(
        [&] {
            const std::vector<pid_t> editors = ChildrenOf(venlox);
            return ProcessState(venlox) != 'T' && editors.size() == 1 &&
                   ProcessState(editors[0]) != 'T' && tcgetpgrp(session.master) == editors[0];
        },
        kWaitMs))
        << "the editor did not get the terminal back";
    SendBytes(session, "hello\r");
    ASSERT_TRUE(ReadUntil(session, "READY> ", kWaitMs)) << session.screen;
    SendBytes(session, "exit\r");
    WaitPty(session, kWaitMs);
    EXPECT_EQ(ReadFileBytes(Path("line.txt")), "got hello\n");
}

// Bits of the hexadecimal signal sets in /proc/PID/status.
bool InSet(const std::string& status, const std::string& field, int signal) {
    const auto at = status.find(field + ":\t");
    if (at == std::string::npos) return false;
    const unsigned long long set = std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
    return (set >> (signal - 1)) & 1;
}

struct InheritCase {
    const char* name;
    std::vector<int> ignored;  // as the reader (or nohup) started the tool
    std::vector<int> blocked;
};

class TerminalInherit : public TerminalJobs, public ::testing::WithParamInterface<InheritCase> {};

// The editor starts with the dispositions and the mask the tool found, not
// with what the tool set for itself; an ignored signal is ignored by the
// tool too.
TEST_P(TerminalInherit, TheEditorStartsWithTheSignalsTheToolWasStartedWith) {
    const InheritCase& c = GetParam();
    // dash clears the signal mask it starts with; bash hands it on, and grep
    // itself is the editor here.
    options.argv = {VenloxBinary(), "reply.msg", "grep '^Sig' /proc/self/status >signals.txt"};
    options.setEnv[1].second = "/bin/bash";
    options.ignoredSignals = c.ignored;
    options.blockedSignals = c.blocked;
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    for (const int signal : c.ignored) SendSignal(session, signal);  // dropped on arrival
    SendBytes(session, "n");
    const RunResult result = Finish(session);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "ended by " << result.termSignal;
    const std::string status = ReadFileBytes(Path("signals.txt"));
    ASSERT_NE(status.find("SigIgn"), std::string::npos) << status;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGUSR1, SIGWINCH}) {
        const bool ignored = std::find(c.ignored.begin(), c.ignored.end(), signal) != c.ignored.end();
        EXPECT_EQ(InSet(status, "SigIgn", signal), ignored) << SignalName(signal) << "\n" << status;
    }
    for (const int signal : {SIGHUP, SIGTERM, SIGUSR1, SIGUSR2}) {
        const bool blocked = std::find(c.blocked.begin(), c.blocked.end(), signal) != c.blocked.end();
        EXPECT_EQ(InSet(status, "SigBlk", signal), blocked) << SignalName(signal) << "\n" << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TerminalInherit,
    ::testing::Values(InheritCase{"AsUsual", {}, {}},
                      InheritCase{"UnderNohup", {SIGHUP}, {}},
                      InheritCase{"BreakKeysIgnoredByTheReader", {SIGINT, SIGQUIT}, {}},
                      // A signal the tool sets no handler for.
                      InheritCase{"ResizesIgnoredByTheReader", {SIGWINCH}, {}},
                      InheritCase{"WithSignalsBlocked", {}, {SIGUSR1, SIGUSR2}}),
    [](const auto& info) { return info.param.name; });

class TerminalEditorSignal : public TerminalJobs, public ::testing::WithParamInterface<int> {};

// The signal goes on to the editor, the tool waits until the editor has
// ended, and only then ends by the same signal.
TEST_P(TerminalEditorSignal, IsPassedOnAndTheToolEndsAfterTheEditor) {
    RunEditor("trap 'echo TERM > got.txt' TERM\ntrap 'echo HUP > got.txt' HUP\n"
              "trap 'echo USR1 > got.txt' USR1\necho editing\n"
              "while [ ! -e release ]; do sleep 0.05; done\necho leaving\n");
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    ASSERT_TRUE(ReadUntil(session, "editing", kWaitMs)) << session.screen;
    SendSignal(session, GetParam());
    ASSERT_TRUE(AwaitState([&] { return PathExists(Path("got.txt")); }, kWaitMs))
        << "the editor never got the signal";
    EXPECT_FALSE(ChildEnded(session.pid)) << "the tool ended while its editor ran";
    WriteFileBytes(Path("release"), "");
    EXPECT_TRUE(ReadUntil(session, "leaving", kWaitMs)) << session.screen;
    const RunResult result = Finish(session);
    EXPECT_EQ(result.termSignal, GetParam());
    EXPECT_EQ(ReadFileBytes(Path("got.txt")), SignalName(GetParam()) + "\n");
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
}

// SIGUSR1 stands for every other signal that someone sends to end the tool.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalEditorSignal, ::testing::Values(SIGTERM, SIGHUP, SIGUSR1),
                         [](const auto& info) { return SignalName(info.param); });

}  // namespace
