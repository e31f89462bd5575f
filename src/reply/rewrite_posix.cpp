#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reply/quote.hpp"
#include "reply/rewrite_posix.hpp"
#include "text/failure.hpp"
#include "text/file_posix.hpp"

namespace {

// The temporary file's name, kept where a signal handler can reach it.
struct TemporaryFile {
    char path[PATH_MAX + 32];
    volatile sig_atomic_t exists = 0;
};
TemporaryFile temporary;

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void BlockEndingSignals() {
    const sigset_t signals = EndingSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void UnblockEndingSignals() {
    const sigset_t signals = EndingSignals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A symbolic link is followed to the file it names, so the link stays a link.
std::string TargetOf(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target(real);
    std::free(real);
    return target;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Created exclusively beside the reply, so the rename stays on one file
// system; the name says whose it is if a hard kill ever leaves it behind.
int CreateTemporary(const std::string& directory) {
    const std::string pattern = directory + "/venlox-XXXXXX.tmp";
    if (pattern.size() >= sizeof temporary.path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(temporary.path, pattern.c_str(), pattern.size() + 1);
    BlockEndingSignals();
    const int handle = mkostemps(temporary.path, 4, O_CLOEXEC);
    const int error = errno;
    if (handle >= 0) temporary.exists = 1;
    UnblockEndingSignals();
    errno = error;
    return handle;
}

void RemoveTemporary() {
    if (!temporary.exists) return;
    unlink(temporary.path);
    temporary.exists = 0;
}

void KeepOwnerAndMode(int handle, const struct stat& old) {
    if (fchown(handle, old.st_uid, old.st_gid) != 0) {
        const int ignored = fchown(handle, static_cast<uid_t>(-1), old.st_gid);
        (void)ignored;
    }
    fchmod(handle, old.st_mode & 07777);
}

void SyncOrFail(int handle) {
    if (fsync(handle) != 0 && errno != EINVAL) throw Failure{CodeForWriteError(errno)};
}

void WriteAside(RunState& state, int handle, const struct stat& old) {
    try {
        TextWriter writer{handle, {}};
        WriteQuotedForm(state, writer);
        KeepOwnerAndMode(handle, old);
        SyncOrFail(handle);
    } catch (...) {  // running out of memory included
        close(handle);
        throw;
    }
    if (close(handle) != 0) throw Failure{CodeForWriteError(errno)};
}

void SyncDirectory(const std::string& directory) {
    const int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    fsync(handle);
    close(handle);
}

// Only the bytes the rewrite reached are written back: they fitted once, so
// they fit again under a file-size limit or on a full disk.
void PutBack(int handle, const std::string& old) {
    const off_t reached = lseek(handle, 0, SEEK_CUR);
    const std::size_t end =
        reached < 0 ? old.size() : std::min(old.size(), static_cast<std::size_t>(reached));
    std::size_t done = 0;
    while (done < end) {
        const ssize_t n = pwrite(handle, old.data() + done, end - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int ignored = ftruncate(handle, static_cast<off_t>(old.size()));
    (void)ignored;
    fsync(handle);
}

// Where the directory takes no new file but the reply may be written: the
// reply is overwritten where it is, with its old bytes at hand to put back,
// and cut to the new length only once all of it is written.
void RewriteInPlace(RunState& state, int handle) {
    std::string old;
    try {
        ReadAllBytes(handle, old);
    } catch (const Failure&) {
        close(handle);
        throw;
    }
    CloseFile(state.reply);
    BlockEndingSignals();
    try {
        if (lseek(handle, 0, SEEK_SET) != 0) throw Failure{CodeForWriteError(errno)};
        TextWriter writer{handle, {}};
        WriteQuotedForm(state, writer);
        const off_t end = lseek(handle, 0, SEEK_CUR);
        if (end < 0 || ftruncate(handle, end) != 0) throw Failure{CodeForWriteError(errno)};
        SyncOrFail(handle);
    } catch (...) {
        PutBack(handle, old);
        close(handle);
        UnblockEndingSignals();
        throw;
    }
    close(handle);
    UnblockEndingSignals();
}

void FailClosing(int handle, int error) {
    close(handle);
    throw Failure{CodeForWriteError(error)};
}

}  // namespace

void ReplaceReplyFile(RunState& state) {
    struct stat old;
    if (fstat(state.reply.handle, &old) != 0) throw Failure{kDeviceError};
    const std::string target = TargetOf(state.reply.path);
    // The reply must be writable by the user, although a rename could
    // replace a read-only file.
    const int writable = open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writable < 0) throw Failure{CodeForWriteError(errno)};
    const int aside = CreateTemporary(DirectoryOf(target));
    if (aside < 0) {
        if (IsPermissionError(errno)) return RewriteInPlace(state, writable);
        FailClosing(writable, errno);
    }
    try {
        WriteAside(state, aside, old);
    } catch (...) {
        RemoveTemporary();
        close(writable);
        throw;
    }
    if (rename(temporary.path, target.c_str()) != 0) {
        const int error = errno;
        RemoveTemporary();
        if (IsPermissionError(error)) return RewriteInPlace(state, writable);
        FailClosing(writable, error);
    }
    temporary.exists = 0;
    close(writable);
    CloseFile(state.reply);
    SyncDirectory(DirectoryOf(target));
}

void RemoveTemporaryAfterSignal() {
    if (temporary.exists) unlink(temporary.path);
}
