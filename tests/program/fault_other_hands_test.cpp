// Other programs and other users act on the reply while the tool holds it:
// they swap it for a link, change it while the prompt waits, give it more
// names or mount something on it, or leave a file of theirs that matches the
// name without regard to case. The tool writes only the file it read, only
// as it read it, and keeps every other file as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "program/fault_fixture.hpp"
#include "support/pty_runner.hpp"

namespace {

// The terminal shows the error line's arrow as its locale can.
bool ShowsError75(const std::string& screen) {
    const std::size_t error = screen.find(kLead + "Error ");
    return error != std::string::npos &&
           screen.substr(error, screen.find("\r\n", error) - error).ends_with(" [75]");
}

class FaultOtherHands : public ProgramTest {
protected:
    RunOptions Tool(const std::string& name, const std::string& keys = "y") const {
        RunOptions options;
        options.argv = {VenloxBinary(), name, "edit"};
        options.stdinData = keys;
        options.cwd = dir;
        return options;
    }

    // Starts the tool on a terminal and waits until it asks.
    PtySession StartAtThePrompt(const std::string& name) {
        RunOptions options = Tool(name, "");
        options.setEnv = {{"LC_ALL", "C"}, {"COMSPEC", recorder}};
        PtySession session = StartInPty(options);
        EXPECT_TRUE(ReadUntil(session, "Quote? [YN]", 10000)) << session.screen;
        return session;
    }

    RunResult AnswerYes(PtySession& session) {
        SendBytes(session, "y");
        RunResult result = WaitPty(session, 10000);
        result.out = Normalized(result.out);
        return result;
    }

    // Whatever another user does, as that user, through the shell.
    void ActAs(const std::pair<uid_t, gid_t>& user, const std::string& command) {
        RunOptions options;
        options.argv = {"/bin/sh", "-c", command};
        options.cwd = dir;
        options.uid = user.first;
        options.gid = user.second;
        const RunResult result = RunPiped(options);
        ASSERT_EQ(result.exitCode, 0) << command << ": " << result.err;
    }
};

std::string LinkText(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

struct stat StatOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Files in `dir` that a rewrite leaves behind: temporary files and backups.
std::vector<std::string> LeftByTheRewrite(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir)) {
        if (name.starts_with("venlox-")) found.push_back(name);
    }
    return found;
}

