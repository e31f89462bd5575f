/*
 * Drives a program on a pseudo-terminal through a PtySession. StartInPty saves the terminal's
 * settings, forks and keeps the master side; ReadUntil and SendBytes then hold a dialogue, with
 * ReadSome appending output to screen and setting hungUp when the last slave descriptor closes.
 * WaitPty or ClosePty ends the session: both kill leftovers, reap the child and close the master,
 * and reaped keeps later calls off a pid the system may reuse. The waiting helpers read /proc to
 * see what a process is doing, and the Expect functions add GoogleTest checks on the result.
 */
#include "pty_runner.hpp"

#include "child_launch.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

constexpr int kWriteTimeoutMs = 5000;
constexpr int kHangUpGraceMs = 2000;

struct Pty {
    int master = -1;
    int slave = -1;
};

Pty OpenPty(int rows, int cols, const std::optional<termios>& initial) {
    Pty pty;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    termios settings = initial.value_or(termios{});
    // Without `initial`, openpty gets a null pointer and the terminal keeps the system's defaults;
    // the zeroed settings are not applied.
    if (openpty(&pty.master, &pty.slave, nullptr, initial ? &settings : nullptr, &size) != 0) {
        ThrowErrno("openpty");
    }
    SetFdFlags(pty.master, true, true);
    SetFdFlags(pty.slave, true, false);
    return pty;
}

// A program running as another user could not open its terminal by path if the slave still
// belonged to the caller. A group of -1 tells fchown to leave the group alone.
void GiveSlaveTo(const RunOptions& options, int slave) {
    if (!options.uid) return;
    gid_t gid = options.gid ? *options.gid : static_cast<gid_t>(-1);
    if (fchown(slave, *options.uid, gid) != 0) ThrowErrno("fchown pty");
}

// Returns false once the terminal has hung up.
bool ReadSome(PtySession& session, int waitMs) {
    if (session.hungUp) return false;
    pollfd pfd{session.master, POLLIN, 0};
    // Timeout and EINTR count as "still up"; the callers keep the deadline.
    if (poll(&pfd, 1, waitMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(session.master, buffer, sizeof buffer);
    if (n > 0) {
        session.screen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    session.hungUp = true;  // EIO: every slave descriptor is closed
    return false;
}

void WaitWritable(int fd) {
    pollfd pfd{fd, POLLOUT, 0};
    // A full terminal that stays full for 5 s ends in an exception instead of a hanging test.
    if (poll(&pfd, 1, kWriteTimeoutMs) <= 0) {
        throw std::runtime_error("pty: program does not take input");
    }
}

// Gives the first line, or an empty string when the file cannot be read, which the callers'
// parsing then treats as no answer.
std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::string text;
    std::getline(in, text);
    return text;
}

// Asleep in poll() on one descriptor with no time limit. The kernel shows the
// system call a sleeping process is in with its arguments, and "running"
// while it runs.
bool SleepsInPollWithoutLimit(pid_t pid) {
    long number = -1;
    unsigned long fds = 0, count = 0, timeout = 0;
    const std::string call = ProcFile(pid, "syscall");
    // "running" fails at the first number, so fewer than four fields match. The time limit is an
    // int in a wider register: 0xffffffff and 0xffffffffffffffff both become -1 after the cast.
    return std::sscanf(call.c_str(), "%ld %lx %lx %lx", &number, &fds, &count, &timeout) == 4 &&
           number == SYS_poll && count == 1 && static_cast<int>(timeout) == -1;
}

// Processes the program left in other groups of its session (an editor's
// group, a shell's jobs) would keep the terminal open.
void KillSession(pid_t session) {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Names that are not numbers, such as "self", give 0 from atoi and are skipped. The
        // session leader is left to the caller.
        if (pid > 0 && pid != session && getsid(pid) == session) kill(pid, SIGKILL);
    }
    closedir(proc);
}

void CaptureFinalSettings(PtySession& session) {
    // The master side can still report the settings after the slave side is closed, but this has
    // to run before the master is closed.
    session.afterValid = tcgetattr(session.master, &session.after) == 0;
}

}  // namespace

