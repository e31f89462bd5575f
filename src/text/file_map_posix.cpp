/*
 * Maps a regular, non-empty file read-only and returns a view of its pages, which stay valid after
 * the handle closes; on false `mapped` is untouched.
 */
#include <sys/mman.h>
#include <sys/stat.h>

#include "text/file.hpp"

bool MapWholeFile(const OpenFile& file, std::string_view& mapped) {
    struct stat st;
    if (fstat(file.handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.handle, 0);
    if (pages == MAP_FAILED) return false;
    madvise(pages, size, MADV_SEQUENTIAL);
    mapped = std::string_view(static_cast<const char*>(pages), size);
    return true;
}
