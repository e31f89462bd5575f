#include <fcntl.h>
#include <io.h>

#include <string>

#include "reply/quote.hpp"
#include "reply/rewrite_windows.hpp"
#include "text/failure.hpp"
#include "text/win32.hpp"

// Replacing the reply. The new text goes into a temporary file beside the
// reply, which a move puts in its place; where the directory takes no new
// file, or the move is refused, the reply is written over in place, with its
// old bytes at hand to put back.
//
// The temporary file is absent, then created under a name of its own
// (`temporary.exists`), which the console's close handler or a failure
// removes, and at last moved over the reply, when nothing is left to remove.
//
// Handles: `writable`, the reply opened for writing, is closed in
// ReplaceReplyFile alone, before the move, which it would block; the temporary file's handle is
// closed in WriteAside alone; the reply's reading handle is closed before
// the move or a rewrite in place. A reply reopened after a refused move has
// its handle closed in MoveAsideOverReply alone.
//
// Nothing is held back while the reply is replaced: a console that closes
// under the run only removes a temporary file that is still named, and a
// hard end leaves it behind under a name that says whose it is.

namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr int kTemporaryTries = 100;

// The temporary file's name, kept where the console's close handler finds it.
struct TemporaryFile {
    wchar_t path[MAX_PATH + 64] = {};
    volatile LONG exists = 0;
};
TemporaryFile temporary;

std::wstring DirectoryOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".";
    }
    return path.substr(0, slash + 1);
}

std::wstring TemporaryName(const std::wstring& directory, int attempt) {
    std::wstring name = directory;
    if (!name.empty() && name.back() != L'\\' && name.back() != L'/' && name.back() != L':') name += L'\\';
    return name + L"venlox-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L".tmp";
}

// Created beside the reply, so that the move stays on one volume; the name
// says whose it is if a hard end ever leaves it behind.
HANDLE CreateTemporary(const std::wstring& directory) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        const std::wstring name = TemporaryName(directory, attempt);
        if (name.size() >= MAX_PATH + 64) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            name.copy(temporary.path, name.size());
            temporary.path[name.size()] = L'\0';
            InterlockedExchange(&temporary.exists, 1);
            return handle;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

void RemoveTemporary() {
    if (InterlockedExchange(&temporary.exists, 0)) DeleteFileW(temporary.path);
}

DWORD AttributesOf(const ReplyFile& reply) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(SystemHandle(reply.handle), &info)) throw Failure{kDeviceError};
    return info.dwFileAttributes;
}

void FlushOrFail(int handle) {
    if (!FlushFileBuffers(SystemHandle(handle))) throw Failure{CodeForWriteError(GetLastError())};
}

void WriteAside(RunState& state, HANDLE aside) {
    const int handle = AdoptHandle(aside, _O_WRONLY);
    try {
        TextWriter writer{handle, {}};
        WriteQuotedForm(state, writer);
        FlushOrFail(handle);
    } catch (...) {  // running out of memory included
        _close(handle);
        throw;
    }
    _close(handle);
}

void Truncate(int handle) {
    LARGE_INTEGER start{};
    const HANDLE system = SystemHandle(handle);
    if (!SetFilePointerEx(system, start, nullptr, FILE_BEGIN) || !SetEndOfFile(system)) {
        throw Failure{CodeForWriteError(GetLastError())};
    }
}

void PutBack(int handle, const std::string& old) {
    try {
        Truncate(handle);
        WriteBytes(handle, old.data(), old.size());
        FlushFileBuffers(SystemHandle(handle));
    } catch (const Failure&) {
    }
}

// Where the reply may be written but not replaced (the directory takes no new
// file, or another program holds the reply open): the reply is rewritten
// where it is, through `writable`, with its old bytes at hand to put back.
void RewriteInPlace(RunState& state, int writable) {
    CloseFile(state.reply);
    std::string old;
    // Nothing is written before the old bytes are read whole: a part of the
    // reply is no copy to put back.
    ReadAllBytes(SystemHandle(writable), old);
    try {
        Truncate(writable);
        TextWriter writer{writable, {}};
        WriteQuotedForm(state, writer);
        FlushOrFail(writable);
    } catch (...) {
        PutBack(writable, old);
        throw;
    }
}

// The reply must be writable by the user, although a move could replace a
// file that is not.
int OpenWritable(const std::wstring& target) {
    const HANDLE handle = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw Failure{CodeForWriteError(GetLastError())};
    return AdoptHandle(handle, _O_RDWR);
}

// Writes the new text into a temporary file beside the reply, with the
// reply's kept attributes. False when the directory takes no new file.
bool PrepareAside(RunState& state, const std::wstring& target, DWORD attributes) {
    const HANDLE aside = CreateTemporary(DirectoryOf(target));
    if (aside == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) return false;
        throw Failure{CodeForWriteError(error)};
    }
    try {
        WriteAside(state, aside);
    } catch (...) {
        RemoveTemporary();
        throw;
    }
    if (attributes & kKeptAttributes) SetFileAttributesW(temporary.path, attributes & kKeptAttributes);
    return true;
}

// The move replaces a file only when nothing holds it open, so the reply is
// closed first; the move itself leaves either the old reply or the new one.
// Where another program holds the reply open, it is rewritten in place after
// all.
void MoveAsideOverReply(RunState& state, const std::wstring& target) {
    CloseFile(state.reply);
    if (MoveFileExW(temporary.path, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        InterlockedExchange(&temporary.exists, 0);
        return;
    }
    const DWORD error = GetLastError();
    RemoveTemporary();
    if (error != ERROR_ACCESS_DENIED) throw Failure{CodeForWriteError(error)};
    const int writable = OpenWritable(target);
    try {
        RewriteInPlace(state, writable);
    } catch (...) {
        _close(writable);
        throw;
    }
    _close(writable);
}

}  // namespace

void ReplaceReplyFile(RunState& state) {
    const std::wstring target = WideFromUtf8(state.reply.path);
    const DWORD attributes = AttributesOf(state.reply);
    const int writable = OpenWritable(target);
    bool aside = false;
    try {
        aside = PrepareAside(state, target, attributes);
        if (!aside) RewriteInPlace(state, writable);
    } catch (...) {
        _close(writable);
        throw;
    }
    _close(writable);
    if (aside) MoveAsideOverReply(state, target);
}

void RemoveTemporaryAtClose() {
    RemoveTemporary();
}
