#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "text/file.hpp"
#include "text/file_posix.hpp"

namespace {

// The reply's file as the run maps it, where the SIGBUS handler finds it: a
// page that the file no longer has (another program cut it short) or cannot
// give (a read error) raises SIGBUS when the split or the writer reads it.
struct MappedReply {
    char* volatile start = nullptr;
    volatile std::size_t size = 0;
    volatile sig_atomic_t pagesLost = 0;
};
MappedReply mapped;

}  // namespace

// A small reply, and its table, come from the heap: pages of their own would
// cost three calls to the system and a fault each.
constexpr std::size_t kPagesFrom = 64 * 1024;

// Fresh pages of the system's own, in large units where the system grants
// them: faulting in a large reply 4 KiB at a time costs more than reading it.
ReplyMemory AllocateReplyMemory(std::size_t size) {
    if (size < kPagesFrom) return ReplyMemory(new (std::nothrow) char[size], ReleaseReplyMemory{size, true});
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return ReplyMemory();
    madvise(pages, size, MADV_HUGEPAGE);
    return ReplyMemory(static_cast<char*>(pages), ReleaseReplyMemory{size});
}

// Private, so that the NULs the split drops out change the run's copy of a
// page and never the file; the pages are the file's own until then, with
// nothing copied. The split and the writer each read it once from start to
// end, which the system is told.
ReplyMemory MapReplyFile(int handle, std::size_t size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, handle, 0);
    if (pages == MAP_FAILED) return ReplyMemory();
    madvise(pages, size, MADV_SEQUENTIAL);
    mapped.pagesLost = 0;
    mapped.size = size;
    mapped.start = static_cast<char*>(pages);
    return ReplyMemory(static_cast<char*>(pages), ReleaseReplyMemory{size});
}

bool MapsReplyFile(const char* bytes) {
    return bytes != nullptr && bytes == mapped.start;
}

bool ReplyPagesLost() {
    return mapped.pagesLost != 0;
}

// Runs in the SIGBUS handler: only system calls, errno kept.
bool CoverLostReplyPages(const void* address) {
    const char* const start = mapped.start;
    const std::size_t size = mapped.size;
    const char* const at = static_cast<const char*>(address);
    if (start == nullptr || at < start || at >= start + size) return false;
    const int savedErrno = errno;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t from = static_cast<std::size_t>(at - start) / page * page;
    void* zeros = mmap(const_cast<char*>(start) + from, size - from, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = savedErrno;
    if (zeros == MAP_FAILED) return false;
    mapped.pagesLost = 1;
    return true;
}

void ReleaseReplyMemory::operator()(char* bytes) const {
    if (fromHeap) {
        delete[] bytes;
        return;
    }
    if (bytes == mapped.start) {
        mapped.start = nullptr;
        mapped.size = 0;
    }
    munmap(bytes, size);
}
