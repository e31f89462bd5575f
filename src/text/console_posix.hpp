#pragma once

#include <csignal>

// Async-signal-safe: gives the terminal its settings and its cursor back.
void RestoreTerminalAfterSignal();
