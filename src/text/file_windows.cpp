/*
 * Opens, sizes, reads and writes files through Win32 calls, while ReplyFile holds a C runtime
 * descriptor. OpenForReading checks the name, opens it and passes the handle to AdoptHandle; later
 * calls get the HANDLE back through SystemHandle, and CloseFile ends both. Reads give their own
 * offset in an OVERLAPPED, so the file position does not matter to them, whereas WriteBytes
 * continues from it. System errors become failure codes by separate mappings for opening, reading
 * and writing.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <string>

#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/win32.hpp"
#include "text/writer.hpp"

namespace {

// ReadFile and WriteFile count in a DWORD, so larger sizes go in pieces of at most 1 GiB: 2.5 GiB
// takes at least three calls.
constexpr DWORD kLargestTransfer = 1u << 30;

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasDriveLetter(const std::string& name) {
    return name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
}

// Takes the byte unsigned: as a negative char, every UTF-8 byte from 0x80 up would count as below
// 0x20.
bool IsForbiddenByte(unsigned char byte) {
    return byte < 0x20 || std::string_view("*?<>|\"").find(static_cast<char>(byte)) !=
                              std::string_view::npos;
}

bool IsDirectory(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(name).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A directory refuses to open as a file with "access denied", which for any
// other name means the reply may not be read.
int CodeForOpenFailure(const std::string& name, DWORD error) {
    // The caller passes the error in because the query in IsDirectory may overwrite the thread's
    // last error. A denied name that is no directory ends as kFileNotFound.
    if (error == ERROR_ACCESS_DENIED && IsDirectory(name)) return kAccessDenied;
    return CodeForReadOpenError(error);
}

// The disk test turns away consoles, pipes and devices such as NUL, which can open by name like a
// file.
bool IsPlainFile(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CodeForDeviceError(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? kOutOfMemory
                                                                          : kDeviceError;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
    // The conversion call fails on a length of 0, so empty text is answered here.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first call only counts the UTF-16 units and the second fills them. With an explicit
    // length no terminator is counted, and with flags 0 malformed UTF-8 becomes U+FFFD instead of
    // failing.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

namespace {

// The codes that opening for reading and writing share; `otherwise` for
// every other error.
int CodeForFileError(DWORD error, int otherwise) {
    switch (error) {
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY: return kPathNotFound;
        case ERROR_INVALID_DRIVE: return kNoSuchDrive;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return kBadFileName;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return kSharingConflict;
        case ERROR_TOO_MANY_OPEN_FILES: return kTooManyFiles;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return kDiskFull;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kOutOfMemory;
        default: return otherwise;
    }
}

}  // namespace

int CodeForReadOpenError(DWORD error) {
    return CodeForFileError(error, kFileNotFound);
}

int CodeForWriteError(DWORD error) {
    switch (error) {
        // When writing, a missing name is reported as a path fault, while opening for reading
        // gives kFileNotFound for the same error.
        case ERROR_FILE_NOT_FOUND: return kPathNotFound;
        case ERROR_CRC:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_NOT_READY:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT: return kDeviceError;
        default: return CodeForFileError(error, kAccessDenied);
    }
}

bool HasForbiddenCharacter(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only a colon right after a leading drive letter passes: "C:A.TXT" is accepted, "AB:C"
        // and "C:A:B" are not.
        const bool driveColon = i == 1 && HasDriveLetter(name);
        if (IsForbiddenByte(static_cast<unsigned char>(name[i]))) return true;
        if (name[i] == ':' && !driveColon) return true;
    }
    return false;
}

bool DriveExists(const std::string& name) {
    // A name without a drive letter has no drive to check and passes.
    if (!HasDriveLetter(name)) return true;
    // The query wants a root with its trailing backslash, so "C:DIR\A" is asked about as "C:\".
    const std::wstring root = WideFromUtf8(name.substr(0, 2)) + L"\\";
    return GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR;
}

// The HANDLE still belongs to the descriptor: close it through CloseFile, not CloseHandle.
HANDLE SystemHandle(int handle) {
    if (handle < 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(handle));
}

// Takes ownership either way: on success closing the descriptor closes the handle too, on failure
// the handle is closed before the throw, so callers must not close it.
int AdoptHandle(HANDLE handle, int flags) {
    const int adopted = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (adopted < 0) {
        CloseHandle(handle);
        throw Failure{kTooManyFiles};
    }
    return adopted;
}

// The system finds the name without regard to letter case, so the name goes
// to it as the tail holds it: upper-cased, without its trailing blanks.
std::string NameForSystem(const Text& typedName) {
    return UpperCase(TrimTrailing(typedName));
}

ReplyFile OpenForReading(const Text& typedName) {
    const std::string name = NameForSystem(typedName);
    // These three checks run before the open, so each fault gets its own code rather than whatever
    // error the system would pick.
    if (name.empty()) throw Failure{kNoCommandLine};
    if (HasForbiddenCharacter(name)) throw Failure{kBadFileName};
    if (!DriveExists(name)) throw Failure{kNoSuchDrive};
    // Shared every way and not inherited: the editor may save over the reply
    // and the rewrite may replace it while it is open here.
    const HANDLE handle = CreateFileW(WideFromUtf8(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw Failure{CodeForOpenFailure(name, GetLastError())};
    if (!IsPlainFile(handle)) {
        CloseHandle(handle);
        throw Failure{kAccessDenied};
    }
    ReplyFile file;
    file.handle = AdoptHandle(handle, _O_RDONLY);
    file.path = name;
    return file;
}

void CloseFile(ReplyFile& file) {
    if (file.handle < 0) return;
    _close(file.handle);
    // Marks the file closed, so a second call does nothing.
    file.handle = -1;
}

// Asks the system each time, so it gives the present size, not the one at opening.
std::int64_t FileSize(const ReplyFile& file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(SystemHandle(file.handle), &size)) throw Failure{kDeviceError};
    return size.QuadPart;
}

void ReadWholeFile(const ReplyFile& file, ReplyBytes& into) {
    into = ReplyBytes();
    const std::int64_t size = FileSize(file);
    if (size <= 0) return;
    // The size is fixed here: bytes added to the file later are not read.
    const auto wanted = static_cast<std::size_t>(size);
    into.memory = AllocateReplyMemory(wanted);
    if (!into.memory) throw Failure{kOutOfMemory};
    char* const memory = into.memory.get();
    const HANDLE handle = SystemHandle(file.handle);
    std::size_t have = 0;
    while (have < wanted) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(have);
        // Widened first, because shifting a 32-bit size_t by 32 is undefined.
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(have) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wanted - have, kLargestTransfer));
        DWORD n = 0;
        if (!ReadFile(handle, memory + have, chunk, &n, &at)) {
            const DWORD error = GetLastError();
            // Ending short of its size, the file was cut while it was read.
            if (error == ERROR_HANDLE_EOF) throw Failure{kDeviceError};
            throw Failure{CodeForDeviceError(error)};
        }
        // Without this, a read that succeeds with no bytes would loop forever.
        if (n == 0) throw Failure{kDeviceError};
        have += n;
    }
    // Set only once every byte is in, so after a throw BytesOf gives an empty view.
    into.size = wanted;
}

void ReadAllBytes(HANDLE handle, std::string& into) {
    LARGE_INTEGER size;
    const std::size_t expected =
        GetFileSizeEx(handle, &size) ? static_cast<std::size_t>(size.QuadPart) : 0;
    // The spare byte lets the end be found without growing: for 100 bytes the buffer is 101, the
    // first read can take 100 and the next, asking for 1, meets the end. It also keeps the size
    // above 0, so doubling works when the size is unknown.
    into.resize(expected + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == into.size()) into.resize(into.size() * 2);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(have);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(have) >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size() - have, kLargestTransfer));
        DWORD n = 0;
        if (!ReadFile(handle, into.data() + have, wanted, &n, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw Failure{CodeForDeviceError(error)};
        }
        if (n == 0) break;
        have += n;
    }
    // Cuts off the spare room, leaving just the bytes read.
    into.resize(have);
}

void WriteBytes(int handle, const char* bytes, std::size_t size) {
    const HANDLE system = SystemHandle(handle);
    while (size > 0) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, kLargestTransfer));
        if (!WriteFile(system, bytes, chunk, &n, nullptr)) throw Failure{CodeForWriteError(GetLastError())};
        // A write that succeeds but takes nothing would repeat forever, so it counts as a full
        // disk.
        if (n == 0) throw Failure{kDiskFull};
        bytes += n;
        size -= n;
    }
}
