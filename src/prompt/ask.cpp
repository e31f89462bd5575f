/*
 * Prints a question, reads keys until one answers it or the input ends, and prints the answer in
 * the field; `answer` is set only when a key was given.
 */
#include "prompt/ask.hpp"

#include <optional>

namespace {

constexpr char kEnter = 13;

// Expects an upper-case key; the caller converts, so y and n count too.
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

Text AnswerText(YesNo answer) {
    return answer == YesNo::kYes ? "Yes" : "No";
}

bool AskYesNo(ConsoleState& console, const Text& question, YesNo& answer) {
    ShowCursor(console);
    PrintText(console, question);
    PrintText(console, " \x10 \xDD\xDE");
    PrintCursorLeft(console);
    const std::optional<Text> key = WaitForAnswerKey(console);
    if (!key) return false;
    // Enter also lands on yes, as only N is tested.
    const YesNo given = *key == "N" ? YesNo::kNo : YesNo::kYes;
    PrintText(console, AnswerText(given));
    PrintText(console, "\xDE");
    FlushConsole(console);
    answer = given;
    return true;
}
