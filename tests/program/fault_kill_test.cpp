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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "program/fault_fixture.hpp"
#include "support/child_launch.hpp"

namespace {

constexpr int kDefaultKills = 60;

int KillCount() {
    const char* text = std::getenv("VENLOX_KILLS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : kDefaultKills;
}

// The run that is killed: the tool on the reply in `workDir`, answering yes
// from a file of keys, its screens thrown away.
struct ToolLaunch {
    RunOptions options;
    std::string keysFile;
};

ToolLaunch KillRunLaunch(const std::string& workDir, const std::string& replyName) {
    ToolLaunch launch;
    launch.keysFile = workDir + "/keys";
    WriteFileBytes(launch.keysFile, "y");
    launch.options.argv = {VenloxBinary(), replyName, "edit"};
    launch.options.setEnv = {
        {"COMSPEC", "/bin/true"}, {"PATH", "/usr/bin:/bin"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    launch.options.cwd = workDir;
    return launch;
}

// Each start reads its keys from the start of the file.
pid_t StartTool(const ToolLaunch& launch, bool traced) {
    RunOptions options = launch.options;
    options.traced = traced;
    const int keys = open(launch.keysFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (keys < 0 || null < 0) ThrowErrno("open");
    const pid_t pid = StartChild(options, ChildStdio{keys, null, null});
    close(keys);
    close(null);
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
    try {
        pid = StartTool(launch, true);
    } catch (const std::runtime_error&) {
        return false;
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
    return true;
}

// One stop of a traced run: the system call it is in, and the file its
// first argument names when that is a handle the call writes or syncs.
struct SyscallStop {
    long number = -1;
    std::string file;
};

bool WritesThroughItsFirstArgument(long number) {
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_ftruncate ||
           number == SYS_fsync;
}

SyscallStop ReadSyscallStop(pid_t pid) {
    SyscallStop stop;
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string firstArgument;
    if (!(in >> stop.number)) return stop;
    in >> firstArgument;
    if (!WritesThroughItsFirstArgument(stop.number) || firstArgument.empty()) return stop;
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" +
                           std::to_string(std::stol(firstArgument, nullptr, 16));
    char target[4096];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target);
    if (n > 0) stop.file.assign(target, static_cast<std::size_t>(n));
    return stop;
}

// Every stop of a whole traced run; nothing when tracing is not allowed here.
std::optional<std::vector<SyscallStop>> RecordSyscallStops(const ToolLaunch& launch) {
    pid_t pid;
    if (!StartTraced(launch, pid)) return std::nullopt;
    std::vector<SyscallStop> stops;
    while (NextSyscallStop(pid)) stops.push_back(ReadSyscallStop(pid));
    AwaitEnd(pid);
    return stops;
}

bool IsRename(long number) {
#ifdef SYS_rename
    if (number == SYS_rename) return true;
#endif
#ifdef SYS_renameat
    if (number == SYS_renameat) return true;
#endif
    return number == SYS_renameat2;
}

// The stops, counted from 1 as SignalAtSyscallStop counts them, from the
// exit of the call that names the temporary file to the entry of the rename:
// the only moments at which a kill may leave it behind. On a system whose
// temporary files are named at their creation, from that creation on.
std::pair<long, long> StopsWithANamedTemporary(const std::vector<SyscallStop>& stops) {
    long named = -1;
    long renamed = -1;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const long stop = static_cast<long>(i) + 1;
        if (stops[i].number == SYS_linkat && named < 0) named = stop + 1;
        if (IsRename(stops[i].number) && renamed < 0) renamed = stop;
    }
    return {named, renamed};
}

// Whether the file system of `dir` gives unnamed files.
bool TakesUnnamedFiles(const std::string& dir) {
    const int handle = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (handle < 0) return false;
    close(handle);
    return true;
}

// The stops from the first write into a file of `dir` (but not into the
// reply, when it is given as `skipped`) or into the reply itself (given as
// `only`) to the exit of that file's last sync.
std::pair<long, long> StopsWriting(const std::vector<SyscallStop>& stops, const std::string& dir,
                                   const std::string& only, const std::string& skipped) {
    long first = -1;
    long last = -1;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const std::string& file = stops[i].file;
        if (!file.starts_with(dir + "/") || file == skipped) continue;
        if (!only.empty() && file != only) continue;
        const long stop = static_cast<long>(i) + 1;
        if (first < 0 && stops[i].number != SYS_fsync) first = stop;
        if (stops[i].number == SYS_fsync) last = stop + 1;
    }
    return {first, last};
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

// The rename road, or the in-place road, which a second name of the reply
// forces.
enum class Road { kWriteAside, kInPlace };

struct KillCase {
    const char* name;
    int signal;
    Moment moment;
    Road road = Road::kWriteAside;
};

struct Outcomes {
    int old = 0;
    int rewritten = 0;
    int temporaryLeft = 0;
    int recoveredFromBackup = 0;
};

// Names in `dir` of the backups the in-place road keeps of a reply.
std::vector<std::string> Backups(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir)) {
        if (name.starts_with("venlox-") && name.ends_with(".bak")) found.push_back(name);
    }
    return found;
}

class KillAtAnyMoment : public ProgramTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        body = NumberedBody(160000, 10);
        old = ReplyWithBody(body);
        quoted = QuotedForm(body, 16000, "10");
        mkdir(Path("mail").c_str(), 0755);
        PutTheOldReplyBack();
        launch = KillRunLaunch(dir, "mail/reply.msg");
    }

