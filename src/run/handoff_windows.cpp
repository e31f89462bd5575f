#include <string_view>

#include "run/handoff.hpp"
#include "text/failure.hpp"
#include "text/win32.hpp"

namespace {

constexpr std::string_view kInterpreterSpecial = "&^%()!,;=";

// COMSPEC as set (the system finds the variable whatever its letter case);
// without it, the system's own command interpreter.
std::wstring Interpreter() {
    const DWORD size = GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(L"COMSPEC", value.data(), size);
        if (length > 0 && length < size) {
            value.resize(length);
            return value;
        }
    }
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"\\COMMAND.COM";
    return std::wstring(system, length) + L"\\cmd.exe";
}

// With /S the interpreter takes away the first and the last quote of the
// line and runs what stands between them as it is.
std::wstring InterpreterLine(const std::wstring& interpreter, const std::string& command) {
    return L"\"" + interpreter + L"\" /S /C \"" + WideFromUtf8(command) + L"\"";
}

int CodeForStartError(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? kOutOfMemory : kBadCall;
}

}  // namespace

// Windows finds names whatever their letter case, so the command keeps the
// upper case the screens show.
const Text& EditorCommandForInterpreter(const RunState& state) {
    return state.editorCommand;
}

// Windows editors take a name as it is: their options start with `/`.
std::string NameAsHanded(const std::string& name) {
    return name;
}

std::string QuoteNameForInterpreter(const std::string& name) {
    if (name.find_first_of(kInterpreterSpecial) == std::string::npos) return name;
    return "\"" + name + "\"";
}

// The interpreter shares the console and the standard handles; the reply,
// opened without inheritance, stays here.
void RunCommandInterpreter(ConsoleState& console, const std::string& command) {
    const std::wstring interpreter = Interpreter();
    std::wstring line = InterpreterLine(interpreter, command);
    CloseConsole(console);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &child)) {
        throw Failure{CodeForStartError(GetLastError())};
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
}
