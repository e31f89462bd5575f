#include "text/console_windows.hpp"

#include <algorithm>
#include <string>

#include "text/console.hpp"
#include "text/cp437.hpp"

namespace {

constexpr char kCursorLeft = '\x1D';
constexpr DWORD kPauseMs = 500;

// What the end of the run gives back to the console, and whether the glyph
// written last filled the console's line, which moves the cursor to the
// next line at once.
struct ConsoleRescue {
    bool cursorSaved = false;
    CONSOLE_CURSOR_INFO cursor{};
    bool modeSaved = false;
    DWORD inputMode = 0;
    bool wrapped = false;
};
ConsoleRescue rescue;

HANDLE ConsoleHandle(int handle) {
    switch (handle) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: return SystemHandle(handle);
    }
}

bool IsConsole(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool IsAsciiControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

void WriteRaw(HANDLE handle, const std::string& bytes, bool& broken) {
    std::size_t done = 0;
    while (done < bytes.size() && !broken) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
            broken = true;  // output lost; the run goes on without it
        }
        done += n;
    }
}

bool CursorPosition(HANDLE handle, CONSOLE_SCREEN_BUFFER_INFO& info) {
    return GetConsoleScreenBufferInfo(handle, &info) != 0;
}

void WriteGlyphs(HANDLE handle, const std::wstring& glyphs, bool& broken) {
    if (glyphs.empty()) return;
    DWORD n = 0;
    if (!WriteConsoleW(handle, glyphs.data(), static_cast<DWORD>(glyphs.size()), &n, nullptr)) {
        broken = true;
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    rescue.wrapped = CursorPosition(handle, info) && info.dwCursorPosition.X == 0;
}

// A line end right after the console wrapped by itself would leave an empty
// line: the cursor already stands at the start of the next one.
void WriteLineEnd(HANDLE handle, bool& broken) {
    if (rescue.wrapped) {
        rescue.wrapped = false;
        return;
    }
    DWORD n = 0;
    if (!WriteConsoleW(handle, L"\r\n", 2, &n, nullptr)) broken = true;
}

// One column left without erasing; from the first column to the last one of
// the line above, unless on the top line.
void MoveCursorLeft(HANDLE handle) {
    rescue.wrapped = false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!CursorPosition(handle, info)) return;
    COORD at = info.dwCursorPosition;
    if (at.X > 0) {
        --at.X;
    } else if (at.Y > 0) {
        --at.Y;
        at.X = static_cast<SHORT>(info.dwSize.X - 1);
    }
    SetConsoleCursorPosition(handle, at);
}

void WriteToConsole(HANDLE handle, const std::string& bytes, bool& broken) {
    std::size_t from = 0;
    while (from < bytes.size() && !broken) {
        const std::size_t stop = std::min(bytes.find_first_of("\r\x1D", from), bytes.size());
        WriteGlyphs(handle, WideFromUtf8(std::string_view(bytes).substr(from, stop - from)), broken);
        if (stop == bytes.size()) break;
        if (bytes[stop] == kCursorLeft) {
            MoveCursorLeft(handle);
            from = stop + 1;
        } else {
            WriteLineEnd(handle, broken);
            from = stop + (bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
        }
    }
}

void SetCursor(const ConsoleState& console, bool visible) {
    CONSOLE_CURSOR_INFO info = rescue.cursor;
    info.bVisible = visible ? TRUE : FALSE;
    SetConsoleCursorInfo(ConsoleHandle(console.outHandle), &info);
}

bool IsModifierAlone(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

// Right Alt with left Ctrl is AltGr, which types characters.
bool AltHeld(DWORD state) {
    const bool altGr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED);
    return (state & LEFT_ALT_PRESSED) || ((state & RIGHT_ALT_PRESSED) && !altGr);
}

Text ExtendedKey(const KEY_EVENT_RECORD& event) {
    Text key(1, '\0');
    key += static_cast<char>(event.wVirtualScanCode & 0xFF);
    return key;
}

std::optional<Text> CodePageByte(wchar_t character) {
    if (character < 0x80) return Text(1, static_cast<char>(character));
    for (int byte = 0x80; byte < 0x100; ++byte) {
        if (Cp437Glyph(static_cast<unsigned char>(byte)) == static_cast<char32_t>(character)) {
            return Text(1, static_cast<char>(byte));
        }
    }
    return std::nullopt;
}

std::optional<Text> ReadConsoleKey(HANDLE input) {
    for (;;) {
        if (WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(input, &record, 1, &n)) return std::nullopt;
        if (n == 0 || record.EventType != KEY_EVENT) continue;
        const std::optional<Text> key = KeyFromEvent(record.Event.KeyEvent);
        if (key) return key;
    }
}

// End of input shows as a broken pipe, or on some systems as a read of
// nothing; both end the run.
std::optional<Text> ReadPipedKey(HANDLE input) {
    char byte;
    DWORD n = 0;
    if (!ReadFile(input, &byte, 1, &n, nullptr) || n != 1) return std::nullopt;
    return Text(1, byte);
}

}  // namespace

