// Starts a program on a pseudo-terminal, waits for its quote prompt, and
// prints how many nanoseconds it spent on the CPU while the prompt waited:
//   venlox_idle_probe WAIT_MS -- PROGRAM ARGS...
// The figure is the first field of /proc/PID/schedstat before and after the
// wait; then Y is typed and the program is waited for.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr const char* kPrompt = "Quote? [YN]";
constexpr int kPromptTimeoutMs = 10000;

// Appends what the terminal shows within `ms`; false at end of output.
bool ReadScreen(int master, std::string& screen, int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool WaitForPrompt(int master, std::string& screen) {
    for (int waited = 0; waited < kPromptTimeoutMs; waited += 50) {
        if (screen.find(kPrompt) != std::string::npos) return true;
        if (!ReadScreen(master, screen, 50)) return false;
    }
    return screen.find(kPrompt) != std::string::npos;
}

long long CpuNs(pid_t pid) {
    std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    stats >> ns;
    return ns;
}

void SleepMs(long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Drains the terminal until the program closes it; one that hangs is killed.
int Finish(int master, pid_t child) {
    std::string rest;
    for (int round = 0; round < 600 && ReadScreen(master, rest, 100); ++round) {
    }
    int status = 0;
    for (int round = 0; round < 500; ++round) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        SleepMs(10);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: venlox_idle_probe WAIT_MS -- PROGRAM ARGS...\n");
        return 2;
    }
    const long waitMs = std::strtol(argv[1], nullptr, 10);
    winsize size{25, 80, 0, 0};
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    std::string screen;
    if (!WaitForPrompt(master, screen)) {
        std::fprintf(stderr, "venlox_idle_probe: no prompt; the terminal showed:\n%s\n", screen.c_str());
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }
    const long long before = CpuNs(child);
    SleepMs(waitMs);
    const long long after = CpuNs(child);
    const bool typed = write(master, "Y", 1) == 1;
    const int status = Finish(master, child);
    if (before < 0 || after < 0 || !typed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "venlox_idle_probe: the run failed (status %d)\n", status);
        return 1;
    }
    std::printf("%lld\n", after - before);
    return 0;
}
