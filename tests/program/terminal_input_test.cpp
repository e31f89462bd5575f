// What the terminal shows and takes from the first byte on: keys typed while
// the reply loads or the failure route pauses, the summary before the load,
// terminals without escape sequences, the locale the glyphs follow, and C1
// controls in the names from the command line.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "program/program_fixture.hpp"
#include "support/child_launch.hpp"
#include "support/pty_runner.hpp"

namespace {

constexpr int kWaitMs = 10000;
const std::string kPromptRaw = "\xDE\xB2 Quote? [YN] ? \xDD\xDE\b";
const char* const kStrace = "/usr/bin/strace";

class TerminalInput : public TerminalReplyTest {
protected:
    void SetEnv(const std::string& name, const std::string& value) {
        for (auto& [set, old] : options.setEnv) {
            if (set == name) {
                old = value;
                return;
            }
        }
        options.setEnv.emplace_back(name, value);
    }

    void UnsetEnv(const std::string& name) {
        std::erase_if(options.setEnv, [&](const auto& entry) { return entry.first == name; });
        options.unsetEnv.push_back(name);
    }

    // Runs to the end; the terminal must come back as it was.
    RunResult Finish(PtySession& session) { return WaitPtyExpectingCleanExit(session, kWaitMs); }
};

// The tracer stops the tool as it reads the reply, so the load lasts until
// the test lets it go on: a load as long as a test needs, on any machine.
TEST_F(TerminalInput, KeysTypedWhileTheReplyLoadsWaitUnechoedAndEnterAnswersYes) {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace";
    options.argv = {kStrace, "-o", "/dev/null", "-P", Path("reply.msg"), "-e", "trace=pread64",
                    "-e", "inject=pread64:signal=SIGSTOP", VenloxBinary(), "reply.msg", "edit"};
    // The leak check of a sanitized build cannot run under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    SetEnv("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    PtySession session = StartInPty(options);
    pid_t tool = 0;
    ASSERT_TRUE(AwaitState(
        [&] {
            const std::vector<pid_t> children = ChildrenOf(session.pid);
            if (children.size() != 1) return false;
            tool = children[0];
            const char state = ProcessState(tool);
            return (state == 't' || state == 'T') && SystemCallOf(tool) == SYS_pread64;
        },
        kWaitMs))
        << "the tool never stopped in the load\n" << session.screen;
    EXPECT_TRUE(ReadUntil(session, "Reply Size \u25BA [" + std::to_string(reply.size()) + "] bytes",
                          kWaitMs))
        << "the summary is not on the screen while the reply loads:\n" << session.screen;
    const std::size_t typedAt = session.screen.size();
    SendBytes(session, "abc\r");
    // Seen stopped, the tool may still be on its way into the stop the
    // tracer gives it: a SIGCONT sent too soon would find nothing to end.
    // It goes until the prompt shows.
    const long long deadline = DeadlineAfter(kWaitMs);
    do {
        kill(tool, SIGCONT);
    } while (!ReadUntil(session, kPromptUtf8, 20) && MillisecondsLeft(deadline) > 0);
    ASSERT_TRUE(ReadUntil(session, "Yes\u2590", kWaitMs)) << session.screen;
    Finish(session);
    const std::string shown = session.screen.substr(typedAt);
    EXPECT_EQ(shown.find("abc"), std::string::npos) << "typed keys were echoed:\n" << shown;
    EXPECT_TRUE(Quoted());
    EXPECT_EQ(HandOffCount(), 1u);
}

// The missing reply goes to an interpreter that cannot start: the failure
// route pauses and then waits for a key.
TEST_F(TerminalInput, KeysTypedDuringThePauseOfTheFailureRouteAreNotShown) {
    options.argv = {VenloxBinary(), "new.msg", "edit"};
    SetEnv("COMSPEC", Path("no-shell"));
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, "Hit any key to return to system", kWaitMs)) << session.screen;
    const std::size_t pauseAt = session.screen.size();
    SendBytes(session, "typed");
    // The pause is over once the tool sleeps in its key wait.
    ASSERT_TRUE(AwaitKeyWait(session, -1, kWaitMs)) << "the tool is not seen waiting for a key";
    SendBytes(session, "q");
    Finish(session);
    EXPECT_EQ(session.screen.find("typed", pauseAt), std::string::npos) << session.screen;
    EXPECT_EQ(HandOffCount(), 0u);
}

struct TermCase {
    const char* name;
    std::optional<std::string> term;  // none: TERM is not set
};

class TerminalWithoutEscapes : public TerminalInput,
                               public ::testing::WithParamInterface<TermCase> {};

