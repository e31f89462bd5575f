/*
 * Runs one child with up to three pipes and collects its output and wait status. RunPiped opens
 * the pipes, forks, keeps the parent's ends and, once the exec has succeeded, hands them to
 * Communicate. That loop feeds stdin and drains stdout and stderr through the same poll, so
 * neither side can block the other on a full pipe. A descriptor of -1 means closed or not wanted,
 * and the helpers take references so that closing one also marks it.
 */
#include "process_runner.hpp"

#include "child_launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

struct ParentEnds {
    int in = -1;   // write end feeding the child's stdin
    int out = -1;  // read end of the child's stdout
    int err = -1;  // read end of the child's stderr
};

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe OpenPipe(bool wanted) {
    Pipe p;
    if (!wanted) return p;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe");
    p.read = fds[0];
    p.write = fds[1];
    return p;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void CloseAll(ParentEnds& ends) {
    for (int* fd : {&ends.in, &ends.out, &ends.err}) CloseFd(*fd);
}

// Returns true when more may be readable right away.
bool ReadOnce(int& fd, std::string& sink) {
    char buffer[65536];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // End of file and real errors set fd to -1; EAGAIN leaves it open for a later poll.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseFd(fd);
    return false;
}

void ReadUntilDry(int& fd, std::string& sink) {
    // Ends on EAGAIN or once ReadOnce has closed fd, so the descriptor must be non-blocking.
    while (fd >= 0 && ReadOnce(fd, sink)) {
    }
}

void WriteSome(int& fd, const std::string& data, std::size_t& written) {
    std::size_t chunk = std::min<std::size_t>(data.size() - written, 65536);
    ssize_t n = write(fd, data.data() + written, chunk);
    if (n > 0) written += static_cast<std::size_t>(n);
    bool failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    // Closing after the last byte is what gives the child its end of file.
    if (failed || written == data.size()) CloseFd(fd);  // EPIPE: the child stopped reading
}

void PollOnce(ParentEnds& ends, const std::string& input, std::size_t& written,
              RunResult& result, int waitMs) {
    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {ends.in, ends.out, ends.err}) {
        if (fd >= 0) fds[count++] = pollfd{fd, static_cast<short>(fd == ends.in ? POLLOUT : POLLIN), 0};
    }
    // Timeout and EINTR both just return; Communicate then checks the child and the deadline
    // again. With no descriptor open, this is a plain sleep.
    if (poll(fds, count, waitMs) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == ends.in) WriteSome(ends.in, input, written);
        else if (fds[i].fd == ends.out) ReadOnce(ends.out, result.out);
        else ReadOnce(ends.err, result.err);
    }
}

void Communicate(pid_t pid, const RunOptions& options, ParentEnds ends, RunResult& result) {
    const long long deadline = DeadlineAfter(options.timeoutMs);
    std::size_t written = 0;
    if (ends.in >= 0 && options.stdinData.empty()) CloseFd(ends.in);
    while (!ChildEnded(pid)) {
        int left = MillisecondsLeft(deadline);
        if (left == 0) {
            result.timedOut = true;
            break;
        }
        // An exit need not show on the pipes while leftovers hold them, so a wait lasts at most 20
        // ms before the child is checked again.
        PollOnce(ends, options.stdinData, written, result, std::min(left, 20));
    }
    KillGroup(pid);  // leftovers would otherwise keep the pipes open
    StoreWaitStatus(result, Reap(pid));
    CloseFd(ends.in);
    // Output written just before the exit may still sit in the pipes.
    ReadUntilDry(ends.out, result.out);
    ReadUntilDry(ends.err, result.err);
    CloseAll(ends);
}

}  // namespace

RunResult RunPiped(const RunOptions& options) {
    IgnoreSigpipe();
    LaunchPlan plan;
    PrepareLaunch(options, plan);
    Pipe in = OpenPipe(!options.stdinClosed);
    Pipe out = OpenPipe(!options.stdoutClosed);
    Pipe err = OpenPipe(!options.stderrClosed);
    int report[2];
    OpenReportPipe(report);
    pid_t pid = fork();
    if (pid == 0) ExecChild(options, plan, ChildStdio{in.read, out.write, err.write}, -1, report[1]);
    int forkErrno = errno;
    close(report[1]);
    // While the parent held the write ends of stdout and stderr, its reads could not reach end of
    // file.
    for (int* fd : {&in.read, &out.write, &err.write}) CloseFd(*fd);
    ParentEnds ends{in.write, out.read, err.read};
    if (pid < 0) {
        close(report[0]);
        CloseAll(ends);
        errno = forkErrno;
        ThrowErrno("fork");
    }
    std::string failure = AwaitExec(pid, report[0], options.argv[0]);
    if (!failure.empty()) {
        CloseAll(ends);
        throw std::runtime_error(failure);
    }
    for (int fd : {ends.in, ends.out, ends.err}) {
        if (fd >= 0) SetFdFlags(fd, false, true);
    }
    RunResult result;
    Communicate(pid, options, ends, result);
    return result;
}
