/*
 * Builds the command in two forms: HandOffCommand's upper-cased one is only measured here,
 * InterpreterCommand's is the one that runs.
 */
#include "run/handoff.hpp"

#include "text/failure.hpp"

namespace {

Text Separator(HandOffForm form) {
    return form == HandOffForm::kMainRun ? "  " : " ";
}

}  // namespace

Text HandOffCommand(const RunState& state, HandOffForm form) {
    return state.editorCommand + Separator(form) + NameAsHanded(state.replyName);
}

std::string InterpreterCommand(const RunState& state, HandOffForm form) {
    const std::string name =
        state.reply.path.empty() ? NameForSystem(state.typedReplyName) : state.reply.path;
    // The name keeps the blank that ended it: `A.TXT ` gives 6 - 5 = 1. Such blanks go behind the
    // quoted name, outside its quotes.
    const std::size_t trailing = state.replyName.size() - TrimTrailing(state.replyName).size();
    return EditorCommandForInterpreter(state) + Separator(form) + QuoteNameForInterpreter(NameAsHanded(name)) +
           std::string(trailing, ' ');
}

void HandOffToEditor(RunState& state, HandOffForm form) {
    // A size of 124 passes, 125 throws; quotes added for the interpreter do not count.
    if (HandOffCommand(state, form).size() > kLongestHandOff) throw Failure{kBadCall};
    RunCommandInterpreter(state.console, InterpreterCommand(state, form));
}
