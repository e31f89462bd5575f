// Reply names that lead somewhere unusual: things that are not files, links,
// and directories that take no new file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sstream>

#include "program/fault_fixture.hpp"
#include "support/pty_runner.hpp"

namespace {

class FaultReplyFile : public ProgramTest {
protected:
    RunOptions Tool(const std::string& name, const std::string& keys = "y") const {
        RunOptions options;
        options.argv = {VenloxBinary(), name, "edit"};
        options.stdinData = keys;
        return options;
    }
};

void MakeFifo(const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

// The socket file stays after the test's own handle is closed.
void MakeSocket(const std::string& path) {
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(handle, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(handle);
}

void MakeLinkTo(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
}

struct NotAFileCase {
    const char* name;
    void (*make)(const std::string& path);
};

class FaultNotAFile : public FaultReplyFile, public ::testing::WithParamInterface<NotAFileCase> {};

// Nothing here may be read as a reply: a FIFO without a writer must not make
// the tool wait, a device must not be read forever.
TEST_P(FaultNotAFile, ShowsCode75AtOnce) {
    GetParam().make(Path("reply.msg"));
    RunOptions options = Tool("reply.msg");
    options.timeoutMs = 5000;
    const RunResult result = Run(options);
    EXPECT_EQ(result.out, ErrorScreen(75));
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    EXPECT_EQ(HandOffCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultNotAFile,
    ::testing::Values(NotAFileCase{"Fifo", MakeFifo}, NotAFileCase{"Socket", MakeSocket},
                      NotAFileCase{"LinkToADevice",
                                   [](const std::string& path) { MakeLinkTo("/dev/zero", path); }},
                      NotAFileCase{"LinkToAFifo",
                                   [](const std::string& path) {
                                       MakeFifo(path + ".fifo");
                                       MakeLinkTo(path + ".fifo", path);
                                   }},
                      NotAFileCase{"LinkToADirectory",
                                   [](const std::string& path) { MakeLinkTo("/tmp", path); }}),
    [](const auto& info) { return info.param.name; });

std::string LinkText(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

// The rewrite replaces the file the link names, beside that file, and keeps
// its permission bits and owner; the link itself stays as it was.
TEST_F(FaultReplyFile, ALinkedReplyIsRewrittenWhereItLivesAndTheLinkStays) {
    mkdir(Path("mail").c_str(), 0755);
    mkdir(Path("store").c_str(), 0755);
    WriteFileBytes(Path("store/reply.msg"), FaultReply(), 0640);
    const auto owner = UnprivilegedUser();
    if (owner) {
        ASSERT_EQ(chown(Path("store/reply.msg").c_str(), owner->first, owner->second), 0);
    }
    MakeLinkTo("../store/reply.msg", Path("mail/reply.msg"));

    const RunResult result = Run(Tool("mail/reply.msg"));
    EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
    EXPECT_EQ(LinkText(Path("mail/reply.msg")), "../store/reply.msg");
    EXPECT_EQ(ReadFileBytes(Path("store/reply.msg")), QuotedFaultReply());
    struct stat st{};
    ASSERT_EQ(stat(Path("store/reply.msg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (owner) {
        EXPECT_EQ(st.st_uid, owner->first);
    }
    EXPECT_EQ(ListDir(Path("mail")), std::vector<std::string>{"reply.msg"});
    EXPECT_EQ(ListDir(Path("store")), std::vector<std::string>{"reply.msg"});
    EXPECT_EQ(LastHandOff(), "edit  mail/reply.msg ");
}

// A link to nothing is a reply that does not exist yet: the editor gets the
// link's name and may create the file it names.
TEST_F(FaultReplyFile, ADanglingLinkGoesToTheEditorByItsName) {
    MakeLinkTo("drafts/new.msg", Path("reply.msg"));
    const RunResult result = Run(Tool("reply.msg"));
    EXPECT_EQ(result.out, kOpening);
    EXPECT_EQ(LastHandOff(), "edit reply.msg ");
    EXPECT_EQ(LinkText(Path("reply.msg")), "drafts/new.msg");
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"handoff.log", "recorder.sh", "reply.msg"}));
}

struct ChangedWhileAskingCase {
    const char* name;
    std::size_t keptBytes;  // what another program leaves of the reply
};

class FaultChangedWhileAsking : public FaultReplyFile,
                                public ::testing::WithParamInterface<ChangedWhileAskingCase> {};

// Another program cuts the reply short while the prompt waits. The tool then
// writes the quoted form of the reply it showed, or leaves the file as the
// other program made it; it never dies of a reply it already read.
TEST_P(FaultChangedWhileAsking, TheRunEndsNormally) {
    std::vector<std::string> body;
    for (int i = 0; i < 3000; ++i) body.push_back("line " + std::to_string(i) + " of the message");
    const std::string reply = ReplyWithBody(body);
    WriteFileBytes(Path("reply.msg"), reply);
    RunOptions options = Tool("reply.msg");
    options.stdinData.clear();
    options.cwd = dir;
    options.setEnv = {{"LC_ALL", "C.UTF-8"}, {"COMSPEC", recorder}};
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "Quote? [YN]", 10000)) << session.screen;
    ASSERT_EQ(truncate(Path("reply.msg").c_str(), static_cast<off_t>(GetParam().keptBytes)), 0);
    SendBytes(session, "y");
    const RunResult result = WaitPty(session, 10000);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
    EXPECT_EQ(result.exitCode, 0);
    const std::string now = ReadFileBytes(Path("reply.msg"));
    EXPECT_TRUE(now == QuotedForm(body, 0, "0") || now == reply.substr(0, GetParam().keptBytes))
        << "the reply is neither the quoted form shown nor what the other program left";
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Changes, FaultChangedWhileAsking,
                         ::testing::Values(ChangedWhileAskingCase{"Emptied", 0},
                                           ChangedWhileAskingCase{"CutToItsFirstPage", 4096}),
                         [](const auto& info) { return info.param.name; });

// Runs the tool as an unprivileged user on a reply in `mail/`, a directory
// in which that user may not create or replace files.
class FaultInPlace : public FaultReplyFile {
protected:
    void SetUp() override {
        FaultReplyFile::SetUp();
        plan = PlanUnprivilegedRun();
        if (!plan.skipReason.empty()) GTEST_SKIP() << plan.skipReason;
        mkdir(Path("mail").c_str(), 0755);
        tool = CopyToolInto(dir);
    }

    void TearDown() override {
        chmod(Path("mail").c_str(), 0755);
        FaultReplyFile::TearDown();
    }

    RunOptions Tool(const std::string& reply) {
        WriteFileBytes(Path("mail/reply.msg"), reply);
        RunOptions options;
        RunAs(plan, dir, options);
        options.argv = {tool, "mail/reply.msg", "edit"};
        options.stdinData = "y";
        return options;
    }

    void ExpectOnlyTheReplyInMail() const {
        EXPECT_EQ(ListDir(Path("mail")), std::vector<std::string>{"reply.msg"});
    }

    DropPlan plan;
    std::string tool;
};

TEST_F(FaultInPlace, AReadOnlyDirectoryGetsTheReplyRewrittenInPlace) {
    RunOptions options = Tool(FaultReply());
    chmod(Path("mail").c_str(), 0555);
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("mail/reply.msg")), QuotedFaultReply());
    ExpectOnlyTheReplyInMail();
    EXPECT_EQ(LastHandOff(), "edit  mail/reply.msg ");
}

