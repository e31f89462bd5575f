/*
 * Gives tests their file fixtures through direct Win32 calls: scratch directories, whole-file
 * reads and writes, attribute changes and probes of the machine. Set-up steps throw through Fail
 * when the system refuses, while RemoveTree ignores refusals and ListDir answers them with an
 * empty list. RemoveTree recurses over what ListDir returns, and the read-only probe is built from
 * the same write and attribute helpers that tests call.
 */
#include "scratch_files.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// Shared by the whole process; the atomic increment gives concurrent callers different numbers.
std::atomic<int> scratchCount{0};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

}  // namespace

std::wstring MakeScratchDir() {
    wchar_t base[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, base);
    // A result of MAX_PATH or more is the size needed, with no usable path in base. On success the
    // path ends in a backslash, so the name is appended directly.
    if (length == 0 || length >= MAX_PATH) Fail("GetTempPathW");
    for (;;) {
        const std::wstring dir = std::wstring(base) + L"venlox-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(scratchCount++);
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        // A directory left by an earlier process with the same id only costs a number: if 812-0
        // exists, the next pass tries 812-1.
        if (GetLastError() != ERROR_ALREADY_EXISTS) Fail("CreateDirectoryW");
    }
}

void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path that is already gone counts as removed.
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses a file that is still marked read-only.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    // Children go first, because RemoveDirectoryW takes only an empty directory.
    for (const std::wstring& entry : ListDir(path)) RemoveTree(path + L"\\" + entry);
    RemoveDirectoryW(path.c_str());
}

void WriteFileBytes(const std::wstring& path, std::string_view bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("creating " + Narrow(path));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) Fail("writing " + Narrow(path));
}

std::string ReadFileBytes(const std::wstring& path) {
    // Full sharing lets a file be read while another handle still has it open for writing.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("opening " + Narrow(path));
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(file);
    return bytes;
}

bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SetReadOnly(const std::wstring& path, bool readOnly) {
    // Replaces the whole attribute set, so a hidden flag, for example, is lost either way.
    if (!SetFileAttributesW(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL)) {
        Fail("SetFileAttributesW");
    }
}

std::vector<std::wstring> ListDir(const std::wstring& path) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Enumeration order depends on the file system; sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadOnlyFilesAreWritable(const std::wstring& dir) {
    const std::wstring probe = dir + L"\\read-only-probe";
    WriteFileBytes(probe, "x");
    SetReadOnly(probe, true);
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = file != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(file);
    // The mark must come off before the probe can be deleted.
    SetReadOnly(probe, false);
    DeleteFileW(probe.c_str());
    return writable;
}

std::wstring MissingDrive() {
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        // Bit 0 stands for A, so Q is bit 16.
        if (!(drives & (1u << (letter - L'A'))) && GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) {
            return std::wstring(1, letter) + L":";
        }
    }
    throw std::runtime_error("every drive letter from Q to Y is taken");
}
