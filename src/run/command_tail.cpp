/*
 * Keeps the command tail upper-cased and as typed; SetCommandTail must fill both before
 * SplitCommandTail divides them.
 */
#include "run/command_tail.hpp"

Text ApplyTailRules(const Text& raw) {
    // The explicit length 2 keeps the NUL in the search set.
    const auto stop = raw.find_first_of(std::string("\r\0", 2));
    return TrimLeading(raw.substr(0, stop));
}

void SetCommandTail(RunState& state, const Text& typed) {
    state.typedTail = ApplyTailRules(typed);
    state.tail = UpperCase(state.typedTail);
}

void SplitCommandTail(RunState& state) {
    // One position cuts both tails, so UpperCase must not change the length.
    const int blankPos = FindBlank(state.tail);
    const long restLength = static_cast<long>(state.tail.size()) - blankPos;
    state.replyName = LeftPart(state.tail, blankPos);
    state.editorCommand = RightPart(state.tail, restLength);
    state.typedReplyName = LeftPart(state.typedTail, blankPos);
    state.typedEditorCommand = RightPart(state.typedTail, restLength);
}
