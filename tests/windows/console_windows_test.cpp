// The console on Windows: keys from console events, glyphs as Unicode, the
// cursor and its shape, and raw bytes where output or input is no console.
// The cases that need a console run only where the process has one (the CI
// runs them in a pseudo-terminal with VENLOX_REQUIRE_CONSOLE set, which makes
// a missing console a failure).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <string>

#include "text/console.hpp"
#include "text/console_windows.hpp"
#include "text/cp437.hpp"

namespace {

using namespace std::string_literals;

// Builds the record the console would deliver for one key. A character of 0 stands for a key that
// types none, such as an arrow, and `down` false makes it a release.
KEY_EVENT_RECORD KeyEvent(wchar_t character, WORD virtualKey, WORD scan, DWORD state = 0,
                          bool down = true) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = down ? TRUE : FALSE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = virtualKey;
    event.wVirtualScanCode = scan;
    event.uChar.UnicodeChar = character;
    event.dwControlKeyState = state;
    return event;
}

struct KeyCase {
    const char* name;
    KEY_EVENT_RECORD event;
    // One code-page byte for a key that types a character, or a NUL followed by the scan code for
    // a key that has none: ArrowUp with scan code 0x48 gives "\0\x48". Without a value the event
    // is to be passed over.
    std::optional<Text> key;
};

class WindowsKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowsKey, EventsBecomeKeys) {
    EXPECT_EQ(KeyFromEvent(GetParam().event), GetParam().key);
}

