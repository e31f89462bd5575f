// Resource limits that make the system refuse what the tool asks for: each
// refusal shows its code, and the reply comes through it byte for byte with
// nothing left beside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program/fault_fixture.hpp"

namespace {

constexpr rlim_t kMiB = 1024 * 1024;

class FaultLimits : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WriteFileBytes(Path("reply.msg"), reply);
    }

    RunOptions Tool(const std::string& keys = "y") const {
        RunOptions options;
        options.argv = {VenloxBinary(), "reply.msg", "edit"};
        options.stdinData = keys;
        return options;
    }

    std::string FreshShown() const {
        return FreshScreen("REPLY.MSG ", "EDIT", static_cast<long>(reply.size()), 5);
    }

    // Nothing but the fixtures: no temporary file, and no editor started.
    void ExpectNothingLeftBeside() const {
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"recorder.sh", "reply.msg"}));
    }

    const std::string reply = FaultReply();
};

struct SizeLimitCase {
    const char* name;
    rlim_t limit;
};

class FaultFileSize : public FaultLimits, public ::testing::WithParamInterface<SizeLimitCase> {};

// Writes past the limit fail with EFBIG; SIGXFSZ must not kill the tool.
TEST_P(FaultFileSize, ALimitBelowTheQuotedFormShowsCode61AndKeepsTheReply) {
    RunOptions options = Tool();
    options.fileSizeLimit = GetParam().limit;
    const RunResult result = Run(options);
    EXPECT_EQ(result.out, FreshShown() + "Yes\xDE\r\n" + ErrorScreen(61));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FaultFileSize,
    ::testing::Values(SizeLimitCase{"NothingMayBeWritten", 0},
                      SizeLimitCase{"HalfTheQuotedForm", QuotedFaultReply().size() / 2},
                      SizeLimitCase{"OneByteShort", QuotedFaultReply().size() - 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(FaultLimits, ALimitThatHoldsTheQuotedFormLetsTheRewriteThrough) {
    RunOptions options = Tool();
    options.fileSizeLimit = QuotedFaultReply().size();
    const RunResult result = Run(options);
    EXPECT_EQ(result.out, FreshShown() + "Yes\xDE\r\n");
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply());
}

struct HandleLimitCase {
    const char* name;
    rlim_t limit;
    bool beforeTheSummary;
};

class FaultHandles : public FaultLimits, public ::testing::WithParamInterface<HandleLimitCase> {};

// Standard error starts closed, so the loader can still open its libraries;
// the tool reopens it on /dev/null, and with fds 0-2 taken a limit of 3 leaves
// no handle for the reply's directory, which the tool holds open, and a
// limit of 4 none for the reply. The rewrite opens the reply for writing (the
// 6th handle) and then creates its temporary file (the 7th).
TEST_P(FaultHandles, NoHandleLeftShowsCode67AndKeepsTheReply) {
#ifdef VENLOX_SANITIZED
    if (GetParam().beforeTheSummary) GTEST_SKIP() << "the sanitizer runtime needs a spare handle";
#endif
    RunOptions options = Tool();
    options.stderrClosed = true;
    options.openFilesLimit = GetParam().limit;
    const RunResult result = Run(options);
    const std::string before = GetParam().beforeTheSummary ? "" : FreshShown() + "Yes\xDE\r\n";
    EXPECT_EQ(result.out, before + ErrorScreen(67));
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    ExpectNothingLeftBeside();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FaultHandles,
    ::testing::Values(HandleLimitCase{"OpeningTheReplysDirectory", 3, true},
                      HandleLimitCase{"OpeningTheReply", 4, true},
                      HandleLimitCase{"OpeningTheReplyForWriting", 5, false},
                      HandleLimitCase{"CreatingTheTemporaryFile", 6, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(FaultLimits, OneHandleMoreLetsTheRewriteThrough) {
    RunOptions options = Tool();
    options.stderrClosed = true;
    options.openFilesLimit = 7;
    const RunResult result = Run(options);
    EXPECT_EQ(result.out, FreshShown() + "Yes\xDE\r\n");
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply());
}

// A disk that fills up: a small file system of the test's own, mounted in a
// private mount namespace. Only root may make one; elsewhere this skips.
class FaultDiskFull : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        mkdir(Path("disk").c_str(), 0755);
        if (mount("tmpfs", Path("disk").c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "no small file system here";
        }
        mounted = true;
        mkdir(Path("disk/mail").c_str(), 0755);
    }

    void TearDown() override {
        if (mounted) umount2(Path("disk").c_str(), MNT_DETACH);
        ProgramTest::TearDown();
    }

    // Takes every block left, as root, so that nothing can grow.
    void FillTheDisk() {
        const int handle = open(Path("disk/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(handle, 0);
        const std::string block(4096, 'f');
        while (write(handle, block.data(), block.size()) > 0) {
        }
        close(handle);
    }

    RunOptions Tool() const {
        RunOptions options;
        options.argv = {VenloxBinary(), "disk/mail/reply.msg", "edit"};
        options.stdinData = "y";
        return options;
    }

    bool mounted = false;
};

// Longer in its quoted form, by more than a block of the small disk.
const std::vector<std::string> kBodyOfBlocks(500, "a line of text");

TEST_F(FaultDiskFull, AFullDiskShowsCode61AndKeepsTheReply) {
    const std::string reply = ReplyWithBody(kBodyOfBlocks);
    WriteFileBytes(Path("disk/mail/reply.msg"), reply);
    FillTheDisk();
    const RunResult result = Run(Tool());
    EXPECT_TRUE(result.out.ends_with("Yes\xDE\r\n" + ErrorScreen(61))) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("disk/mail/reply.msg")), reply);
    EXPECT_EQ(ListDir(Path("disk/mail")), std::vector<std::string>{"reply.msg"});
    EXPECT_EQ(HandOffCount(), 0u);
}

TEST_F(FaultDiskFull, AFullDiskInPlaceShowsCode61AndPutsTheReplyBack) {
    const DropPlan plan = PlanUnprivilegedRun();
    if (!plan.user) GTEST_SKIP() << "needs an unprivileged user to run as";
    const std::string reply = ReplyWithBody(kBodyOfBlocks);
    WriteFileBytes(Path("disk/mail/reply.msg"), reply);
    RunOptions options = Tool();
    options.argv[0] = CopyToolInto(dir);
    RunAs(plan, dir, options);
    chmod(Path("disk/mail").c_str(), 0555);
    FillTheDisk();
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with("Yes\xDE\r\n" + ErrorScreen(61))) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("disk/mail/reply.msg")), reply);
    EXPECT_EQ(ListDir(Path("disk/mail")), std::vector<std::string>{"reply.msg"});
}

