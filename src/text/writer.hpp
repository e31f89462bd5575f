#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

// Writes through a buffer of kWriteChunk bytes, of which `used` wait to be
// written; every failure throws its code. A line end is CR LF unless the
// writer is told otherwise.
struct TextWriter {
    int handle = -1;
    std::unique_ptr<char[]> buffer;  // not cleared first: only what is used is touched
    std::size_t used = 0;
    std::size_t room = 0;
    std::string_view lineEnd = "\r\n";
};

constexpr std::size_t kWriteChunk = 1024 * 1024;

void WriteTextBeyondBuffer(TextWriter& writer, std::string_view text);

// Most texts just join the buffer; the rest is out of line.
inline void WriteText(TextWriter& writer, std::string_view text) {
    if (writer.used + text.size() >= writer.room) return WriteTextBeyondBuffer(writer, text);
    std::memcpy(writer.buffer.get() + writer.used, text.data(), text.size());
    writer.used += text.size();
}

inline void WriteLineEnd(TextWriter& writer) {
    WriteText(writer, writer.lineEnd);
}
void FlushWriter(TextWriter& writer);

// Per system: writes every byte to the handle; a failure throws its code.
void WriteBytes(int handle, const char* bytes, std::size_t size);
