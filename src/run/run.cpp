#include "run/run.hpp"

#include "prompt/ask.hpp"
#include "reply/load.hpp"
#include "reply/quote.hpp"
#include "run/command_tail.hpp"
#include "run/failure_route.hpp"
#include "run/handoff.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"

namespace {

inline const Text kQuoteQuestion = "\xDE\xB2 Quote? [YN]";

}  // namespace

void RunVenlox(RunState& state) {
    SplitCommandTail(state);
    state.reply = OpenForReading(state.typedReplyName);
    if (state.replyName.empty() || IsBlankOnly(state.editorCommand)) {
        ShowMissingParameters(state);
        return;
    }
    ShowReplyFileSummary(state);
    LoadReply(state);
    switch (ClassifyReply(state)) {
        case ReplyKind::kHeaderMissing:
            state.headerMissing = 1;
            throw Failure{kNoFailure};
        case ReplyKind::kProcessed:
            ShowEditingLine(state);
            break;
        case ReplyKind::kFresh:
            ShowReplySummary(state);
            if (!AskYesNo(state.console, kQuoteQuestion, state.answer, 0)) return;
            if (state.answer != "No") WriteQuotedReply(state);
            break;
    }
    HandOffToEditor(state, HandOffForm::kMainRun);
}

void EndRun(RunState& state) {
    CloseFile(state.reply);
    CloseConsole(state.console);
}
