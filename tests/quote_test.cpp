// The quoted form: the share and its figure, the rewritten file byte for byte,
// and the replacement of the reply on disk with its failures.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reply/load.hpp"
#include "reply/quote.hpp"
#include "run/run_state.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"
#include "text/number.hpp"
#include "expected_screens.hpp"
#include "run_state_fixture.hpp"
#include "support/fixture_files.hpp"
#include "unit_files.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kBottom = " \xC8" + std::string(15, '\xCD') + "\xBC";

struct QuotedForm {
    std::string sender;
    std::string subject;
    std::string bodyCount;
    std::string emptyCount;
    std::string share;
    std::vector<std::string> body;
};

void PrintTo(const QuotedForm& q, std::ostream* os) {
    *os << q.bodyCount << " body lines from " << testing::PrintToString(q.sender);
}

std::string Bytes(const QuotedForm& q) {
    return expected::QuotedReply(q.sender, q.subject, q.bodyCount, q.emptyCount, q.share, q.body);
}

std::vector<std::string> TemporaryFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("venlox-") && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

struct ShareCase {
    std::int64_t emptyCount;
    std::int64_t bodyLines;
    std::string numberText;
    std::string figure;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.emptyCount << " empty of " << c.bodyLines;
}

class Share : public testing::TestWithParam<ShareCase> {};

// Empty lines divided by body lines, then times 100, all in single precision:
// 1 of 3 shows as 33.33334 and 1 of 14 as 7.142858, where 100 / 3 and
// 100 / 14 would show 33.33333 and 7.142857.
TEST_P(Share, SinglePrecisionAndItsFigure) {
    const ShareCase& c = GetParam();
    const float share = ComputeShare(c.emptyCount, c.bodyLines);
    EXPECT_EQ(NumberText(share), c.numberText);
    EXPECT_EQ(ShareFigure(share), c.figure);
}

INSTANTIATE_TEST_SUITE_P(
    Quote, Share,
    testing::Values(ShareCase{0, 5, " 0", "0"}, ShareCase{1, 8, " 12.5", "12"},
                    ShareCase{1, 3, " 33.33334", "33"}, ShareCase{1, 7, " 14.28572", "14"},
                    ShareCase{1, 14, " 7.142858", "7"}, ShareCase{1, 1, " 100", "100"},
                    ShareCase{8, 1, " 800", "800"}, ShareCase{1, 200, " .5", "0"},
                    ShareCase{3, 13, " 23.07692", "23"}, ShareCase{14, 7, " 200", "200"},
                    ShareCase{1, 150, " .6666667", "0"},
                    ShareCase{1, 1500, " 6.666666E-02", "0"},
                    ShareCase{107, 100, " 107", "107"}, ShareCase{999, 1000, " 99.9", "99"}));

struct FigureCase {
    float share;
    std::string figure;
};

void PrintTo(const FigureCase& c, std::ostream* os) { *os << testing::PrintToString(c.share); }

class Figure : public testing::TestWithParam<FigureCase> {};

TEST_P(Figure, WholePartOfTheShownValue) {
    EXPECT_EQ(ShareFigure(GetParam().share), GetParam().figure);
}

INSTANTIATE_TEST_SUITE_P(
    Quote, Figure,
    testing::Values(FigureCase{0.0f, "0"}, FigureCase{12.5f, "12"}, FigureCase{100.0f / 3, "33"},
                    FigureCase{100.0f / 14, "7"}, FigureCase{100.0f, "100"},
                    FigureCase{800.0f, "800"}, FigureCase{0.5f, "0"},
                    FigureCase{6.666667e-2f, "0"}, FigureCase{std::nextafter(10.0f, 0.0f), "9"},
                    // 59.999996 shows as 60: the figure follows the shown value.
                    FigureCase{std::nextafter(60.0f, 0.0f), "60"},
                    FigureCase{99.99999f, "99"}, FigureCase{1.0f, "1"}));

// A reply in a private directory, loaded and summarised as the run does it.
class QuoteTest : public RunStateTest {
protected:
    void SetUp() override {
        RunStateTest::SetUp();
        replyDir_ = dir_ + "/r";
        fs::create_directory(replyDir_);
    }
    void Load(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        WriteFile(path, bytes, mode);
        Open(path);
    }
    void Open(const std::string& path) {
        state_.reply = OpenForReading(path + " ");
        LoadReply(state_);
        ASSERT_EQ(ClassifyReply(state_), ReplyKind::kFresh);
        ReadHeaderFields(state_);
        ShowReplySummary(state_);
        FlushConsole(state_.console);
    }
    std::string QuotedToFile() {
        const std::string out = dir_ + "/quoted";
        TextWriter writer{open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), {}};
        WriteQuotedForm(state_, writer);
        close(writer.handle);
        return ReadFile(out);
    }
    std::string Screen() { return ReadFile(screenPath_); }

    std::string replyDir_;
};

