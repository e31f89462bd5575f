// The command tail on Windows: what follows the program's name on the
// command line, then the tail rules.
#include <gtest/gtest.h>

#include <string>

#include "run/command_tail.hpp"
#include "run/command_tail_windows.hpp"

namespace {

struct TailCase {
    // This becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from case to case.
    const char* name;
    std::wstring line;
    std::string tail;
};

class WindowsTail : public ::testing::TestWithParam<TailCase> {};

// The tail begins directly behind the program name or its closing quote and nothing is trimmed:
// the blank or tab that ends the name is its first character.
TEST_P(WindowsTail, FollowsTheProgramName) {
    EXPECT_EQ(TailOfCommandLine(GetParam().line), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowsTail,
    ::testing::Values(
        TailCase{"Plain", L"venlox reply.msg q.exe", " reply.msg q.exe"},
        TailCase{"InnerAndTrailingBlanksStay", L"VENLOX.EXE r.msg  q.exe /n  ", " r.msg  q.exe /n  "},
        TailCase{"QuotedProgramWithBlanks", L"\"C:\\Mail Tools\\venlox.exe\" r.msg q", " r.msg q"},
        TailCase{"TextRightAfterTheClosingQuote", L"\"venlox\"r.msg q", "r.msg q"},
        TailCase{"QuotesInTheTailStay", L"venlox \"a b.msg\" q", " \"a b.msg\" q"},
        TailCase{"TabEndsTheProgramName", L"venlox\tr.msg q", "\tr.msg q"},
        TailCase{"ProgramOnly", L"C:\\venlox.exe", ""},
        TailCase{"UnclosedQuote", L"\"C:\\venlox.exe r.msg", ""},
        TailCase{"Empty", L"", ""},
        TailCase{"NonAsciiIsUtf8", L"venlox R\u00E9p.msg \u0436", " R\xC3\xA9p.msg \xD0\xB6"}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsTail, TheTailRulesApplyToWhatTheCommandLineGives) {
    RunState state;
    // The tail is "    reply.msg edit -w ". It has to be set before it is split; the split drops
    // the leading blanks, upper-cases both parts and keeps one blank at the end of each.
    SetCommandTail(state, TailOfCommandLine(L"venlox    reply.msg edit -w "));
    SplitCommandTail(state);
    EXPECT_EQ(state.replyName, "REPLY.MSG ");
    EXPECT_EQ(state.editorCommand, "EDIT -W ");
}

}  // namespace