std::optional<Text> KeyFromEvent(const KEY_EVENT_RECORD& event) {
    if (!event.bKeyDown || event.wVirtualKeyCode == VK_CANCEL) return std::nullopt;
    if (IsModifierAlone(event.wVirtualKeyCode)) return std::nullopt;
    if (AltHeld(event.dwControlKeyState)) return ExtendedKey(event);
    const wchar_t character = event.uChar.UnicodeChar;
    if (character == 0) return ExtendedKey(event);
    const std::optional<Text> byte = CodePageByte(character);
    return byte ? byte : ExtendedKey(event);
}

// Glyphs go to the console as UTF-16, so the bytes queued for it are UTF-8.
void OpenConsole(ConsoleState& console) {
    console.outIsTerminal = IsConsole(ConsoleHandle(console.outHandle));
    console.inIsTerminal = IsConsole(ConsoleHandle(console.inHandle));
    console.utf8 = console.outIsTerminal;
    if (console.outIsTerminal) {
        rescue.cursorSaved = GetConsoleCursorInfo(ConsoleHandle(console.outHandle), &rescue.cursor);
    }
    HideCursor(console);
}

void HideCursor(ConsoleState& console) {
    if (!console.outIsTerminal || !rescue.cursorSaved || console.cursorHidden) return;
    FlushConsole(console);
    SetCursor(console, false);
    console.cursorHidden = true;
}

void ShowCursor(ConsoleState& console) {
    if (!console.cursorHidden) return;
    FlushConsole(console);
    SetCursor(console, true);
    console.cursorHidden = false;
}

// The cursor gets back the shape it had when the run began.
void CloseConsole(ConsoleState& console) {
    EndKeyInput(console);
    FlushConsole(console);
    if (!console.outIsTerminal || !rescue.cursorSaved) return;
    SetConsoleCursorInfo(ConsoleHandle(console.outHandle), &rescue.cursor);
    console.cursorHidden = false;
}

void WriteConsoleBytes(ConsoleState& console, const std::string& bytes) {
    if (console.outBroken) return;
    const HANDLE handle = ConsoleHandle(console.outHandle);
    if (console.outIsTerminal) {
        WriteToConsole(handle, bytes, console.outBroken);
    } else {
        WriteRaw(handle, bytes, console.outBroken);
    }
}

// No byte from a text reaches the console as a control: it shows as its
// glyph. Command-line texts are UTF-8 already.
void RenderForTerminal(const ConsoleState&, const Text& text, TextOrigin origin, std::string& out) {
    for (unsigned char byte : text) {
        if (origin == TextOrigin::kCodePage || IsAsciiControl(byte)) {
            AppendUtf8(out, Cp437Glyph(byte));
        } else {
            out += static_cast<char>(byte);
        }
    }
}

void RenderCursorLeft(const ConsoleState&, std::string& out) {
    out += kCursorLeft;
}

// Keys come one by one, unechoed, and Ctrl-C arrives as the key 3.
void BeginKeyInput(ConsoleState& console) {
    if (!console.inIsTerminal || rescue.modeSaved) return;
    const HANDLE input = ConsoleHandle(console.inHandle);
    if (!GetConsoleMode(input, &rescue.inputMode)) return;
    rescue.modeSaved = true;
    SetConsoleMode(input, rescue.inputMode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                               ENABLE_PROCESSED_INPUT));
}

void EndKeyInput(ConsoleState& console) {
    if (!rescue.modeSaved) return;
    SetConsoleMode(ConsoleHandle(console.inHandle), rescue.inputMode);
    rescue.modeSaved = false;
}

std::optional<Text> ReadKey(ConsoleState& console) {
    FlushConsole(console);
    const HANDLE input = ConsoleHandle(console.inHandle);
    return console.inIsTerminal ? ReadConsoleKey(input) : ReadPipedKey(input);
}

void DiscardTypedAhead(ConsoleState& console) {
    if (console.inIsTerminal) FlushConsoleInputBuffer(ConsoleHandle(console.inHandle));
}

void PauseBriefly() {
    Sleep(kPauseMs);
}
