/*
 * Starts a child process and finds out whether its exec worked. PrepareLaunch builds the
 * arguments, environment and program path before fork; in the child, ExecChild then applies the
 * options in turn and calls execve. A step that fails sends its stage and errno through a
 * close-on-exec pipe, which a successful exec closes, so AwaitExec sees either a report or end of
 * file. StartChild joins these steps for a child without a controlling terminal. The remaining
 * functions watch, kill and reap a started child, keep deadlines on the steady clock and set
 * descriptor flags.
 */
#include "child_launch.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace {

struct ChildFailure {
    int stage;
    int error;
};

// Indexed by Stage, so the order must match the enum; the static_assert below checks only the
// count.
const char* const kStageNames[] = {
    "reset signals", "new session", "controlling terminal", "process group",
    "redirect stdio", "change directory", "resource limit", "setgroups",
    "setgid", "setuid", "trace", "exec",
};

enum Stage {
    kSignals, kSession, kTerminal, kGroup, kStdio, kChdir, kLimit,
    kSetgroups, kSetgid, kSetuid, kTrace, kExec,
};
static_assert(std::size(kStageNames) == kExec + 1);

// Takes errno first, before write can change it. _exit skips the atexit handlers and the stdio
// buffers copied from the parent, which would otherwise be flushed a second time.
[[noreturn]] void FailInChild(int reportFd, Stage stage) {
    ChildFailure failure{stage, errno};
    ssize_t ignored = write(reportFd, &failure, sizeof failure);
    (void)ignored;
    _exit(127);
}

bool NameMatches(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

void BuildEnvironment(const RunOptions& options, std::vector<std::string>& env) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    auto drop = [&env](const std::string& name) {
        std::erase_if(env, [&name](const std::string& e) { return NameMatches(e, name); });
    };
    // Unset names go first, so a name in both lists ends up set; dropping before the push leaves
    // one entry for each name set.
    for (const auto& name : options.unsetEnv) drop(name);
    for (const auto& [name, value] : options.setEnv) {
        drop(name);
        env.push_back(name + "=" + value);
    }
}

std::string SearchPathFor(const std::string& program, const std::vector<std::string>& env) {
    if (program.find('/') != std::string::npos) return program;
    std::string searchPath = "/usr/bin:/bin";
    for (const auto& entry : env) {
        if (NameMatches(entry, "PATH")) searchPath = entry.substr(5);
    }
    std::size_t start = 0;
    // With <= an empty last element still counts: for "/bin:" the second round starts at 5, the
    // size, and looks in ".".
    while (start <= searchPath.size()) {
        std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        std::string dir = searchPath.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return program;
}

void ResetSignals(const RunOptions& options, int reportFd) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);  // some are reserved by libc
    }
#ifdef __linux__
    // libc refuses to set the real-time signals it keeps for itself, and its
    // posix_spawn starts children with them ignored: a suite run by make (as
    // in a package build) inherits them so. An all-zero kernel sigaction is
    // SIG_DFL with no flags and an empty mask on every architecture.
    for (int sig = 32; sig < SIGRTMIN; ++sig) {  // the kernel's first real-time signal is 32
        const unsigned long kernelDefault[8] = {};
        syscall(SYS_rt_sigaction, sig, kernelDefault, nullptr, (_NSIG - 1) / 8);
    }
#endif
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int sig : options.ignoredSignals) {
        if (sigaction(sig, &ignore, nullptr) != 0) FailInChild(reportFd, kSignals);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int sig : options.blockedSignals) sigaddset(&blocked, sig);
    if (sigprocmask(SIG_SETMASK, &blocked, nullptr) != 0) FailInChild(reportFd, kSignals);
}

void EnterSessionOrGroup(int controllingTty, int reportFd) {
    if (controllingTty < 0) {
        // The child leads a group of its own here, as it does after setsid, so KillGroup can reach
        // it and the descendants that stay in the group through -pid.
        if (setpgid(0, 0) != 0) FailInChild(reportFd, kGroup);
        return;
    }
    if (setsid() < 0) FailInChild(reportFd, kSession);
    // Only a session leader without a terminal can take one, so setsid has to come first.
    if (ioctl(controllingTty, TIOCSCTTY, 0) != 0) FailInChild(reportFd, kTerminal);
}

// Sources are first copied above 2 so that one can never overwrite another.
void InstallStdio(ChildStdio stdio, int reportFd) {
    // With in = 1 and out = 0, for example, a direct dup2(1, 0) would destroy the source that out
    // still needs.
    const int sources[3] = {stdio.in, stdio.out, stdio.err};
    int lifted[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] < 0) continue;
        lifted[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 3);
        if (lifted[i] < 0) FailInChild(reportFd, kStdio);
    }
    // dup2 leaves close-on-exec off on its target, so 0 to 2 survive the exec while the lifted
    // copies do not.
    for (int i = 0; i < 3; ++i) {
        if (lifted[i] < 0) {
            close(i);
        } else if (dup2(lifted[i], i) < 0) {
            FailInChild(reportFd, kStdio);
        }
    }
}

