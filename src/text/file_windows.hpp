#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The system declares a function OpenFile, which the tool does not use; it
// is declared under another name so that the tool's OpenFile stays a type.
#define OpenFile SystemOpenFile
#include <windows.h>
#undef OpenFile

#include <string>
#include <string_view>

// The reply is shared every way, so that the editor may save over it and the
// rewrite may replace it while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Texts from the command line are UTF-8 inside the tool; the system's names
// and command lines are UTF-16.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The failure codes of the system's errors: while opening the reply for
// reading, and while opening or writing it for the rewrite.
int CodeForReadOpenError(DWORD error);
int CodeForWriteError(DWORD error);

// What a name may not hold, before the system sees it: a control byte, a
// wildcard, a character no name holds, or a colon anywhere but after a
// drive letter (which would name a stream of a file).
bool HasForbiddenCharacter(const std::string& name);

// False when the name opens with a drive letter the system does not have.
bool DriveExists(const std::string& name);

// The system handle behind a file number of the C runtime, and a file number
// for a system handle (throws 67 and closes the handle when none is left).
HANDLE SystemHandle(int handle);
int AdoptHandle(HANDLE handle, int flags);

// Reads every byte behind a handle from offset 0; throws 7 when memory runs
// out and the device code when the read fails.
void ReadAllBytes(HANDLE handle, std::string& into);
