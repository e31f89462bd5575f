#include "prompt/ask.hpp"

#include <optional>

namespace {

constexpr char kEnter = 13;

bool IsAnswerKey(const Text& key) {
    return key == "Y" || key == "N" || key == Text(1, kEnter);
}

// Waits for Y, N or Enter; every other key is read and dropped.
std::optional<Text> WaitForAnswerKey(ConsoleState& console) {
    BeginKeyInput(console);
    std::optional<Text> key;
    do {
        key = ReadKey(console);
    } while (key && !IsAnswerKey(UpperCase(*key)));
    EndKeyInput(console);
    if (key) return UpperCase(*key);
    return key;
}

}  // namespace

bool AskYesNo(ConsoleState& console, const Text& question, Text& answer, int) {
    ShowCursor(console);
    PrintText(console, question);
    PrintText(console, " \x10 \xDD\xDE");
    PrintCursorLeft(console);
    const std::optional<Text> key = WaitForAnswerKey(console);
    if (!key) return false;
    const Text pressed = *key == Text(1, kEnter) ? "Y" : *key;
    const Text given = pressed == "Y" ? "Yes" : "No";
    PrintText(console, given);
    PrintText(console, "\xDE");
    FlushConsole(console);
    answer = given;
    return true;
}
