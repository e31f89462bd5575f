// Ctrl-C and Ctrl-Break sent to the console reach nothing once the process
// is prepared: the test program itself would end otherwise (it does, under
// wine, when the handler is missing). They need a
// console (the CI runs them in a pseudo-terminal, see console_windows_test).
#include <gtest/gtest.h>

#include <cstdlib>

#include "run/process.hpp"
#include "text/win32.hpp"

namespace {

bool HasConsole() {
    DWORD mode;
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    const bool console = out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return console;
}

struct ControlCase {
    const char* name;
    DWORD event;
};

class WindowsConsoleControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(WindowsConsoleControl, TheEventIsSwallowed) {
    if (!HasConsole()) {
        if (std::getenv("VENLOX_REQUIRE_CONSOLE")) FAIL() << "no console to test on";
        GTEST_SKIP() << "no console";
    }
    PrepareProcess();
    if (!GenerateConsoleCtrlEvent(GetParam().event, 0)) {
        // wine sends no Ctrl-Break this way
        GTEST_SKIP() << "the system sends no such event here, error " << GetLastError();
    }
    Sleep(300);  // the handler runs on a thread of its own
    SUCCEED() << "still running";
}

INSTANTIATE_TEST_SUITE_P(Events, WindowsConsoleControl,
                         ::testing::Values(ControlCase{"CtrlC", CTRL_C_EVENT},
                                           ControlCase{"CtrlBreak", CTRL_BREAK_EVENT}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
