// Hostile input, as a user or a sender could make it: huge or strange command
// tails and replies end in a clear screen or a normal run, never in a crash,
// and the reply is never damaged.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "program/fault_fixture.hpp"
#include "support/pty_runner.hpp"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::string Bytes(int from, int to) {
    std::string bytes;
    for (int b = from; b <= to; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// The tail's rule: a to z become A to Z, every other byte stays.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

class HostileInput : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WriteFileBytes(Path("reply.msg"), reply);
    }

    void ExpectReplyIntact() const {
        EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
        EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    }

    long ReplySize() const { return static_cast<long>(reply.size()); }

    const std::string reply = FaultReply();
};

// A megabyte of words: the editor line wraps at 80 columns with nothing
// inserted, and the hand-off is too long to start.
TEST_F(HostileInput, AMegabyteOfEditorCommandEndsWithCode5) {
    std::vector<std::string> args = {"reply.msg"};
    std::string shown;
    while (shown.size() < kMiB) {
        args.push_back(std::string(1000, static_cast<char>('a' + args.size() % 26)));
        if (!shown.empty()) shown += ' ';
        shown += Upper(args.back());
    }
    const RunResult result = Run(args, "n");
    EXPECT_TRUE(result.out == FreshScreen("REPLY.MSG ", "\r\n" + shown, ReplySize(), 5) + "No\xDE" +
                                  ErrorScreen(5))
        << result.out.substr(0, 400);
    ExpectReplyIntact();
    EXPECT_EQ(HandOffCount(), 0u);
}

TEST_F(HostileInput, AReplyNameLongerThanTheSystemTakesShowsCode64) {
    const RunResult result = Run({std::string(100 * 1024, 'n'), "edit"}, "y");
    EXPECT_EQ(result.out, ErrorScreen(64));
    EXPECT_EQ(HandOffCount(), 0u);
}

struct EditorBytesCase {
    const char* name;
    std::string typed;
    std::string command;  // what the tail keeps: everything before a CR
};

const std::string kInvalidUtf8 = "ed \xC3\x28 \xE2\x82 \xF0\x28\x8C\xBC \xFF\xFE \xC0\x80";

class HostileEditorBytes : public HostileInput,
                           public ::testing::WithParamInterface<EditorBytesCase> {};

// Every byte but NUL, in the editor command: the screen shows it upper-cased
// as it stands, and the editor gets it exactly as typed.
TEST_P(HostileEditorBytes, ReachTheScreenAndTheEditorUnchanged) {
    const EditorBytesCase& c = GetParam();
    const RunResult result = Run({"reply.msg", c.typed}, "n");
    const std::string shown = Upper(c.command);
    const std::string editorItem = shown.size() > 80 - 15 ? "\r\n" + shown : shown;
    EXPECT_EQ(result.out, FreshScreen("REPLY.MSG ", editorItem, ReplySize(), 5) + "No\xDE");
    EXPECT_EQ(LastHandOff(), c.command + "  reply.msg ");
    ExpectReplyIntact();
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, HostileEditorBytes,
    ::testing::Values(
        EditorBytesCase{"Controls", Bytes(1, 12) + Bytes(14, 100), Bytes(1, 12) + Bytes(14, 100)},
        EditorBytesCase{"Middle", Bytes(101, 200), Bytes(101, 200)},
        EditorBytesCase{"High", Bytes(201, 255), Bytes(201, 255)},
        EditorBytesCase{"AllOfThemCutAtTheCr", Bytes(1, 255), Bytes(1, 12)},
        EditorBytesCase{"InvalidUtf8", kInvalidUtf8, kInvalidUtf8}),
    [](const auto& info) { return info.param.name; });

// CR would end the tail and a blank the name; every other byte is in it.
TEST_F(HostileInput, EveryByteInTheReplyNameShowsCode64) {
    const RunResult result = Run({Bytes(1, 12) + Bytes(14, 31) + Bytes(33, 255), "edit"}, "y");
    EXPECT_EQ(result.out, ErrorScreen(64));
    EXPECT_EQ(HandOffCount(), 0u);
}

// A name that is no UTF-8 is still a name: the file is found, rewritten and
// handed on as one word.
TEST_F(HostileInput, AReplyNameOfInvalidUtf8IsAnOrdinaryReply) {
    const std::string name = "r\xFF\xFE\xC3\x28\x80.msg";
    WriteFileBytes(Path(name), reply);
    const RunResult result = Run({name, "edit"}, "y");
    EXPECT_EQ(result.out,
              FreshScreen(Upper(name) + " ", "EDIT", ReplySize(), 5) + "Yes\xDE\r\n");
    EXPECT_EQ(ReadFileBytes(Path(name)), QuotedFaultReply());
    EXPECT_EQ(LastHandOff(), "edit  '" + name + "' ");
}