// Alt alone turns a letter into its scan code form, but right Alt with left Ctrl is AltGr and
// keeps the character it typed. A character the code page lacks, such as U+0436, also falls back
// to the scan code, while U+00E9 has the code-page byte 0x82.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowsKey,
    ::testing::Values(
        KeyCase{"Letter", KeyEvent(L'y', 'Y', 0x15), "y"},
        KeyCase{"ShiftedLetter", KeyEvent(L'N', 'N', 0x31, SHIFT_PRESSED), "N"},
        KeyCase{"Enter", KeyEvent(L'\r', VK_RETURN, 0x1C), "\r"},
        KeyCase{"CtrlC", KeyEvent(3, 'C', 0x2E, LEFT_CTRL_PRESSED), "\x03"},
        KeyCase{"Escape", KeyEvent(27, VK_ESCAPE, 0x01), "\x1b"},
        KeyCase{"CodePageLetter", KeyEvent(L'\u00E9', 0, 0x12), "\x82"},
        KeyCase{"ArrowUp", KeyEvent(0, VK_UP, 0x48, ENHANCED_KEY), "\0\x48"s},
        KeyCase{"FunctionKey", KeyEvent(0, VK_F1, 0x3B), "\0\x3B"s},
        KeyCase{"AltLetter", KeyEvent(L'y', 'Y', 0x15, LEFT_ALT_PRESSED), "\0\x15"s},
        KeyCase{"AltGrCharacter",
                KeyEvent(L'@', 'Q', 0x10, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), "@"},
        KeyCase{"NoCodePageGlyph", KeyEvent(L'\u0436', 0, 0x27), "\0\x27"s},
        KeyCase{"Release", KeyEvent(L'y', 'Y', 0x15, 0, false), std::nullopt},
        KeyCase{"ShiftAlone", KeyEvent(0, VK_SHIFT, 0x2A, SHIFT_PRESSED), std::nullopt},
        KeyCase{"CtrlAlone", KeyEvent(0, VK_CONTROL, 0x1D, LEFT_CTRL_PRESSED), std::nullopt},
        KeyCase{"CtrlBreak", KeyEvent(0, VK_CANCEL, 0x46, LEFT_CTRL_PRESSED), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsRender, CodePageBytesBecomeGlyphsAndCommandLineTextStaysUtf8) {
    ConsoleState console;
    std::string shown;
    // Each code-page byte becomes one glyph, control bytes included: 0x10 is shown as U+25BA and
    // 0x1D as U+2194. Only the two plain ASCII characters stay as they are.
    RenderForTerminal(console, "\xDE\xB2\x10\xC9 a\x1D\x7F", TextOrigin::kCodePage, shown);
    EXPECT_EQ(shown, "\u2590\u2593\u25BA\u2554 a\u2194\u2302");
    shown.clear();
    // With kSystem the two bytes of the accented letter are left as UTF-8, yet the control bytes
    // still become glyphs: the tab turns into U+25CB.
    RenderForTerminal(console, "R\xC3\xA9p\t\x1D", TextOrigin::kSystem, shown);
    EXPECT_EQ(shown, "R\xC3\xA9p\u25CB\u2194");
}

// Where output is no console, the bytes go out as they are, CR LF ending
// each line and byte 29 included.
class WindowsPipes : public ::testing::Test {
protected:
    // The tests write everything before they read, in one thread, so the 65536-byte buffer must
    // hold it all or the write would block. Binary mode keeps CR LF as it is.
    void SetUp() override { ASSERT_EQ(_pipe(ends, 1 << 16, _O_BINARY), 0); }
    void TearDown() override {
        for (int& end : ends) {
            if (end >= 0) _close(end);
        }
    }
    // The write end is closed first, since _read reports the end of a pipe only when no writer is
    // left; otherwise the loop would wait for ever. Setting it to -1 keeps TearDown from closing
    // it a second time.
    std::string Drain() {
        _close(ends[1]);
        ends[1] = -1;
        std::string bytes;
        char buffer[4096];
        int n;
        while ((n = _read(ends[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
        return bytes;
    }
    // -1 marks an end that is not open, so TearDown also works when _pipe failed or a test closed
    // an end itself.
    int ends[2] = {-1, -1};
};

TEST_F(WindowsPipes, OutputThatIsNoConsoleGetsTheRawBytes) {
    ConsoleState console;
    console.outHandle = ends[1];
    OpenConsole(console);
    EXPECT_FALSE(console.outIsTerminal);
    PrintText(console, "\xDE\xB2 ");
    PrintText(console, "Quote? [YN]");
    PrintCursorLeft(console);
    PrintLineEnd(console);
    PrintText(console, std::string(79, 'a'));
    PrintText(console, "bc");
    CloseConsole(console);
    // The 79 letters and "bc" would need 81 columns, so a line end is expected between them even
    // though no console is there. No flush is called, so the bytes must be out by the time
    // CloseConsole returns.
    EXPECT_EQ(Drain(), "\xDE\xB2 Quote? [YN]\x1D\r\n" + std::string(79, 'a') + "\r\nbc");
}

TEST_F(WindowsPipes, InputThatIsNoConsoleGivesOneByteAPollUntilItEnds) {
    // The length of 3 takes in the NUL written in the literal and leaves out the terminator.
    ASSERT_EQ(_write(ends[1], "yN\0", 3), 3);
    // With the write end closed, the fourth ReadKey meets the end of input instead of an empty
    // pipe that might still get bytes.
    _close(ends[1]);
    ends[1] = -1;
    ConsoleState console;
    console.inHandle = ends[0];
    // The null device accepts output but is not a console. The test opened this descriptor, so it
    // closes it itself at the end.
    console.outHandle = _open("NUL", _O_WRONLY);
    OpenConsole(console);
    EXPECT_FALSE(console.inIsTerminal);
    BeginKeyInput(console);
    EXPECT_EQ(ReadKey(console), std::optional<Text>("y"));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("N"));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("\0"s));
    EXPECT_EQ(ReadKey(console), std::nullopt);
    EndKeyInput(console);
    CloseConsole(console);
    _close(console.outHandle);
}

// The console cases: the process's own console, 80 columns wide, reached
// through its devices whatever the standard handles are.
class WindowsConsole : public ::testing::Test {
protected:
    void SetUp() override {
        out = OpenConsoleDevice(L"CONOUT$", outFd);
        in = OpenConsoleDevice(L"CONIN$", inFd);
        DWORD mode;
        // GetConsoleMode fails for anything that is not a console, and also for the null handle
        // left when a device could not be opened. Failing or skipping in SetUp keeps the test body
        // from running, but TearDown still runs.
        if (!GetConsoleMode(out, &mode) || !GetConsoleMode(in, &mode)) {
            if (std::getenv("VENLOX_REQUIRE_CONSOLE")) FAIL() << "no console to test on";
            GTEST_SKIP() << "no console";
        }
        // Must come before the shape is changed, as TearDown puts this one back.
        ASSERT_TRUE(GetConsoleCursorInfo(out, &before));
        // The size is the percentage of the cell that the cursor fills. 57 is a value the tests
        // can recognise later.
        CONSOLE_CURSOR_INFO shape{57, TRUE};
        ASSERT_TRUE(SetConsoleCursorInfo(out, &shape));
        // Drops events still waiting from earlier, so that ReadKey meets only what the test types.
        FlushConsoleInputBuffer(in);
        StartOnFreshLine();
        console.outHandle = outFd;
        console.inHandle = inFd;
    }
    void TearDown() override {
        if (outFd >= 0) {
            // The shape is restored before _close, because closing the descriptor closes the `out`
            // handle with it.
            SetConsoleCursorInfo(out, &before);
            _close(outFd);
        }
        if (inFd >= 0) _close(inFd);
    }

    static HANDLE OpenConsoleDevice(const wchar_t* name, int& fd) {
        // Both access rights are needed on both devices: the tests read back the screen they write
        // to, and put events into the input they read from.
        const HANDLE device = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          0, nullptr);
        if (device == INVALID_HANDLE_VALUE) return nullptr;
        // The descriptor takes over the handle. It is released with _close, and CloseHandle must
        // not be called on it as well.
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(device), _O_BINARY);
        return device;
    }

    void StartOnFreshLine() {
        DWORD n;
        WriteConsoleW(out, L"\r\n", 2, &n, nullptr);
        // Read after the line end is written, so it is right even if the screen scrolled. The
        // tests look for their output relative to this row.
        row = Cursor().Y;
    }
    CONSOLE_SCREEN_BUFFER_INFO Info() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out, &info);
        return info;
    }
    COORD Cursor() const { return Info().dwCursorPosition; }
    std::wstring Shown(SHORT x, SHORT y, DWORD count) const {
        std::wstring text(count, L'\0');
        DWORD n = 0;
        ReadConsoleOutputCharacterW(out, text.data(), count, COORD{x, y}, &n);
        // Cuts the text to the characters really read, so a short read does not leave NULs at the
        // end.
        text.resize(n);
        return text;
    }
    CONSOLE_CURSOR_INFO CursorShape() const {
        CONSOLE_CURSOR_INFO shape{};
        GetConsoleCursorInfo(out, &shape);
        return shape;
    }
    // Puts the event at the end of the console's input queue, so keys are read in the order of the
    // calls.
    void Type(const KEY_EVENT_RECORD& key) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent = key;
        DWORD n;
        ASSERT_TRUE(WriteConsoleInputW(in, &record, 1, &n));
    }

    HANDLE out = nullptr;
    HANDLE in = nullptr;
    int outFd = -1;
    int inFd = -1;
    ConsoleState console;
    CONSOLE_CURSOR_INFO before{};
    SHORT row = 0;
};

