#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/file_posix.hpp"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

bool HasForbiddenByte(const Text& name) {
    for (unsigned char byte : name) {
        if (byte < 0x20 || byte == 0x7F || byte == '*' || byte == '?') return true;
    }
    return false;
}

int CodeForReadOpenError(int error) {
    switch (error) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case ENAMETOOLONG: return kBadFileName;
        case EMFILE:
        case ENFILE: return kTooManyFiles;
        case EBUSY:
        case ETXTBSY: return kSharingConflict;
        case EISDIR:
        case ENXIO:
        case ENODEV: return kAccessDenied;
        case ENOMEM: return kOutOfMemory;
        default: return kFileNotFound;
    }
}

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string Joined(const std::string& directory, const std::string& entry) {
    if (directory.empty()) return entry;
    return directory.back() == '/' ? directory + entry : directory + "/" + entry;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` that `component` names: its own spelling if that
// exists, else the first entry in byte order that differs only in case.
std::string MatchComponent(const std::string& directory, const std::string& component) {
    if (Exists(Joined(directory, component))) return component;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return std::string();
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(dir)) {
        if (SameLetters(entry->d_name, component)) matches.emplace_back(entry->d_name);
    }
    closedir(dir);
    if (matches.empty()) return std::string();
    return *std::min_element(matches.begin(), matches.end());
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from < path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from) parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

// Finds the file the name means without regard to letter case; a component
// that is missing fails with 53 when it is the last, else with 76.
std::string MatchLetterCase(const std::string& path) {
    const std::vector<std::string> parts = Components(path);
    std::string found = path.starts_with("/") ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string& part = parts[i];
        const std::string entry = (part == "." || part == "..") ? part : MatchComponent(found, part);
        if (entry.empty()) throw Failure{last ? kFileNotFound : kPathNotFound};
        found = Joined(found, entry);
        if (!last && !IsDirectory(found)) throw Failure{kPathNotFound};
    }
    // A name ending in a separator names a directory: a file there is a path
    // component that is a file.
    if (path.ends_with("/") && !IsDirectory(found)) throw Failure{kPathNotFound};
    return found;
}

int OpenReadOnly(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::string NameForSystem(const Text& typedName) {
    std::string name = TrimTrailing(typedName);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

OpenFile OpenForReading(const Text& typedName) {
    const Text trimmed = TrimTrailing(typedName);
    if (trimmed.empty()) throw Failure{kNoCommandLine};
    if (HasForbiddenByte(trimmed)) throw Failure{kBadFileName};
    OpenFile file{-1, NameForSystem(trimmed)};
    file.handle = OpenReadOnly(file.path);
    if (file.handle < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        file.path = MatchLetterCase(file.path);
        file.handle = OpenReadOnly(file.path);
    }
    if (file.handle < 0) throw Failure{CodeForReadOpenError(errno)};
    struct stat st;
    if (fstat(file.handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseFile(file);
        throw Failure{kAccessDenied};
    }
    fcntl(file.handle, F_SETFL, fcntl(file.handle, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void CloseFile(OpenFile& file) {
    if (file.handle < 0) return;
    close(file.handle);
    file.handle = -1;
}

std::int64_t FileSize(const OpenFile& file) {
    struct stat st;
    if (fstat(file.handle, &st) != 0) throw Failure{kDeviceError};
    return st.st_size;
}

void ReadWholeFile(const OpenFile& file, ReplyBytes& into) {
    into = ReplyBytes();
    const std::int64_t size = FileSize(file);
    if (size <= 0) return;
    const auto wanted = static_cast<std::size_t>(size);
    char* memory = AllocateReplyMemory(wanted);
    if (!memory) throw Failure{kOutOfMemory};
    into.memory = std::unique_ptr<char, ReleaseReplyMemory>(memory, ReleaseReplyMemory{wanted});
    std::size_t have = 0;
    while (have < wanted) {
        const ssize_t n = pread(file.handle, memory + have, wanted - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOMEM) throw Failure{kOutOfMemory};
        // Ending short of its size, the file was cut while it was read.
        if (n <= 0) throw Failure{kDeviceError};
        have += static_cast<std::size_t>(n);
    }
    into.size = wanted;
}

// Read through a small buffer and appended: sizing the string first would
// write all of its memory with zeros before the read writes it again.
void ReadAllBytes(int handle, std::string& into) {
    struct stat st;
    const std::size_t expected = fstat(handle, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    try {
        into.clear();
        into.reserve(expected);
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t n = pread(handle, chunk, sizeof chunk, static_cast<off_t>(into.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Failure{errno == ENOMEM ? kOutOfMemory : kDeviceError};
            if (n == 0) break;
            into.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        into = std::string();
        throw Failure{kOutOfMemory};
    }
}

int CodeForWriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kDiskFull;
        case EMFILE:
        case ENFILE: return kTooManyFiles;
        case EBUSY:
        case ETXTBSY: return kSharingConflict;
        case ENOENT:
        case ENOTDIR: return kPathNotFound;
        case ENAMETOOLONG: return kBadFileName;
        case EIO: return kDeviceError;
        case ENOMEM: return kOutOfMemory;
        default: return kAccessDenied;
    }
}

void WriteBytes(int handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(handle, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure{CodeForWriteError(errno)};
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}
