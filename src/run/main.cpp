#include <new>

#include "run/command_tail.hpp"
#include "run/failure_route.hpp"
#include "run/info_options.hpp"
#include "run/process.hpp"
#include "run/run.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"

namespace {

// The code of the failure being handled; running out of memory is kOutOfMemory.
int CodeOfCurrentFailure() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

// A run has at most two failures. The first goes to the failure route; the
// route marks the run as failing and may hand off to the editor, and should
// that hand-off fail too, the second failure is only described: there is
// nothing left to route it to. (The one screen that does not mark the run,
// the missing parameters, routes a failure of its own like a first one.)
void EndByFailure(RunState& state, int code) {
    try {
        EnterFailureRoute(state, code);
    } catch (...) {
        const int second = CodeOfCurrentFailure();
        if (!state.failing) return EndByFailure(state, second);
        ShowSecondFailure(state, second);
    }
}

}  // namespace

// The one place where failures are caught.
int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) {
        return 0;
    }
    PrepareProcess();
    RunState state;
    OpenConsole(state.console);
    SetCommandTail(state, ReadCommandTail(argc, argv));
    try {
        RunVenlox(state);
    } catch (...) {
        EndByFailure(state, CodeOfCurrentFailure());
    }
    EndRun(state);
    return 0;
}
