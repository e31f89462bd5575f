// The tool run on a pseudo-terminal: glyphs, the cursor, raw keys and the
// terminal's settings given back on every way out.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "program/program_fixture.hpp"
#include "support/pty_runner.hpp"

namespace {

constexpr int kWaitMs = 10000;
// Held as std::string so that they can be joined to a prompt with + and erased by their size.
const std::string kHide(kCursorHide);
const std::string kShow(kCursorShow);
const std::vector<std::string> kBody = {"Hello,", "", "see you."};

// Each test writes or keeps reply.msg, opens a session with Start, drives it by waiting for text
// before it sends keys, and ends it with Finish. The files are looked at only after Finish, when
// the tool has ended.
class TerminalRun : public ProgramTest {
protected:
    void SetUp() override {
        // The base makes the directory that Path points into, so it comes before the reply is
        // written.
        ProgramTest::SetUp();
        reply = ReplyWithBody(kBody);
        WriteFileBytes(Path("reply.msg"), reply);
    }

    // An empty comspec means the recorder, which notes the editor's command instead of running it;
    // a test that needs a real editor passes /bin/sh. The locale decides between UTF-8 glyphs and
    // raw bytes.
    PtySession Start(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8",
                     const std::string& comspec = "") {
        std::vector<std::string> argv = {VenloxBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return StartInPty(TerminalOptions(argv, dir, comspec.empty() ? recorder : comspec, locale));
    }

    // Runs to the end and checks what every way out must leave behind.
    RunResult Finish(PtySession& session) { return WaitPtyExpectingTerminalBack(session, kWaitMs); }

    std::string reply;
};

TEST_F(TerminalRun, ShowsGlyphsHidesTheCursorWhilePrintingAndQuotesOnYes) {
    PtySession session = Start({"reply.msg", "edit"});
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "y");
    const RunResult result = Finish(session);
    EXPECT_TRUE(result.exited && result.exitCode == 0);
    const std::string screen = Normalized(session.screen);
    EXPECT_TRUE(screen.starts_with(kHide)) << screen;
    EXPECT_NE(screen.find("\u2590\u2593 Ventrilox 1.2 \u2590\u2593 "), std::string::npos);
    EXPECT_NE(screen.find("\u2590\u2593  Reply File \u25BA REPLY.MSG \r\n"), std::string::npos);
    EXPECT_NE(screen.find("\u2590\u2593 Num / Lines \u25BA [3]\r\n"), std::string::npos);
    EXPECT_NE(screen.find("\u2590\u2593        From \u25BA Jane Public\r\n"), std::string::npos);
    // The prompt shows the cursor before it asks, and the answer fills the field.
    EXPECT_NE(screen.find(kShow + kPromptUtf8 + "Yes\u2590\r\n"), std::string::npos) << screen;
    // In code page 437 the arrow is byte 10 hex, which is a control to a terminal. Under UTF-8 it
    // must arrive as U+25BA, and the raw byte nowhere.
    EXPECT_EQ(screen.find('\x10'), std::string::npos);
    EXPECT_TRUE(ReadFileBytes(Path("reply.msg")).starts_with(kQuoteMarker));
    // The command is the editor, two spaces, the reply's name and a closing space; the comparison
    // is exact, spaces included.
    EXPECT_EQ(LastHandOff(), "edit  reply.msg ");
}

// The keys go out in one write, and the last one is a real answer, so the prompt ends in each
// case. Where a sequence holds an answering byte, the real answer is the opposite one: for ESC [ 1
// ; 5 Y and then n, a Y that leaked through would quote the reply and fail the test.
struct KeyCase {
    const char* name;
    std::string keys;
    bool quoted;
};

class TerminalKeys : public TerminalRun, public ::testing::WithParamInterface<KeyCase> {};

// A key that sends a sequence is one key, ignored whole: none of its bytes
// answers the prompt.
TEST_P(TerminalKeys, AnswerOnlyToYNAndEnter) {
    PtySession session = Start({"reply.msg", "edit"});
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, GetParam().keys);
    Finish(session);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")).starts_with(kQuoteMarker), GetParam().quoted);
    // Yes and No both lead to the editor, exactly once; only the quoting differs.
    EXPECT_EQ(HandOffCount(), 1u);
    EXPECT_NE(session.screen.find(GetParam().quoted ? "Yes\u2590" : "No\u2590"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeys,
    ::testing::Values(KeyCase{"UpperY", "Y", true}, KeyCase{"LowerY", "y", true},
                      KeyCase{"Enter", "\r", true}, KeyCase{"UpperN", "N", false},
                      KeyCase{"LowerN", "n", false}, KeyCase{"CtrlCIsIgnored", "\x03n", false},
                      KeyCase{"CtrlZAndBackslashAreIgnored", "\x1a\x1c\x04y", true},
                      KeyCase{"ArrowIgnored", "\x1b[Ay", true},
                      KeyCase{"FunctionKeyIgnored", "\x1b[15~n", false},
                      KeyCase{"SequenceEndingInYIsOneKey", "\x1b[1;5Yn", false},
                      KeyCase{"ThirdLevelKeyEndingInNIsOneKey", "\x1bOny", true},
                      KeyCase{"AltYIsNotY", "\x1byn", false},
                      KeyCase{"AltEnterIsNotEnter", "\x1b\rn", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(TerminalRun, ALoneEscIsIgnoredWithoutSwallowingTheNextKey) {
    PtySession session = Start({"reply.msg", "edit"});
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs));
    // The next key goes only once the tool has taken the Esc alone: it has
    // run since the Esc came and waits for a key again. Sent any sooner, on a
    // busy machine, it would make Esc y one key.
    ASSERT_TRUE(AwaitKeyWait(session, -1, kWaitMs)) << "the tool is not seen waiting for a key";
    // The count is taken before the Esc is sent. Taken afterwards, it could already include the
    // run that handles the Esc, and the wait below would look for one more that never comes.
    const long long scheduled = TimesScheduled(session.pid);
    SendBytes(session, "\x1b");
    ASSERT_TRUE(AwaitKeyWait(session, scheduled, kWaitMs)) << "the Esc was never taken alone";
    SendBytes(session, "y");
    Finish(session);
    EXPECT_TRUE(ReadFileBytes(Path("reply.msg")).starts_with(kQuoteMarker));
}

class TerminalSignal : public TerminalRun, public ::testing::WithParamInterface<int> {};

// The tool must end by the very signal it was sent, not by an exit code, so that its parent sees
// the true cause. Nothing was answered yet, so the reply stays byte for byte and no editor is
// started.
TEST_P(TerminalSignal, EndingTheToolAtThePromptGivesTheTerminalBack) {
    PtySession session = Start({"reply.msg", "edit"});
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs));
    SendSignal(session, GetParam());
    const RunResult result = Finish(session);
    EXPECT_EQ(result.termSignal, GetParam());
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), reply);
    EXPECT_EQ(HandOffCount(), 0u);
}

