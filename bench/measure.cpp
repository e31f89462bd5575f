// Runs one command and prints its wall time in nanoseconds and its peak
// resident memory in KiB:
//   venlox_measure [--copy FROM TO] [--stdin TEXT] [--stdout FILE] -- PROGRAM ARGS...
// The copy is made before the clock starts, so every run quotes a fresh
// reply; TEXT reaches the program through a pipe that then closes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string copyFrom;
    std::string copyTo;
    std::string input;
    std::string output = "/dev/null";
    char** command = nullptr;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    // Flags take their values by stepping `i` on, so a value is not read as a flag itself; a flag
    // with too few arguments behind it falls to the failing branch.
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string flag = argv[i];
        if (flag == "--copy" && i + 2 < argc) {
            options.copyFrom = argv[++i];
            options.copyTo = argv[++i];
        } else if (flag == "--stdin" && i + 1 < argc) {
            options.input = argv[++i];
        } else if (flag == "--stdout" && i + 1 < argc) {
            options.output = argv[++i];
        } else {
            return false;
        }
    }
    // Covers both a missing `--`, where `i` has reached argc, and one with no program after it.
    if (i + 1 >= argc) return false;
    // Points into argv, whose closing null pointer also ends the list that execvp needs.
    options.command = argv + i + 1;
    return true;
}

bool CopyFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            // Zero is the end of the source and a success; a negative count is a read error.
            ok = n == 0;
            break;
        }
        // A short write ends the copy as a failure; it is not resumed.
        ok = write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    }
    if (in >= 0) close(in);
    // Closing can be the first call to report a failed write, so its result counts too.
    if (out >= 0 && close(out) != 0) ok = false;
    return ok;
}

// Monotonic time, which setting the system clock does not shift: 2 s and 5 ns give 2000000005.
std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The pipe holds the answer before the program starts, as when a key was
// typed ahead.
int InputPipe(const std::string& text) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const bool written = write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // With no writer left, the program reads end of file after the text instead of waiting for
    // more.
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

[[noreturn]] void StartChild(const Options& options, int input) {
    const int output = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) _exit(126);
    execvp(options.command[0], options.command);
    std::fprintf(stderr, "venlox_measure: cannot run %s: %s\n", options.command[0], std::strerror(errno));
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, which
    // sees 127 as a failed run.
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: venlox_measure [--copy FROM TO] [--stdin TEXT] [--stdout FILE] -- PROGRAM ARGS...\n");
        return 2;
    }
    if (!options.copyFrom.empty() && !CopyFile(options.copyFrom, options.copyTo)) {
        std::fprintf(stderr, "venlox_measure: cannot copy %s\n", options.copyFrom.c_str());
        return 1;
    }
    const int input = InputPipe(options.input);
    if (input < 0) return 1;
    // Started before fork, so the figure includes creating the process and loading the program,
    // but not filling the pipe.
    const std::int64_t start = NowNs();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) StartChild(options, input);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child; a wait broken off by a signal is taken up again.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const std::int64_t elapsed = NowNs() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "venlox_measure: %s failed with status %d\n", options.command[0], status);
        return 1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(elapsed), usage.ru_maxrss);
    return 0;
}