PtySession StartInPty(const RunOptions& options, int rows, int cols,
                      const std::optional<termios>& initial) {
    LaunchPlan plan;
    PrepareLaunch(options, plan);
    Pty pty = OpenPty(rows, cols, initial);
    PtySession session;
    session.master = pty.master;
    int report[2] = {-1, -1};
    try {
        GiveSlaveTo(options, pty.slave);
        // Read before the fork, so the program cannot have changed anything yet.
        if (tcgetattr(pty.slave, &session.before) != 0) ThrowErrno("tcgetattr");
        OpenReportPipe(report);
    } catch (...) {
        close(pty.master);
        close(pty.slave);
        throw;
    }
    ChildStdio stdio{options.stdinClosed ? -1 : pty.slave, options.stdoutClosed ? -1 : pty.slave,
                     options.stderrClosed ? -1 : pty.slave};
    pid_t pid = fork();
    if (pid == 0) ExecChild(options, plan, stdio, pty.slave, report[1]);
    int forkErrno = errno;
    // A slave descriptor kept here would hold the terminal open, and ReadSome would not see the
    // hang-up.
    close(pty.slave);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        close(pty.master);
        errno = forkErrno;
        ThrowErrno("fork");
    }
    std::string failure = AwaitExec(pid, report[0], options.argv[0]);
    if (!failure.empty()) {
        close(pty.master);
        throw std::runtime_error(failure);
    }
    session.pid = pid;
    // Typed once the exec is known to have worked; the terminal may echo it into screen.
    SendBytes(session, options.stdinData);
    return session;
}

bool ReadUntil(PtySession& session, std::string_view needle, int timeoutMs) {
    const long long deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        // Searching the collected text rather than the latest chunk finds a needle split over two
        // reads. The search also comes before the deadline check, so text already read matches
        // even with a timeout of 0.
        std::size_t at = session.screen.find(needle, session.cursor);
        if (at != std::string::npos) {
            session.cursor = at + needle.size();
            return true;
        }
        int left = MillisecondsLeft(deadline);
        if (left == 0 || !ReadSome(session, left)) return false;
    }
}

void SendBytes(PtySession& session, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(session.master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // The master is non-blocking, so a full input queue shows as EAGAIN; the unsent rest
            // is tried again once there is room.
            WaitWritable(session.master);
        } else if (n < 0 && errno == EIO) {
            return;
        } else if (!(n < 0 && errno == EINTR)) {
            ThrowErrno("pty write");
        }
    }
}

void SendSignal(PtySession& session, int sig) {
    // After the reap the number may belong to another process, so the signal is dropped silently.
    if (!session.reaped && kill(session.pid, sig) != 0) ThrowErrno("kill");
}

long long TimesScheduled(pid_t pid) {
    unsigned long long onCpu = 0, waiting = 0, slices = 0;
    const std::string stats = ProcFile(pid, "schedstat");
    // The third number counts the time slices run; the first two are times.
    if (std::sscanf(stats.c_str(), "%llu %llu %llu", &onCpu, &waiting, &slices) != 3) return -1;
    return static_cast<long long>(slices);
}

bool AwaitKeyWait(const PtySession& session, long long scheduledBefore, int timeoutMs) {
    return AwaitKeyWait(session.pid, scheduledBefore, timeoutMs);
}

