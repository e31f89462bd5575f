#pragma once

#include "run/run_state.hpp"

inline const Text kHeaderMissingText = " Make Sure You SLMR/OLX Includes Message Header";
inline const Text kNoCommandLineText = " No command line was found.";

// Shows the screen for a failure code (0: the missing message header) and,
// for a missing reply file or header, still hands the reply to the editor.
// A failing hand-off throws its code out of here like any other failure.
void EnterFailureRoute(RunState& state, int code);

// The end of a failure that came after the run was already failing.
void ShowUntrappedFailure(RunState& state, int code);
