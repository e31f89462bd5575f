// The tool killed at any moment of a rewrite: the reply is then exactly the
// old or exactly the new one. A SIGKILL may leave the temporary file behind,
// recognisable by its name; SIGTERM ends the run through its handler, which
// leaves nothing.
//
// Moments are picked two ways: at the k-th stop of the tool at a system call
// (the tool runs traced, so every state the files can be in is reachable,
// and the same k gives the same moment), and after a delay spread over the
// measured length of a run. VENLOX_KILLS sets the number of kills per case;
// tests/kill/run-kills.sh runs any number.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "program/fault_fixture.hpp"

namespace {

constexpr int kDefaultKills = 60;

int KillCount() {
    const char* text = std::getenv("VENLOX_KILLS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : kDefaultKills;
}

// What exec needs, built before fork so the child only makes system calls.
struct ToolLaunch {
    std::string workDir;
    std::string keysFile;
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

ToolLaunch PrepareLaunch(const std::string& workDir, const std::string& replyName) {
    ToolLaunch launch;
    launch.workDir = workDir;
    launch.keysFile = workDir + "/keys";
    WriteFileBytes(launch.keysFile, "y");
    launch.argStore = {VenloxBinary(), replyName, "edit"};
    launch.envStore = {"COMSPEC=/bin/true", "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
    for (auto& arg : launch.argStore) launch.argv.push_back(arg.data());
    launch.argv.push_back(nullptr);
    for (auto& entry : launch.envStore) launch.envp.push_back(entry.data());
    launch.envp.push_back(nullptr);
    return launch;
}

[[noreturn]] void ExecTool(const ToolLaunch& launch, bool traced) {
    const int keys = open(launch.keysFile.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_RDWR);
    if (keys < 0 || null < 0 || dup2(keys, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
        chdir(launch.workDir.c_str()) != 0) {
        _exit(126);
    }
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execve(launch.argv[0], launch.argv.data(), launch.envp.data());
    _exit(127);
}

pid_t StartTool(const ToolLaunch& launch, bool traced) {
    const pid_t pid = fork();
    if (pid == 0) ExecTool(launch, traced);
    return pid;
}

void AwaitEnd(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Resumes a traced tool to its next stop at a system call, passing on any
// signal it received meanwhile. False once it has ended.
bool NextSyscallStop(pid_t pid) {
    int pass = 0;
    for (;;) {
        void* const signal = reinterpret_cast<void*>(static_cast<long>(pass));
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) return false;
        int status;
        if (waitpid(pid, &status, 0) < 0) return false;
        if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
        const int stop = WSTOPSIG(status);
        if (stop == (SIGTRAP | 0x80)) return true;
        pass = stop == SIGTRAP ? 0 : stop;
    }
}

// Starts the tool traced and stops it at its exec. False when tracing is not
// allowed here.
bool StartTraced(const ToolLaunch& launch, pid_t& pid) {
    pid = StartTool(launch, true);
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
    return true;
}

// Stops of a whole traced run.
long CountSyscallStops(const ToolLaunch& launch) {
    pid_t pid;
    if (!StartTraced(launch, pid)) return -1;
    long stops = 0;
    while (NextSyscallStop(pid)) ++stops;
    AwaitEnd(pid);
    return stops;
}

void SignalAtSyscallStop(const ToolLaunch& launch, long stop, int signal) {
    pid_t pid;
    ASSERT_TRUE(StartTraced(launch, pid));
    for (long i = 0; i < stop; ++i) {
        if (!NextSyscallStop(pid)) {
            AwaitEnd(pid);
            return;
        }
    }
    kill(pid, signal);
    if (signal != SIGKILL) ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    AwaitEnd(pid);
}

void SignalAfter(const ToolLaunch& launch, std::chrono::nanoseconds delay, int signal) {
    const pid_t pid = StartTool(launch, false);
    ASSERT_GT(pid, 0);
    const timespec pause{static_cast<time_t>(delay.count() / 1000000000),
                         static_cast<long>(delay.count() % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    kill(pid, signal);
    AwaitEnd(pid);
}

// The longest of a few whole runs: the runs that are killed later may be
// slower than one measured run on a busy machine.
std::chrono::nanoseconds TimeOfAWholeRun(const ToolLaunch& launch) {
    std::chrono::nanoseconds longest{0};
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        AwaitEnd(StartTool(launch, false));
        longest = std::max<std::chrono::nanoseconds>(longest, std::chrono::steady_clock::now() - start);
    }
    return longest;
}

enum class Moment { kSyscallStop, kDelay };

struct KillCase {
    const char* name;
    int signal;
    Moment moment;
};

struct Outcomes {
    int old = 0;
    int rewritten = 0;
    int temporaryLeft = 0;
};

class KillAtAnyMoment : public ProgramTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        for (int i = 0; i < 160000; ++i) {
            body.push_back(i % 10 ? "line " + std::to_string(i) + " of a long message" : "");
        }
        old = ReplyWithBody(body);
        quoted = QuotedForm(body, 16000, "10");
        mkdir(Path("mail").c_str(), 0755);
        WriteFileBytes(Path("mail/reply.msg"), old);
        launch = PrepareLaunch(dir, "mail/reply.msg");
    }

    // Checks what the kill left and puts the old reply back for the next one.
    void Inspect(const std::string& moment) {
        const std::string now = ReadFileBytes(Path("mail/reply.msg"));
        const bool isOld = now == old;
        EXPECT_TRUE(isOld || now == quoted) << moment << ": the reply is neither old nor new ("
                                            << now.size() << " bytes)";
        std::vector<std::string> names = ListDir(Path("mail"));
        std::erase(names, "reply.msg");
        const std::vector<std::string> temporary = TemporaryFiles(Path("mail"));
        EXPECT_EQ(names, temporary) << moment << ": a file that is not the rewrite's";
        if (GetParam().signal != SIGKILL) {
            EXPECT_EQ(temporary, std::vector<std::string>{}) << moment << ": left by SIGTERM";
        }
        for (const std::string& name : names) unlink(Path("mail/" + name).c_str());
        if (isOld) ++outcomes.old;
        if (!isOld) ++outcomes.rewritten;
        if (!temporary.empty()) ++outcomes.temporaryLeft;
        if (!isOld) WriteFileBytes(Path("mail/reply.msg"), old);
    }

    std::vector<std::string> body;
    std::string old;
    std::string quoted;
    ToolLaunch launch;
    Outcomes outcomes;
};

TEST_P(KillAtAnyMoment, LeavesTheOldReplyOrTheNewOneWhole) {
    const KillCase& c = GetParam();
    const int kills = KillCount();
    if (c.moment == Moment::kSyscallStop) {
        const long stops = CountSyscallStops(launch);
        if (stops < 0) GTEST_SKIP() << "the tool cannot be traced here";
        ASSERT_EQ(ReadFileBytes(Path("mail/reply.msg")), quoted) << "a whole run must quote";
        WriteFileBytes(Path("mail/reply.msg"), old);
        for (int i = 0; i < kills; ++i) {
            const long stop = stops * i / std::max(1, kills - 1);
            SignalAtSyscallStop(launch, stop, c.signal);
            Inspect("stop " + std::to_string(stop) + " of " + std::to_string(stops));
        }
    } else {
        const auto whole = TimeOfAWholeRun(launch);
        ASSERT_EQ(ReadFileBytes(Path("mail/reply.msg")), quoted) << "a whole run must quote";
        WriteFileBytes(Path("mail/reply.msg"), old);
        for (int i = 0; i < kills; ++i) {
            const auto delay = whole * 3 / 2 * i / std::max(1, kills - 1);
            SignalAfter(launch, delay, c.signal);
            Inspect("after " + std::to_string(delay.count()) + " ns");
        }
    }
    std::cout << c.name << ": " << kills << " kills: " << outcomes.old << " left the old reply, "
              << outcomes.rewritten << " the new one, " << outcomes.temporaryLeft
              << " a temporary file\n";
    // The kills spanned the whole run: some came before the rename, some after.
    EXPECT_GT(outcomes.old, 0);
    EXPECT_GT(outcomes.rewritten, 0);
    if (c.signal == SIGKILL && c.moment == Moment::kSyscallStop) {
        EXPECT_GT(outcomes.temporaryLeft, 0) << "no kill fell inside the writing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KillAtAnyMoment,
    ::testing::Values(KillCase{"SigkillAtSyscalls", SIGKILL, Moment::kSyscallStop},
                      KillCase{"SigkillAfterDelays", SIGKILL, Moment::kDelay},
                      KillCase{"SigtermAtSyscalls", SIGTERM, Moment::kSyscallStop},
                      KillCase{"SigtermAfterDelays", SIGTERM, Moment::kDelay}),
    [](const auto& info) { return info.param.name; });

}  // namespace
