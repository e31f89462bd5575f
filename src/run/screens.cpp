#include "run/screens.hpp"

#include "text/cp437.hpp"
#include "text/number.hpp"

void ShowMissingParameters(RunState& state) {
    ConsoleState& console = state.console;
    PrintLine(console, kBanner);
    PrintLine(console, kLeadIn);
    PrintText(console, kLeadIn);
    PrintLine(console, "Error \x10 Missing Parameters");
    PrintLine(console, kLeadIn + kUsage);
}

void ShowReplyFileSummary(RunState& state) {
    ConsoleState& console = state.console;
    PrintLine(console, kBanner);
    PrintLine(console, kLeadIn);
    PrintText(console, kLeadIn);
    PrintText(console, " Reply File \x10 ");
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
