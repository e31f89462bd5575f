#include <new>

#include "text/file.hpp"

char* AllocateReplyMemory(std::size_t size) {
    return new (std::nothrow) char[size];
}

void ReleaseReplyMemory::operator()(char* bytes) const {
    delete[] bytes;
}
