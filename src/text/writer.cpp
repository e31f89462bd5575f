#include "text/file.hpp"

void WriteTextBeyondBuffer(TextWriter& writer, std::string_view text) {
    FlushWriter(writer);
    if (text.size() >= kWriteChunk) {
        WriteBytes(writer.handle, text.data(), text.size());
        return;
    }
    writer.buffer.reserve(kWriteChunk);
    writer.buffer.append(text);
}

void FlushWriter(TextWriter& writer) {
    if (writer.buffer.empty()) return;
    WriteBytes(writer.handle, writer.buffer.data(), writer.buffer.size());
    writer.buffer.clear();
}
