#pragma once

#include <cstddef>

// Work that splits into independent jobs runs on several processors: one
// job on the calling thread, each other on a thread of its own. A job whose
// thread cannot be had (a limit on threads or on memory) runs on the calling
// thread after the rest, so every job is always done, and all are done on
// return. A job must not throw.
constexpr std::size_t kMostJobsSideBySide = 16;

// `count` jobs, at most kMostJobsSideBySide: work(jobs[i]) for each.
void RunSideBySide(void (*work)(void* job), void* const* jobs, std::size_t count);

// The processors this run may use, at least 1.
std::size_t ProcessorsForWork();
