#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "run/handoff.hpp"
#include "run/signals_posix.hpp"
#include "text/failure.hpp"

extern char** environ;

namespace {

bool IsPlainNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._/+,:@%=-").find(c) != std::string_view::npos;
}

std::string Interpreter() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec && *comspec ? comspec : "/bin/sh";
}

// The editor starts as if the tool were not there: with the signal mask the
// tool was started with, every signal it found ignored still ignored, and
// every other one at its default. It runs in a process group of its own, so
// that a signal to the tool can be passed on to all of it; the group gets the
// terminal when the tool has it.
void PrepareChildAttributes(posix_spawnattr_t& attributes) {
    const sigset_t ignored = SignalsIgnoredAtStart();
    sigset_t defaults;
    sigfillset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ignored, signal) == 1) sigdelset(&defaults, signal);
    }
    const sigset_t mask = SignalMaskAtStart();
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// The controlling terminal (-1: none). When the tool's group is its
// foreground, the editor's group is given it, as a shell gives it to a job.
int OpenControllingTerminal() {
    return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool HoldsForeground(int terminal) {
    return terminal >= 0 && tcgetpgrp(terminal) == getpgrp();
}

// Changing the foreground from a background group would stop the tool.
void SetForeground(int terminal, pid_t group) {
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stops, &before);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TakeTerminalBack(int terminal, pid_t editorGroup) {
    if (terminal >= 0 && tcgetpgrp(terminal) == editorGroup) SetForeground(terminal, getpgrp());
}

// The editor's job stopped (Ctrl-Z): the whole job stops with it, the mail
// reader included, as if the tool were not there. When the shell continues
// the job, the editor gets the terminal back and goes on.
void StopWithTheEditor(pid_t editorGroup, int terminal, int signal) {
    if (signal != SIGTSTP && signal != SIGTTIN && signal != SIGTTOU) return;
    TakeTerminalBack(terminal, editorGroup);
    kill(0, signal);
    if (HoldsForeground(terminal)) SetForeground(terminal, editorGroup);
    kill(-editorGroup, SIGCONT);
}

// The editor can outlive the interpreter that started it: Ctrl-C or Ctrl-\ in
// a terminal end a shell that waits for an editor which ignores them (a line
// editor does). The tool therefore adopts the interpreter's orphans, so that
// it can wait for them.
void AdoptOrphans() {
#ifdef __linux__
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

// Waits for the interpreter and, when a signal ended it, for the processes
// still in its group, so that the mail reader goes on only when the editing
// is over. An interpreter that ends normally has seen its editor end:
// whatever it left running in the background is not waited for.
void WaitFor(pid_t child, int terminal) {
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!WIFSTOPPED(status)) break;
        StopWithTheEditor(child, terminal, WSTOPSIG(status));
    }
    TakeTerminalBack(terminal, child);
    if (!WIFSIGNALED(status)) return;
    for (;;) {
        const pid_t ended = waitpid(-child, &status, 0);
        if (ended < 0 && errno != EINTR) return;
    }
}

// `terminal`: the one the child's group takes as it starts, or -1.
int Spawn(pid_t& child, const std::string& interpreter, char** argv, int terminal) {
    posix_spawnattr_t attributes;
    PrepareChildAttributes(attributes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal);
    const int error = posix_spawn(&child, interpreter.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

const Text& EditorCommandForInterpreter(const RunState& state) {
    return state.typedEditorCommand;
}

std::string NameAsHanded(const std::string& name) {
    if (name.empty()) return name;
    const char first = name.front();
    const bool plain = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
                       (first >= '0' && first <= '9') || first == '.' || first == '_' ||
                       first == '/' || first == '\\';
    return plain ? name : "./" + name;
}

std::string QuoteNameForInterpreter(const std::string& name) {
    bool plain = !name.empty();
    for (char c : name) plain = plain && IsPlainNameByte(c);
    if (plain) return name;
    std::string quoted = "'";
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void RunCommandInterpreter(ConsoleState& console, const std::string& command) {
    const std::string interpreter = Interpreter();
    CloseConsole(console);
    std::string dashC = "-c";
    std::string text = command;
    std::string program = interpreter;
    char* argv[] = {program.data(), dashC.data(), text.data(), nullptr};
    pid_t child;
    AdoptOrphans();
    const int terminal = OpenControllingTerminal();
    const bool foreground = HoldsForeground(terminal);
    // Signals that end the tool from now on are the editor's too: passed on,
    // waited for, and only then do they end the tool.
    HoldEndingSignals();
    const int error = Spawn(child, interpreter, argv, foreground ? terminal : -1);
    PassEndingSignalsTo(error == 0 ? child : 0, error == 0 ? terminal : -1);
    if (error == 0) WaitFor(child, terminal);
    // A child that failed to start may have taken the terminal with it.
    if (error != 0 && foreground) SetForeground(terminal, getpgrp());
    if (terminal >= 0) close(terminal);
    EndByPassedSignal();
    if (error == ENOMEM) throw Failure{kOutOfMemory};
    if (error != 0) throw Failure{kBadCall};
}
