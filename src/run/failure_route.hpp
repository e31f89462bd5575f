#pragma once

#include "run/run_state.hpp"

// Shows the screen for a failure code and, for a missing reply file or after
// a missing header, still hands the reply to the editor. A failing hand-off
// throws its code out of here like any other failure.
void EnterFailureRoute(RunState& state, int code);

// A reply without the message header is no failure: its screen, and the
// editor starts on the reply unchanged. A failing hand-off throws its code.
void EnterHeaderMissingRoute(RunState& state);
