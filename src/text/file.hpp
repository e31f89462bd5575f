#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The reply file of a run. `path` is the name the system found the file under, which
// the editor gets. Where the system can hold a directory open, `directory` is
// the one the name led to when the file was opened, symbolic links followed
// once, and `entry` the file's name in it: the rewrite works there and
// nowhere else.
struct ReplyFile {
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
ReplyFile OpenForReading(const Text& typedName);

// Closes the file and its directory; closing a file that is not open does
// nothing.
void CloseFile(ReplyFile& file);

std::int64_t FileSize(const ReplyFile& file);

// Memory of the run's own that the reply is read into, so that nothing the
// file does later reaches the lines read from it. Per system: pages that the
// system may give in large units.
struct ReleaseReplyMemory {
    std::size_t size = 0;
    bool fromHeap = false;  // not pages of its own
    void operator()(char* bytes) const;
};

using ReplyMemory = std::unique_ptr<char, ReleaseReplyMemory>;

struct ReplyBytes {
    ReplyMemory memory;
    std::size_t size = 0;
};

// Empty when the system has no memory left.
ReplyMemory AllocateReplyMemory(std::size_t size);

inline std::string_view BytesOf(const ReplyBytes& bytes) {
    return std::string_view(bytes.memory.get(), bytes.size);
}

// Reads the file from its start, whatever the reading position: as many
// bytes as it holds when the read begins. A file that ends sooner (another
// program cut it short meanwhile) or a failing read throws kDeviceError;
// memory running out throws kOutOfMemory. Per system, a large file may be
// mapped rather than copied: its bytes are then read as they are used, and
// ConfirmWholeRead tells whether they all could be.
void ReadWholeFile(const ReplyFile& file, ReplyBytes& into);

// After the bytes of ReadWholeFile have been used: throws the device error
// when some of them could not be read, or the file has become shorter than
// they are.
void ConfirmWholeRead(const ReplyFile& file, const ReplyBytes& bytes);

// True once a read of a mapped reply met a page that its file no longer had
// (another program cut it short) or could not give (a read error); such
// pages read as NULs. Never true where the reply is copied.
bool ReplyPagesLost();

// The name as the editor should create it when nothing was found.
std::string NameForSystem(const Text& typedName);
