#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "run/handoff.hpp"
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

// The editor starts as if the tool were not there: default signal
// dispositions and nothing blocked.
void PrepareChildAttributes(posix_spawnattr_t& attributes) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// The editor can outlive the interpreter that started it: Ctrl-C or Ctrl-\ in
// a terminal end a shell that waits for an editor which ignores them (a line
// editor does). The tool therefore adopts the interpreter's orphans, and when
// the interpreter was ended by a signal it also waits for those still in its
// process group, so that the mail reader goes on only when the editing is
// over. An interpreter that ends normally has seen its editor end: whatever
// it left running in the background is not waited for.
void AdoptOrphans() {
#ifdef __linux__
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

void WaitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFSIGNALED(status)) return;
    for (;;) {
        const pid_t ended = waitpid(0, &status, 0);
        if (ended < 0 && errno != EINTR) return;
    }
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
    posix_spawnattr_t attributes;
    PrepareChildAttributes(attributes);
    std::string dashC = "-c";
    std::string text = command;
    std::string program = interpreter;
    char* argv[] = {program.data(), dashC.data(), text.data(), nullptr};
    pid_t child;
    AdoptOrphans();
    const int error = posix_spawn(&child, interpreter.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error == ENOMEM) throw Failure{kOutOfMemory};
    if (error != 0) throw Failure{kBadCall};
    WaitFor(child);
}