TEST_F(WindowsConsole, GlyphsAreWrittenAsUnicodeWithTheCursorHiddenUntilShown) {
    OpenConsole(console);
    ASSERT_TRUE(console.outIsTerminal);
    EXPECT_FALSE(CursorShape().bVisible);
    PrintText(console, "\xDE\xB2 Ventrilox \xC9\xCD\xBB \x10");
    // Flushed before the screen is read back, as printed text may still be held in the console
    // state.
    FlushConsole(console);
    EXPECT_EQ(Shown(0, row, 18), L"\u2590\u2593 Ventrilox \u2554\u2550\u2557 \u25BA");
    EXPECT_FALSE(CursorShape().bVisible);
    ShowCursor(console);
    EXPECT_TRUE(CursorShape().bVisible);
    EXPECT_EQ(CursorShape().dwSize, 57u);
    PrintLineEnd(console);
    CloseConsole(console);
}

TEST_F(WindowsConsole, TheShapeFromBeforeTheStartComesBackAtTheEnd) {
    // Set after SetUp's 57 and before OpenConsole, so the test fails if a fixed size is restored
    // instead of the one found at the start.
    CONSOLE_CURSOR_INFO shape{100, TRUE};
    ASSERT_TRUE(SetConsoleCursorInfo(out, &shape));
    OpenConsole(console);
    EXPECT_FALSE(CursorShape().bVisible);
    PrintLine(console, "\xDE\xB2");
    CloseConsole(console);
    EXPECT_TRUE(CursorShape().bVisible);
    EXPECT_EQ(CursorShape().dwSize, 100u);
}