#ifndef VENLOX_SANITIZED

struct BigReplyCase {
    const char* name;
    std::string (*make)();
};

std::string ReplyOfLongLines() {
    std::string line = std::string(1022, 'x') + "\r\n";
    std::string body;
    body.reserve(64 * kMiB);
    while (body.size() < 64 * kMiB) body += line;
    return ReplyWithBody({}) + body;
}

// Lines cost no memory beyond their bytes, so it takes as many bytes of
// empty lines as of long ones.
std::string ReplyOfEmptyLines() {
    std::string body;
    body.reserve(64 * kMiB);
    while (body.size() < 64 * kMiB) body += "\r\n";
    return ReplyWithBody({}) + body;
}

class FaultMemory : public FaultLimits, public ::testing::WithParamInterface<BigReplyCase> {};

TEST_P(FaultMemory, AReplyTooBigForTheAddressSpaceShowsCode7) {
    constexpr rlim_t kLimit = 48 * kMiB;
    RunOptions small = Tool();
    small.addressSpaceLimit = kLimit;
    Run(small);
    ASSERT_EQ(ReadFileBytes(Path("reply.msg")), QuotedFaultReply())
        << "the limit must leave room for an ordinary run";

    const std::string big = GetParam().make();
    WriteFileBytes(Path("reply.msg"), big);
    RunOptions options = Tool();
    options.addressSpaceLimit = kLimit;
    const RunResult result = Run(options);
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "EDIT", static_cast<long>(big.size())) +
                              ErrorScreen(7));
    EXPECT_TRUE(ReadFileBytes(Path("reply.msg")) == big) << "the big reply was changed";
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    EXPECT_EQ(HandOffCount(), 1u) << "only the ordinary run may start the editor";
}

INSTANTIATE_TEST_SUITE_P(Replies, FaultMemory,
                         ::testing::Values(BigReplyCase{"LongLines", ReplyOfLongLines},
                                           BigReplyCase{"EmptyLines", ReplyOfEmptyLines}),
                         [](const auto& info) { return info.param.name; });

