/*
 * Takes one run through the shared RunState: the reply is opened, loaded and classified, and its
 * kind decides what is shown or asked before the editor starts.
 */
#include "run/run.hpp"

#include "prompt/ask.hpp"
#include "reply/load.hpp"
#include "reply/quote.hpp"
#include "run/command_tail.hpp"
#include "run/failure_route.hpp"
#include "run/handoff.hpp"
#include "run/screens.hpp"
#include "text/fixed_texts.hpp"

void RunVenlox(RunState& state) {
    SplitCommandTail(state);
    // Opening comes before the parameter check, so an open that throws takes the failure route
    // even when the editor is missing.
    state.reply = OpenForReading(state.typedReplyName);
    if (state.replyName.empty() || IsBlankOnly(state.editorCommand)) {
        ShowMissingParameters(state);
        return;
    }
    ShowReplyFileSummary(state);
    LoadReply(state);
    switch (ClassifyReply(state)) {
        case ReplyKind::kHeaderMissing:
            EnterHeaderMissingRoute(state);
            return;
        case ReplyKind::kProcessed:
            ShowEditingLine(state);
            break;
        case ReplyKind::kFresh:
            ReadHeaderFields(state);
            ShowReplySummary(state);
            // A false return ends the run without starting the editor.
            if (!AskYesNo(state.console, kQuoteQuestion, state.answer)) return;
            if (state.answer == YesNo::kYes) WriteQuotedReply(state);
            break;
    }
    HandOffToEditor(state, HandOffForm::kMainRun);
}

void EndRun(RunState& state) {
    // A hand-off may have closed the console already, and a failure route the reply, so both calls
    // must bear a repeat.
    CloseFile(state.reply);
    CloseConsole(state.console);
}
