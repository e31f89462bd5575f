/*
 * Tests the support code itself by running small shell scripts and comparing output, exit status,
 * timing and side effects. The first part covers RunPiped, the second the PtySession functions,
 * the third the fixture file helpers and the last the recorder shell. Many tests walk a table of
 * cases, with SCOPED_TRACE naming the failing one, and tests that need files get a new directory
 * from TempDirTest. Where a test changes the state of its own process, such as environment,
 * signals, groups or umask, it puts it back so that later tests start from the same state.
 */
#include "fixture_files.hpp"
#include "handoff_recorder.hpp"
#include "process_runner.hpp"
#include "pty_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 10 s limit is the one RunPiped uses; terminal tests pass their own to WaitPty.
RunOptions Shell(const std::string& script) {
    RunOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.timeoutMs = 10000;
    return options;
}

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - since).count();
}

// The i * 7 part alone would repeat every 256 bytes, so the i / 251 part shifts it. Byte 0 is 0
// but byte 256 is (1792 + 1) & 0xff = 1, which lets a lost or swapped block show up in a
// comparison.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The value of "Key:" in /proc/self/status style text.
std::string Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The key must start the line and be followed by a colon, so a longer name with the same
        // beginning does not match.
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream rest(line.substr(key.size() + 1));
            std::string value;
            rest >> value;
            return value;
        }
    }
    // The marker makes a failed comparison name the missing row.
    return "<missing " + key + ">";
}

// Polls briefly: a killed orphan may need a moment to be reaped by init.
bool ProcessGone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        // Gives up after 200 rounds of 10 ms, about 2 s. A process that no longer exists fails
        // this probe.
        if (kill(pid, 0) != 0) return true;
        std::string stat = PathExists("/proc/" + std::to_string(pid) + "/stat")
                               ? ReadFileBytes("/proc/" + std::to_string(pid) + "/stat")
                               : "";
        std::size_t close = stat.rfind(')');
        // A zombie still answers signal 0, but it has stopped running and counts as gone. The
        // search from the right skips parentheses in the process name.
        if (close != std::string::npos && stat.compare(close, 3, ") Z") == 0) return true;
        usleep(10000);
    }
    return false;
}

pid_t ReadPid(const std::string& path) { return static_cast<pid_t>(std::stol(ReadFileBytes(path))); }

// Gives a test its own directory and removes it afterwards, also when an expectation has failed.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string dir;
};

// ---- piped runs ----

struct Outcome {
    std::string out;
    std::string err;
    int exitCode;    // -1 when killed by a signal
    int termSignal;
};

struct PipedCase {
    const char* name;
    RunOptions options;
    Outcome expected;
};

// Runs argv directly, with no shell in between unless argv names one.
RunOptions Program(std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    return options;
}

// Takes and returns the options by value, so the helpers can be nested inside a table of cases.
RunOptions WithStdin(RunOptions options, std::string data) {
    options.stdinData = std::move(data);
    return options;
}

RunOptions WithEnv(RunOptions options, std::string name, std::string value) {
    options.setEnv.emplace_back(std::move(name), std::move(value));
    return options;
}

