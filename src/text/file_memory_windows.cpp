#include <new>

#include "text/file.hpp"

ReplyMemory AllocateReplyMemory(std::size_t size) {
    return ReplyMemory(new (std::nothrow) char[size], ReleaseReplyMemory{size});
}

// The reply is always copied into memory of the run's own here: every byte
// was read when ReadWholeFile returned.
bool ReplyPagesLost() {
    return false;
}

void ConfirmWholeRead(const ReplyFile&, const ReplyBytes&) {}

void ReleaseReplyMemory::operator()(char* bytes) const {
    delete[] bytes;
}