// The owner of a reply in a sticky, world-writable directory swaps it for a
// link to a file of the user's while the prompt waits. The user's file must
// stay as it was, owner and contents, and nothing is written.
TEST_F(FaultOtherHands, AReplySwappedForALinkWhileThePromptWaitsIsNotWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const auto attacker = UnprivilegedUser();
    if (!attacker) GTEST_SKIP() << "no unprivileged user to act as";
    chmod(dir.c_str(), 0755);
    mkdir(Path("shared").c_str(), 0755);
    chmod(Path("shared").c_str(), 01777);
    mkdir(Path("home").c_str(), 0700);
    WriteFileBytes(Path("home/profile"), "the user's own start-up file\n", 0644);
    WriteFileBytes(Path("shared/reply.msg"), FaultReply(), 0644);
    ASSERT_EQ(chown(Path("shared/reply.msg").c_str(), attacker->first, attacker->second), 0);
    const struct stat before = StatOf(Path("home/profile"));

    PtySession session = StartAtThePrompt("shared/reply.msg");
    ActAs(*attacker, "rm shared/reply.msg && ln -s " + Path("home/profile") + " shared/reply.msg");
    const RunResult result = AnswerYes(session);

    EXPECT_TRUE(ShowsError75(result.out)) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("home/profile")), "the user's own start-up file\n");
    const struct stat after = StatOf(Path("home/profile"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(LinkText(Path("shared/reply.msg")), Path("home/profile"));
    EXPECT_EQ(ListDir(Path("home")), std::vector<std::string>{"profile"});
    EXPECT_EQ(ListDir(Path("shared")), std::vector<std::string>{"reply.msg"});
    EXPECT_EQ(HandOffCount(), 0u);
}

// The clock that stamps files may tick coarsely: before another program
// changes the reply, wait until a file written now gets a later time than
// the reply has, so that the change shows in the reply's time as well.
void AwaitALaterFileTime(const std::string& reply, const std::string& scratch) {
    const struct stat old = StatOf(reply);
    for (;;) {
        WriteFileBytes(scratch, "tick");
        const struct stat now = StatOf(scratch);
        if (now.st_mtim.tv_sec != old.st_mtim.tv_sec || now.st_mtim.tv_nsec != old.st_mtim.tv_nsec) {
            break;
        }
    }
    unlink(scratch.c_str());
}

struct ChangeCase {
    const char* name;
    std::string (*change)(const std::string& reply);
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultChangedAtThePrompt : public FaultOtherHands,
                                public ::testing::WithParamInterface<ChangeCase> {};

// Another program changes the reply while the prompt waits: the tool's lines
// no longer match the file, so it writes nothing and keeps what the other
// program wrote.
TEST_P(FaultChangedAtThePrompt, TheOtherProgramsTextIsKept) {
    WriteFileBytes(Path("reply.msg"), FaultReply());
    PtySession session = StartAtThePrompt("reply.msg");
    AwaitALaterFileTime(Path("reply.msg"), Path("scratch"));
    const std::string changed = GetParam().change(FaultReply());
    {
        // Written over the same file, as an editor that keeps the file does.
        std::fstream file(Path("reply.msg"), std::ios::in | std::ios::out | std::ios::binary);
        file.write(changed.data(), static_cast<std::streamsize>(changed.size()));
    }
    if (changed.size() < FaultReply().size()) {
        ASSERT_EQ(truncate(Path("reply.msg").c_str(), static_cast<off_t>(changed.size())), 0);
    }
    const RunResult result = AnswerYes(session);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.termSignal;
    EXPECT_TRUE(ShowsError75(result.out)) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), changed);
    EXPECT_EQ(LeftByTheRewrite(dir), std::vector<std::string>{});
    EXPECT_EQ(HandOffCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FaultChangedAtThePrompt,
    ::testing::Values(
        ChangeCase{"CutShort", [](const std::string& reply) { return reply.substr(0, 100); }},
        ChangeCase{"Emptied", [](const std::string&) { return std::string(); }},
        ChangeCase{"AppendedTo",
                   [](const std::string& reply) { return reply + "P.S. one more line\r\n"; }},
        ChangeCase{"ChangedAtTheSameSize",
                   [](const std::string& reply) {
                       std::string changed = reply;
                       changed.replace(changed.find("Jane\r\n"), 6, "Anne\r\n");
                       return changed;
                   }},
        ChangeCase{"BareCrsTurnedIntoLfs",
                   [](const std::string& reply) {
                       std::string changed = reply;
                       for (char& c : changed) c = c == '\r' ? '\n' : c;
                       return changed;
                   }}),
    [](const auto& info) { return info.param.name; });

struct CaseVariantCase {
    const char* name;
    bool ownedByTheUser;
};

void PrintTo(const CaseVariantCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultCaseVariant : public FaultOtherHands,
                         public ::testing::WithParamInterface<CaseVariantCase> {};

// The typed name does not exist, but a name that differs only in letter case
// does. Only a file of the user's own stands in for the typed name: another
// user's file in a shared directory is never read or written.
TEST_P(FaultCaseVariant, OnlyTheUsersOwnFileStandsInForTheName) {
    const auto other = UnprivilegedUser();
    if (!other) GTEST_SKIP() << "needs root and a user to own the other file";
    WriteFileBytes(Path("REPLY.MSG"), FaultReply());
    if (!GetParam().ownedByTheUser) {
        ASSERT_EQ(chown(Path("REPLY.MSG").c_str(), other->first, other->second), 0);
    }
    const RunResult result = Run(Tool("reply.msg"));
    if (GetParam().ownedByTheUser) {
        EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
        EXPECT_EQ(ReadFileBytes(Path("REPLY.MSG")), QuotedFaultReply());
        EXPECT_EQ(LastHandOff(), "edit  REPLY.MSG ");
    } else {
        EXPECT_EQ(result.out, kOpening);
        EXPECT_EQ(ReadFileBytes(Path("REPLY.MSG")), FaultReply());
        EXPECT_EQ(LastHandOff(), "edit reply.msg ");
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, FaultCaseVariant,
                         ::testing::Values(CaseVariantCase{"OwnedByAnotherUser", false},
                                           CaseVariantCase{"OwnedByTheUser", true}),
                         [](const auto& info) { return info.param.name; });

struct OddNameCase {
    const char* name;
    const char* file;
    const char* handOff;
};

void PrintTo(const OddNameCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultOddName : public FaultOtherHands, public ::testing::WithParamInterface<OddNameCase> {};

// A reply name that starts like an option or an editor command (`+cmd` in
// vim, `!cmd` in ed) reaches the editor as a path, never as either.
TEST_P(FaultOddName, ReachesTheEditorAsAPath) {
    WriteFileBytes(Path(GetParam().file), FaultReply());
    const RunResult result = Run(Tool(GetParam().file));
    EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
    EXPECT_EQ(ReadFileBytes(Path(GetParam().file)), QuotedFaultReply());
    EXPECT_EQ(LastHandOff(), GetParam().handOff);
}

INSTANTIATE_TEST_SUITE_P(Names, FaultOddName,
                         ::testing::Values(OddNameCase{"Plus", "+x", "edit  ./+x "},
                                           OddNameCase{"Bang", "!x", "edit  './!x' "},
                                           OddNameCase{"Dash", "-x", "edit  ./-x "},
                                           OddNameCase{"Underscore", "_x", "edit  _x "}),
                         [](const auto& info) { return info.param.name; });

// A reply with a second name: a rename would leave the old text under it.
// A reply of some megabytes is mapped rather than copied; rewritten where
// it is, its lines must not change under the writer.
TEST_F(FaultOtherHands, AHardLinkedReplyShowsTheNewTextUnderEveryName) {
    const std::vector<std::string> largeBody = NumberedBody(60000);
    const struct {
        const char* name;
        std::string reply;
        std::string quoted;
    } cases[] = {
        {"a small reply", FaultReply(), QuotedFaultReply()},
        {"a mapped reply", ReplyWithBody(largeBody), QuotedForm(largeBody, 0, "0")},
    };
    for (const auto& c : cases) {
        unlink(Path("kept.msg").c_str());
        WriteFileBytes(Path("reply.msg"), c.reply);
        ASSERT_EQ(link(Path("reply.msg").c_str(), Path("kept.msg").c_str()), 0);
        const ino_t inode = StatOf(Path("reply.msg")).st_ino;
        const RunResult result = Run(Tool("reply.msg"));
        EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << c.name << result.out;
        EXPECT_TRUE(ReadFileBytes(Path("reply.msg")) == c.quoted) << c.name;
        EXPECT_TRUE(ReadFileBytes(Path("kept.msg")) == c.quoted) << c.name;
        EXPECT_EQ(StatOf(Path("reply.msg")).st_ino, inode) << c.name;
        EXPECT_EQ(LeftByTheRewrite(dir), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(LastHandOff(), "edit  reply.msg ") << c.name;
    }
}

// A reply that is itself a mount point cannot be renamed over: it is
// rewritten in place, and the file mounted there gets the new text.
TEST_F(FaultOtherHands, ABindMountedReplyIsRewrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    mkdir(Path("store").c_str(), 0755);
    mkdir(Path("mail").c_str(), 0755);
    WriteFileBytes(Path("store/reply.msg"), FaultReply());
    WriteFileBytes(Path("mail/reply.msg"), "");
    if (mount(Path("store/reply.msg").c_str(), Path("mail/reply.msg").c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
        GTEST_SKIP() << "bind mounts are refused here";
    }
    const RunResult result = Run(Tool("mail/reply.msg"));
    umount(Path("mail/reply.msg").c_str());
    EXPECT_TRUE(result.out.ends_with(kPromptField + "Yes\xDE\r\n")) << result.out;
    EXPECT_EQ(ReadFileBytes(Path("store/reply.msg")), QuotedFaultReply());
    EXPECT_EQ(LeftByTheRewrite(Path("mail")), std::vector<std::string>{});
    EXPECT_EQ(LeftByTheRewrite(Path("store")), std::vector<std::string>{});
    EXPECT_EQ(LastHandOff(), "edit  mail/reply.msg ");
}

}  // namespace