using ReplyAndForm = std::pair<std::vector<std::string>, QuotedForm>;

class QuotedFormCase : public QuoteTest, public testing::WithParamInterface<ReplyAndForm> {};

TEST_P(QuotedFormCase, WrittenByteForByte) {
    const auto& [reply, form] = GetParam();
    Load(replyDir_ + "/reply.msg", JoinLines(reply));
    const std::string written = QuotedToFile();
    EXPECT_EQ(written, Bytes(form));
    EXPECT_TRUE(written.ends_with(kBottom + "\r\n"));
    const std::int64_t bodyLines = state_.lineCount - static_cast<std::int64_t>(kHeaderLines);
    EXPECT_EQ(ShareFigure(ComputeShare(state_.emptyCount, bodyLines)), form.share);
}

std::vector<std::string> With(std::vector<std::string> lines,
                              const std::vector<std::string>& body) {
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

std::vector<std::string> EmptyHeader() { return std::vector<std::string>(7, ""); }

INSTANTIATE_TEST_SUITE_P(
    Quote, QuotedFormCase,
    testing::Values(
        // 20 lines, 3 empty: the body is lines 8 to 20.
        std::pair{With(Header("Jane Public", "Meeting notes"),
                       {"Hi all,", "", "see you", "Room \xDE\xB2 3  ", "", "Agenda:", "\tbudget",
                        "  plans", "\xC9\xCD\xBB", "", "x", "Regards,", "Jane"}),
                  QuotedForm{"Jane Public", "Meeting notes", "13", "3", "23",
                             {"Hi all,", "", "see you", "Room \xDE\xB2 3  ", "", "Agenda:",
                              "\tbudget", "  plans", "\xC9\xCD\xBB", "", "x", "Regards,",
                              "Jane"}}},
        std::pair{With(Header("Jane", "Hi"), {"only"}),
                  QuotedForm{"Jane", "Hi", "1", "0", "0", {"only"}}},
        std::pair{With(Header("Jane", "Hi"), {""}),
                  QuotedForm{"Jane", "Hi", "1", "1", "100", {""}}},
        std::pair{With(EmptyHeader(), {""}), QuotedForm{"", "", "1", "8", "800", {""}}},
        std::pair{With(Header("Jane", ""), {"a", "b"}),
                  QuotedForm{"Jane", "", "2", "0", "0", {"a", "b"}}},
        std::pair{With(Header("  Ren\xE9" "e Z" + std::string(40, 'z'), "Re: x"),
                       {"trailing   ", "\x10\x1D\x7F\xFF", " "}),
                  QuotedForm{"  Ren\xE9" "e Z" + std::string(20, 'z'), "Re: x", "3", "0", "0",
                             {"trailing   ", "\x10\x1D\x7F\xFF", " "}}}));

// Lines 8 onward, however many there are.
TEST_F(QuoteTest, LongBodyIsQuotedWhole) {
    std::vector<std::string> body;
    for (int n = 1; n <= 300; ++n) body.push_back(n % 100 == 0 ? "" : "line " + std::to_string(n));
    Load(replyDir_ + "/reply.msg", JoinLines(With(Header("A", "B"), body)));
    EXPECT_EQ(QuotedToFile(), Bytes(QuotedForm{"A", "B", "300", "3", "1", body}));
}

// Body lines ended by CR alone, by CR LF and by nothing at the end, or by LF
// under the LF rules, come out ended as the quoted form ends its lines: from
// the table of line ends that lines of ordinary length keep, and from lines
// too short for it, which are split again as they are written. Lines of
// every length up to 300 bytes cross the size up to which a tabled line is
// copied in one fixed move (width 0).
TEST_F(QuoteTest, EveryTerminatorIsWrittenAsTheFormsLineEnd) {
    const struct {
        const char* name;
        bool lfRules;
        std::size_t width;
        bool tableKept;
    } cases[] = {
        {"CR rules, lines of ordinary length", false, 60, true},
        {"CR rules, short lines", false, 3, false},
        {"CR rules, lines of 1 to 300 bytes", false, 0, true},
        {"LF rules, lines of ordinary length", true, 60, true},
        {"LF rules, short lines", true, 3, false},
        {"LF rules, lines of 1 to 300 bytes", true, 0, true},
    };
    for (const auto& c : cases) {
        std::string reply;
        for (const std::string& line : Header("Jane", "Ends")) reply += line + (c.lfRules ? "\n" : "\r\n");
        std::vector<std::string> body;
        constexpr int kBodyLines = 200;
        for (int n = 0; n < kBodyLines; ++n) {
            const std::size_t width = c.width != 0 ? c.width : 1 + (n * 7) % 300;
            body.push_back(std::string(width, static_cast<char>('a' + n % 26)));
            const char* end = c.lfRules ? "\n" : n % 3 == 0 ? "\r" : "\r\n";
            reply += body.back() + (n + 1 < kBodyLines ? end : "");
        }
        CloseFile(state_.reply);
        Load(replyDir_ + "/reply.msg", reply);
        EXPECT_EQ(state_.lines.table.kept, c.tableKept) << c.name;
        std::string expected = Bytes(QuotedForm{"Jane", "Ends", "200", "0", "0", body});
        if (c.lfRules) std::erase(expected, '\r');
        EXPECT_EQ(QuotedToFile(), expected) << c.name;
    }
}

class ReplaceReply : public QuoteTest {
protected:
    std::vector<std::string> body_ = {"first", "", "last  "};
    std::string original_ = JoinLines(With(Header("Jane", "Notes"), body_));
    std::string quoted_ = Bytes(QuotedForm{"Jane", "Notes", "3", "1", "33", body_});
};

TEST_F(ReplaceReply, ReplacesTheReplyAndEndsThePromptLine) {
    const std::string reply = replyDir_ + "/reply.msg";
    Load(reply, original_);
    const std::string before = Screen();
    WriteQuotedReply(state_);
    FlushConsole(state_.console);
    EXPECT_EQ(ReadFile(reply), quoted_);
    EXPECT_EQ(Screen(), before + "\r\n");
    EXPECT_EQ(state_.reply.handle, -1) << "the reply is closed after the rewrite";
    EXPECT_EQ(fs::directory_iterator(replyDir_)->path().filename(), "reply.msg");
    EXPECT_EQ(std::distance(fs::directory_iterator(replyDir_), fs::directory_iterator()), 1);
}

class ReplaceKeepsMode : public ReplaceReply, public testing::WithParamInterface<mode_t> {};

TEST_P(ReplaceKeepsMode, PermissionBitsStay) {
    const std::string reply = replyDir_ + "/reply.msg";
    Load(reply, original_, GetParam());
    WriteQuotedReply(state_);
    struct stat st;
    ASSERT_EQ(stat(reply.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, GetParam());
    EXPECT_EQ(ReadFile(reply), quoted_);
}

INSTANTIATE_TEST_SUITE_P(Quote, ReplaceKeepsMode, testing::Values(0600, 0640, 0604, 0666, 0755));

TEST_F(ReplaceReply, OwnerStaysWhereTheProcessMaySetIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
    const auto user = UnprivilegedUser();
    if (!user) GTEST_SKIP() << "no unprivileged user to give the file to";
    const std::string reply = replyDir_ + "/reply.msg";
    WriteFile(reply, original_);
    ASSERT_EQ(chown(reply.c_str(), user->first, user->second), 0);
    Open(reply);
    WriteQuotedReply(state_);
    struct stat st;
    ASSERT_EQ(stat(reply.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user->first);
    EXPECT_EQ(st.st_gid, user->second);
}

// The link stays a link and the file it names gets the new contents, written
// beside that file.
TEST_F(ReplaceReply, SymbolicLinkKeepsItsPlace) {
    const std::string targetDir = dir_ + "/t";
    fs::create_directory(targetDir);
    WriteFile(targetDir + "/real.msg", original_, 0640);
    const std::string link = replyDir_ + "/reply.msg";
    fs::create_symlink("../t/real.msg", link);
    Open(link);
    WriteQuotedReply(state_);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../t/real.msg");
    EXPECT_EQ(ReadFile(targetDir + "/real.msg"), quoted_);
    EXPECT_TRUE(TemporaryFilesIn(targetDir).empty());
    EXPECT_TRUE(TemporaryFilesIn(replyDir_).empty());
    struct stat st;
    ASSERT_EQ(stat((targetDir + "/real.msg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs `body` in a child process and gives its exit status: as the
// unprivileged user when the tests run as root (root ignores permission
// bits), else as the user the tests run as. nullopt when privileges cannot be
// dropped.
std::optional<int> RunInChild(const std::function<int()>& body, bool unprivileged) {
    const bool drop = unprivileged && geteuid() == 0;
    const auto user = UnprivilegedUser();
    if (drop && !user) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        if (drop) {
            if (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0) {
                _exit(99);
            }
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == 99) return std::nullopt;
    return WEXITSTATUS(status);
}

// The child's answer: 0 when the rewrite succeeds, else its failure code.
int RewriteCode(RunState& state) {
    try {
        WriteQuotedReply(state);
    } catch (const Failure& failure) {
        return failure.code;
    } catch (...) {
        return 98;
    }
    return 0;
}

class ReplaceAsUser : public ReplaceReply {
protected:
    void GiveAway(const std::string& path, uid_t uid) {
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
        }
    }
    // Root has nobody to become without an unprivileged user; RunInChild
    // then skips the test.
    uid_t User() const {
        const auto user = UnprivilegedUser();
        return user ? user->first : geteuid();
    }

    // A reply the user may write, in a directory that takes no new file.
    std::string WritableReplyInClosedDirectory() {
        const std::string reply = replyDir_ + "/reply.msg";
        WriteFile(reply, original_, 0644);
        GiveAway(dir_, User());
        GiveAway(replyDir_, User());
        GiveAway(reply, User());
        EXPECT_EQ(chmod(replyDir_.c_str(), 0555), 0);
        return reply;
    }

    // Rewrites the opened reply as the unprivileged user and checks that the
    // quoted form stands in the same file, not in a replacement.
    void ExpectRewrittenInPlace(const std::string& reply) {
        struct stat before;
        ASSERT_EQ(stat(reply.c_str(), &before), 0);
        Open(reply);
        const std::optional<int> code = RunInChild([this] { return RewriteCode(state_); }, true);
        if (!code) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(ReadFile(reply), quoted_);
        struct stat after;
        ASSERT_EQ(stat(reply.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
};

struct ReadOnlyCase {
    mode_t mode;
    bool ownedByAnother;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
    *os << "mode " << std::oct << c.mode << std::dec << (c.ownedByAnother ? ", another's" : "");
}

class ReadOnlyReply : public ReplaceAsUser, public testing::WithParamInterface<ReadOnlyCase> {};

// A rename could replace the file, but the user may not write it.
TEST_P(ReadOnlyReply, FailsWith75AndLeavesTheFile) {
    if (GetParam().ownedByAnother && geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    const std::string reply = replyDir_ + "/reply.msg";
    WriteFile(reply, original_, GetParam().mode);
    GiveAway(dir_, User());
    GiveAway(replyDir_, User());
    GiveAway(reply, GetParam().ownedByAnother ? 0 : User());
    Open(reply);
    const std::optional<int> code = RunInChild([this] { return RewriteCode(state_); }, true);
    if (!code) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*code, kAccessDenied);
    EXPECT_EQ(ReadFile(reply), original_);
    EXPECT_TRUE(TemporaryFilesIn(replyDir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Quote, ReadOnlyReply,
                         testing::Values(ReadOnlyCase{0444, false}, ReadOnlyCase{0400, false},
                                         ReadOnlyCase{0644, true}));

// The directory takes no new file, the reply itself may be written: it is
// rewritten where it is.
TEST_F(ReplaceAsUser, DirectoryWithoutWritePermissionRewritesInPlace) {
    const std::string reply = WritableReplyInClosedDirectory();
    ExpectRewrittenInPlace(reply);
}

// In a sticky directory of another user, a file of that user that we may
// write cannot be replaced by a rename: it is rewritten in place, and the
// temporary file that was made is gone.
TEST_F(ReplaceAsUser, StickyDirectoryOfAnotherUserRewritesInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a directory of another user";
    const std::string reply = replyDir_ + "/reply.msg";
    WriteFile(reply, original_, 0666);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(replyDir_.c_str(), 01777), 0);
    ExpectRewrittenInPlace(reply);
    if (IsSkipped()) return;
    EXPECT_TRUE(TemporaryFilesIn(replyDir_).empty());
}

// A file-size limit below the new contents: the write fails with EFBIG.
int RewriteUnderSizeLimit(RunState& state, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 97;
    return RewriteCode(state);
}

TEST_F(ReplaceAsUser, FullDiskFailsWith61AndKeepsTheReply) {
    const std::string reply = replyDir_ + "/reply.msg";
    Load(reply, original_);
    ASSERT_GT(quoted_.size(), original_.size() + 20);
    const rlim_t limit = original_.size() + 10;
    const std::optional<int> code =
        RunInChild([this, limit] { return RewriteUnderSizeLimit(state_, limit); }, false);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, kDiskFull);
    EXPECT_EQ(ReadFile(reply), original_);
    EXPECT_TRUE(TemporaryFilesIn(replyDir_).empty());
}

// The same in place: the old contents are written back.
TEST_F(ReplaceAsUser, FullDiskInPlacePutsTheReplyBack) {
    const std::string reply = WritableReplyInClosedDirectory();
    Open(reply);
    const rlim_t limit = original_.size() + 10;
    const std::optional<int> code =
        RunInChild([this, limit] { return RewriteUnderSizeLimit(state_, limit); }, true);
    if (!code) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*code, kDiskFull);
    EXPECT_EQ(ReadFile(reply), original_);
}

}  // namespace
