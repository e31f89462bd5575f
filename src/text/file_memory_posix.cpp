#include <sys/mman.h>

#include "text/file.hpp"

// Fresh pages of the system's own, in large units where the system grants
// them: faulting in a large reply 4 KiB at a time costs more than reading it.
ReplyMemory AllocateReplyMemory(std::size_t size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return ReplyMemory();
    madvise(pages, size, MADV_HUGEPAGE);
    return ReplyMemory(static_cast<char*>(pages), ReleaseReplyMemory{size});
}

void ReleaseReplyMemory::operator()(char* bytes) const {
    munmap(bytes, size);
}