// Every signal whose default action ends the process, asynchronous ones and
// those of a crash alike.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                           SIGABRT, SIGTRAP, SIGSYS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(TerminalRun, OutsideUtf8ControlBytesShowAsQuestionMarks) {
    PtySession session = Start({"reply.msg", "edit"}, "C");
    // The block glyphs go out as single high bytes here, and the closing backspace puts the cursor
    // back onto the last byte of the field.
    ASSERT_TRUE(ReadUntil(session, "Quote? [YN] ? \xDD\xDE\b", kWaitMs)) << session.screen;
    SendBytes(session, "n");
    Finish(session);
    EXPECT_NE(session.screen.find("\xDE\xB2 Ventrilox 1.2 \xDE\xB2 "), std::string::npos);
    // The question mark stands where the arrow is under UTF-8.
    EXPECT_NE(Normalized(session.screen).find("Your Editor ? EDIT\r\n"), std::string::npos);
}

// Sender and subject come from someone else's message: nothing in them may
// reach the terminal as a control.
TEST_F(TerminalRun, HeaderFieldsNeverReachTheTerminalAsControls) {
    // The fields hold a window title change ended by BEL, a clear screen, a colour change led by
    // the one-byte CSI 9B, and a full reset. The literals are split because a hex escape takes all
    // the hex digits that follow: 3, 1 and c would become part of it.
    WriteFileBytes(Path("reply.msg"),
                   ReplyWithBody(kBody, "\x1b]0;owned\x07\x1b[2J", "\x9b" "31m\x1b" "c"));
    // The answer n leaves the reply unquoted, so the second locale starts from the same file. The
    // awaited text is the part of the prompt that is the same in both.
    for (const std::string locale : {"C.UTF-8", "C"}) {
        PtySession session = Start({"reply.msg", "edit"}, locale);
        ASSERT_TRUE(ReadUntil(session, "Quote? [YN]", kWaitMs)) << session.screen;
        SendBytes(session, "n");
        Finish(session);
        std::string screen = session.screen;
        // The tool's own cursor sequences hold an ESC too; they are taken out first, so that an
        // ESC still found can only come from elsewhere.
        for (const std::string& own : {kHide, kShow}) {
            for (auto at = screen.find(own); at != std::string::npos; at = screen.find(own)) {
                screen.erase(at, own.size());
            }
        }
        EXPECT_EQ(screen.find('\x1b'), std::string::npos) << locale << ": " << screen;
        EXPECT_EQ(screen.find('\x07'), std::string::npos) << locale;
        // The byte search works under UTF-8 as well: the block and arrow glyphs are E2 96 90, E2
        // 96 93 and E2 96 BA, none with a 9B in it.
        EXPECT_EQ(screen.find('\x9b'), std::string::npos) << locale;
    }
}

