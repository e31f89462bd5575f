/*
 * Loads an open reply whole: sizes it, allocates that much, reads, and sets `size` last, so a
 * throw leaves it 0.
 */
#include "text/file.hpp"

#include "text/failure.hpp"

void ReadWholeFile(const ReplyFile& file, ReplyBytes& into) {
    into = ReplyBytes();
    const std::int64_t size = FileSize(file);
    if (size <= 0) return;
    const auto wanted = static_cast<std::size_t>(size);
    into.memory = AllocateReplyMemory(wanted);
    if (!into.memory) throw Failure{kOutOfMemory};
    ReadFromStart(file, into.memory.get(), wanted);
    into.size = wanted;
}
