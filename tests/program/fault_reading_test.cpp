// The reply fails or changes while it is read: the run ends with the device
// error, never with a crash, and leaves the file as the other program did.
// strace stands in for the failing device and stops the tool at its read.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "program/fault_fixture.hpp"
#include "support/pty_runner.hpp"

namespace {

constexpr int kWaitMs = 10000;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until strace's log shows `needle`: strace writes it once the tracee
// has reached that state.
bool AwaitLog(const std::string& log, const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (FileText(log).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The tool is the one child of strace.
pid_t ChildOf(pid_t parent) {
    const std::string children =
        FileText("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    return static_cast<pid_t>(std::atol(children.c_str()));
}

class FaultReading : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        strace = InstalledProgram("strace");
        if (strace.empty()) GTEST_SKIP() << "strace is not installed";
        std::vector<std::string> body;
        for (int i = 0; i < 2000; ++i) body.push_back("line " + std::to_string(i) + " of the message");
        reply = ReplyWithBody(body);
        WriteFileBytes(Path("reply.msg"), reply);
        log = Path("strace.log");
    }

    // The tool under strace, whose first read of the reply gets `injection`.
    RunOptions Traced(const std::string& injection) {
        RunOptions options = Tool({"-e", "inject=pread64:" + injection + ":when=" +
                                             std::to_string(ReplyReadOrdinal())});
        options.stdinData = "y";
        return options;
    }

    RunOptions Tool(const std::vector<std::string>& straceArgs,
                    const std::string& traced = "pread64") const {
        RunOptions options;
        options.argv = {strace, "-y", "-o", log, "-e", "trace=" + traced};
        options.argv.insert(options.argv.end(), straceArgs.begin(), straceArgs.end());
        options.argv.insert(options.argv.end(), {VenloxBinary(), "reply.msg", "edit"});
        options.cwd = dir;
        // The leak checker of a sanitized build cannot work under a tracer.
        options.setEnv = {{"LC_ALL", "C.UTF-8"},
                          {"COMSPEC", recorder},
                          {"ASAN_OPTIONS", "detect_leaks=0"}};
        return options;
    }

    // Which of the tool's calls of `call` is the first whose traced line
    // holds `arguments`: a build linked with shared libraries, or with a
    // sanitizer, makes such calls of its own first. A run on `keys` shows
    // that; without keys it starts no editor.
    int OrdinalOfCall(const std::string& call, const std::string& arguments,
                      const std::string& keys = "") {
        RunOptions options = Tool({}, call);
        options.stdinData = keys;
        if (keys.empty()) {
            RunPiped(options);
        } else {
            // On a terminal, as the run that is stopped: the screens go out
            // in other writes than through a pipe.
            PtySession session = StartInPty(options);
            WaitPtyExpectingTerminalBack(session, kWaitMs);
        }
        // A run that the keys took to the rewrite leaves the reply as it was.
        WriteFileBytes(Path("reply.msg"), reply);
        unlink(Path("handoff.log").c_str());
        std::istringstream lines(FileText(log));
        int ordinal = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with(call + "(")) continue;
            ++ordinal;
            if (line.find(arguments) != std::string::npos) return ordinal;
        }
        ADD_FAILURE() << "no " << call << " with " << arguments << " in\n" << FileText(log);
        return 1;
    }

    // The first read of the whole reply.
    int ReplyReadOrdinal() {
        return OrdinalOfCall("pread64", ", " + std::to_string(reply.size()) + ", 0) = ");
    }

    void ExpectNothingLeftBeside() const {
        EXPECT_EQ(ListDir(dir),
                  (std::vector<std::string>{"recorder.sh", "reply.msg", "strace.log"}));
        EXPECT_EQ(HandOffCount(), 0u);
    }

    std::string strace;
    std::string reply;
    std::string log;
};

TEST_F(FaultReading, AReadErrorShowsCode57) {
    const RunResult result = Run(Traced("error=EIO"));
    EXPECT_NE(FileText(log).find("EIO (Input/output error) (INJECTED)"), std::string::npos)
        << FileText(log);
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size())) +
                              ErrorScreen(57));
    EXPECT_TRUE(ReadFileBytes(Path("reply.msg")) == reply) << "the reply was changed";
    ExpectNothingLeftBeside();
}

// Stopped at its first read, which the system interrupted, the tool finds
// the reply cut short when it reads again: it has fewer bytes than when its
// size was shown.
struct ShrinkCase {
    const char* name;
    std::size_t keptBytes;  // kAllButOne: one byte less than the reply
};

constexpr std::size_t kAllButOne = static_cast<std::size_t>(-1);