// On a terminal the same bytes never reach it as controls, in either locale,
// and the terminal comes back as it was.
class HostileTerminalTail : public HostileInput,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileTerminalTail, NoByteOfTheTailReachesTheTerminalAsAControl) {
    RunOptions options;
    const std::string editor = Bytes(1, 12) + Bytes(14, 100) + "\xC3\x28\x9B" + "31m";
    options.argv = {VenloxBinary(), "reply.msg", editor};
    options.cwd = dir;
    options.setEnv = {{"LC_ALL", GetParam()}, {"COMSPEC", recorder}};
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "Quote? [YN]", 10000)) << session.screen;
    SendBytes(session, "n");
    const RunResult result = WaitPty(session, 10000);
    EXPECT_TRUE(result.exited && result.exitCode == 0);
    EXPECT_TRUE(SameTerminalSettings(session.before, session.after));
    std::string screen = session.screen;
    for (const std::string own : {"\x1b[?25l", "\x1b[?25h"}) {
        for (auto at = screen.find(own); at != std::string::npos; at = screen.find(own)) {
            screen.erase(at, own.size());
        }
    }
    for (const char control : Bytes(1, 31) + "\x7f") {
        if (control == '\r' || control == '\n' || control == '\b') continue;
        EXPECT_EQ(screen.find(control), std::string::npos)
            << GetParam() << ": byte " << static_cast<int>(control) << " reached the terminal";
    }
    if (std::string(GetParam()) == "C") {
        EXPECT_EQ(screen.find('\x9B'), std::string::npos);
    }
    ExpectReplyIntact();
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileTerminalTail, ::testing::Values("C.UTF-8", "C"),
                         [](const auto& info) {
                             return std::string(info.param) == "C" ? "Plain" : "Utf8";
                         });

// Writes a reply piece by piece, so that the test holds no second copy.
void WriteReplyOfPieces(const std::string& path, const std::string& head, char fill,
                        std::size_t fillSize) {
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(write(handle, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const std::string chunk(kMiB, fill);
    for (std::size_t done = 0; done < fillSize; done += chunk.size()) {
        const std::size_t size = std::min(chunk.size(), fillSize - done);
        ASSERT_EQ(write(handle, chunk.data(), size), static_cast<ssize_t>(size));
    }
    ASSERT_EQ(close(handle), 0);
}

// The bytes are `head`, `fillSize` times `fill`, then `tail`.
bool IsHeadThenFill(const std::string& bytes, const std::string& head, char fill,
                    std::size_t fillSize, const std::string& tail = "") {
    if (bytes.size() != head.size() + fillSize + tail.size()) return false;
    if (!bytes.starts_with(head) || !bytes.ends_with(tail)) return false;
    return bytes.find_first_not_of(fill, head.size()) >= head.size() + fillSize;
}

struct ReplyCase {
    const char* name;
    std::string head;
    char fill;
    std::size_t fillSize;
};

class HostileReply : public ProgramTest, public ::testing::WithParamInterface<ReplyCase> {};

// None of these holds the seven header lines: the header message, then the
// editor, with the reply as it was.
TEST_P(HostileReply, TakesTheHeaderMissingRoadUntouched) {
    const ReplyCase& c = GetParam();
    WriteReplyOfPieces(Path("reply.msg"), c.head, c.fill, c.fillSize);
    const RunResult result = Run({"reply.msg", "edit"}, "y");
    const long size = static_cast<long>(c.head.size() + c.fillSize);
    EXPECT_EQ(result.out, SummaryScreen("REPLY.MSG ", "EDIT", size) + kOpening + kHeaderMissingLine);
    EXPECT_EQ(LastHandOff(), "edit reply.msg ");
    EXPECT_TRUE(IsHeadThenFill(ReadFileBytes(Path("reply.msg")), c.head, c.fill, c.fillSize))
        << "the reply was changed";
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileReply,
    ::testing::Values(ReplyCase{"Empty", "", 'x', 0}, ReplyCase{"OnlyCtrlZ", "\x1A", 'x', 0},
                      ReplyCase{"CtrlZBeforeTheHeader", "\x1A", '\r', kMiB},
                      ReplyCase{"NulOnly", "", '\0', kMiB},
                      ReplyCase{"OneLineOf100MiB", "", 'x', 100 * kMiB}),
    [](const auto& info) { return info.param.name; });

// A body line of 100 MiB is quoted whole, byte for byte.
TEST_F(HostileInput, ABodyLineOf100MiBIsQuotedWhole) {
    const std::string head = ReplyWithBody({});
    WriteReplyOfPieces(Path("reply.msg"), head, 'x', 100 * kMiB);
    const RunResult result = Run({"reply.msg", "edit"}, "y");
    const long size = static_cast<long>(head.size() + 100 * kMiB);
    EXPECT_EQ(result.out, FreshScreen("REPLY.MSG ", "EDIT", size, 1) + "Yes\xDE\r\n");
    const std::string quotedEmpty = QuotedForm({""}, 0, "0");
    const std::string frameBottom = " \xC8" + std::string(15, '\xCD') + "\xBC\r\n";
    const std::string quotedHead =
        quotedEmpty.substr(0, quotedEmpty.size() - frameBottom.size() - 2);
    EXPECT_TRUE(IsHeadThenFill(ReadFileBytes(Path("reply.msg")), quotedHead, 'x', 100 * kMiB,
                               "\r\n" + frameBottom))
        << "the quoted line is not the reply's line";
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

}  // namespace
