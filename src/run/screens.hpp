#pragma once

#include "run/run_state.hpp"

inline const Text kUsage = "Usage \x10 VENLOX <reply file> <editor> ";

void ShowMissingParameters(RunState& state);
void ShowReplyFileSummary(RunState& state);