    bool InPlace() const { return GetParam().road == Road::kInPlace; }

    void PutTheOldReplyBack() {
        unlink(Path("mail/reply.msg").c_str());
        unlink(Path("mail/other-name.msg").c_str());
        WriteFileBytes(Path("mail/reply.msg"), old);
        if (InPlace()) {
            ASSERT_EQ(link(Path("mail/reply.msg").c_str(), Path("mail/other-name.msg").c_str()), 0)
                << "the second name that keeps the reply on the in-place road";
        }
    }

    // Checks what the kill left and puts the old reply back for the next one.
    // The in-place road may leave a reply partly written, but then its backup
    // holds the old one whole.
    void Inspect(const std::string& moment) {
        const std::string now = ReadFileBytes(Path("mail/reply.msg"));
        const bool isOld = now == old;
        const std::vector<std::string> backups = Backups(Path("mail"));
        bool recoverable = false;
        for (const std::string& name : backups) {
            recoverable = recoverable || ReadFileBytes(Path("mail/" + name)) == old;
        }
        EXPECT_TRUE(isOld || now == quoted || recoverable)
            << moment << ": the reply is neither old nor new (" << now.size()
            << " bytes) and no backup holds the old one";
        if (InPlace()) {
            EXPECT_EQ(ReadFileBytes(Path("mail/other-name.msg")), now) << moment;
        }
        std::vector<std::string> names = ListDir(Path("mail"));
        std::erase(names, "reply.msg");
        std::erase(names, "other-name.msg");
        const std::vector<std::string> temporary = TemporaryFiles(Path("mail"));
        std::vector<std::string> expected = temporary;
        expected.insert(expected.end(), backups.begin(), backups.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << moment << ": a file that is not the rewrite's";
        if (GetParam().signal != SIGKILL) {
            EXPECT_EQ(names, std::vector<std::string>{}) << moment << ": left by SIGTERM";
        }
        for (const std::string& name : names) unlink(Path("mail/" + name).c_str());
        if (isOld) ++outcomes.old;
        if (now == quoted) ++outcomes.rewritten;
        if (!isOld && now != quoted && recoverable) ++outcomes.recoveredFromBackup;
        if (!temporary.empty()) ++outcomes.temporaryLeft;
        lastLeftTemporary = !temporary.empty();
        ++killsDone;
        PutTheOldReplyBack();
    }

    bool lastLeftTemporary = false;
    int killsDone = 0;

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
        const auto record = RecordSyscallStops(launch);
        if (!record) GTEST_SKIP() << "the tool cannot be traced here";
        const long stops = static_cast<long>(record->size());
        ASSERT_EQ(ReadFileBytes(Path("mail/reply.msg")), quoted) << "a whole run must quote";
        const std::string reply = Path("mail/reply.msg");
        // The overwrite of the reply, or the writing of its temporary file.
        const auto writing = InPlace() ? StopsWriting(*record, Path("mail"), reply, "")
                                       : StopsWriting(*record, Path("mail"), "", reply);
        auto named = StopsWithANamedTemporary(*record);
        if (!InPlace() && TakesUnnamedFiles(Path("mail"))) {
            EXPECT_GT(named.first, 0) << "the temporary file was not written unnamed";
        }
        if (named.first < 0) named.first = 1;
        PutTheOldReplyBack();
        std::vector<long> moments;
        for (int i = 0; i < kills; ++i) moments.push_back(stops * i / std::max(1, kills - 1));
        // Every moment of the writing as well.
        ASSERT_GT(writing.first, 0) << "the writing was not found in the trace";
        for (long stop = writing.first; stop <= writing.second; ++stop) moments.push_back(stop);
        for (const long stop : moments) {
            SignalAtSyscallStop(launch, stop, c.signal);
            Inspect("stop " + std::to_string(stop) + " of " + std::to_string(stops));
            const bool mayLeaveATemporary = stop >= named.first && stop <= named.second;
            if (c.signal == SIGKILL && !InPlace() && !mayLeaveATemporary) {
                EXPECT_FALSE(lastLeftTemporary)
                    << "stop " << stop << ": a kill before the temporary file was named, or after "
                    << "the rename, left it behind";
            }
        }
    } else {
        const auto whole = TimeOfAWholeRun(launch);
        ASSERT_EQ(ReadFileBytes(Path("mail/reply.msg")), quoted) << "a whole run must quote";
        PutTheOldReplyBack();
        for (int i = 0; i < kills; ++i) {
            const auto delay = whole * 3 / 2 * i / std::max(1, kills - 1);
            SignalAfter(launch, delay, c.signal);
            Inspect("after " + std::to_string(delay.count()) + " ns");
        }
        // On a busy machine every killed run may have been slower than the
        // measured ones: later kills then, until one comes after the rename.
        for (auto delay = whole * 3; outcomes.rewritten == 0 && delay <= whole * 96; delay *= 2) {
            SignalAfter(launch, delay, c.signal);
            Inspect("after " + std::to_string(delay.count()) + " ns");
        }
    }
    std::cout << c.name << ": " << killsDone << " kills: " << outcomes.old << " left the old reply, "
              << outcomes.rewritten << " the new one, " << outcomes.recoveredFromBackup
              << " a partly written one beside its backup, " << outcomes.temporaryLeft
              << " a temporary file\n";
    // The kills spanned the whole run: some came before the rename, some after.
    EXPECT_GT(outcomes.old, 0);
    EXPECT_GT(outcomes.rewritten, 0);
    if (c.moment == Moment::kSyscallStop && InPlace() && c.signal == SIGKILL) {
        EXPECT_GT(outcomes.recoveredFromBackup, 0) << "no kill fell inside the overwrite";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KillAtAnyMoment,
    ::testing::Values(KillCase{"SigkillAtSyscalls", SIGKILL, Moment::kSyscallStop},
                      KillCase{"SigkillAfterDelays", SIGKILL, Moment::kDelay},
                      KillCase{"SigtermAtSyscalls", SIGTERM, Moment::kSyscallStop},
                      KillCase{"SigtermAfterDelays", SIGTERM, Moment::kDelay},
                      KillCase{"InPlaceSigkillAtSyscalls", SIGKILL, Moment::kSyscallStop,
                               Road::kInPlace},
                      KillCase{"InPlaceSigkillAfterDelays", SIGKILL, Moment::kDelay,
                               Road::kInPlace},
                      KillCase{"InPlaceSigtermAtSyscalls", SIGTERM, Moment::kSyscallStop,
                               Road::kInPlace}),
    [](const auto& info) { return info.param.name; });

}  // namespace
