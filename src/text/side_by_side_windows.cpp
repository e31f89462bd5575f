/*
 * Runs independent jobs on Win32 threads, the first on the calling thread, and counts the
 * processors. The new threads read their jobs from an array on the caller's stack, so the caller
 * waits for each one before it returns.
 */
#include "text/side_by_side.hpp"

#include "text/win32.hpp"

namespace {

constexpr SIZE_T kJobStack = 512 * 1024;

struct ThreadedJob {
    void (*work)(void*) = nullptr;
    void* job = nullptr;
};

DWORD WINAPI RunThreadedJob(LPVOID threaded) {
    const ThreadedJob& t = *static_cast<const ThreadedJob*>(threaded);
    t.work(t.job);
    return 0;
}

}  // namespace

void RunSideBySide(void (*work)(void* job), void* const* jobs, std::size_t count) {
    if (count > kMostJobsSideBySide) count = kMostJobsSideBySide;
    ThreadedJob threaded[kMostJobsSideBySide];
    HANDLE threads[kMostJobsSideBySide] = {};
    for (std::size_t i = 1; i < count; ++i) {
        threaded[i] = {work, jobs[i]};
        // With the flag the size is only reserved; without it, it would be the memory committed at
        // the start.
        threads[i] = CreateThread(nullptr, kJobStack, RunThreadedJob, &threaded[i],
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    }
    if (count > 0) work(jobs[0]);
    for (std::size_t i = 1; i < count; ++i) {
        if (threads[i] != nullptr) {
            WaitForSingleObject(threads[i], INFINITE);
            CloseHandle(threads[i]);
        } else {
            // Runs only after job 0, on the calling thread.
            work(jobs[i]);
        }
    }
}

std::size_t ProcessorsForWork() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
