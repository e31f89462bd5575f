#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reply/quote.hpp"
#include "reply/rewrite_posix.hpp"
#include "run/signals_posix.hpp"
#include "text/failure.hpp"
#include "text/file_posix.hpp"

// Replacing the reply. The new text goes into a temporary file beside the
// reply, which a rename puts in its place; where that cannot keep the reply
// as it was (its owner, its other names, a directory that takes no new file)
// the reply is written over in place instead, with a backup of its old bytes.
//
// The temporary file is, in turn:
// - absent;
// - unnamed (O_TMPFILE): only a handle, which a kill leaves nothing of;
// - named (`temporary.exists`): a name beside the reply, which a signal
//   handler or a failure removes;
// - renamed over the reply: it is the reply, and nothing is removed.
// Where the system has no unnamed files it is named from the start.
//
// Handles: `writable`, the reply opened for writing, is open from the start of
// ReplaceReplyFile to its end and closed there alone, on every way out; the
// temporary file's handle is closed in PrepareAside alone; a backup's handle
// in WriteBackupIn alone, and a backup directory other than the reply's in
// RemoveBackup or ReleaseBackup. The reply's own reading handle is closed
// once the reply is replaced, or at the end of the run.
//
// Signals that end the tool are held back while a temporary file is created
// or named, so that its name is on record before a handler can look for it,
// and for the whole of a rewrite in place, from the backup to its removal, so
// that a kill never finds the reply half written.

namespace {

// The temporary file's directory and name, kept where a signal handler can
// reach them. An unnamed temporary file has nothing to remove.
struct TemporaryFile {
    volatile sig_atomic_t directory = -1;
    char name[NAME_MAX + 1];
    volatile sig_atomic_t exists = 0;
};
TemporaryFile temporary;

// The copy of the old reply that the rewrite in place keeps until the new text
// is on disk.
struct Backup {
    int directory = -1;
    std::string name;
};

constexpr int kNameTries = 100;

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

// Gives back the mask from before, which UnblockEndingSignals restores.
sigset_t BlockEndingSignals() {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &EndingSignalSet(), &before);
    return before;
}

void UnblockEndingSignals(const sigset_t& before) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

bool SameFile(const struct stat& st, const FileIdentity& identity) {
    return static_cast<std::uint64_t>(st.st_dev) == identity.device &&
           static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

bool Unchanged(const struct stat& st, const FileIdentity& identity) {
    return SameFile(st, identity) && st.st_size == identity.size &&
           st.st_mtim.tv_sec == identity.modifiedSeconds &&
           st.st_mtim.tv_nsec == identity.modifiedNanoseconds;
}

// The reply's name must still lead, not through a link, to the very file
// that was read, and that file must be as it was read: another program or
// user may have swapped or changed it while the prompt waited. Nothing is
// written otherwise.
void CheckStillTheReply(const ReplyFile& reply, int writable) {
    struct stat entry;
    struct stat now;
    if (fstatat(reply.directory, reply.entry.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(entry.st_mode) || !SameFile(entry, reply.opened) || fstat(writable, &now) != 0 ||
        !Unchanged(now, reply.opened)) {
        throw Failure{kAccessDenied};
    }
}

void RandomLetters(char* into, std::size_t count) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[16];
    if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
        for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(rand());
    }
    for (std::size_t i = 0; i < count; ++i) into[i] = kLetters[noise[i % sizeof noise] % 62];
}

void PickTemporaryName() {
    std::memcpy(temporary.name, "venlox-XXXXXX.tmp", sizeof "venlox-XXXXXX.tmp");
    RandomLetters(temporary.name + 7, 6);
}