// In a sticky directory of another user the temporary file can be created
// but not renamed over that user's reply, which the run may still write.
TEST_F(FaultInPlace, AStickyDirectoryOfAnotherUserGetsTheReplyRewrittenInPlace) {
    if (!plan.user) GTEST_SKIP() << "needs root to make a directory of another user";
    RunOptions options = Tool(FaultReply());
    ASSERT_EQ(chown(Path("mail").c_str(), 0, 0), 0);
    ASSERT_EQ(chown(Path("mail/reply.msg").c_str(), 0, 0), 0);
    chmod(Path("mail").c_str(), 01777);
    chmod(Path("mail/reply.msg").c_str(), 0666);
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("mail/reply.msg")), QuotedFaultReply());
    ExpectOnlyTheReplyInMail();
}

// A reply whose quoted form is longer than it is.
const std::vector<std::string> kLongBody(200, "a line of text");

struct InPlaceLimitCase {
    const char* name;
    rlim_t (*limit)(std::size_t oldSize, std::size_t newSize);
};

class FaultInPlaceLimit : public FaultInPlace,
                          public ::testing::WithParamInterface<InPlaceLimitCase> {};

// Overwriting in place fails part-way; the old bytes must be put back whole,
// although the limit may be smaller than the old reply itself.
TEST_P(FaultInPlaceLimit, AFileSizeLimitShowsCode61AndPutsTheOldReplyBack) {
    const std::string reply = ReplyWithBody(kLongBody);
    RunOptions options = Tool(reply);
    chmod(Path("mail").c_str(), 0555);
    const std::size_t quotedSize = QuotedForm(kLongBody, 0, "0").size();
    ASSERT_GT(quotedSize, reply.size());
    options.fileSizeLimit = GetParam().limit(reply.size(), quotedSize);
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with("Yes\xDE\r\n" + ErrorScreen(61))) << result.out;
    EXPECT_TRUE(ReadFileBytes(Path("mail/reply.msg")) == reply) << "the old reply was not put back";
    ExpectOnlyTheReplyInMail();
    EXPECT_EQ(HandOffCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FaultInPlaceLimit,
    ::testing::Values(
        InPlaceLimitCase{"NothingMayBeWritten",
                         [](std::size_t, std::size_t) -> rlim_t { return 0; }},
        InPlaceLimitCase{"HalfTheOldReply",
                         [](std::size_t old, std::size_t) -> rlim_t { return old / 2; }},
        InPlaceLimitCase{"BetweenTheOldAndTheNewSize",
                         [](std::size_t old, std::size_t quoted) -> rlim_t {
                             return (old + quoted) / 2;
                         }}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The ordinal of the tool's first fsync of `name`, among all its fsync calls,
// in a trace written by strace -y.
int FsyncOrdinalOf(const std::string& trace, const std::string& name) {
    std::istringstream lines(trace);
    std::string line;
    int ordinal = 0;
    while (std::getline(lines, line)) {
        if (!line.starts_with("fsync(")) continue;
        ++ordinal;
        if (line.find(name + ">)") != std::string::npos) return ordinal;
    }
    return 0;
}

// A reply whose quoted form is shorter than it is: the data after a Ctrl-Z is
// never quoted. The disk then fails to take the rewritten reply: every old
// byte must come back, the ones behind the quoted form included.
TEST_F(FaultInPlace, AFailedSyncPutsBackEveryOldByte) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    mkdir(Path("spare").c_str(), 0755);
    const std::string reply = FaultReply() + "\x1A" + std::string(4000, 'z');
    ASSERT_LT(QuotedFaultReply().size(), reply.size());
    RunOptions options = Tool(reply);
    chmod(Path("mail").c_str(), 0555);
    // The leak check cannot run in a traced process.
    options.setEnv = {{"TMPDIR", Path("spare")}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    const std::vector<std::string> toolArgs = options.argv;
    options.argv = {"/usr/bin/strace", "-qq", "-y", "-e", "trace=fsync", "-o", Path("trace")};
    options.argv.insert(options.argv.end(), toolArgs.begin(), toolArgs.end());
    ASSERT_TRUE(Run(options).out.ends_with(kPromptField + "Yes\xDE\r\n"));
    const int ordinal = FsyncOrdinalOf(ReadFileBytes(Path("trace")), "/mail/reply.msg");
    ASSERT_GT(ordinal, 0) << ReadFileBytes(Path("trace"));

    chmod(Path("mail").c_str(), 0755);
    WriteFileBytes(Path("mail/reply.msg"), reply);
    chmod(Path("mail").c_str(), 0555);
    options.argv = {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                    "inject=fsync:error=EIO:when=" + std::to_string(ordinal)};
    options.argv.insert(options.argv.end(), toolArgs.begin(), toolArgs.end());
    const RunResult result = Run(options);
    EXPECT_TRUE(result.out.ends_with("Yes\xDE\r\n" + ErrorScreen(57))) << result.out;
    EXPECT_TRUE(ReadFileBytes(Path("mail/reply.msg")) == reply) << "the old reply was not put back";
    ExpectOnlyTheReplyInMail();
    EXPECT_EQ(ListDir(Path("spare")), std::vector<std::string>{}) << "a backup was left";
    EXPECT_EQ(HandOffCount(), 1u) << "only the run without the fault may start the editor";
}

}  // namespace
