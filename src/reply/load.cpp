#include "reply/load.hpp"

#include "text/cp437.hpp"
#include "text/failure.hpp"
#include "text/number.hpp"

namespace {

constexpr std::size_t kSenderLine = 4;
constexpr std::size_t kSubjectLine = 6;
constexpr long kFieldColumn = 7;
constexpr long kFieldWidth = 29;

}  // namespace

void LoadReply(RunState& state) {
    state.lineCounter = 1;
    state.emptyCount = 0;
    state.lines = ReplyLines();
    ReadWholeFile(state.reply, state.replyBytes);
    state.lines = SplitReply(state.replyBytes.memory.get(), state.replyBytes.size);
    ConfirmWholeRead(state.reply, state.replyBytes);
    state.emptyCount = static_cast<std::int64_t>(state.lines.emptyLines);
    state.lineCounter = static_cast<std::int64_t>(state.lines.count) + 1;
}

ReplyKind ClassifyReply(const RunState& state) {
    if (state.lineCounter < 9) return ReplyKind::kHeaderMissing;
    if (HeadLine(state.lines, 1).substr(0, kQuoteMarker.size()) == kQuoteMarker) {
        return ReplyKind::kProcessed;
    }
    return ReplyKind::kFresh;
}

void ShowEditingLine(RunState& state) {
    PrintLine(state.console, "\xDE\xB2  Editing Ventriloxed Message...");
}

Text HeaderField(const RunState& state, std::size_t lineNumber) {
    const Text head(HeadLine(state.lines, lineNumber).substr(0, kFieldColumn - 1 + kFieldWidth));
    return TrimTrailing(MidPart(head, kFieldColumn, kFieldWidth));
}

void ShowReplySummary(RunState& state) {
    ConsoleState& console = state.console;
    PrintText(console, kLeadIn);
    PrintText(console, "Num / Lines \x10 ");
    PrintText(console, "[");
    PrintText(console, CountText(state.lineCounter - 8));
    PrintText(console, "]");
    PrintLineEnd(console);
    state.subject = HeaderField(state, kSubjectLine);
    state.sender = HeaderField(state, kSenderLine);
    PrintText(console, kLeadIn);
    PrintText(console, "    Subject \x10 ");
    PrintText(console, state.subject);
    PrintLineEnd(console);
    PrintText(console, kLeadIn);
    PrintText(console, "       From \x10 ");
    PrintText(console, state.sender);
    PrintLineEnd(console);
}
