#pragma once

// Pieces shared by the piped and the pseudo-terminal runners.

#include "process_runner.hpp"

#include <sys/types.h>

#include <string>
#include <vector>

struct LaunchPlan {
    std::string path;
    std::vector<std::string> argvStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Where the child's fd 0/1/2 come from; -1 leaves that descriptor closed.
struct ChildStdio {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Everything that allocates happens here, before fork.
void PrepareLaunch(const RunOptions& options, LaunchPlan& plan);

// Runs in the forked child only: async-signal-safe calls, then execve.
// controllingTty >= 0 starts a new session with that terminal; otherwise the
// child gets its own process group. Failures are written to reportFd.
[[noreturn]] void ExecChild(const RunOptions& options, const LaunchPlan& plan,
                            ChildStdio stdio, int controllingTty, int reportFd);

// Creates the close-on-exec pipe the child reports start-up failures on.
void OpenReportPipe(int fds[2]);

// Blocks until the child has exec'd or failed; closes reportFd. Returns an
// empty string on success, else a description (and the child is reaped).
std::string AwaitExec(pid_t pid, int reportFd, const std::string& program);

// Starts the program on the given descriptors in a process group of its own
// and returns once it has exec'd (a traced one is then stopped at its exec),
// without waiting for its end: the caller reaps it. Throws
// std::runtime_error when it cannot start.
pid_t StartChild(const RunOptions& options, ChildStdio stdio);

// True once the child has ended; it stays a zombie, so its pid and group
// cannot be reused before Reap.
bool ChildEnded(pid_t pid);
int Reap(pid_t pid);
void KillGroup(pid_t pid);
void StoreWaitStatus(RunResult& result, int status);
void SetFdFlags(int fd, bool closeOnExec, bool nonBlocking);
int MillisecondsLeft(long long deadlineMs);
long long DeadlineAfter(int timeoutMs);
void IgnoreSigpipe();
[[noreturn]] void ThrowErrno(const std::string& what);