TEST_F(WindowsConsole, ByteTwentyNineMovesLeftWithoutErasing) {
    OpenConsole(console);
    PrintText(console, "\xDD\xDE");
    // The cursor goes from column 2 to column 1, and the glyph there stays until the next text is
    // printed over it. "Yes" and the right half block then fill columns 1 to 4.
    PrintCursorLeft(console);
    FlushConsole(console);
    EXPECT_EQ(Cursor().X, 1);
    EXPECT_EQ(Shown(0, row, 2), L"\u258C\u2590");
    PrintText(console, "Yes\xDE");
    FlushConsole(console);
    EXPECT_EQ(Shown(0, row, 5), L"\u258CYes\u2590");

    PrintLineEnd(console);
    // From column 0 of the next row, the move left goes back to the last column of the row above.
    PrintCursorLeft(console);
    FlushConsole(console);
    EXPECT_EQ(Cursor().Y, row);
    EXPECT_EQ(Cursor().X, Info().dwSize.X - 1);
    CloseConsole(console);
}

TEST_F(WindowsConsole, AFullLineAndItsLineEndLeaveNoEmptyLine) {
    ASSERT_EQ(Info().dwSize.X, kScreenWidth) << "the console must be 80 columns wide";
    OpenConsole(console);
    // The row is filled to its last column, and the line end after it must not add an empty row.
    // "next" is on row + 1, its line end leads to row + 2 and the extra one to row + 3.
    PrintText(console, std::string(kScreenWidth, 'x'));
    PrintLineEnd(console);
    PrintText(console, "next");
    PrintLineEnd(console);
    PrintLineEnd(console);
    FlushConsole(console);
    EXPECT_EQ(Shown(0, row + 1, 4), L"next");
    EXPECT_EQ(Cursor().Y, row + 3);
    EXPECT_EQ(Cursor().X, 0);
    CloseConsole(console);
}

TEST_F(WindowsConsole, KeysArriveOneByOneAndCtrlCIsAKey) {
    OpenConsole(console);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    BeginKeyInput(console);
    DWORD raw = 0;
    GetConsoleMode(in, &raw);
    // With processed input off, Ctrl+C arrives as a key instead of raising a signal; with line
    // input off, a key does not wait for Enter.
    EXPECT_EQ(raw & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0u);
    // Five events but three keys: Shift alone and the release of y must be passed over without
    // ending a ReadKey.
    Type(KeyEvent(0, VK_SHIFT, 0x2A, SHIFT_PRESSED));
    Type(KeyEvent(3, 'C', 0x2E, LEFT_CTRL_PRESSED));
    Type(KeyEvent(0, VK_LEFT, 0x4B, ENHANCED_KEY));
    Type(KeyEvent(L'y', 'Y', 0x15, 0, false));
    Type(KeyEvent(L'y', 'Y', 0x15));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("\x03"));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("\0\x4B"s));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("y"));
    EndKeyInput(console);
    DWORD after = 0;
    GetConsoleMode(in, &after);
    EXPECT_EQ(after, mode);
    CloseConsole(console);
}

TEST_F(WindowsConsole, TypedAheadKeysAreDiscarded) {
    OpenConsole(console);
    BeginKeyInput(console);
    Type(KeyEvent(L'n', 'N', 0x31));
    // The n is already queued and must go, while the y typed afterwards must stay. Without the
    // discard, ReadKey would give "n".
    DiscardTypedAhead(console);
    Type(KeyEvent(L'y', 'Y', 0x15));
    EXPECT_EQ(ReadKey(console), std::optional<Text>("y"));
    EndKeyInput(console);
    CloseConsole(console);
}

}  // namespace
