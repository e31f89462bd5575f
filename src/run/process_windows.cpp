#include "reply/rewrite_windows.hpp"
#include "run/process.hpp"
#include "text/win32.hpp"

namespace {

// Ctrl-C and Ctrl-Break reach nothing; the end of the console takes the
// half-written file with it.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    RemoveTemporaryAtClose();
    return FALSE;
}

// A missing standard handle reads and writes the null device, as the
// interpreter's children then do too.
void OpenMissingStandardHandles() {
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (const DWORD kind : kinds) {
        const HANDLE handle = GetStdHandle(kind);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                        OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(kind, null);
    }
}

}  // namespace

void PrepareProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    OpenMissingStandardHandles();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