// Such a terminal would show the cursor sequences as text: none is sent,
// and the screens are the same.
TEST_P(TerminalWithoutEscapes, GetsNoEscapeSequence) {
    if (GetParam().term) {
        SetEnv("TERM", *GetParam().term);
    } else {
        UnsetEnv("TERM");
    }
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "y");
    Finish(session);
    EXPECT_EQ(session.screen.find('\x1b'), std::string::npos) << session.screen;
    EXPECT_NE(Normalized(session.screen).find("\u2590\u2593  Reply File \u25BA REPLY.MSG \r\n"),
              std::string::npos);
    EXPECT_NE(session.screen.find("Yes\u2590"), std::string::npos);
    EXPECT_TRUE(Quoted());
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalWithoutEscapes,
                         ::testing::Values(TermCase{"Dumb", "dumb"}, TermCase{"Unset", {}}),
                         [](const auto& info) { return info.param.name; });

struct LocaleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;  // LC_ALL, LC_CTYPE, LANG as given
    bool utf8;
};

class TerminalLocale : public TerminalInput, public ::testing::WithParamInterface<LocaleCase> {};

// None of these locales is installed: the C library cannot set them, and
// the first non-empty of LC_ALL, LC_CTYPE and LANG decides.
TEST_P(TerminalLocale, AMissingLocaleIsReadFromItsName) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) UnsetEnv(name);
    for (const auto& [name, value] : GetParam().env) SetEnv(name, value);
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, GetParam().utf8 ? kPromptUtf8 : kPromptRaw, kWaitMs))
        << session.screen;
    SendBytes(session, "n");
    Finish(session);
    const std::string banner = GetParam().utf8 ? "\u2590\u2593 Ventrilox 1.2 \u2590\u2593 "
                                               : "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 ";
    EXPECT_NE(session.screen.find(banner), std::string::npos) << session.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TerminalLocale,
    ::testing::Values(
        LocaleCase{"Lang", {{"LANG", "qq_QQ.UTF-8"}}, true},
        LocaleCase{"LangUtf8LowerCase", {{"LANG", "qq_QQ.utf8"}}, true},
        LocaleCase{"LangWithModifier", {{"LANG", "qq_QQ.Utf-8@euro"}}, true},
        LocaleCase{"CtypeBeforeLang", {{"LC_CTYPE", "qq_QQ.UTF-8"}, {"LANG", "qq_QQ.ISO-8859-1"}},
                   true},
        LocaleCase{"EmptyOnesAreSkipped",
                   {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "qq_QQ.UTF-8"}}, true},
        LocaleCase{"AllBeforeTheOthers", {{"LC_ALL", "qq_QQ.ISO-8859-1"}, {"LANG", "qq_QQ.UTF-8"}},
                   false},
        LocaleCase{"OtherCodeset", {{"LANG", "qq_QQ.ISO-8859-1"}}, false},
        LocaleCase{"UtfWithoutEight", {{"LANG", "qq_QQ.UTF-16"}}, false},
        LocaleCase{"NoCodeset", {{"LANG", "qq_QQ"}}, false}),
    [](const auto& info) { return info.param.name; });

// A CSI (U+009B) in UTF-8 is two bytes, C2 9B, that a terminal would take as
// the start of a sequence.
TEST_F(TerminalInput, AC1ControlInTheReplyNameAndTheEditorShowsAsAQuestionMark) {
    const std::string name = "re\xC2\x9B" "2J.msg";
    WriteFileBytes(Path(name), reply);
    options.argv = {VenloxBinary(), name, "edit\xC2\x9F" "x\xC2\x80"};
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    Finish(session);
    const std::string screen = Normalized(session.screen);
    EXPECT_NE(screen.find("Reply File \u25BA RE?2J.MSG \r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Your Editor \u25BA EDIT?X?\r\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(screen.find("\xC2\x9F"), std::string::npos);
    EXPECT_EQ(HandOffCount(), 1u);
}

TEST_F(TerminalInput, Utf8LettersInTheReplyNameStillPass) {
    const std::string name = "r\xC3\xA9ply.msg";  // é
    WriteFileBytes(Path(name), reply);
    options.argv = {VenloxBinary(), name, "edit"};
    PtySession session = StartInPty(options);
    ASSERT_TRUE(ReadUntil(session, kPromptUtf8, kWaitMs)) << session.screen;
    SendBytes(session, "n");
    Finish(session);
    EXPECT_NE(Normalized(session.screen).find("Reply File \u25BA R\xC3\xA9PLY.MSG \r\n"),
              std::string::npos)
        << session.screen;
}

}  // namespace
