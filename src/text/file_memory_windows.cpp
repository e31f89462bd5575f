#include <new>

#include "text/file.hpp"

ReplyMemory AllocateReplyMemory(std::size_t size) {
    return ReplyMemory(new (std::nothrow) char[size], ReleaseReplyMemory{size});
}

void ReleaseReplyMemory::operator()(char* bytes) const {
    delete[] bytes;
}
