#pragma once

// The Windows build's one way to the Win32 API: the system header with the
// settings the tool builds it with, and the helpers that the files, the
// console, the hand-off and the rewrite share on that system.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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
// for a system handle (throws kTooManyFiles and closes the handle when none is left).
HANDLE SystemHandle(int handle);
int AdoptHandle(HANDLE handle, int flags);

// Reads every byte behind a handle from offset 0; a failing read throws its
// code, and memory running out throws std::bad_alloc.
void ReadAllBytes(HANDLE handle, std::string& into);
