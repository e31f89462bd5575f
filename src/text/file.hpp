#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.hpp"

// What a file was when it was opened: which file, and how long and how
// recently changed it was, so that a later look tells whether it is still
// that file with the same contents.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// File 1 of a run. `path` is the name the system found the file under, which
// the editor gets. Where the system can hold a directory open, `directory` is
// the one the name led to when the file was opened, symbolic links followed
// once, and `entry` the file's name in it: the rewrite works there and
// nowhere else.
struct OpenFile {
    int handle = -1;
    std::string path;
    int directory = -1;
    std::string entry;
    FileIdentity opened;
};

// Opens a name from the command tail for reading; throws Failure with the
// code of what went wrong. Trailing blanks do not take part, `\` and `/` both
// separate directories, and on a system whose names have letter case the
// name is tried as typed first, then matched without regard to case.
OpenFile OpenForReading(const Text& typedName);

// Closes the file and its directory; closing a file that is not open does
// nothing.
void CloseFile(OpenFile& file);

std::int64_t FileSize(const OpenFile& file);

// Reads every byte of the file from its start, whatever the reading position.
void ReadWholeFile(const OpenFile& file, std::string& into);

// Maps the whole file for reading, where the system can: the reply's lines
// are then slices of the file's own pages, with nothing copied. False when
// the file must be read instead.
bool MapWholeFile(const OpenFile& file, std::string_view& mapped);

// The name as the editor should create it when nothing was found.
std::string NameForSystem(const Text& typedName);

// Writes through a buffer; every failure throws its code.
struct TextWriter {
    int handle = -1;
    std::string buffer;
};

constexpr std::size_t kWriteChunk = 1024 * 1024;

void WriteTextBeyondBuffer(TextWriter& writer, std::string_view text);

// Most texts just join the buffer; the rest is out of line.
inline void WriteText(TextWriter& writer, std::string_view text) {
    if (writer.buffer.size() + text.size() > kWriteChunk) return WriteTextBeyondBuffer(writer, text);
    writer.buffer.append(text);
}

inline void WriteLineEnd(TextWriter& writer) {
    WriteText(writer, "\r\n");
}
void FlushWriter(TextWriter& writer);
void WriteBytes(int handle, const char* bytes, std::size_t size);