TEST(RunPiped, ReportsOutputAndStatus) {
    // The explicit length keeps the leading zero byte, where a plain C string would end at once.
    const std::string binary("\0\xff\n\x01", 4);
    const std::vector<PipedCase> cases = {
        {"streams kept apart", Shell("printf out; printf err >&2"), {"out", "err", 0, 0}},
        {"exit code", Shell("printf x; exit 7"), {"x", "", 7, 0}},
        {"killed by signal", Shell("printf x; kill -TERM $$"), {"x", "", -1, SIGTERM}},
        {"stdin fed then closed", WithStdin(Shell("cat"), "line1\nline2"), {"line1\nline2", "", 0, 0}},
        {"binary stdin", WithStdin(Shell("cat"), binary), {binary, "", 0, 0}},
        {"no stdin data is EOF", Shell("cat; printf end"), {"end", "", 0, 0}},
        {"set variable", WithEnv(Shell("printf '%s' \"$VENLOX_SELFTEST_SET\""), "VENLOX_SELFTEST_SET", "a 'b' \"c\""),
         {"a 'b' \"c\"", "", 0, 0}},
        {"program looked up in PATH", Program({"sh", "-c", "printf found"}), {"found", "", 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunPiped(c.options);
        EXPECT_EQ(r.out, c.expected.out);
        EXPECT_EQ(r.err, c.expected.err);
        // Exit and signal exclude each other, so an expected signal of 0 means the program must
        // have exited.
        EXPECT_EQ(r.exited, c.expected.termSignal == 0);
        EXPECT_EQ(r.exitCode, c.expected.exitCode);
        EXPECT_EQ(r.termSignal, c.expected.termSignal);
        EXPECT_FALSE(r.timedOut);
    }
}

// The variables are set in the test process first, so the child would inherit "old" and "here" if
// the options had no effect. Filtering by prefix leaves out the rest of the environment.
TEST(RunPiped, ChildEnvironmentFollowsSetAndUnset) {
    setenv("VENLOX_SELFTEST_OLD", "old", 1);
    setenv("VENLOX_SELFTEST_GONE", "here", 1);
    RunOptions options = Shell("env | grep '^VENLOX_SELFTEST_' | sort");
    options.setEnv = {{"VENLOX_SELFTEST_OLD", "new"}};
    options.unsetEnv = {"VENLOX_SELFTEST_GONE"};
    RunResult r = RunPiped(options);
    // Removed before the check, so that a failure leaves nothing behind for other tests.
    unsetenv("VENLOX_SELFTEST_OLD");
    unsetenv("VENLOX_SELFTEST_GONE");
    EXPECT_EQ(r.out, "VENLOX_SELFTEST_OLD=new\n");
}

TEST_F(TempDirTest, ProgramIsSearchedInTheChildsPath) {
    WriteFileBytes(dir + "/selftest-tool", "#!/bin/sh\nprintf mine\n", 0755);
    RunOptions options;
    options.argv = {"selftest-tool"};
    // The script exists in this directory alone, so a search in the test process's own PATH would
    // not find it. Its interpreter has an absolute path and needs no search.
    options.setEnv = {{"PATH", dir}};
    EXPECT_EQ(RunPiped(options).out, "mine");
}

TEST_F(TempDirTest, RunsInTheRequestedDirectory) {
    RunOptions options = Shell("pwd -P");
    options.cwd = dir;
    char real[PATH_MAX];
    // pwd -P prints the path with symbolic links resolved, so the expected path is resolved too;
    // the temporary directory may lie below a link.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_EQ(RunPiped(options).out, std::string(real) + "\n");
}

TEST(RunPiped, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // stderr is filled first: a runner that drains stdout alone would hang.
    RunResult r = RunPiped(Shell("head -c 4194304 /dev/zero >&2; head -c 6291456 /dev/zero"));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err.size(), 4194304u);
    EXPECT_EQ(r.out.size(), 6291456u);
    // With the size known to be right, this shows that the bytes are right as well and nothing
    // from stderr was mixed in.
    EXPECT_EQ(r.out.find_first_not_of('\0'), std::string::npos);
}

TEST(RunPiped, LargeInputIsStreamedWhileOutputIsRead) {
    // 8 MiB is far more than the pipes hold by default. cat stops reading when its output is full,
    // so the runner has to write and read in turns.
    const std::string input = Pattern(8u << 20);
    RunOptions options = WithStdin(Shell("cat"), input);
    RunResult r = RunPiped(options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out.size(), input.size());
    // EXPECT_TRUE keeps a failure from printing both 8 MiB strings.
    EXPECT_TRUE(r.out == input);
}

TEST(RunPiped, ChildThatIgnoresItsInputDoesNotBreakTheRunner) {
    // The child closes fd 0 without reading, so the runner's writes fail with EPIPE. That must end
    // the feeding, not the run, and SIGPIPE must not kill the test process.
    RunResult r = RunPiped(WithStdin(Shell("exec 0<&-; printf done"), Pattern(8u << 20)));
    EXPECT_EQ(r.out, "done");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
}

struct LeftoverCase {
    const char* script;  // leaves a background sleep whose pid is in $PIDFILE
    int timeoutMs;
    bool timedOut;
    const char* out;
};

// The background sleep inherits stdout and stderr, so waiting for end of file would take 30 s. In
// the first two cases the main process outlives the 300 ms limit, as a sleep or as a waiting
// shell; in the third it exits on its own and the sleep alone remains.
TEST_F(TempDirTest, LeftoverProcessesAreKilledAndDoNotDelayTheResult) {
    const std::vector<LeftoverCase> cases = {
        {"sleep 30 & echo $! > \"$PIDFILE\"; exec sleep 30", 300, true, ""},
        {"sleep 30 & echo $! > \"$PIDFILE\"; wait", 300, true, ""},
        {"sleep 30 & echo $! > \"$PIDFILE\"; printf done", 10000, false, "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunOptions options = Shell(c.script);
        options.setEnv = {{"PIDFILE", dir + "/pid"}};
        options.timeoutMs = c.timeoutMs;
        auto start = std::chrono::steady_clock::now();
        RunResult r = RunPiped(options);
        // Far below the 30 s of the sleeps, with room for a slow machine.
        EXPECT_LT(ElapsedMs(start), 5000);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.termSignal, c.timedOut ? SIGKILL : 0);
        EXPECT_EQ(r.out, c.out);
        if (c.timedOut) {
            EXPECT_GE(ElapsedMs(start), c.timeoutMs);
        }
        // The script wrote the pid of the background sleep, not its own, so this checks the
        // leftover itself.
        EXPECT_TRUE(ProcessGone(ReadPid(dir + "/pid")));
    }
}

struct ClosedFdCase {
    bool in, out, err;
    const char* report;
};

TEST_F(TempDirTest, RequestedStandardDescriptorsAreClosed) {
    const std::vector<ClosedFdCase> cases = {
        {false, false, false, "0:open 1:open 2:open "},
        {true, false, false, "0:closed 1:open 2:open "},
        {false, true, false, "0:open 1:closed 2:open "},
        {false, false, true, "0:open 1:open 2:closed "},
        {true, true, true, "0:closed 1:closed 2:closed "},
    };
    // The result goes to a file because stdout and stderr may be the closed ones.
    const std::string report = dir + "/report";
    // No 2>/dev/null: it would reopen fd 2 before the probe.
    RunOptions options = Shell(
        "for fd in 0 1 2; do if (exec 3>&$fd); then s=\"$s$fd:open \"; else s=\"$s$fd:closed \"; fi; done;"
        " printf '%s' \"$s\" > \"$REPORT\"");
    options.setEnv = {{"REPORT", report}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // The options are shared by the rounds, so the three flags are set anew in each.
        options.stdinClosed = c.in;
        options.stdoutClosed = c.out;
        options.stderrClosed = c.err;
        RunResult r = RunPiped(options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ReadFileBytes(report), c.report);
    }
}

TEST(RunPiped, WritingToClosedStdoutFails) {
    // The status of the failed echo is sent to stderr, which is still open. The shell may print
    // its own message there too, hence the search rather than an exact match.
    RunOptions options = Shell("echo hi; echo rc=$? >&2");
    options.stdoutClosed = true;
    RunResult r = RunPiped(options);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("rc=1"), std::string::npos) << r.err;
}

