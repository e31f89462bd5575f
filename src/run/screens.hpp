#pragma once

#include "run/run_state.hpp"

// Every screen of a run; none of them changes the run state but the console.

// A tail with a reply name and no editor command.
void ShowMissingParameters(RunState& state);

// Banner, reply name, editor command and the reply's size.
void ShowReplyFileSummary(RunState& state);

// A reply that was quoted before goes straight to the editor.
void ShowEditingLine(RunState& state);

// The body's line count, subject and sender of a fresh reply.
void ShowReplySummary(RunState& state);

// The lines that open every screen of the failure route.
void ShowFailureOpening(RunState& state);

// The error line of the missing header, with `failureText` behind the arrow.
void ShowHeaderMissing(RunState& state);

// The error line with the code and `failureText`, then the usage line.
void ShowErrorScreen(RunState& state, int code);

// The end of a failure that came while the run was already failing (its
// hand-off to the editor failed): a line that describes it and, at a
// terminal, a wait for one key.
void ShowSecondFailure(RunState& state, int code);