class FaultShrinking : public FaultReading, public ::testing::WithParamInterface<ShrinkCase> {
protected:
    // Starts the tool as `stopped` holds it still, cuts the reply to the
    // case's size meanwhile and lets it go on: the run ends in `code` on a
    // whole terminal, never by a signal, and leaves the reply as it was cut.
    // The strace log must not show `notInLog`.
    void ExpectCutShortShows(const RunOptions& stopped, const std::string& notInLog, int code) {
        const std::size_t kept =
            GetParam().keptBytes == kAllButOne ? reply.size() - 1 : GetParam().keptBytes;
        PtySession session = StartInPty(stopped);
        ASSERT_TRUE(AwaitLog(log, "--- stopped by SIGSTOP ---")) << FileText(log);
        const pid_t tool = ChildOf(session.pid);
        ASSERT_GT(tool, 0);
        ASSERT_EQ(truncate(Path("reply.msg").c_str(), static_cast<off_t>(kept)), 0);
        ASSERT_EQ(kill(tool, SIGCONT), 0);
        const RunResult result = WaitPtyExpectingTerminalBack(session, kWaitMs);

        EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(FileText(log).find(notInLog), std::string::npos) << FileText(log);
        const std::string screen = Normalized(session.screen);
        const std::string error = "\u2590\u2593 Error \u25BA [" + std::to_string(code) + "]\r\n";
        EXPECT_NE(screen.find(error), std::string::npos) << screen;
        EXPECT_TRUE(ReadFileBytes(Path("reply.msg")) == reply.substr(0, kept))
            << "the reply is not as the other program left it";
        ExpectNothingLeftBeside();
    }
};

TEST_P(FaultShrinking, AReplyCutShortDuringTheLoadShowsCode57OnAWholeTerminal) {
    ExpectCutShortShows(Traced("error=EINTR:signal=SIGSTOP"), "SIGBUS", 57);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FaultShrinking,
                         ::testing::Values(ShrinkCase{"Emptied", 0}, ShrinkCase{"ByOneByte", kAllButOne},
                                           ShrinkCase{"ToItsFirstPage", 4096}),
                         [](const auto& info) { return info.param.name; });

// A reply of some megabytes is mapped, not copied: its pages are read as the
// split reaches them. Cut short after it was mapped, before the split ran,
// the pages it lost raise SIGBUS, which must not end the run: the run ends
// in 57 as with a copied reply, the terminal whole.
class FaultShrinkingMapped : public FaultShrinking {
protected:
    void SetUp() override {
        FaultShrinking::SetUp();
        if (IsSkipped()) return;
        reply = ReplyWithBody(NumberedBody(100000));
        WriteFileBytes(Path("reply.msg"), reply);
    }

    // The tool under strace, stopped at the hint it gives the system about
    // the reply's mapping, just after it was mapped.
    RunOptions StoppedAfterTheMapping() {
        const int ordinal =
            OrdinalOfCall("madvise", ", " + std::to_string(reply.size()) + ", MADV_SEQUENTIAL) = ");
        RunOptions options =
            Tool({"-e", "inject=madvise:signal=SIGSTOP:when=" + std::to_string(ordinal)}, "madvise");
        options.stdinData = "y";
        return options;
    }
};

TEST_P(FaultShrinkingMapped, AMappedReplyCutShortBeforeItsSplitShowsCode57OnAWholeTerminal) {
    ExpectCutShortShows(StoppedAfterTheMapping(), "killed by", 57);
}

// Cut short while its quoted form is written, after the first part of it
// went out, a mapped reply raises SIGBUS in the writer: the new text never
// takes the reply's place, and the run ends in 75, as for a reply that
// changed at the prompt.
TEST_P(FaultShrinkingMapped, AMappedReplyCutShortWhileItIsQuotedShowsCode75OnAWholeTerminal) {
    // The first write into the new text's unnamed file, whose name under
    // /proc is the directory's and a number.
    const int ordinal = OrdinalOfCall("write", "<" + dir + "/#", "y");
    RunOptions stopped =
        Tool({"-e", "inject=write:signal=SIGSTOP:when=" + std::to_string(ordinal)}, "write");
    stopped.stdinData = "y";
    ExpectCutShortShows(stopped, "killed by", 75);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FaultShrinkingMapped,
                         ::testing::Values(ShrinkCase{"Emptied", 0}, ShrinkCase{"ByOneByte", kAllButOne},
                                           ShrinkCase{"ToItsFirstPage", 4096},
                                           ShrinkCase{"ToHalf", 1024 * 1024}),
                         [](const auto& info) { return info.param.name; });

// A reply of 16 MiB of lines long enough for the table is split in parts side
// by side, each on a thread of its own, where there are several processors:
// the pages it lost raise SIGBUS in those threads, and the run still ends in
// 57 on a whole terminal, never by the signal.
class FaultShrinkingMappedInParts : public FaultShrinkingMapped {
protected:
    void SetUp() override {
        FaultShrinkingMapped::SetUp();
        if (IsSkipped()) return;
        if (ProcessorsAllowed().size() < 2) GTEST_SKIP() << "the split goes in parts only on several processors";
        std::vector<std::string> body;
        for (int i = 0; body.size() * 60 < 16 * 1024 * 1024; ++i) {
            body.push_back("line " + std::to_string(i) + " of a reply that is split in parts, side by side");
        }
        reply = ReplyWithBody(body);
        WriteFileBytes(Path("reply.msg"), reply);
    }
};

TEST_P(FaultShrinkingMappedInParts, AReplyCutShortBeforeItsSplitShowsCode57OnAWholeTerminal) {
    ExpectCutShortShows(StoppedAfterTheMapping(), "killed by", 57);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FaultShrinkingMappedInParts,
                         ::testing::Values(ShrinkCase{"Emptied", 0}, ShrinkCase{"ByOneByte", kAllButOne},
                                           ShrinkCase{"ToHalf", 8 * 1024 * 1024}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
