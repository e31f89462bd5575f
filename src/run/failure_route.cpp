/*
 * Picks the screens for a run that cannot go on normally and decides whether the editor still
 * starts. Both entries share the steps that follow a missing header.
 */
#include "run/failure_route.hpp"

#include "run/handoff.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"
#include "text/fixed_texts.hpp"

namespace {

void HandOffAfterMissingHeader(RunState& state) {
    state.failureText = kHeaderMissingText;
    ShowHeaderMissing(state);
    HandOffToEditor(state, HandOffForm::kFailureRoute);
}

}  // namespace

void EnterFailureRoute(RunState& state, int code) {
    if (code == kFileNotFound && IsBlankOnly(state.editorCommand)) {
        ShowMissingParameters(state);
        return;
    }
    state.failing = true;
    ShowFailureOpening(state);
    if (code == kFileNotFound) {
        CloseFile(state.reply);
        HandOffToEditor(state, HandOffForm::kFailureRoute);
        return;
    }
    // Still set when EnterHeaderMissingRoute threw, as from its hand-off: the header screen and
    // the hand-off then run once more, now with `failing` set.
    if (state.headerMissing) {
        HandOffAfterMissingHeader(state);
        return;
    }
    if (code == kNoCommandLine) state.failureText = kNoCommandLineText;
    ShowErrorScreen(state, code);
}

void EnterHeaderMissingRoute(RunState& state) {
    state.headerMissing = true;
    ShowFailureOpening(state);
    HandOffAfterMissingHeader(state);
}