TEST_F(TerminalRun, TheEditorRunsWithTheTerminalInItsNormalMode) {
    PtySession session =
        Start({"reply.msg", "stty -a >settings.txt; true"}, "C.UTF-8", "/bin/sh");
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs));
    SendBytes(session, "n");
    Finish(session);
    const std::string settings = ReadFileBytes(Path("settings.txt"));
    // An empty file would pass all the checks below, so this one makes sure that stty wrote
    // something. It also matches -icanon; the loop tells the two apart.
    ASSERT_NE(settings.find("icanon"), std::string::npos) << settings;
    // stty puts a minus before a setting that is off. The space after -echo keeps it from matching
    // others such as -echonl and -echoprt, which may well be off in a normal terminal.
    for (const char* raw : {"-icanon", "-echo ", "-isig", "-icrnl"}) {
        EXPECT_EQ(settings.find(raw), std::string::npos) << raw << " in\n" << settings;
    }
    const auto beforeEditor = session.screen.find("No\u2590");
    // From npos the next search would find nothing and pass without having looked.
    ASSERT_NE(beforeEditor, std::string::npos);
    EXPECT_EQ(session.screen.find(kHide, beforeEditor), std::string::npos);
}

TEST_F(TerminalRun, CtrlCWhileTheEditorRunsReachesTheEditorNotTheTool) {
    WriteFileBytes(Path("editor.sh"),
                   "#!/bin/sh\ntrap 'echo interrupted > got.txt; exit 3' INT\necho editing\n"
                   "while :; do sleep 0.05; done\n",
                   0755);
    PtySession session = Start({"reply.msg", "./editor.sh"}, "C.UTF-8", "/bin/sh");
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs));
    SendBytes(session, "n");
    // The script prints this only after setting its trap; a Ctrl-C sent sooner could end it before
    // got.txt is written.
    ASSERT_TRUE(ReadUntil(session, "editing", kWaitMs));
    // The terminal makes SIGINT of this byte only in its normal mode; at the prompt the same byte
    // is just a key to ignore.
    SendBytes(session, "\x03");
    const RunResult result = Finish(session);
    EXPECT_TRUE(result.exited) << "tool ended by signal " << result.termSignal;
    // The editor leaves with 3, and the tool does not hand that on as its own code.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(Path("got.txt")), "interrupted\n");
}

TEST_F(TerminalRun, AnUntrappedFailureWaitsForAKeyAndGivesTheTerminalBack) {
    WriteFileBytes(Path("reply.msg"), CrLfLines({"short", "reply"}));
    PtySession session = Start({"reply.msg", "edit"}, "C.UTF-8", Path("no-such-shell"));
    ASSERT_TRUE(ReadUntil(session, "Hit any key to return to system", kWaitMs)) << session.screen;
    // The failure route pauses after its message, so the text alone does not show that the tool is
    // ready for a key.
    ASSERT_TRUE(AwaitKeyWait(session, -1, kWaitMs)) << "the tool is not seen waiting for a key";
    SendBytes(session, "x");
    const RunResult result = Finish(session);
    EXPECT_TRUE(result.exited && result.exitCode == 0);
    EXPECT_EQ(ReadFileBytes(Path("reply.msg")), CrLfLines({"short", "reply"}));
}

// lastLine may stand anywhere on the normalized screen; the test does not check that nothing
// follows it.
struct ScreenCase {
    const char* name;
    std::vector<std::string> args;
    std::string lastLine;
};

class TerminalScreens : public TerminalRun, public ::testing::WithParamInterface<ScreenCase> {};

// No key is sent, so these screens must end by themselves, and with code 0 although they report a
// failure.
TEST_P(TerminalScreens, EveryFailureScreenGivesTheTerminalBack) {
    PtySession session = Start(GetParam().args);
    const RunResult result = Finish(session);
    EXPECT_TRUE(result.exited && result.exitCode == 0);
    EXPECT_NE(Normalized(session.screen).find(GetParam().lastLine), std::string::npos)
        << session.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TerminalScreens,
    ::testing::Values(
        ScreenCase{"NoTail", {}, "[52] No command line was found.\r\n"},
        ScreenCase{"MissingParameters", {"reply.msg", ""}, "Missing Parameters\r\n"},
        ScreenCase{"MissingDirectory", {"no/reply.msg", "edit"}, "Error \u25BA [76]\r\n"},
        ScreenCase{"MissingReply", {"new.msg", "edit"}, "\u2590\u2593 \r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
