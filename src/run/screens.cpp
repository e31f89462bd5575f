/*
 * Prints the screens of a run through the console functions, reading the run state and changing
 * just its console. PrintText moves a piece that no longer fits in the 80 columns to the next
 * line, so the way a line is cut into calls decides where it can break. Output gathers in
 * `pending`; the reply file summary and the pause after a second failure flush it themselves, the
 * rest leave that to later calls. The error lines print no banner, so ShowFailureOpening has to
 * come before them.
 */
#include "run/screens.hpp"

#include "text/failure.hpp"
#include "text/fixed_texts.hpp"
#include "text/number.hpp"

namespace {

void ShowBannerHead(ConsoleState& console) {
    PrintLine(console, kBanner);
    PrintLine(console, kLeadIn);
}

Text CodeText(int code) {
    return TrimLeading(NumberText(static_cast<std::int64_t>(code)));
}

// Codes without a text of their own take the default line, so the result is never empty.
Text DescriptionOf(int code) {
    const Text number = CodeText(code);
    switch (code) {
        case kBadCall: return "Error " + number + ": the command interpreter could not be started";
        case kOutOfMemory: return "Error " + number + ": not enough memory for the command interpreter";
        default: return "Error " + number + " while ending the run";
    }
}

}  // namespace

void ShowMissingParameters(RunState& state) {
    ConsoleState& console = state.console;
    ShowBannerHead(console);
    PrintText(console, kLeadIn);
    PrintLine(console, "Error \x10 Missing Parameters");
    PrintLine(console, kLeadIn + kUsage);
}

void ShowReplyFileSummary(RunState& state) {
    ConsoleState& console = state.console;
    ShowBannerHead(console);
    PrintText(console, kLeadIn);
    PrintText(console, " Reply File \x10 ");
    // Command-line text is already in the system's encoding; as kCodePage its bytes would be
    // translated a second time on a UTF-8 terminal.
    PrintText(console, state.replyName, TextOrigin::kSystem);
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, "Your Editor \x10 ");
    PrintText(console, state.editorCommand, TextOrigin::kSystem);
    PrintLineEnd(console);
    PrintLine(console, kLeadIn);
    PrintText(console, kLeadIn);
    PrintText(console, " Reply Size \x10 ");
    PrintText(console, "[");
    PrintText(console, TrimLeading(NumberText(FileSize(state.reply))));
    PrintText(console, "] bytes");
    PrintLineEnd(console);
    // On the screen before the reply is read, however long that takes.
    FlushConsole(console);
}

void ShowEditingLine(RunState& state) {
    // The space after \xB2 also ends the hex escape: an E directly behind it would be read as
    // another hex digit.
    PrintLine(state.console, "\xDE\xB2  Editing Ventriloxed Message...");
}

void ShowReplySummary(RunState& state) {
    ConsoleState& console = state.console;
    PrintText(console, kLeadIn);
    PrintText(console, "Num / Lines \x10 ");
    PrintText(console, "[");
    // `lineCount` includes the header lines, so they come off here: the figure is for the body
    // alone.
    PrintText(console, CountText(state.lineCount - static_cast<std::int64_t>(kHeaderLines)));
    PrintText(console, "]");
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, "    Subject \x10 ");
    PrintText(console, state.subject);
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, "       From \x10 ");
    PrintText(console, state.sender);
    PrintLineEnd(console);
}

void ShowFailureOpening(RunState& state) {
    ConsoleState& console = state.console;
    PrintLine(console, kLeadIn);
    PrintLine(console, kLeadIn);
    PrintLine(console, kBanner);
    PrintLine(console, kLeadIn);
}

void ShowHeaderMissing(RunState& state) {
    PrintText(state.console, kLeadIn);
    PrintText(state.console, "Error \x10 ");
    PrintText(state.console, state.failureText);
    PrintLineEnd(state.console);
}

void ShowErrorScreen(RunState& state, int code) {
    ConsoleState& console = state.console;
    PrintText(console, kLeadIn);
    PrintText(console, "Error \x10 [");
    PrintText(console, CodeText(code));
    PrintText(console, "]");
    // No space is added after the bracket, so any gap has to be part of `failureText`.
    PrintText(console, state.failureText);
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, kUsage);
    PrintLineEnd(console);
}

void ShowSecondFailure(RunState& state, int code) {
    ConsoleState& console = state.console;
    PrintLineEnd(console);
    PrintText(console, DescriptionOf(code));
    PrintLineEnd(console);
    // With either end redirected there is no wait, so a scripted run isn't held up for a key.
    if (!console.inIsTerminal || !console.outIsTerminal) return;
    // Nothing typed during the pause reaches the screen, and none of it counts.
    BeginKeyInput(console);
    PrintText(console, "Hit any key to return to system");
    // Without this flush the prompt would stay in `pending` through the pause and appear only when
    // ReadKey flushes.
    FlushConsole(console);
    PauseBriefly();
    // Must stand between the pause and ReadKey, or a key typed earlier would end the wait at once.
    DiscardTypedAhead(console);
    ReadKey(console);
    EndKeyInput(console);
    PrintLineEnd(console);
}
