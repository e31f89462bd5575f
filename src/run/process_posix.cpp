#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "reply/rewrite_posix.hpp"
#include "run/process.hpp"
#include "run/signals_posix.hpp"
#include "text/console_posix.hpp"
#include "text/file_posix.hpp"

namespace {

// Signals whose default action ends the process and that come from outside
// the run; SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ are left out because the tool
// ignores them.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The faults of the run itself, which also end it; they cannot be held back.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct StartSignals {
    sigset_t ignored;
    sigset_t mask;
    sigset_t known;  // while the tool sets its handlers: the signals whose start it knows
};
StartSignals atStart;

// The interpreter's group that signals go on to while it runs, the terminal
// it was given, and the signal that came.
struct Passing {
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t group = 0;
    volatile sig_atomic_t terminal = -1;
    volatile sig_atomic_t signal = 0;
    sigset_t maskBefore;  // while the start is held back
};
Passing passing;

// A fault of the tool's own run, or its own limit of processor time, ends it
// at once; every other ending signal was meant for the editor whose place
// the tool takes.
bool IsPassedOn(int signal) {
    for (const int fault : kFaultSignals) {
        if (signal == fault) return false;
    }
    return signal != SIGXCPU;
}

// The mail reader must find the terminal with its own group when it goes on.
void TakeTerminalFromEditor() {
    if (!passing.active || passing.terminal < 0 || passing.group <= 0) return;
    if (tcgetpgrp(passing.terminal) == passing.group) tcsetpgrp(passing.terminal, getpgrp());
}

// The start of a signal the tool sets, learnt from the call that sets it.
void NoteStart(int signal, const struct sigaction& before) {
    sigaddset(&atStart.known, signal);
    if (before.sa_handler == SIG_IGN) sigaddset(&atStart.ignored, signal);
}

// The signals the tool leaves as they were are asked for one by one.
void NoteStartOfTheRest() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&atStart.known, signal) == 1) continue;
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0) NoteStart(signal, current);
    }
}

void ReopenClosedStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (fcntl(handle, F_GETFD) == -1) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != handle) close(opened);
        }
    }
}

// A handler runs with the ending, stop and continue signals held back.
sigset_t HeldInHandlers() {
    sigset_t held = EndingSignalSet();
    for (const int stop : kStopSignals) sigaddset(&held, stop);
    sigaddset(&held, SIGCONT);
    return held;
}

struct sigaction Disposition(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = HeldInHandlers();
    return action;
}

void SetDisposition(int signal, void (*handler)(int), int flags = 0) {
    const struct sigaction action = Disposition(handler, flags);
    sigaction(signal, &action, nullptr);
}

// At start, noting what the signal was.
void SetDispositionAtStart(int signal, void (*handler)(int), int flags = 0) {
    const struct sigaction action = Disposition(handler, flags);
    struct sigaction before {};
    if (sigaction(signal, &action, &before) == 0) NoteStart(signal, before);
}

void EndBySignal(int signal) {
    if (passing.active && IsPassedOn(signal)) {
        if (passing.group > 0) kill(-static_cast<pid_t>(passing.group), signal);
        passing.signal = signal;
        return;
    }
    TakeTerminalFromEditor();
    RestoreTerminalAfterSignal();
    RemoveTemporaryAfterSignal();
    SetDisposition(signal, SIG_DFL);
    raise(signal);  // delivered once the handler returns
}

// A fault in the mapped reply is another program cutting the file short, or
// a read error: the read goes on over zero pages, and the run ends with the
// device error once it looks. A SIGBUS that someone sent, while the tool was
// started with it ignored, stays ignored.
void FaultOrLostReplyPage(int signal, siginfo_t* info, void*) {
    if (info && info->si_code > 0 && CoverLostReplyPages(info->si_addr)) return;
    if (info && info->si_code <= 0 && sigismember(&atStart.ignored, signal)) return;
    EndBySignal(signal);
}

void CatchBusFaults() {
    struct sigaction action {};
    action.sa_sigaction = FaultOrLostReplyPage;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = HeldInHandlers();
    struct sigaction before {};
    if (sigaction(SIGBUS, &action, &before) == 0) NoteStart(SIGBUS, before);
}

