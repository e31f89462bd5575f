// The rewrite on Windows: the quoted form replaces the reply through a file
// beside it, and a reply that may not be replaced stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_screens.hpp"
#include "reply/load.hpp"
#include "reply/quote.hpp"
#include "scratch_files.hpp"
#include "text/failure.hpp"
#include "text/win32.hpp"

namespace {

const std::string kReply =
    "Area: CHAT\r\nDate: 12-21-26\r\nMsg#: 7\r\nFrom: Jane Public\r\n  To: Sam\r\n"
    "Subj: Notes\r\n----\r\nHi,\r\n\r\nbye\r\n";

const std::string kQuoted =
    expected::QuotedReply("Jane Public", "Notes", "3", "1", "33", {"Hi,", "", "bye"});

class WindowsRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchDir();
        WriteFileBytes(ReplyPath(), kReply);
    }
    void TearDown() override {
        CloseFile(state.reply);
        RemoveTree(dir);
    }

    std::wstring ReplyPath() const { return dir + L"\\reply.msg"; }

    void Load() {
        state.reply = OpenForReading(Narrow(ReplyPath()));
        LoadReply(state);
        state.sender = "Jane Public";
        state.subject = "Notes";
    }

    int CodeOfReplacing() {
        try {
            ReplaceReplyFile(state);
        } catch (const Failure& failure) {
            return failure.code;
        }
        return kNoFailure;
    }

    std::wstring dir;
    RunState state;
};

TEST_F(WindowsRewrite, TheQuotedFormReplacesTheReplyAndNothingIsLeftBeside) {
    SetFileAttributesW(ReplyPath().c_str(), FILE_ATTRIBUTE_HIDDEN);
    Load();
    EXPECT_EQ(CodeOfReplacing(), kNoFailure);
    EXPECT_EQ(state.reply.handle, -1);
    EXPECT_EQ(ReadFileBytes(ReplyPath()), kQuoted);
    EXPECT_EQ(ListDir(dir), std::vector<std::wstring>{L"reply.msg"});
    EXPECT_TRUE(GetFileAttributesW(ReplyPath().c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsRewrite, AReadOnlyReplyGivesCode75AndStaysAsItWas) {
    if (ReadOnlyFilesAreWritable(dir)) {
        if (std::getenv("VENLOX_REQUIRE_READ_ONLY")) FAIL() << "this account writes read-only files";
        GTEST_SKIP() << "this account writes read-only files";
    }
    SetReadOnly(ReplyPath(), true);
    Load();
    EXPECT_EQ(CodeOfReplacing(), kAccessDenied);
    EXPECT_EQ(ReadFileBytes(ReplyPath()), kReply);
    EXPECT_EQ(ListDir(dir), std::vector<std::wstring>{L"reply.msg"});
}

struct HolderCase {
    const char* name;
    DWORD share;
    int code;
};

class WindowsRewriteHeld : public WindowsRewrite, public ::testing::WithParamInterface<HolderCase> {};

// Another program holds the reply: when it lets no one write, that is a
// sharing conflict and the old reply stays; when it only keeps the reply
// from being replaced, the reply is rewritten where it is.
TEST_P(WindowsRewriteHeld, AHolderDecidesWhetherTheReplyMayBeRewritten) {
    Load();
    const HANDLE holder = CreateFileW(ReplyPath().c_str(), GENERIC_READ, GetParam().share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(CodeOfReplacing(), GetParam().code);
    CloseHandle(holder);
    EXPECT_EQ(ReadFileBytes(ReplyPath()), GetParam().code == kNoFailure ? kQuoted : kReply);
    EXPECT_EQ(ListDir(dir), std::vector<std::wstring>{L"reply.msg"});
}

INSTANTIATE_TEST_SUITE_P(
    Holders, WindowsRewriteHeld,
    ::testing::Values(
        HolderCase{"NoWriting", FILE_SHARE_READ | FILE_SHARE_DELETE, kSharingConflict},
        HolderCase{"NoReplacing", FILE_SHARE_READ | FILE_SHARE_WRITE, kNoFailure}),
    [](const auto& info) { return info.param.name; });

}  // namespace