// Created exclusively beside the reply, so the rename stays in one directory;
// the name says whose it is if a hard kill ever leaves it behind.
int CreateNamedTemporary(int directory) {
    for (int tries = 0; tries < kNameTries; ++tries) {
        PickTemporaryName();
        const sigset_t before = BlockEndingSignals();
        const int handle = Retried([&] {
            return openat(directory, temporary.name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        });
        const int error = errno;
        if (handle >= 0) {
            temporary.directory = directory;
            temporary.exists = 1;
        }
        UnblockEndingSignals(before);
        errno = error;
        if (handle >= 0 || error != EEXIST) return handle;
    }
    return -1;
}

// An unnamed file in the reply's directory: a kill before it is named leaves
// nothing behind. -1 where the system or the file system refuses it.
int CreateUnnamedTemporary(int directory) {
#ifdef O_TMPFILE
    return Retried([&] { return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
#else
    (void)directory;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool LinkUnnamed(int handle, int directory) {
    if (linkat(handle, "", directory, temporary.name, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the right to link by handle, the handle's name under /proc.
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", handle);
    return linkat(AT_FDCWD, own, directory, temporary.name, AT_SYMLINK_FOLLOW) == 0;
}

// Names the unnamed temporary file, just before the rename. False when it
// cannot be named.
bool NameTemporary(int handle, int directory) {
    for (int tries = 0; tries < kNameTries; ++tries) {
        PickTemporaryName();
        const sigset_t before = BlockEndingSignals();
        const bool named = LinkUnnamed(handle, directory);
        const int error = errno;
        if (named) {
            temporary.directory = directory;
            temporary.exists = 1;
        }
        UnblockEndingSignals(before);
        if (named) return true;
        if (error != EEXIST) return false;
    }
    return false;
}

void RemoveTemporary() {
    if (!temporary.exists) return;
    unlinkat(temporary.directory, temporary.name, 0);
    temporary.exists = 0;
}

// The new file gets the reply's owner, group and permission bits; when the
// user may not give it that owner or group, false: replacing the reply by a rename would
// change who owns the reply.
bool KeepOwnerAndMode(int handle, const struct stat& old) {
    if (fchown(handle, old.st_uid, old.st_gid) != 0) return false;
    return fchmod(handle, old.st_mode & 07777) == 0;
}

void SyncOrFail(int handle) {
    if (Retried([&] { return fsync(handle); }) != 0 && errno != EINVAL) {
        throw Failure{CodeForWriteError(errno)};
    }
}

void WriteAside(RunState& state, int handle) {
    TextWriter writer{handle, {}};
    WriteQuotedForm(state, writer);
    SyncOrFail(handle);
}

void SyncDirectory(int directory) {
    Retried([&] { return fsync(directory); });
}

enum class AsideResult { kReady, kInPlace, kUnnamedRefused };

// Writes the new text into the temporary file and checks the reply once more;
// an unnamed file is then named, ready for the rename. Checked before the
// name is given, so that a kill finds the temporary file named for as short a
// time as can be.
AsideResult FillAside(RunState& state, const struct stat& old, bool unnamed, int aside, int writable) {
    if (!KeepOwnerAndMode(aside, old)) return AsideResult::kInPlace;
    WriteAside(state, aside);
    CheckStillTheReply(state.reply, writable);
    if (ReplyPagesLost()) throw Failure{kDeviceError};
    if (unnamed && !NameTemporary(aside, state.reply.directory)) return AsideResult::kUnnamedRefused;
    return AsideResult::kReady;
}

// Writes the new text into a temporary file beside the reply, synced and
// named, ready for the rename. kInPlace when the directory takes no new file
// or the new file cannot keep the reply's owner. The temporary file's handle
// is closed here on every way out, and its name is removed on every way but
// kReady.
AsideResult PrepareAside(RunState& state, const struct stat& old, bool unnamed, int writable) {
    const int directory = state.reply.directory;
    const int aside = unnamed ? CreateUnnamedTemporary(directory) : CreateNamedTemporary(directory);
    if (aside < 0 && unnamed) return AsideResult::kUnnamedRefused;
    if (aside < 0) {
        const int error = errno;
        if (IsPermissionError(error)) return AsideResult::kInPlace;
        throw Failure{CodeForWriteError(error)};
    }
    AsideResult result;
    try {
        result = FillAside(state, old, unnamed, aside, writable);
    } catch (...) {  // running out of memory included
        close(aside);
        RemoveTemporary();
        throw;
    }
    const bool closed = close(aside) == 0;
    const int error = errno;
    if (result != AsideResult::kReady) {
        RemoveTemporary();
        return result;
    }
    if (!closed) {
        RemoveTemporary();
        throw Failure{CodeForWriteError(error)};
    }
    return result;
}

// Every old byte goes back, then the file is cut to its old length. A write
// may fail beyond what the rewrite reached (a file-size limit): the old bytes
// there never changed. True when the file holds the old reply again.
bool PutBack(int handle, const std::string& old, std::size_t reached, bool cut) {
    const std::size_t touched = cut ? old.size() : std::min(reached, old.size());
    std::size_t done = 0;
    while (done < old.size()) {
        const ssize_t n = Retried([&] {
            return pwrite(handle, old.data() + done, old.size() - done, static_cast<off_t>(done));
        });
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool cutBack =
        Retried([&] { return ftruncate(handle, static_cast<off_t>(old.size())); }) == 0;
    const bool synced = Retried([&] { return fsync(handle); }) == 0 || errno == EINVAL;
    return done >= touched && (cutBack || reached <= old.size()) && synced;
}

// "venlox-<user id>-<reply>-XXXXXX.bak": whose reply it is, and which.
std::string BackupName(const std::string& entry) {
    const std::string prefix = "venlox-" + std::to_string(geteuid()) + "-";
    const std::string suffix = "-XXXXXX.bak";
    const std::size_t room = NAME_MAX - std::min<std::size_t>(NAME_MAX, prefix.size() + suffix.size());
    std::string name = prefix + entry.substr(0, room) + suffix;
    RandomLetters(name.data() + name.size() - 10, 6);
    return name;
}

int OpenDirectoryOf(const char* path) {
    if (!path || !*path) return -1;
    return Retried([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

// Writes the old bytes to a new file in `directory` and syncs it and the
// directory. False with errno set when that directory takes no such file or
// the bytes do not reach the disk there.
bool WriteBackupIn(int directory, const std::string& entry, const std::string& old,
                   Backup& backup) {
    int handle = -1;
    for (int tries = 0; tries < kNameTries && handle < 0; ++tries) {
        backup.name = BackupName(entry);
        handle = Retried([&] {
            return openat(directory, backup.name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (handle < 0 && errno != EEXIST) return false;
    }
    if (handle < 0) return false;
    fchmod(handle, 0600);
    int error = 0;
    for (std::size_t done = 0; done < old.size() && error == 0;) {
        const ssize_t n = Retried([&] { return write(handle, old.data() + done, old.size() - done); });
        if (n < 0) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (error == 0 && Retried([&] { return fsync(handle); }) != 0 && errno != EINVAL) error = errno;
    close(handle);
    if (error != 0) {
        unlinkat(directory, backup.name.c_str(), 0);
        errno = error;
        return false;
    }
    backup.directory = directory;
    SyncDirectory(directory);
    return true;
}

// Beside the reply where its directory allows it, else in $TMPDIR or /tmp.
Backup SaveBackup(const ReplyFile& reply, const std::string& old) {
    Backup backup;
    if (WriteBackupIn(reply.directory, reply.entry, old, backup)) return backup;
    int error = errno;
    const char* places[] = {std::getenv("TMPDIR"), "/tmp"};
    for (const char* place : places) {
        const int directory = OpenDirectoryOf(place);
        if (directory < 0) continue;
        if (WriteBackupIn(directory, reply.entry, old, backup)) return backup;
        error = errno;
        close(directory);
    }
    throw Failure{CodeForWriteError(error)};
}

void RemoveBackup(const Backup& backup, const ReplyFile& reply) {
    unlinkat(backup.directory, backup.name.c_str(), 0);
    SyncDirectory(backup.directory);
    if (backup.directory != reply.directory) close(backup.directory);
}

void ReleaseBackup(const Backup& backup, const ReplyFile& reply) {
    if (backup.directory != reply.directory) close(backup.directory);
}

// Writes the quoted form over the reply from its start, cuts the file
// behind it and syncs it. `cut` tells whether the cut took old bytes away.
void WriteOver(const RunState& state, int handle, std::size_t oldSize, bool& cut) {
    if (lseek(handle, 0, SEEK_SET) != 0) throw Failure{CodeForWriteError(errno)};
    TextWriter writer{handle, {}};
    WriteQuotedForm(state, writer);
    const off_t end = lseek(handle, 0, SEEK_CUR);
    if (end < 0) throw Failure{CodeForWriteError(errno)};
    cut = static_cast<std::size_t>(end) < oldSize;
    if (Retried([&] { return ftruncate(handle, end); }) != 0) {
        throw Failure{CodeForWriteError(errno)};
    }
    SyncOrFail(handle);
}

// With the ending signals held back: the backup is saved, the reply written
// over, and the backup removed again once the new text is on disk or the
// old one is back. A reply that could not be put back keeps its backup.
void RewriteOverBackup(RunState& state, int handle, const std::string& old) {
    const Backup backup = SaveBackup(state.reply, old);
    bool cut = false;
    try {
        WriteOver(state, handle, old.size(), cut);
    } catch (...) {
        const off_t reached = lseek(handle, 0, SEEK_CUR);
        const bool restored =
            PutBack(handle, old, reached < 0 ? old.size() : static_cast<std::size_t>(reached), cut);
        if (restored) RemoveBackup(backup, state.reply);
        if (!restored) ReleaseBackup(backup, state.reply);
        throw;
    }
    RemoveBackup(backup, state.reply);
}

// A mapped reply would change under the writer as it overwrites the file:
// its lines move to memory of the run's own first, the mapping goes.
void KeepLinesInOwnMemory(RunState& state) {
    if (!MapsReplyFile(state.replyBytes.memory.get())) return;
    const std::string_view data = state.lines.bytes;
    ReplyMemory own = AllocateReplyMemory(std::max<std::size_t>(data.size(), 1));
    if (!own) throw Failure{kOutOfMemory};
    std::memcpy(own.get(), data.data(), data.size());
    if (ReplyPagesLost()) throw Failure{kDeviceError};
    state.lines.bytes = std::string_view(own.get(), data.size());
    state.replyBytes.memory = std::move(own);
    state.replyBytes.size = data.size();
}

// The reply is overwritten where it is: when the directory takes no new
// file, when a rename could not keep the reply's owner, its other names or
// its place. Its old bytes are first saved to a backup, which goes only once
// the new text is on disk; a failure puts every old byte back. SIGTERM,
// SIGHUP and the other ending signals wait until the reply is whole again,
// and leave no backup behind.
void RewriteInPlace(RunState& state, int handle) {
    std::string old;
    KeepLinesInOwnMemory(state);
    ReadAllBytes(handle, old);
    if (static_cast<std::int64_t>(old.size()) != state.reply.opened.size) {
        throw Failure{kAccessDenied};
    }
    const sigset_t before = BlockEndingSignals();
    try {
        RewriteOverBackup(state, handle, old);
    } catch (...) {
        UnblockEndingSignals(before);
        throw;
    }
    UnblockEndingSignals(before);
}

// Opened where the reply was read, never through a link.
int OpenReplyForWriting(const ReplyFile& reply) {
    const int writable = Retried([&] {
        return openat(reply.directory, reply.entry.c_str(),
                      O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    });
    if (writable < 0) throw Failure{errno == ELOOP ? kAccessDenied : CodeForWriteError(errno)};
    return writable;
}

// The reply must be writable by the user, although a rename could replace a
// read-only file: `writable` is the reply opened for writing, which a
// rewrite in place writes through.
void ReplaceThrough(RunState& state, int writable) {
    CheckStillTheReply(state.reply, writable);
    struct stat old;
    if (fstat(writable, &old) != 0) throw Failure{CodeForWriteError(EIO)};
    // Other names of the reply would keep the old text after a rename.
    if (old.st_nlink > 1) return RewriteInPlace(state, writable);
    AsideResult aside = PrepareAside(state, old, true, writable);
    if (aside == AsideResult::kUnnamedRefused) aside = PrepareAside(state, old, false, writable);
    if (aside == AsideResult::kInPlace) return RewriteInPlace(state, writable);
    // A rename the system refuses (no right to replace the entry, a reply
    // that is a mount point, another file system) leaves the rewrite in place.
    if (Retried([&] {
            return renameat(state.reply.directory, temporary.name, state.reply.directory,
                            state.reply.entry.c_str());
        }) != 0) {
        RemoveTemporary();
        return RewriteInPlace(state, writable);
    }
    temporary.exists = 0;
    SyncDirectory(state.reply.directory);
}

}  // namespace

void ReplaceReplyFile(RunState& state) {
    const int writable = OpenReplyForWriting(state.reply);
    try {
        ReplaceThrough(state, writable);
    } catch (...) {
        close(writable);
        throw;
    }
    close(writable);
    CloseFile(state.reply);
}

void RemoveTemporaryAfterSignal() {
    if (temporary.exists) unlinkat(temporary.directory, temporary.name, 0);
}