// The shell gets its terminal as it gave it; on SIGCONT the tool takes it
// again, whatever the shell did to it in between.
void StopBySignal(int signal) {
    const int savedErrno = errno;
    RestoreTerminalAfterSignal();
    SetDisposition(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &only, &before);
    raise(signal);  // stops here until continued
    sigprocmask(SIG_SETMASK, &before, nullptr);
    SetDisposition(signal, StopBySignal, SA_RESTART);
    TakeTerminalAfterContinue();
    errno = savedErrno;
}

// Also after a SIGSTOP, which nothing can catch.
void ContinueAfterStop(int) {
    const int savedErrno = errno;
    TakeTerminalAfterContinue();
    errno = savedErrno;
}

// A signal the tool was started with ignored stays ignored (nohup). Its
// handler is set and the signal ignored again at once, which costs one call
// less than asking first: the signals are all held back meanwhile, and one
// that came is thrown away when it is ignored again.
void CatchUnlessIgnored(int signal, void (*handler)(int), int flags = 0) {
    SetDispositionAtStart(signal, handler, flags);
    if (sigismember(&atStart.ignored, signal) == 1) SetDisposition(signal, SIG_IGN);
}

sigset_t BuildEndingSignalSet() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kEndingSignals) sigaddset(&signals, signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
#endif
    return signals;
}

void CatchRealTimeSignals() {
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) CatchUnlessIgnored(signal, EndBySignal);
#endif
}

}  // namespace

const sigset_t& EndingSignalSet() {
    static const sigset_t signals = BuildEndingSignalSet();
    return signals;
}

sigset_t SignalsIgnoredAtStart() {
    return atStart.ignored;
}

sigset_t SignalMaskAtStart() {
    return atStart.mask;
}

void HoldEndingSignals() {
    sigprocmask(SIG_BLOCK, &EndingSignalSet(), &passing.maskBefore);
}

void PassEndingSignalsTo(pid_t interpreterGroup, int terminal) {
    passing.group = interpreterGroup;
    passing.terminal = terminal;
    passing.signal = 0;
    passing.active = 1;
    sigprocmask(SIG_SETMASK, &passing.maskBefore, nullptr);
}

void EndByPassedSignal() {
    passing.active = 0;
    passing.group = 0;
    passing.terminal = -1;
    const int signal = passing.signal;
    if (signal == 0) return;
    RestoreTerminalAfterSignal();
    SetDisposition(signal, SIG_DFL);
    raise(signal);
}

void PrepareProcess() {
    // Every signal waits while the handlers are set and the start of each
    // signal is noted.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &atStart.mask);
    sigemptyset(&atStart.ignored);
    sigemptyset(&atStart.known);
    ReopenClosedStandardHandles();
    // Ctrl-Break and Ctrl-C neither stop the tool nor reach it; a closed
    // output or a file-size limit shows up as a failed write instead.
    SetDispositionAtStart(SIGINT, SIG_IGN);
    SetDispositionAtStart(SIGQUIT, SIG_IGN);
    SetDispositionAtStart(SIGPIPE, SIG_IGN);
    SetDispositionAtStart(SIGXFSZ, SIG_IGN);
    for (const int signal : kEndingSignals) CatchUnlessIgnored(signal, EndBySignal);
    // SIGBUS has a handler of its own, for the mapped reply.
    for (const int signal : kFaultSignals) {
        if (signal != SIGBUS) CatchUnlessIgnored(signal, EndBySignal);
    }
    CatchBusFaults();
    CatchRealTimeSignals();
    for (const int signal : kStopSignals) CatchUnlessIgnored(signal, StopBySignal, SA_RESTART);
    CatchUnlessIgnored(SIGCONT, ContinueAfterStop, SA_RESTART);
    NoteStartOfTheRest();
    sigprocmask(SIG_SETMASK, &atStart.mask, nullptr);
    // A tool started with SIGTERM or SIGHUP blocked can still be ended by
    // them; the editor gets the mask the tool was started with.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, SIGTERM);
    sigaddset(&unblocked, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}
