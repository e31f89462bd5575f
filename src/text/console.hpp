#pragma once

#include <optional>
#include <string>

#include "text/text.hpp"

constexpr int kScreenWidth = 80;

// The console of a run: where output goes, how it is shown, and the column
// the tool counts for the 80-column fit rule (kScreenWidth means the line is
// full and the next character wraps).
struct ConsoleState {
    int outHandle = 1;
    int inHandle = 0;
    bool outIsTerminal = false;
    bool inIsTerminal = false;
    bool utf8 = false;
    bool cursorHidden = false;
    bool cursorEscapes = true;  // the terminal takes the sequences that hide and show the cursor
    bool outBroken = false;
    int column = 0;
    std::string pending;
};

// Where a text comes from decides how a terminal shows it: the tool's own
// texts and the reply's are code page 437; command-line texts are already in
// the system's encoding.
enum class TextOrigin { kCodePage, kSystem };

// Portable rules.
void PrintText(ConsoleState& console, const Text& text, TextOrigin origin = TextOrigin::kCodePage);
void PrintLineEnd(ConsoleState& console);
void PrintLine(ConsoleState& console, const Text& text);
void PrintCursorLeft(ConsoleState& console);
void FlushConsole(ConsoleState& console);

// Per system.
void OpenConsole(ConsoleState& console);
void ShowCursor(ConsoleState& console);
void HideCursor(ConsoleState& console);
void CloseConsole(ConsoleState& console);
void WriteConsoleBytes(ConsoleState& console, const std::string& bytes);
void RenderForTerminal(const ConsoleState& console, const Text& text, TextOrigin origin,
                       std::string& out);
void RenderCursorLeft(const ConsoleState& console, std::string& out);

// Keys. BeginKeyInput puts a terminal into its key mode (nothing echoed, no
// line editing, the break keys plain keys) without discarding what was typed,
// EndKeyInput gives it back. Opening the console begins it. ReadKey sleeps
// until a key arrives: a one-byte text for an ordinary key, a text opening
// with byte 0 for a key that sends a sequence; nothing at the end of a
// non-terminal input.
void BeginKeyInput(ConsoleState& console);
void EndKeyInput(ConsoleState& console);
std::optional<Text> ReadKey(ConsoleState& console);
void DiscardTypedAhead(ConsoleState& console);
void PauseBriefly();
