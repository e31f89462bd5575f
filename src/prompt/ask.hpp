#pragma once

#include "text/console.hpp"
#include "text/text.hpp"

// Asks a yes/no question in a one-key field and stores "Yes" or "No" in
// `answer`; Enter answers yes. `unused` is taken and ignored, as callers pass
// it. Returns false when the input ends before an answer.
bool AskYesNo(ConsoleState& console, const Text& question, Text& answer, int unused);