TEST(RunPiped, DescriptorsOfTheTestProcessDoNotLeak) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    // The original has close-on-exec set and would vanish at the exec anyway; the duplicate does
    // not inherit that flag.
    int leaked = fcntl(null, F_DUPFD, 10);  // deliberately without FD_CLOEXEC
    close(null);
    ASSERT_GE(leaked, 10);
    // dash treats "exec N<&N" as a no-op, so the probe duplicates onto another number.
    std::string probe = "exec " + std::to_string(leaked + 1) + "<&" + std::to_string(leaked);
    RunResult r = RunPiped(Shell("if (" + probe + ") 2>/dev/null; then printf leaked; else printf clean; fi"));
    close(leaked);
    EXPECT_EQ(r.out, "clean");
}

TEST(RunPiped, ChildStartsWithDefaultSignalsAndEmptyMask) {
    if (!PathExists("/proc/self/status")) GTEST_SKIP() << "no /proc";
    // Blocked and ignored signals both survive an exec. The test process therefore blocks two
    // signals and ignores SIGINT, so a child launched without a reset would show non-zero masks
    // below.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
    struct sigaction ignore{}, savedInt{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &savedInt);
    RunOptions options;
    options.argv = {"/bin/cat", "/proc/self/status"};
    RunResult r = RunPiped(options);  // SIGPIPE is ignored here by now as well
    // Both settings are restored before the expectations, right after the run.
    sigaction(SIGINT, &savedInt, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // The kernel prints the mask as 16 hexadecimal digits, one bit per signal, so all zeros means
    // that no signal is blocked.
    EXPECT_EQ(Field(r.out, "SigBlk"), "0000000000000000");
    EXPECT_EQ(Field(r.out, "SigIgn"), "0000000000000000");
}

struct LimitCase {
    const char* row;  // row label in /proc/self/limits
    // A pointer to member lets the table choose which limit a case sets.
    std::optional<rlim_t> RunOptions::*field;
    rlim_t value;
};

// "Max file size    4096    4096    bytes" -> "4096 4096"
std::string LimitRow(const std::string& limits, const std::string& row) {
    std::size_t at = limits.find(row);
    if (at == std::string::npos) return "<missing " + row + ">";
    std::istringstream rest(limits.substr(at + row.size()));
    std::string soft, hard;
    rest >> soft >> hard;
    return soft + " " + hard;
}

TEST(RunPiped, ResourceLimitsAreApplied) {
    if (!PathExists("/proc/self/limits")) GTEST_SKIP() << "no /proc";
    const std::vector<LimitCase> cases = {
        {"Max file size", &RunOptions::fileSizeLimit, 4096},
        {"Max open files", &RunOptions::openFilesLimit, 17},
        {"Max address space", &RunOptions::addressSpaceLimit, 1ull << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        RunOptions options;
        options.argv = {"/bin/cat", "/proc/self/limits"};
        // The other limits stay unset, so a round tests one of them alone.
        options.*c.field = c.value;
        RunResult r = RunPiped(options);
        std::string value = std::to_string(c.value);
        // Soft and hard limit are both expected to carry the value, so a limit of 17 reads "17
        // 17".
        EXPECT_EQ(LimitRow(r.out, c.row), value + " " + value);
    }
}

TEST_F(TempDirTest, FileSizeLimitStopsAWriterWithSigxfsz) {
    // The shell tries to write 10000 bytes against a limit of 4096. printf is built into common
    // shells, so the signal hits the shell itself and shows in termSignal. With SIGXFSZ ignored,
    // the write would fail with an error instead.
    RunOptions options = Shell("printf '%10000s' x > big");
    options.cwd = dir;
    options.fileSizeLimit = 4096;
    RunResult r = RunPiped(options);
    EXPECT_EQ(r.termSignal, SIGXFSZ);
    // What fitted below the limit may have been written before the signal came.
    EXPECT_LE(ReadFileBytes(dir + "/big").size(), 4096u);
}

TEST(RunPiped, PrivilegesAreDropped) {
    auto user = UnprivilegedUser();
    if (!user) GTEST_SKIP() << "needs root and a 'nobody' user";
    // Give the test process an extra group, so that keeping it would show.
    std::vector<gid_t> saved(static_cast<std::size_t>(getgroups(0, nullptr)));
    ASSERT_EQ(getgroups(static_cast<int>(saved.size()), saved.data()), static_cast<int>(saved.size()));
    // If the child kept its supplementary groups, 4242 would appear in the last line of `id -G`.
    const gid_t extra[] = {0, 4242};
    ASSERT_EQ(setgroups(2, extra), 0);
    RunOptions options = Shell("id -u; id -g; id -G");
    options.uid = user->first;
    options.gid = user->second;
    RunResult r = RunPiped(options);
    // The test process gets its own groups back before the output is checked.
    ASSERT_EQ(setgroups(saved.size(), saved.data()), 0);
    std::string uid = std::to_string(user->first), gid = std::to_string(user->second);
    // The group list must hold the new gid and nothing else.
    EXPECT_EQ(r.out, uid + "\n" + gid + "\n" + gid + "\n");
}

// A missing program and a missing working directory both fail in the child after the fork, yet
// must reach the caller as an exception instead of an ordinary exit code. The last check covers
// the terminal runner.
TEST(RunPiped, UnstartableProgramsThrow) {
    RunOptions missing;
    missing.argv = {"/nonexistent/venlox-selftest"};
    EXPECT_THROW(RunPiped(missing), std::runtime_error);
    RunOptions badDir = Shell("true");
    badDir.cwd = "/nonexistent/venlox-selftest";
    EXPECT_THROW(RunPiped(badDir), std::runtime_error);
    EXPECT_THROW(StartInPty(missing), std::runtime_error);
}

TEST(UnprivilegedUser, IsOfferedOnlyToRoot) {
    auto user = UnprivilegedUser();
    if (geteuid() != 0) {
        EXPECT_FALSE(user.has_value());
    } else if (user) {
        EXPECT_NE(user->first, 0u);
        EXPECT_NE(user->second, 0u);
    }
}

// ---- pseudo-terminal runs ----

struct EchoCase {
    const char* stty;
    const char* screen;
};

TEST(Pty, PromptAnswerExchange) {
    const std::vector<EchoCase> cases = {
        {"-echo", "readygot:hello"},
        {"echo", "readyhello\r\ngot:hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stty);
        // stty runs before "ready" is printed, so the echo setting is in force once ReadUntil
        // returns.
        PtySession s = StartInPty(Shell(std::string("stty ") + c.stty + "; printf ready; read x; printf 'got:%s' \"$x\""));
        ASSERT_TRUE(ReadUntil(s, "ready", 5000)) << s.screen;
        // Read through the master while the program is still waiting for its answer.
        EXPECT_EQ((PtySettings(s).c_lflag & ECHO) != 0, std::string(c.stty) == "echo");
        SendBytes(s, "hello\n");
        RunResult r = WaitPty(s, 5000);
        EXPECT_EQ(r.exitCode, 0);
        // With echo on, the typed newline comes back as "\r\n" ahead of the answer; with echo off,
        // the answer follows the prompt directly.
        EXPECT_EQ(s.screen, c.screen);
        EXPECT_EQ(r.out, s.screen);
    }
}

TEST(Pty, TerminalIsControllingAndSized) {
    // The parts are joined with &&, so one failed check gives a non-zero exit. Opening /dev/tty
    // works only for a process with a controlling terminal.
    PtySession s = StartInPty(Shell("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && exec 3</dev/tty && stty size"), 30, 100);
    RunResult r = WaitPty(s, 5000);
    EXPECT_EQ(r.exitCode, 0);
    // stty prints rows before columns, and the terminal turns the newline into "\r\n".
    EXPECT_EQ(s.screen, "30 100\r\n");
}

struct SettingsCase {
    const char* script;
    bool unchanged;
};

TEST(Pty, SettingsBeforeAndAfterTheProgram) {
    const std::vector<SettingsCase> cases = {{"true", true}, {"stty raw -echo", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        PtySession s = StartInPty(Shell(c.script));
        // A new terminal is expected to start in line mode with echo, otherwise the second case
        // would have nothing to change.
        EXPECT_TRUE(s.before.c_lflag & ICANON);
        EXPECT_TRUE(s.before.c_lflag & ECHO);
        RunResult r = WaitPty(s, 5000);
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_TRUE(s.afterValid);
        EXPECT_EQ(SameTerminalSettings(s.before, s.after), c.unchanged)
            << DescribeTerminalSettings(s.before) << "\n" << DescribeTerminalSettings(s.after);
        // Checks the two bits directly, so the result does not rest on SameTerminalSettings alone.
        // Both must be set for "unchanged".
        EXPECT_EQ((s.after.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO), c.unchanged);
    }
}

TEST(Pty, SameTerminalSettingsSeesControlCharacters) {
    // The program does not matter here; the run supplies a real set of terminal settings.
    PtySession s = StartInPty(Shell("true"));
    WaitPty(s, 5000);
    termios changed = s.before;
    EXPECT_TRUE(SameTerminalSettings(s.before, changed));
    // The flag words stay equal, so the difference can be found only by comparing the control
    // characters.
    changed.c_cc[VMIN] = static_cast<cc_t>(changed.c_cc[VMIN] + 1);
    EXPECT_FALSE(SameTerminalSettings(s.before, changed));
}

TEST(Pty, StartsWithGivenSettings) {
    // A first run supplies complete default settings, from which the test clears echo alone.
    PtySession probe = StartInPty(Shell("true"));
    WaitPty(probe, 5000);
    termios initial = probe.before;
    initial.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The blanks around the list let the pattern match " -echo " as a whole word, even at either
    // end. A similar name such as -echoe does not count.
    PtySession s = StartInPty(Shell("case \" $(stty -a) \" in *' -echo '*) printf off;; *) printf on;; esac"), 24, 80, initial);
    WaitPty(s, 5000);
    EXPECT_FALSE(s.before.c_lflag & ECHO);
    EXPECT_EQ(s.screen, "off");
}

TEST(Pty, TypeAheadComesFromStdinData) {
    RunOptions options = Shell("read x; printf '[%s]' \"$x\"");
    options.stdinData = "typed\n";
    PtySession s = StartInPty(options);
    WaitPty(s, 5000);
    EXPECT_EQ(s.screen, "typed\r\n[typed]");  // echoed by the terminal, then the answer
}

TEST(Pty, ReadUntilMovesPastEachMatch) {
    // The sleep keeps the terminal open, so the third search must end by its time limit, not by a
    // hang-up.
    PtySession s = StartInPty(Shell("printf 'ab-ab'; exec sleep 30"));
    EXPECT_TRUE(ReadUntil(s, "ab", 5000));
    EXPECT_TRUE(ReadUntil(s, "ab", 5000));
    // The first match moves the cursor to 2. The second starts its search there, finds "ab" at 3
    // and ends at 5.
    EXPECT_EQ(s.cursor, 5u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadUntil(s, "ab", 300));
    EXPECT_GE(ElapsedMs(start), 300);
    pid_t pid = s.pid;
    ClosePty(s);
    EXPECT_EQ(s.master, -1);
    // A killed process that was not reaped would still answer signal 0, so this also proves the
    // reap.
    EXPECT_NE(kill(pid, 0), 0);  // killed and reaped
}

TEST(Pty, ReadUntilStopsWhenTheTerminalHangsUp) {
    PtySession s = StartInPty(Shell("printf bye"));
    auto start = std::chrono::steady_clock::now();
    // The program exits right after printing, and the hang-up must end the search well before its
    // 5 s limit. The 4000 ms bound below tells the two endings apart.
    EXPECT_FALSE(ReadUntil(s, "never", 5000));
    EXPECT_LT(ElapsedMs(start), 4000);
    EXPECT_EQ(s.screen, "bye");
    // The search only reads; the child still has to be reaped and the master closed.
    WaitPty(s, 5000);
}

struct SignalCase {
    int sig;
    int exitCode;
    int termSignal;
    const char* screen;
};

TEST(Pty, SendSignalReachesTheProgram) {
    const std::vector<SignalCase> cases = {
        {SIGUSR1, 3, 0, "readycaught"},
        {SIGTERM, -1, SIGTERM, "ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        // The trap is set before "ready" is printed, so the signal cannot arrive too early. A
        // shell runs a trap after its current command ends, and the short sleep keeps that delay
        // near 50 ms.
        PtySession s = StartInPty(Shell("trap 'printf caught; exit 3' USR1; printf ready; while :; do sleep 0.05; done"));
        ASSERT_TRUE(ReadUntil(s, "ready", 5000));
        SendSignal(s, c.sig);
        RunResult r = WaitPty(s, 5000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.termSignal, c.termSignal);
        EXPECT_EQ(s.screen, c.screen);
    }
}

TEST_F(TempDirTest, PtyWaitKillsLeftoversAndTimesOut) {
    // The sleep holds the slave side open after the shell has gone, so without the kill WaitPty
    // would see no hang-up until its grace time ran out.
    const std::vector<LeftoverCase> cases = {
        {"sleep 30 & echo $! > \"$PIDFILE\"; exec sleep 30", 300, true, ""},
        {"sleep 30 & echo $! > \"$PIDFILE\"; printf done", 10000, false, "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RunOptions options = Shell(c.script);
        options.setEnv = {{"PIDFILE", dir + "/pid"}};
        PtySession s = StartInPty(options);
        auto start = std::chrono::steady_clock::now();
        RunResult r = WaitPty(s, c.timeoutMs);
        EXPECT_LT(ElapsedMs(start), 5000);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.termSignal, c.timedOut ? SIGKILL : 0);
        EXPECT_EQ(s.screen, c.out);
        EXPECT_TRUE(ProcessGone(ReadPid(dir + "/pid")));
    }
}

TEST(Pty, UnprivilegedProgramCanReopenItsTerminal) {
    auto user = UnprivilegedUser();
    if (!user) GTEST_SKIP() << "needs root and a 'nobody' user";
    // The user id travels through the terminal reopened by path, "ok" through the inherited fd 1.
    // The && skips "ok" if the reopening fails.
    RunOptions options = Shell("printf '%s:' \"$(id -u)\" > \"$(tty)\" && printf ok");
    options.uid = user->first;
    options.gid = user->second;
    PtySession s = StartInPty(options);
    RunResult r = WaitPty(s, 5000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(s.screen, std::to_string(user->first) + ":ok");
}

// ---- fixture files ----

TEST(Fixture, TempDirsAreFreshPrivateAndFollowTmpdir) {
    std::string base = MakeTempDir();
    const char* old = getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TMPDIR", base.c_str(), 1);
    std::string a = MakeTempDir(), b = MakeTempDir();
    // An unset variable is removed again, not left behind as an empty one.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(base + "/", 0), 0u) << a;
    struct stat st{};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The two directories must be the only entries, so nothing else was left beside them.
    EXPECT_EQ(ListDir(base).size(), 2u);
    RemoveTree(base);
    EXPECT_FALSE(PathExists(base));
}

TEST_F(TempDirTest, FileBytesRoundTripWithExactMode) {
    // The length of 6 counts the zero byte; the data also holds a byte that is not valid UTF-8 and
    // a "\r\n" that must not be translated.
    const std::string bytes("a\0b\xff\r\n", 6);
    // Under this mask, creating a file with 0644 alone would give 0600, so the exact mode has to
    // be set regardless of the mask.
    mode_t savedMask = umask(077);
    for (mode_t mode : {0600u, 0644u, 0755u, 0444u}) {
        SCOPED_TRACE(mode);
        std::string path = dir + "/f" + std::to_string(mode);
        WriteFileBytes(path, bytes, mode);
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
    umask(savedMask);
    WriteFileBytes(dir + "/f0600", "short");
    EXPECT_EQ(ReadFileBytes(dir + "/f0600"), "short");
    EXPECT_THROW(ReadFileBytes(dir + "/missing"), std::runtime_error);
}

TEST_F(TempDirTest, ListDirIsSortedAndSkipsDots) {
    WriteFileBytes(dir + "/b", "");
    WriteFileBytes(dir + "/.hidden", "");
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0700), 0);
    // Names are in byte order, where '.' comes before letters. Hidden files and directories are
    // listed; "." and ".." are not.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{".hidden", "a", "b"}));
}

TEST_F(TempDirTest, RemoveTreeHandlesNestedAndLockedDirectories) {
    std::string locked = dir + "/x/locked";
    ASSERT_EQ(mkdir((dir + "/x").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    WriteFileBytes(locked + "/f", "data", 0400);
    // The link must be removed as a link; following it would delete what lies in /tmp.
    ASSERT_EQ(symlink("/tmp", (dir + "/x/link").c_str()), 0);
    // Done last, because with mode 0 an ordinary user can no longer create or list entries in the
    // directory. RemoveTree has to get past that.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    RemoveTree(dir + "/x");
    EXPECT_FALSE(PathExists(dir + "/x"));
    EXPECT_TRUE(PathExists("/tmp"));
}

// ---- COMSPEC recorder ----

TEST_F(TempDirTest, RecorderKeepsEveryArgumentByteForByte) {
    // The samples cover blanks, quotes, bytes that are not UTF-8, inner and trailing newlines, an
    // empty string, a second "-c" and text that a shell or printf would expand. Trimming,
    // splitting or expanding would change at least one of them.
    const std::vector<std::string> commands = {
        "plain",
        "two  blanks and\ttab",
        "quotes ' and \" and \\",
        "non-ASCII \xc3\xa9 \xff\xfe",
        "line\nbreak\n",
        "]\nlen=3\n[abc]\nargc=1\n",
        "",
        "-c",
        "$HOME `echo no` $(echo no) %s %%",
    };
    std::string recorder = WriteRecorderShell(dir);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        RunOptions options;
        // The command is passed as one argument without a shell in between, so it reaches the
        // recorder byte for byte.
        options.argv = {recorder, "-c", commands[i]};
        RunResult r = RunPiped(options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadRecordedCommand(dir), commands[i]);
        auto calls = ReadRecordedCalls(dir);
        // The rounds share one directory and the record grows by one call each time, while
        // ReadRecordedCommand must give the latest command.
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_EQ(calls.back(), (std::vector<std::string>{"-c", commands[i]}));
    }
}

TEST_F(TempDirTest, RecorderWithoutDashCOrArguments) {
    // Reading before the recorder has run gives empty results, not an error.
    EXPECT_EQ(ReadRecordedCommand(dir), "");
    EXPECT_TRUE(ReadRecordedCalls(dir).empty());
    std::string recorder = WriteRecorderShell(dir);
    RunOptions options;
    options.argv = {recorder, "x", "y z"};
    RunPiped(options);
    options.argv = {recorder};
    RunPiped(options);
    auto calls = ReadRecordedCalls(dir);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"x", "y z"}));
    // A call without arguments still leaves an entry, with an empty list.
    EXPECT_TRUE(calls[1].empty());
    // Neither call had "-c", so there is no command to report even though calls were recorded.
    EXPECT_EQ(ReadRecordedCommand(dir), "");
}

TEST_F(TempDirTest, RecorderWorksWithoutAUsablePath) {
    std::string recorder = WriteRecorderShell(dir);
    RunOptions options;
    options.argv = {recorder, "-c", "some command"};
    // With this PATH, a helper program looked up by name would not be found, so the recorder has
    // to manage without one.
    options.setEnv = {{"PATH", "/nonexistent"}};
    RunResult r = RunPiped(options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadRecordedCommand(dir), "some command");
}

struct RecorderRunCase {
    bool runCommand;
    int exitCode;
    bool fileWritten;
};

TEST_F(TempDirTest, RecorderRunsTheCommandOnlyWhenAsked) {
    const std::vector<RecorderRunCase> cases = {{false, 0, false}, {true, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runCommand);
        // Each case has its own directory, so neither the record nor the file "out" can come from
        // the other round.
        std::string sub = dir + (c.runCommand ? "/run" : "/record");
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        RunOptions options;
        // "out" is a relative path and lands in the case's directory through cwd. Exit code 4 can
        // come only from running the command; recording alone gives 0.
        options.argv = {WriteRecorderShell(sub, c.runCommand), "-c", "printf ran > out; exit 4"};
        options.cwd = sub;
        RunResult r = RunPiped(options);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(PathExists(sub + "/out"), c.fileWritten);
        // The command is recorded in both cases, whether or not it is run.
        EXPECT_EQ(ReadRecordedCommand(sub), "printf ran > out; exit 4");
    }
}

}  // namespace
