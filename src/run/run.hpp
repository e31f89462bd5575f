#pragma once

#include "run/run_state.hpp"

// The run from the split of the tail to the hand-off, in order. Failures
// leave it as Failure; the caller routes them.
void RunVenlox(RunState& state);

// Closes what is open and gives the console back; the process then ends
// with exit status 0.
void EndRun(RunState& state);

