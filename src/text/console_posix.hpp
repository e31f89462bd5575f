#pragma once

#include <csignal>

// Async-signal-safe: gives the terminal its settings and its cursor back.
void RestoreTerminalAfterSignal();

// Async-signal-safe: after a stop, puts the terminal back the way the tool
// had it (key mode, hidden cursor) and redraws nothing; a terminal that
// another job holds now is left alone.
void TakeTerminalAfterContinue();
