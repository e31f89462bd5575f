#include "run/command_tail.hpp"

Text ApplyTailRules(const Text& raw) {
    const auto stop = raw.find_first_of(std::string("\r\0", 2));
    return TrimLeading(raw.substr(0, stop));
}

void SetCommandTail(RunState& state, const Text& typed) {
    state.typedTail = ApplyTailRules(typed);
    state.tail = UpperCase(state.typedTail);
}

void SplitCommandTail(RunState& state) {
    state.blankPos = FindBlank(state.tail);
    state.replyName = LeftPart(state.tail, state.blankPos);
    state.restLength = static_cast<long>(state.tail.size()) - state.blankPos;
    state.editorCommand = RightPart(state.tail, state.restLength);
    state.workName = state.replyName;
    state.typedReplyName = LeftPart(state.typedTail, state.blankPos);
    state.typedEditorCommand = RightPart(state.typedTail, state.restLength);
}
