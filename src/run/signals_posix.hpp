#pragma once

#include <signal.h>
#include <sys/types.h>

// Every signal whose default action ends the process and that the tool
// catches, to give the terminal back and remove a half-written file before
// it ends by that same signal. Blocking them keeps a step whole.
sigset_t EndingSignalSet();

// The signals the tool was started with ignored, and its signal mask then:
// the editor starts with these, as if the tool were not there.
sigset_t SignalsIgnoredAtStart();
sigset_t SignalMaskAtStart();

// While the interpreter runs, SIGTERM and SIGHUP are passed on to it instead
// of ending the tool. HoldEndingSignals keeps them back from just before the
// start until PassEndingSignalsTo takes over.
void HoldEndingSignals();
void PassEndingSignalsTo(pid_t interpreter);

// Once the interpreter is gone: a signal passed on in the meantime still
// arrives, so the later waits end the same way.
void StopPassingToInterpreter();

// After the editing is over: ends the tool by a signal that was passed on,
// else lets the run go on.
void EndByPassedSignal();