bool AwaitKeyWait(pid_t pid, long long scheduledBefore, int timeoutMs) {
    const long long deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        const long long scheduled = TimesScheduled(pid);
        if (scheduled < 0) return false;
        // Take scheduledBefore before sending the key. Sleep alone proves nothing, since the
        // program may still be in its previous wait; a higher count shows that it has run since.
        if (scheduled > scheduledBefore && SleepsInPollWithoutLimit(pid)) return true;
        if (MillisecondsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

char ProcessState(pid_t pid) {
    const std::string stat = ProcFile(pid, "stat");
    const auto end = stat.rfind(')');  // the name may hold blanks and parentheses
    // In "12 (a b) S 1" the last parenthesis is at 7 and the state letter at 9.
    if (end == std::string::npos || end + 2 >= stat.size()) return 0;
    return stat[end + 2];
}

long SystemCallOf(pid_t pid) {
    long number = -1;
    const std::string call = ProcFile(pid, "syscall");
    if (std::sscanf(call.c_str(), "%ld", &number) != 1) return -1;
    return number;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

bool AwaitState(const std::function<bool()>& holds, int timeoutMs) {
    const long long deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        // Tested ahead of the deadline, so `holds` runs at least once even with a timeout of 0.
        if (holds()) return true;
        if (MillisecondsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

RunResult WaitPty(PtySession& session, int timeoutMs) {
    RunResult result;
    long long deadline = DeadlineAfter(timeoutMs);
    bool ended = false;
    // Both conditions are needed: output may remain after the exit, and a program may close its
    // terminal before it ends.
    while (!ended || !session.hungUp) {
        if (!ended && ChildEnded(session.pid)) {
            ended = true;
            KillGroup(session.pid);  // leftovers would keep the terminal open
            KillSession(session.pid);
            // The grace time can shorten the wait but not extend it: with a 10000 ms timeout and
            // an exit after 100 ms, the loop stops at about 2100 ms. That is not reported as a
            // timeout, since the program has ended.
            deadline = std::min(deadline, DeadlineAfter(kHangUpGraceMs));
        }
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        ReadSome(session, std::min(left, 20));
    }
    if (!ended) {
        result.timedOut = true;
        KillGroup(session.pid);
        KillSession(session.pid);
    }
    StoreWaitStatus(result, Reap(session.pid));
    session.reaped = true;
    CaptureFinalSettings(session);
    close(session.master);
    session.master = -1;
    result.out = session.screen;
    return result;
}

void ClosePty(PtySession& session) {
    // A second call, or one after WaitPty, finds reaped set and master at -1 and does nothing.
    if (session.pid > 0 && !session.reaped) {
        KillGroup(session.pid);
        KillSession(session.pid);
        Reap(session.pid);
        session.reaped = true;
    }
    if (session.master >= 0) close(session.master);
    session.master = -1;
}

termios PtySettings(const PtySession& session) {
    termios settings{};
    if (tcgetattr(session.master, &settings) != 0) ThrowErrno("tcgetattr");
    return settings;
}

bool SameTerminalSettings(const termios& a, const termios& b) {
    // Line speeds are not compared.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

std::string DescribeTerminalSettings(const termios& t) {
    char flags[96];
    // The longest text is 31 fixed characters plus four octal numbers of up to 12, 79 in all, so
    // it fits.
    std::snprintf(flags, sizeof flags, "iflag=%#o oflag=%#o cflag=%#o lflag=%#o cc=",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_lflag));
    std::string text = flags;
    for (int i = 0; i < NCCS; ++i) {
        char cc[8];
        std::snprintf(cc, sizeof cc, "%s%u", i ? "," : "", static_cast<unsigned>(t.c_cc[i]));
        text += cc;
    }
    return text;
}

RunResult WaitPtyExpectingTerminalBack(PtySession& session, int timeoutMs) {
    const RunResult result = WaitPty(session, timeoutMs);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(session.afterValid);
    EXPECT_TRUE(SameTerminalSettings(session.before, session.after))
        << "before: " << DescribeTerminalSettings(session.before)
        << "\nafter:  " << DescribeTerminalSettings(session.after);
    // The last hide decides: a show must follow it, while earlier pairs do not matter. Output that
    // hides no cursor passes.
    const auto hidden = session.screen.rfind(kCursorHide);
    if (hidden != std::string::npos) {
        EXPECT_NE(session.screen.find(kCursorShow, hidden), std::string::npos) << "cursor left hidden";
    }
    return result;
}

void ExpectCleanExit(const RunResult& result) {
    EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
    EXPECT_EQ(result.exitCode, 0);
}

RunResult WaitPtyExpectingCleanExit(PtySession& session, int timeoutMs) {
    const RunResult result = WaitPtyExpectingTerminalBack(session, timeoutMs);
    ExpectCleanExit(result);
    return result;
}

RunOptions TerminalOptions(std::vector<std::string> argv, const std::string& cwd,
                           const std::string& comspec, const std::string& locale) {
    RunOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd;
    options.setEnv = {{"LC_ALL", locale}, {"COMSPEC", comspec}, {"TERM", "xterm"}};
    return options;
}
