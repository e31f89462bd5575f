#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "text/console.hpp"
#include "text/console_posix.hpp"
#include "text/cp437.hpp"

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr int kSequenceWaitMs = 40;

// What a signal handler needs to give the terminal back; plain data, set
// only by the tool's own thread.
struct TerminalRescue {
    volatile sig_atomic_t rawActive = 0;
    volatile sig_atomic_t cursorHidden = 0;
    int inHandle = 0;
    int outHandle = 1;
    termios saved{};
};
TerminalRescue rescue;

void WriteAll(int handle, const char* bytes, std::size_t size, bool& broken) {
    while (size > 0 && !broken) {
        const ssize_t n = write(handle, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{handle, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            broken = true;  // output lost; the run goes on without it
        }
    }
}

bool IsControlOutsideUtf8(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
}

bool IsAsciiControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Waits up to `ms` for one more byte of a key's sequence.
bool ReadSequenceByte(int handle, unsigned char& byte, int ms) {
    pollfd p{handle, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    ssize_t n;
    do {
        n = read(handle, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

// An escape sequence is swallowed whole: ESC [ parameters final-byte, ESC O
// and one byte, or ESC and one byte for a key held with Alt.
Text ReadEscapeSequence(int handle) {
    Text key(1, '\0');
    key += '\x1b';
    unsigned char byte;
    if (!ReadSequenceByte(handle, byte, kSequenceWaitMs)) return Text(1, '\x1b');
    key += static_cast<char>(byte);
    if (byte == '[') {
        while (ReadSequenceByte(handle, byte, kSequenceWaitMs)) {
            key += static_cast<char>(byte);
            if (byte >= 0x40 && byte <= 0x7E) break;
        }
    } else if (byte == 'O') {
        if (ReadSequenceByte(handle, byte, kSequenceWaitMs)) key += static_cast<char>(byte);
    }
    return key;
}

}  // namespace

void OpenConsole(ConsoleState& console) {
    console.outIsTerminal = isatty(console.outHandle) == 1;
    console.inIsTerminal = isatty(console.inHandle) == 1;
    if (console.outIsTerminal) {
        std::setlocale(LC_CTYPE, "");
        console.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
    }
    rescue.inHandle = console.inHandle;
    rescue.outHandle = console.outHandle;
    HideCursor(console);
}

void HideCursor(ConsoleState& console) {
    if (!console.outIsTerminal || console.cursorHidden) return;
    console.pending += kHideCursor;
    FlushConsole(console);
    console.cursorHidden = true;
    rescue.cursorHidden = 1;
}

void ShowCursor(ConsoleState& console) {
    if (!console.cursorHidden) return;
    console.pending += kShowCursor;
    FlushConsole(console);
    console.cursorHidden = false;
    rescue.cursorHidden = 0;
}

void CloseConsole(ConsoleState& console) {
    EndKeyInput(console);
    FlushConsole(console);
    ShowCursor(console);
}

void WriteConsoleBytes(ConsoleState& console, const std::string& bytes) {
    WriteAll(console.outHandle, bytes.data(), bytes.size(), console.outBroken);
}

// No byte from a text ever reaches the terminal as a control: in UTF-8 it
// shows as its glyph, elsewhere as a question mark.
void RenderForTerminal(const ConsoleState& console, const Text& text, TextOrigin origin,
                       std::string& out) {
    for (unsigned char byte : text) {
        if (console.utf8 && origin == TextOrigin::kCodePage) {
            AppendUtf8(out, Cp437Glyph(byte));
        } else if (console.utf8) {
            if (IsAsciiControl(byte)) {
                AppendUtf8(out, Cp437Glyph(byte));
            } else {
                out += static_cast<char>(byte);
            }
        } else {
            out += IsControlOutsideUtf8(byte) ? '?' : static_cast<char>(byte);
        }
    }
}

void RenderCursorLeft(const ConsoleState&, std::string& out) {
    out += '\b';
}

void BeginKeyInput(ConsoleState& console) {
    if (!console.inIsTerminal || rescue.rawActive) return;
    if (tcgetattr(console.inHandle, &rescue.saved) != 0) return;
    termios raw = rescue.saved;
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | INPCK);
    raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rescue.rawActive = 1;
    tcsetattr(console.inHandle, TCSANOW, &raw);
}

void EndKeyInput(ConsoleState& console) {
    if (!rescue.rawActive) return;
    tcsetattr(console.inHandle, TCSANOW, &rescue.saved);
    rescue.rawActive = 0;
}

std::optional<Text> ReadKey(ConsoleState& console) {
    FlushConsole(console);
    pollfd p{console.inHandle, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        unsigned char byte;
        const ssize_t n = read(console.inHandle, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        if (byte == 0x1b && console.inIsTerminal) return ReadEscapeSequence(console.inHandle);
        return Text(1, static_cast<char>(byte));
    }
}

void DiscardTypedAhead(ConsoleState& console) {
    if (console.inIsTerminal) tcflush(console.inHandle, TCIFLUSH);
}

void PauseBriefly() {
    usleep(500 * 1000);
}

void RestoreTerminalAfterSignal() {
    if (rescue.rawActive) tcsetattr(rescue.inHandle, TCSANOW, &rescue.saved);
    if (rescue.cursorHidden) {
        const ssize_t ignored = write(rescue.outHandle, kShowCursor, std::strlen(kShowCursor));
        (void)ignored;
    }
}
