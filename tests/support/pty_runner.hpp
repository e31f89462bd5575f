#pragma once

#include "process_runner.hpp"

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PtySession {
    pid_t pid = -1;
    int master = -1;
    std::string screen;       // every byte read from the terminal so far
    std::size_t cursor = 0;   // ReadUntil looks for its needle from here on
    termios before{};         // the terminal's settings before the program started
    termios after{};          // the settings the program left, read by WaitPty
    bool afterValid = false;
    bool hungUp = false;      // the terminal reported EOF/EIO: no slave side left
    bool reaped = false;
};

// Starts the program on a new pseudo-terminal that becomes its controlling
// terminal and its fd 0/1/2 (stdinClosed/stdoutClosed/stderrClosed still
// apply). options.stdinData is typed ahead right after the start. With
// `initial`, the terminal starts with those settings instead of the defaults.
// Throws std::runtime_error when the program cannot be started.
PtySession StartInPty(const RunOptions& options, int rows = 24, int cols = 80,
                      const std::optional<termios>& initial = std::nullopt);

// Reads until `needle` shows up after the cursor, then moves the cursor past
// it. False when the time runs out or the terminal hangs up first.
bool ReadUntil(PtySession& session, std::string_view needle, int timeoutMs);

// Types bytes into the terminal. Bytes sent after the program is gone are lost.
void SendBytes(PtySession& session, std::string_view bytes);

void SendSignal(PtySession& session, int sig);

// How many times the process has been given a processor so far; -1 where the
// system does not tell.
long long TimesScheduled(pid_t pid);

// Waits until the program has run more than `scheduledBefore` times and
// sleeps again in a wait for input with no time limit, the way the tool waits
// for a key. False when the time runs out or the system does not tell.
bool AwaitKeyWait(const PtySession& session, long long scheduledBefore, int timeoutMs);
bool AwaitKeyWait(pid_t pid, long long scheduledBefore, int timeoutMs);

// The state letter of /proc/PID/stat ('S' asleep, 'T' stopped, 't' stopped
// by a tracer...); 0 when the process is gone.
char ProcessState(pid_t pid);

// The system call the process is in (/proc/PID/syscall); -1 when it runs or
// is gone.
long SystemCallOf(pid_t pid);

// The children of a process, from /proc/PID/task/PID/children.
std::vector<pid_t> ChildrenOf(pid_t pid);

// Waits until `holds` is true; false when the time runs out first.
bool AwaitState(const std::function<bool()>& holds, int timeoutMs);

// Collects the rest of the output until the program has exited and the
// terminal hung up (SIGKILL to its session on timeout), records the final
// settings in `after`, and closes the terminal. RunResult.out is the screen.
RunResult WaitPty(PtySession& session, int timeoutMs);

// The cursor sequences the tool sends to a terminal that takes them.
inline constexpr std::string_view kCursorHide = "\x1b[?25l";
inline constexpr std::string_view kCursorShow = "\x1b[?25h";

// WaitPty, then the checks every way out must pass: the program ended in
// time, the terminal has the settings it had before the start, and a cursor
// that was hidden was shown again.
RunResult WaitPtyExpectingTerminalBack(PtySession& session, int timeoutMs);

// The checks of a normal end: the program exited, with code 0.
void ExpectCleanExit(const RunResult& result);

// WaitPtyExpectingTerminalBack, then ExpectCleanExit.
RunResult WaitPtyExpectingCleanExit(PtySession& session, int timeoutMs);

// Options that run a program in `cwd` as the terminal tests run it: setEnv
// holds, in this order, LC_ALL=locale, COMSPEC=comspec and TERM=xterm.
RunOptions TerminalOptions(std::vector<std::string> argv, const std::string& cwd,
                           const std::string& comspec, const std::string& locale = "C.UTF-8");

// For early exits from a test: kills what is left and closes the terminal.
void ClosePty(PtySession& session);

termios PtySettings(const PtySession& session);
bool SameTerminalSettings(const termios& a, const termios& b);
std::string DescribeTerminalSettings(const termios& t);
