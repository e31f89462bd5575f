#include "text/side_by_side.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {

// A job's thread needs little stack of its own; the sanitizers' builds
// need more than the rest.
constexpr std::size_t kJobStack = 512 * 1024;

struct ThreadedJob {
    void (*work)(void*) = nullptr;
    void* job = nullptr;
};

void* RunThreadedJob(void* threaded) {
    const ThreadedJob& t = *static_cast<const ThreadedJob*>(threaded);
    t.work(t.job);
    return nullptr;
}

// The signals a job's thread still takes: the faults of its own reading,
// such as SIGBUS from a reply cut short, which must reach its handler. Every
// other signal waits for the main thread, whose handlers put the terminal
// back and whose mask the rewrite sets.
sigset_t JobThreadSignals() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&blocked, fault);
    return blocked;
}

}  // namespace

void RunSideBySide(void (*work)(void* job), void* const* jobs, std::size_t count) {
    if (count > kMostJobsSideBySide) count = kMostJobsSideBySide;
    ThreadedJob threaded[kMostJobsSideBySide];
    pthread_t threads[kMostJobsSideBySide];
    bool started[kMostJobsSideBySide] = {};
    pthread_attr_t attributes;
    const bool haveAttributes = pthread_attr_init(&attributes) == 0;
    if (haveAttributes) pthread_attr_setstacksize(&attributes, kJobStack);
    // The new threads start with the mask in force when they are made.
    const sigset_t blocked = JobThreadSignals();
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &blocked, &before);
    for (std::size_t i = 1; i < count; ++i) {
        threaded[i] = {work, jobs[i]};
        started[i] = pthread_create(&threads[i], haveAttributes ? &attributes : nullptr, RunThreadedJob,
                                    &threaded[i]) == 0;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (haveAttributes) pthread_attr_destroy(&attributes);
    if (count > 0) work(jobs[0]);
    for (std::size_t i = 1; i < count; ++i) {
        if (started[i]) {
            pthread_join(threads[i], nullptr);
        } else {
            work(jobs[i]);
        }
    }
}

std::size_t ProcessorsForWork() {
#if defined(__linux__)
    // The processors this process may run on, which a container or
    // `taskset` can hold below those the system has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int usable = CPU_COUNT(&allowed);
        if (usable > 0) return static_cast<std::size_t>(usable);
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}
