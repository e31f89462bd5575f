#include "text/console.hpp"

namespace {

constexpr std::size_t kFlushThreshold = 8192;

bool IsUtf8Continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many columns a text takes: every byte one, but a terminal in UTF-8
// shows a command-line character of several bytes in one column.
int ColumnsOf(const ConsoleState& console, const Text& text, TextOrigin origin) {
    if (!console.outIsTerminal || !console.utf8 || origin == TextOrigin::kCodePage) {
        return static_cast<int>(text.size());
    }
    int columns = 0;
    for (unsigned char byte : text) columns += IsUtf8Continuation(byte) ? 0 : 1;
    return columns;
}

void AdvanceColumn(ConsoleState& console, int columns) {
    for (int i = 0; i < columns; ++i) {
        if (console.column == kScreenWidth) console.column = 0;
        ++console.column;
    }
}

// Output waits in `pending` until a screen is complete (FlushConsole), a key
// is awaited, the editor starts or the run ends, so a screen costs one write.
void Queue(ConsoleState& console, const std::string& bytes) {
    console.pending += bytes;
    if (console.pending.size() >= kFlushThreshold) FlushConsole(console);
}

}  // namespace

void PrintText(ConsoleState& console, const Text& text, TextOrigin origin) {
    if (text.empty()) return;
    const int columns = ColumnsOf(console, text, origin);
    if (console.column > 0 && columns > kScreenWidth - console.column) PrintLineEnd(console);
    if (console.outIsTerminal) {
        std::string shown;
        RenderForTerminal(console, text, origin, shown);
        Queue(console, shown);
    } else {
        Queue(console, text);
    }
    AdvanceColumn(console, columns);
}

void PrintLineEnd(ConsoleState& console) {
    Queue(console, "\r\n");
    console.column = 0;
}

void PrintLine(ConsoleState& console, const Text& text) {
    PrintText(console, text);
    PrintLineEnd(console);
}

// A terminal moves the cursor one column left; any other output receives the
// cursor-left byte 0x1D itself, which takes a column like every byte.
void PrintCursorLeft(ConsoleState& console) {
    if (console.column == kScreenWidth) PrintLineEnd(console);
    if (!console.outIsTerminal) {
        Queue(console, "\x1D");
        AdvanceColumn(console, 1);
        return;
    }
    std::string move;
    RenderCursorLeft(console, move);
    Queue(console, move);
    if (console.column > 0) --console.column;
}

void FlushConsole(ConsoleState& console) {
    if (console.pending.empty()) return;
    WriteConsoleBytes(console, console.pending);
    console.pending.clear();
}
