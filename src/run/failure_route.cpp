#include "run/failure_route.hpp"

#include "run/handoff.hpp"
#include "run/screens.hpp"
#include "text/cp437.hpp"
#include "text/failure.hpp"
#include "text/number.hpp"

namespace {

void ShowOpening(ConsoleState& console) {
    PrintLine(console, kLeadIn);
    PrintLine(console, kLeadIn);
    PrintLine(console, kBanner);
    PrintLine(console, kLeadIn);
}

void ShowErrorScreen(RunState& state, int code) {
    ConsoleState& console = state.console;
    if (code == kNoCommandLine) state.failureText = kNoCommandLineText;
    PrintText(console, kLeadIn);
    PrintText(console, "Error \x10 [");
    PrintText(console, TrimLeading(NumberText(static_cast<std::int64_t>(code))));
    PrintText(console, "]");
    PrintText(console, state.failureText);
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, kUsage);
    PrintLineEnd(console);
}

Text DescriptionOf(int code) {
    const Text number = TrimLeading(NumberText(static_cast<std::int64_t>(code)));
    switch (code) {
        case kBadCall: return "Error " + number + ": the command interpreter could not be started";
        case kOutOfMemory: return "Error " + number + ": not enough memory for the command interpreter";
        default: return "Error " + number + " while ending the run";
    }
}

}  // namespace

void EnterFailureRoute(RunState& state, int code) {
    if (code == kFileNotFound && IsBlankOnly(state.editorCommand)) {
        ShowMissingParameters(state);
        return;
    }
    if (code != kNoFailure) state.failing = true;
    ShowOpening(state.console);
    if (code == kFileNotFound) {
        CloseFile(state.reply);
        HandOffToEditor(state, HandOffForm::kFailureRoute);
        return;
    }
    if (state.headerMissing == 1) {
        state.failureText = kHeaderMissingText;
        PrintText(state.console, kLeadIn);
        PrintText(state.console, "Error \x10 ");
        PrintText(state.console, state.failureText);
        PrintLineEnd(state.console);
        HandOffToEditor(state, HandOffForm::kFailureRoute);
        return;
    }
    ShowErrorScreen(state, code);
}

void ShowUntrappedFailure(RunState& state, int code) {
    ConsoleState& console = state.console;
    PrintLineEnd(console);
    PrintText(console, DescriptionOf(code));
    PrintLineEnd(console);
    if (!console.inIsTerminal || !console.outIsTerminal) return;
    // Nothing typed during the pause reaches the screen, and none of it counts.
    BeginKeyInput(console);
    PrintText(console, "Hit any key to return to system");
    FlushConsole(console);
    PauseBriefly();
    DiscardTypedAhead(console);
    ReadKey(console);
    EndKeyInput(console);
    PrintLineEnd(console);
}
