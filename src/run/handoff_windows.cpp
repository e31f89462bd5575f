#include <string_view>

#include "run/handoff.hpp"
#include "text/failure.hpp"
#include "text/file_windows.hpp"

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

// A job that reports when the last of its processes has ended; a program
// that asks to leave it may.
struct EditorJob {
    HANDLE job = nullptr;
    HANDLE port = nullptr;
};

EditorJob CreateEditorJob() {
    EditorJob editor{CreateJobObjectW(nullptr, nullptr),
                     CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)};
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT report{editor.job, editor.port};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!editor.job || !editor.port ||
        !SetInformationJobObject(editor.job, JobObjectAssociateCompletionPortInformation, &report,
                                 sizeof report) ||
        !SetInformationJobObject(editor.job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        if (editor.job) CloseHandle(editor.job);
        if (editor.port) CloseHandle(editor.port);
        return EditorJob{};
    }
    return editor;
}

void WaitForEveryProcess(const EditorJob& editor) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(editor.port, &message, &key, &detail, INFINITE)) {
        if (key == reinterpret_cast<ULONG_PTR>(editor.job) &&
            message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
            return;
        }
    }
}

// The interpreter does not wait for an editor with windows of its own: the
// tool waits until every process the interpreter started has ended, or, where
// the system gives the interpreter no job of the tool's, for the interpreter.
void WaitForEditor(const PROCESS_INFORMATION& child) {
    const EditorJob editor = CreateEditorJob();
    const bool inJob = editor.job && AssignProcessToJobObject(editor.job, child.hProcess);
    ResumeThread(child.hThread);
    if (inJob) {
        WaitForEveryProcess(editor);
    } else {
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    if (editor.job) CloseHandle(editor.job);
    if (editor.port) CloseHandle(editor.port);
}

}  // namespace

// Windows finds names whatever their letter case, so the command keeps the
// upper case the screens show.
const Text& EditorCommandForInterpreter(const RunState& state) {
    return state.editorCommand;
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
    if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &child)) {
        throw Failure{CodeForStartError(GetLastError())};
    }
    WaitForEditor(child);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}
