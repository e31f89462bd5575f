#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/console.hpp"
#include "text/console_posix.hpp"
#include "text/cp437.hpp"

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr int kSequenceWaitMs = 40;

// What a signal handler needs to give the terminal back and to take it again
// after a stop; plain data, set only by the tool's own thread.
struct TerminalRescue {
    volatile sig_atomic_t keyMode = 0;
    volatile sig_atomic_t cursorHidden = 0;
    int inHandle = 0;
    int outHandle = 1;
    termios saved{};
    termios keys{};
};
TerminalRescue rescue;

// While the flags and the terminal change together, no ending signal may
// come between them. The stop signals stay open: a tool started in the
// background must stop on its first change of the terminal.
struct SignalsHeldBack {
    sigset_t before;
    explicit SignalsHeldBack(bool stopsToo) {
        sigset_t held;
        sigfillset(&held);
        if (!stopsToo) {
            sigdelset(&held, SIGTSTP);
            sigdelset(&held, SIGTTIN);
            sigdelset(&held, SIGTTOU);
        }
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~SignalsHeldBack() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// A terminal that belongs to another job of the shell is left alone; one that
// is not the controlling terminal has no jobs and is always the tool's.
bool TerminalIsOurs() {
    const pid_t foreground = tcgetpgrp(rescue.inHandle);
    return foreground < 0 || foreground == getpgrp();
}

void WriteSequence(const char* sequence) {
    const ssize_t ignored = write(rescue.outHandle, sequence, std::strlen(sequence));
    (void)ignored;
}

bool IsUtf8Codeset(const char* codeset) {
    const std::size_t length = std::strlen(codeset);
    return (length == 5 && strncasecmp(codeset, "UTF-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "UTF8", 4) == 0);
}

// Where the C library cannot set the locale the environment names (it is not
// installed), the name itself still says what the terminal shows.
bool EnvironmentNamesUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const char* dot = std::strchr(value, '.');
        if (!dot) return false;
        std::string codeset(dot + 1);
        codeset = codeset.substr(0, codeset.find('@'));
        return IsUtf8Codeset(codeset.c_str());
    }
    return false;
}

bool TerminalShowsUtf8() {
    if (!std::setlocale(LC_CTYPE, "")) return EnvironmentNamesUtf8();
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// A dumb terminal, or one nobody named, shows escape sequences as text.
bool TerminalTakesEscapes() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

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

// U+0080 to U+009F, the C1 controls, as UTF-8 sends them.
bool IsUtf8C1Control(const Text& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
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
        console.utf8 = TerminalShowsUtf8();
        console.cursorEscapes = TerminalTakesEscapes();
    }
    rescue.inHandle = console.inHandle;
    rescue.outHandle = console.outHandle;
    // Keys typed from now on wait for the prompt, unechoed.
    BeginKeyInput(console);
    HideCursor(console);
}

void HideCursor(ConsoleState& console) {
    if (!console.outIsTerminal || !console.cursorEscapes || console.cursorHidden) return;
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
// shows as its glyph, elsewhere as a question mark. A C1 control that a
// command-line text spells in UTF-8 is one question mark.
void RenderForTerminal(const ConsoleState& console, const Text& text, TextOrigin origin,
                       std::string& out) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (console.utf8 && origin == TextOrigin::kCodePage) {
            AppendUtf8(out, Cp437Glyph(byte));
        } else if (console.utf8) {
            if (IsAsciiControl(byte)) {
                AppendUtf8(out, Cp437Glyph(byte));
            } else if (IsUtf8C1Control(text, at)) {
                out += '?';
                ++at;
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
    if (!console.inIsTerminal || rescue.keyMode) return;
    SignalsHeldBack held(false);
    if (tcgetattr(console.inHandle, &rescue.saved) != 0) return;
    termios keys = rescue.saved;
    keys.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | INPCK);
    keys.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    rescue.keys = keys;
    rescue.keyMode = 1;
    // TCSANOW: what was typed before stays to be read.
    while (tcsetattr(console.inHandle, TCSANOW, &keys) != 0 && errno == EINTR) {
    }
}

void EndKeyInput(ConsoleState&) {
    if (!rescue.keyMode) return;
    SignalsHeldBack held(true);
    if (TerminalIsOurs()) tcsetattr(rescue.inHandle, TCSANOW, &rescue.saved);
    rescue.keyMode = 0;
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
    if (rescue.keyMode && TerminalIsOurs()) tcsetattr(rescue.inHandle, TCSANOW, &rescue.saved);
    if (rescue.cursorHidden) WriteSequence(kShowCursor);
}

void TakeTerminalAfterContinue() {
    if (!TerminalIsOurs()) return;
    if (rescue.keyMode) tcsetattr(rescue.inHandle, TCSANOW, &rescue.keys);
    if (rescue.cursorHidden) WriteSequence(kHideCursor);
}
