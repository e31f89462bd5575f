#include "text/writer.hpp"

// A text that fills the buffer goes out after what waits before it; one as
// large as the buffer is written as it is.
void WriteTextBeyondBuffer(TextWriter& writer, std::string_view text) {
    FlushWriter(writer);
    if (text.size() >= kWriteChunk) {
        WriteBytes(writer.handle, text.data(), text.size());
        return;
    }
    if (!writer.buffer) {
        writer.buffer = std::make_unique_for_overwrite<char[]>(kWriteChunk);
        writer.room = kWriteChunk;
    }
    std::memcpy(writer.buffer.get(), text.data(), text.size());
    writer.used = text.size();
}

void FlushWriter(TextWriter& writer) {
    if (writer.used == 0) return;
    WriteBytes(writer.handle, writer.buffer.get(), writer.used);
    writer.used = 0;
}
