#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <string>
#include <vector>

#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/file_posix.hpp"
#include "text/writer.hpp"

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
// that is missing fails with kFileNotFound when it is the last, else with
// kPathNotFound.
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

int OpenDirectory(const std::string& path) {
    int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // A directory the user may search but not list still leads to the reply.
    if (handle < 0 && errno == EACCES) handle = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return handle;
}

FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Resolves the name once, symbolic links and all, and opens the file in the
// directory it leads to; from then on the file is reached only through that
// directory and that entry, which must not have become a link meanwhile.
// False with errno set when it cannot be opened.
bool OpenResolved(ReplyFile& file) {
    if (file.path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    char* real = realpath(file.path.c_str(), nullptr);
    if (!real) return false;
    const std::string resolved(real);
    std::free(real);
    const std::size_t slash = resolved.rfind('/');
    const std::string directory = slash == 0 ? "/" : resolved.substr(0, slash);
    file.entry = resolved.substr(slash + 1);
    if (file.entry.empty()) {
        errno = EISDIR;
        return false;
    }
    file.directory = OpenDirectory(directory);
    if (file.directory < 0) return false;
    do {
        file.handle = openat(file.directory, file.entry.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    } while (file.handle < 0 && errno == EINTR);
    if (file.handle >= 0) return true;
    const int error = errno;
    CloseFile(file);
    errno = error;
    return false;
}

// A name that matches only without regard to case may be another user's
// file in a shared directory: only the user's own stands in for the name.
bool OwnedByUser(const std::string& path, int handle) {
    struct stat entry;
    struct stat opened;
    return lstat(path.c_str(), &entry) == 0 && fstat(handle, &opened) == 0 &&
           entry.st_uid == geteuid() && opened.st_uid == geteuid();
}

}  // namespace

std::string NameForSystem(const Text& typedName) {
    std::string name = TrimTrailing(typedName);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

ReplyFile OpenForReading(const Text& typedName) {
    const Text trimmed = TrimTrailing(typedName);
    if (trimmed.empty()) throw Failure{kNoCommandLine};
    if (HasForbiddenByte(trimmed)) throw Failure{kBadFileName};
    ReplyFile file;
    file.path = NameForSystem(trimmed);
    if (!OpenResolved(file) && (errno == ENOENT || errno == ENOTDIR)) {
        file.path = MatchLetterCase(file.path);
        if (OpenResolved(file) && !OwnedByUser(file.path, file.handle)) {
            CloseFile(file);
            throw Failure{kFileNotFound};
        }
    }
    if (file.handle < 0) throw Failure{CodeForReadOpenError(errno)};
    struct stat st;
    if (fstat(file.handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseFile(file);
        throw Failure{kAccessDenied};
    }
    file.opened = IdentityOf(st);
    fcntl(file.handle, F_SETFL, fcntl(file.handle, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void CloseFile(ReplyFile& file) {
    if (file.handle >= 0) close(file.handle);
    if (file.directory >= 0) close(file.directory);
    file.handle = -1;
    file.directory = -1;
}

std::int64_t FileSize(const ReplyFile& file) {
    struct stat st;
    if (fstat(file.handle, &st) != 0) throw Failure{kDeviceError};
    return st.st_size;
}

// A large reply is mapped: copying it would cost the run fresh pages and a
// copy of every byte. A small one is read in one call.
constexpr std::size_t kMapFrom = 1024 * 1024;

void ReadWholeFile(const ReplyFile& file, ReplyBytes& into) {
    into = ReplyBytes();
    const std::int64_t size = FileSize(file);
    if (size <= 0) return;
    const auto wanted = static_cast<std::size_t>(size);
    if (wanted >= kMapFrom) {
        into.memory = MapReplyFile(file.handle, wanted);
        if (into.memory) {
            into.size = wanted;
            return;
        }
    }
    into.memory = AllocateReplyMemory(wanted);
    if (!into.memory) throw Failure{kOutOfMemory};
    char* const memory = into.memory.get();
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

void ConfirmWholeRead(const ReplyFile& file, const ReplyBytes& bytes) {
    if (!MapsReplyFile(bytes.memory.get())) return;
    if (ReplyPagesLost() || FileSize(file) < static_cast<std::int64_t>(bytes.size)) {
        throw Failure{kDeviceError};
    }
}

// Read through a small buffer and appended: sizing the string first would
// write all of its memory with zeros before the read writes it again.
void ReadAllBytes(int handle, std::string& into) {
    struct stat st;
    const std::size_t expected = fstat(handle, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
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
