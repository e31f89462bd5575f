/*
 * Loads and classifies a reply and takes sender and subject from its header, all through the
 * RunState: LoadReply has to come first, because the other functions read the lines and counts it
 * stores there.
 */
#include "reply/load.hpp"

#include "text/fixed_texts.hpp"

namespace {

constexpr std::size_t kSenderLine = 4;
constexpr std::size_t kSubjectLine = 6;
constexpr long kFieldColumn = 7;
constexpr long kFieldWidth = 29;

}  // namespace

void LoadReply(RunState& state) {
    state.lineCount = 0;
    state.emptyCount = 0;
    // Clears the old split before the buffer is filled anew.
    state.lines = ReplyLines();
    ReadWholeFile(state.reply, state.replyBytes);
    state.lines = SplitReply(state.replyBytes.memory.get(), state.replyBytes.size);
    ConfirmWholeRead(state.reply, state.replyBytes);
    state.emptyCount = static_cast<std::int64_t>(state.lines.emptyLines);
    state.lineCount = static_cast<std::int64_t>(state.lines.count);
}

ReplyKind ClassifyReply(const RunState& state) {
    if (state.lineCount <= static_cast<std::int64_t>(kHeaderLines)) return ReplyKind::kHeaderMissing;
    if (HeadLine(state.lines, 1).substr(0, kQuoteMarker.size()) == kQuoteMarker) {
        return ReplyKind::kProcessed;
    }
    return ReplyKind::kFresh;
}

void ReadHeaderFields(RunState& state) {
    state.subject = HeaderField(state, kSubjectLine);
    state.sender = HeaderField(state, kSenderLine);
}

Text HeaderField(const RunState& state, std::size_t lineNumber) {
    // Cuts at 7 - 1 + 29 = 35 bytes first, so a very long header line is not copied whole.
    const Text head(HeadLine(state.lines, lineNumber).substr(0, kFieldColumn - 1 + kFieldWidth));
    return TrimTrailing(MidPart(head, kFieldColumn, kFieldWidth));
}
