#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "reply/rewrite_posix.hpp"
#include "run/process.hpp"
#include "text/console_posix.hpp"

namespace {

void ReopenClosedStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (fcntl(handle, F_GETFD) == -1) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != handle) close(opened);
        }
    }
}

void EndBySignal(int signal) {
    RestoreTerminalAfterSignal();
    RemoveTemporaryAfterSignal();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void Catch(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void PrepareProcess() {
    ReopenClosedStandardHandles();
    // Ctrl-Break and Ctrl-C neither stop the tool nor reach it; a closed
    // output or a file-size limit shows up as a failed write instead.
    Catch(SIGINT, SIG_IGN);
    Catch(SIGQUIT, SIG_IGN);
    Catch(SIGPIPE, SIG_IGN);
    Catch(SIGXFSZ, SIG_IGN);
    Catch(SIGTERM, EndBySignal);
    Catch(SIGHUP, EndBySignal);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, SIGTERM);
    sigaddset(&unblocked, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
}
