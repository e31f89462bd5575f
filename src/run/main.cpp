#include <new>

#include "run/command_tail.hpp"
#include "run/failure_route.hpp"
#include "run/info_options.hpp"
#include "run/process.hpp"
#include "run/run.hpp"
#include "text/failure.hpp"

// The one place where failures are caught: each goes to the failure route,
// and a failure while the run is already failing is not trapped again.
int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) {
        return 0;
    }
    PrepareProcess();
    RunState state;
    OpenConsole(state.console);
    SetCommandTail(state, ReadCommandTail(argc, argv));
    bool started = false;
    int code = kNoFailure;
    for (;;) {
        try {
            if (!started) {
                started = true;
                RunVenlox(state);
            } else {
                EnterFailureRoute(state, code);
            }
            break;
        } catch (const Failure& failure) {
            code = failure.code;
        } catch (const std::bad_alloc&) {
            code = kOutOfMemory;
        }
        if (state.failing) {
            ShowUntrappedFailure(state, code);
            break;
        }
    }
    EndRun(state);
    return 0;
}