// Marks the descriptors instead of closing them: reportFd must stay open until execve, to carry a
// failure or to show success by closing.
void CloseOtherFdsOnExec() {
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (int fd = 3; fd < 4096; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void ApplyLimit(int resource, const std::optional<rlim_t>& value, int reportFd) {
    if (!value) return;
    struct rlimit limit{*value, *value};
    if (setrlimit(resource, &limit) != 0) FailInChild(reportFd, kLimit);
}

// The groups go first, then the gid, then the uid: once setuid has given up root, the other calls
// would be refused. A uid without a gid clears the supplementary groups and keeps the group id.
void DropPrivileges(const RunOptions& options, int reportFd) {
    if (options.gid) {
        gid_t gid = *options.gid;
        if (setgroups(1, &gid) != 0) FailInChild(reportFd, kSetgroups);
        if (setgid(gid) != 0) FailInChild(reportFd, kSetgid);
    } else if (options.uid && setgroups(0, nullptr) != 0) {
        FailInChild(reportFd, kSetgroups);
    }
    if (options.uid && setuid(*options.uid) != 0) FailInChild(reportFd, kSetuid);
}

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void PrepareLaunch(const RunOptions& options, LaunchPlan& plan) {
    if (options.argv.empty() || options.argv[0].empty()) {
        throw std::invalid_argument("RunOptions.argv needs a program");
    }
    // The argv and envp pointers lead into these stores, so both must be complete before the
    // pointers are taken and stay unchanged until execve. A copied plan would still point into the
    // first one. The plan must come in empty, since the pointers are appended.
    plan.argvStore = options.argv;
    BuildEnvironment(options, plan.envStore);
    plan.path = SearchPathFor(options.argv[0], plan.envStore);
    for (auto& arg : plan.argvStore) plan.argv.push_back(arg.data());
    plan.argv.push_back(nullptr);
    for (auto& entry : plan.envStore) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
}

void ExecChild(const RunOptions& options, const LaunchPlan& plan, ChildStdio stdio,
               int controllingTty, int reportFd) {
    ResetSignals(options, reportFd);
    EnterSessionOrGroup(controllingTty, reportFd);
    InstallStdio(stdio, reportFd);
    CloseOtherFdsOnExec();
    // The directory and the limits come before the privileges are dropped, while the child may
    // still have the right to enter the directory or raise a hard limit.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) FailInChild(reportFd, kChdir);
    ApplyLimit(RLIMIT_FSIZE, options.fileSizeLimit, reportFd);
    ApplyLimit(RLIMIT_NOFILE, options.openFilesLimit, reportFd);
    ApplyLimit(RLIMIT_AS, options.addressSpaceLimit, reportFd);
    DropPrivileges(options, reportFd);
    if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        FailInChild(reportFd, kTrace);
    }
    execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    FailInChild(reportFd, kExec);
}

void OpenReportPipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe");
}

std::string AwaitExec(pid_t pid, int reportFd, const std::string& program) {
    ChildFailure failure{};
    ssize_t n;
    do {
        n = read(reportFd, &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    close(reportFd);
    // End of file without a byte: the exec closed the last write end. The caller must have closed
    // its own copy before, or this read would never end after a successful exec.
    if (n == 0) return {};
    Reap(pid);
    if (n != static_cast<ssize_t>(sizeof failure)) return "cannot start " + program;
    return "cannot start " + program + ": " + kStageNames[failure.stage] + ": " +
           std::strerror(failure.error);
}

pid_t StartChild(const RunOptions& options, ChildStdio stdio) {
    LaunchPlan plan;
    PrepareLaunch(options, plan);
    int report[2];
    OpenReportPipe(report);
    const pid_t pid = fork();
    if (pid == 0) ExecChild(options, plan, stdio, -1, report[1]);
    const int forkErrno = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        errno = forkErrno;
        ThrowErrno("fork");
    }
    const std::string failure = AwaitExec(pid, report[0], options.argv[0]);
    if (!failure.empty()) throw std::runtime_error(failure);
    return pid;
}

bool ChildEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the zombie for Reap. While the child runs, WNOHANG returns 0 with si_pid at
    // 0; an error other than EINTR counts as ended.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno != EINTR;
    }
    return info.si_pid == pid;
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void KillGroup(pid_t pid) { kill(-pid, SIGKILL); }

// Exit code 3 gives exited, 3 and 0; death by SIGKILL gives not exited, -1 and 9.
void StoreWaitStatus(RunResult& result, int status) {
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Adds to the flags already set and never clears one. O_NONBLOCK belongs to the open file
// description, so duplicates of this descriptor share it.
void SetFdFlags(int fd, bool closeOnExec, bool nonBlocking) {
    if (closeOnExec && fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC) != 0) {
        ThrowErrno("fcntl F_SETFD");
    }
    if (nonBlocking && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ThrowErrno("fcntl F_SETFL");
    }
}

long long DeadlineAfter(int timeoutMs) { return NowMs() + timeoutMs; }

int MillisecondsLeft(long long deadlineMs) {
    return static_cast<int>(std::max(0LL, deadlineMs - NowMs()));
}

// The static initializer runs once per process. Writing to a pipe without a reader then fails with
// EPIPE instead of killing the runner; ResetSignals restores the default in a child.
void IgnoreSigpipe() {
    static const bool done = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

void ThrowErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}
