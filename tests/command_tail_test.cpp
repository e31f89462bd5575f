// The command tail: its rules, the split into reply name and editor command,
// and the typed-case copies that the hand-off and the file lookup use.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/command_tail.hpp"
#include "run/run_state.hpp"
#include "run/screens.hpp"
#include "expected_screens.hpp"
#include "support/fixture_files.hpp"

namespace {

using namespace std::string_literals;

struct TailRuleCase {
    std::string raw;
    std::string typedTail;  // after the rules, letter case untouched
    std::string tail;       // upper-cased
};

// GoogleTest finds this by its name and prints a failing case with it: the raw tail in quotes, its
// control bytes escaped.
void PrintTo(const TailRuleCase& c, std::ostream* os) { *os << testing::PrintToString(c.raw); }

class TailRules : public testing::TestWithParam<TailRuleCase> {};

// The rules are reached in two ways, through the state and by ApplyTailRules alone, and both must
// give the same typed tail.
TEST_P(TailRules, TypedAndUpperCasedTail) {
    const TailRuleCase& c = GetParam();
    RunState state;
    SetCommandTail(state, c.raw);
    EXPECT_EQ(state.typedTail, c.typedTail);
    EXPECT_EQ(state.tail, c.tail);
    EXPECT_EQ(ApplyTailRules(c.raw), c.typedTail);
}

// The cases pin down where the rules stop: leading blanks go, but a tab ends the trimming and
// stays; trailing blanks stay; a CR or a NUL ends the tail, and an LF does not. Upper-casing
// changes a to z only, so \xE4 and \x84 pass. The NUL case needs its s suffix, or the literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    CommandTail, TailRules,
    testing::Values(
        TailRuleCase{"", "", ""},
        TailRuleCase{"     ", "", ""},
        TailRuleCase{"   reply.msg q.exe", "reply.msg q.exe", "REPLY.MSG Q.EXE"},
        TailRuleCase{"\treply.msg q", "\treply.msg q", "\tREPLY.MSG Q"},
        TailRuleCase{"  \treply q", "\treply q", "\tREPLY Q"},
        TailRuleCase{"reply.msg q.exe   ", "reply.msg q.exe   ", "REPLY.MSG Q.EXE   "},
        TailRuleCase{"reply.msg q.exe\rjunk", "reply.msg q.exe", "REPLY.MSG Q.EXE"},
        TailRuleCase{"reply.msg \r", "reply.msg ", "REPLY.MSG "},
        TailRuleCase{"\rreply.msg q", "", ""},
        TailRuleCase{"  \r  x", "", ""},
        TailRuleCase{"reply q\0rest"s, "reply q", "REPLY Q"},
        TailRuleCase{"a\nb c", "a\nb c", "A\nB C"},
        TailRuleCase{"M\xE4il\x84 z{|}~`@[", "M\xE4il\x84 z{|}~`@[", "M\xE4IL\x84 Z{|}~`@["},
        TailRuleCase{"abcdefghijklmnopqrstuvwxyz ABC", "abcdefghijklmnopqrstuvwxyz ABC",
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABC"}));

struct SplitCase {
    std::string typed;
    std::string tail;
    // The position of the first blank counted from 1, or 0 without one. As the reply name keeps
    // its blank, this is its length too.
    int blankPos;
    std::string replyName;
    // What is left after that blank: in the first case 15 bytes less 10 gives 5.
    long restLength;
    std::string editorCommand;
    std::string typedReplyName;
    std::string typedEditorCommand;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, FillsEveryPart) {
    const SplitCase& c = GetParam();
    RunState state;
    SetCommandTail(state, c.typed);
    // The split works on the tails that the call before it put in the state.
    SplitCommandTail(state);
    EXPECT_EQ(state.tail, c.tail);
    EXPECT_EQ(static_cast<int>(state.replyName.size()), c.blankPos);
    EXPECT_EQ(state.replyName, c.replyName);
    EXPECT_EQ(static_cast<long>(state.editorCommand.size()), c.restLength);
    EXPECT_EQ(state.editorCommand, c.editorCommand);
    EXPECT_EQ(UpperCase(state.typedReplyName), state.replyName);
    EXPECT_EQ(state.typedReplyName, c.typedReplyName);
    EXPECT_EQ(state.typedEditorCommand, c.typedEditorCommand);
}

// Only the first blank splits, so a second one opens the editor command. A tail without a blank
// goes whole to the editor command and leaves the reply name empty. Leading blanks are gone before
// positions are counted, which is why the C:\Mail case has its blank at 18.
INSTANTIATE_TEST_SUITE_P(
    CommandTail, Split,
    testing::Values(
        SplitCase{"reply.msg q.exe", "REPLY.MSG Q.EXE", 10, "REPLY.MSG ", 5, "Q.EXE", "reply.msg ",
                  "q.exe"},
        SplitCase{"reply.msg  c:\\ed\\q.exe /n", "REPLY.MSG  C:\\ED\\Q.EXE /N", 10, "REPLY.MSG ",
                  15, " C:\\ED\\Q.EXE /N", "reply.msg ", " c:\\ed\\q.exe /n"},
        SplitCase{"reply.msg ", "REPLY.MSG ", 10, "REPLY.MSG ", 0, "", "reply.msg ", ""},
        SplitCase{"reply.msg  ", "REPLY.MSG  ", 10, "REPLY.MSG ", 1, " ", "reply.msg ", " "},
        SplitCase{"reply.msg", "REPLY.MSG", 0, "", 9, "REPLY.MSG", "", "reply.msg"},
        SplitCase{"", "", 0, "", 0, "", "", ""},
        SplitCase{"   C:\\Mail\\Reply.Msg Q.exe  ", "C:\\MAIL\\REPLY.MSG Q.EXE  ", 18,
                  "C:\\MAIL\\REPLY.MSG ", 7, "Q.EXE  ", "C:\\Mail\\Reply.Msg ", "Q.exe  "},
        SplitCase{"\tr e", "\tR E", 3, "\tR ", 1, "E", "\tr ", "e"},
        SplitCase{"Mail/Reply.Msg vi -c 'set tw=72'", "MAIL/REPLY.MSG VI -C 'SET TW=72'", 15,
                  "MAIL/REPLY.MSG ", 17, "VI -C 'SET TW=72'", "Mail/Reply.Msg ",
                  "vi -c 'set tw=72'"}));

// The typed copies must stand at the same positions as the upper-cased parts,
// whatever the tail holds.
TEST(CommandTail, TypedCopiesMatchTheUpperCasedParts) {
    // Bytes from 0x80 on and parts of 300 and 200 bytes are here because a change of length or a
    // cut in only one of the copies would shift it against the other.
    const std::vector<std::string> tails = {
        "a b", "Reply.MSG Ed.exe -x", "x  y  z  ", "  Lead Trail ", "\xFFn\xE9 \xE9z",
        std::string(300, 'q') + " " + std::string(200, 'e')};
    for (const std::string& typed : tails) {
        RunState state;
        SetCommandTail(state, typed);
        SplitCommandTail(state);
        EXPECT_EQ(state.typedReplyName.size(), state.replyName.size()) << typed;
        EXPECT_EQ(UpperCase(state.typedReplyName), state.replyName) << typed;
        EXPECT_EQ(UpperCase(state.typedEditorCommand), state.editorCommand) << typed;
        // The blank stays with the reply name, so the two parts together give the tail with
        // nothing lost or doubled.
        EXPECT_EQ(state.replyName + state.editorCommand, state.tail) << typed;
    }
}

TEST(CommandTail, ArgumentsAreJoinedWithSingleBlanks) {
    // Strings rather than literals, since argv needs pointers to writable characters.
    std::string program = "venlox", reply = "reply.msg", editor = "q.exe", option = "/n";
    std::string inner = "two  blanks";
    char* argv[] = {program.data(), reply.data(), editor.data(), option.data(), inner.data(),
                    nullptr};
    // The program's own name is left out, and the two blanks inside the last argument stay: only
    // the joints get a single blank.
    EXPECT_EQ(ReadCommandTail(5, argv), "reply.msg q.exe /n two  blanks");
    // The count sets the end, not the null pointer: with 1 there is only the program's name.
    EXPECT_EQ(ReadCommandTail(1, argv), "");
    EXPECT_EQ(ReadCommandTail(2, argv), "reply.msg");
}

// The summary shows the upper-cased parts, the reply name with its blank.
TEST(CommandTail, ReplySummaryShowsTheSplitTail) {
    const std::string dir = MakeTempDir();
    // The name on disk differs in letter case from the one in the tail below.
    std::ofstream(dir + "/Reply.Msg", std::ios::binary) << std::string(1234, 'x');
    RunState state;
    SetCommandTail(state, "  " + dir + "/reply.msg  vi -n ");
    SplitCommandTail(state);
    // The typed copy is opened, for the upper-cased name would also change the letters of the
    // directory.
    state.reply = OpenForReading(state.typedReplyName);
    const std::string screen = dir + "/screen";
    state.console.outHandle = open(screen.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ShowReplyFileSummary(state);
    // Printed text may still be pending in the console, so it must go out before the handle is
    // closed.
    FlushConsole(state.console);
    close(state.console.outHandle);
    CloseFile(state.reply);
    // The editor command keeps the second blank before it and the one after it.
    EXPECT_EQ(ReadFileBytes(screen),
              expected::SummaryScreen(UpperCase(dir) + "/REPLY.MSG ", " VI -N ", 1234));
    RemoveTree(dir);
}

}  // namespace
