#pragma once

#include <signal.h>
#include <sys/types.h>

// Every signal that the tool catches, to give the terminal back and remove a
// half-written file before it ends by that same signal, and that comes from
// outside the run: blocking them keeps a step whole. (The faults of the run
// itself, SIGSEGV, SIGBUS and the like, are caught too, but are no part of
// the set: blocked, they would end the run without that clean-up.) Built at
// its first use, which PrepareProcess makes before any handler is set.
const sigset_t& EndingSignalSet();

// The signals the tool was started with ignored, and its signal mask then:
// the editor starts with these, as if the tool were not there.
sigset_t SignalsIgnoredAtStart();
sigset_t SignalMaskAtStart();

// While the interpreter runs, a signal that would end the tool and that
// someone sent (not a fault of the tool's own) goes on to the interpreter's
// process group instead: the tool stands in the editor's place.
// HoldEndingSignals keeps them back from just before the start until
// PassEndingSignalsTo takes over; `terminal` is the terminal the group
// was given (-1: none), which the tool takes back should it end meanwhile.
void HoldEndingSignals();
void PassEndingSignalsTo(pid_t interpreterGroup, int terminal);

// After the editing is over: ends the tool by a signal that was passed on,
// else lets the run go on.
void EndByPassedSignal();