// Out of memory wherever it strikes: the limits just below the least that a
// whole run needs make each allocation of the rewrite fail in turn. Beside the
// reply the rewrite goes through a temporary file; in a directory that takes
// no new file it overwrites the reply in place.
struct SweepCase {
    const char* name;
    bool inPlace;
};

class FaultMemorySweep : public ProgramTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        plan = PlanUnprivilegedRun();
        if (GetParam().inPlace && !plan.skipReason.empty()) GTEST_SKIP() << plan.skipReason;
        std::vector<std::string> body;
        for (int i = 0; i < 20000; ++i) {
            body.push_back(i % 7 ? "a line of the message, " + std::to_string(i) : "");
        }
        old = ReplyWithBody(body);
        mkdir(Path("mail").c_str(), 0755);
        WriteFileBytes(Path("mail/reply.msg"), old);
        tool = CopyToolInto(dir);
        if (GetParam().inPlace) RunAs(plan, dir, options);
        options.argv = {tool, "mail/reply.msg", "edit"};
        options.stdinData = "y";
        options.cwd = dir;
        options.setEnv = {{"COMSPEC", recorder}};
        if (GetParam().inPlace) chmod(Path("mail").c_str(), 0555);
    }

    void TearDown() override {
        chmod(Path("mail").c_str(), 0755);
        ProgramTest::TearDown();
    }

    RunResult RunAt(rlim_t limit) {
        options.addressSpaceLimit = limit;
        RunResult result = RunPiped(options);
        chmod(Path("mail").c_str(), 0755);
        rewritten = ReadFileBytes(Path("mail/reply.msg"));
        leftOver = TemporaryFiles(Path("mail"));
        for (const std::string& name : leftOver) unlink(Path("mail/" + name).c_str());
        WriteFileBytes(Path("mail/reply.msg"), old);
        if (GetParam().inPlace) chmod(Path("mail").c_str(), 0555);
        return result;
    }

    bool Rewrites(rlim_t limit) {
        RunAt(limit);
        return rewritten.starts_with(kQuoteMarker);
    }

    // The least limit, to 64 KiB, at which the reply is rewritten. A static
    // tool needs little address space besides its reply.
    rlim_t LeastLimitThatRewrites() {
        rlim_t low = kMiB;
        rlim_t high = 1024 * kMiB;
        EXPECT_TRUE(Rewrites(high));
        while (high - low > 64 * 1024) {
            const rlim_t middle = low + (high - low) / 2;
            (Rewrites(middle) ? high : low) = middle;
        }
        return high;
    }

    DropPlan plan;
    RunOptions options;
    std::string tool;
    std::string old;
    std::string rewritten;
    std::vector<std::string> leftOver;
};

TEST_P(FaultMemorySweep, EveryRunKeepsTheOldReplyOrWritesTheNewOneWhole) {
    const rlim_t least = LeastLimitThatRewrites();
    ASSERT_TRUE(Rewrites(least));
    const std::string quoted = rewritten;
    const std::string afterYes = "Yes\xDE\r\n";
    int failedInTheRewrite = 0;
    const rlim_t from = least > 2 * kMiB ? least - kMiB : kMiB;
    for (rlim_t limit = from; limit <= least + 256 * 1024; limit += 32 * 1024) {
        const RunResult result = RunAt(limit);
        SCOPED_TRACE("address-space limit " + std::to_string(limit));
        ASSERT_TRUE(result.exited) << "ended by signal " << result.termSignal << "\n" << result.out;
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(leftOver, std::vector<std::string>{});
        const bool kept = rewritten == old;
        ASSERT_TRUE(kept || rewritten == quoted) << "the reply is neither old nor new";
        if (kept) {
            EXPECT_TRUE(result.out.ends_with(ErrorScreen(7))) << result.out;
            if (result.out.find(afterYes + kOpening) != std::string::npos) ++failedInTheRewrite;
        } else {
            EXPECT_TRUE(result.out.ends_with(afterYes) || result.out.ends_with(ErrorScreen(7)))
                << result.out;
        }
    }
    EXPECT_GT(failedInTheRewrite, 0) << "no limit made the rewrite itself run out of memory";
}

INSTANTIATE_TEST_SUITE_P(Roads, FaultMemorySweep,
                         ::testing::Values(SweepCase{"BesideTheReply", false},
                                           SweepCase{"InPlace", true}),
                         [](const auto& info) { return info.param.name; });

#endif  // VENLOX_SANITIZED

}  // namespace
