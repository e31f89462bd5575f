#include "text/file.hpp"

namespace {

constexpr std::size_t kWriteChunk = 256 * 1024;

}  // namespace

void WriteText(TextWriter& writer, std::string_view text) {
    if (writer.buffer.size() + text.size() > kWriteChunk) FlushWriter(writer);
    if (text.size() >= kWriteChunk) {
        WriteBytes(writer.handle, text.data(), text.size());
        return;
    }
    writer.buffer.append(text);
}

void WriteLineEnd(TextWriter& writer) {
    WriteText(writer, "\r\n");
}

void FlushWriter(TextWriter& writer) {
    if (writer.buffer.empty()) return;
    WriteBytes(writer.handle, writer.buffer.data(), writer.buffer.size());
    writer.buffer.clear();
}
