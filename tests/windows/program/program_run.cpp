/*
 * Starts a child process with its standard input and output on pipes, feeds it the given bytes and
 * returns its output and exit code. RunProgram merges the options into this process's environment,
 * starts the child, then writes the input itself while a second thread collects the output.
 * Closing the pipe ends is what ends the child's input and the reader's loop, so the order of the
 * closes matters. A child that outlasts the timeout is killed and marked as timed out.
 */
#include <windows.h>

#include <shellapi.h>

#include "program/program_run.hpp"

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

// Windows ignores letter case in variable names, so the map does too: erasing COMSPEC also removes
// ComSpec. Assigning to a name already present changes the value but keeps the old spelling.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](wchar_t x, wchar_t y) {
                                                return std::towupper(x) < std::towupper(y);
                                            });
    }
};

std::map<std::wstring, std::wstring, NoCase> CurrentEnvironment() {
    std::map<std::wstring, std::wstring, NoCase> variables;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // Searching from index 1 keeps entries whose name starts with an equals sign: "=C:=C:\dir"
        // splits into "=C:" and "C:\dir".
        const auto equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
    return variables;
}

std::wstring EnvironmentBlock(const ProgramOptions& options) {
    auto variables = CurrentEnvironment();
    for (const auto& [name, value] : options.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::wstring block;
    // Each entry ends in a NUL and one more ends the block: A=1 and B=2 give "A=1\0B=2\0\0".
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    return block + L'\0';
}

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

// A pipe whose child end alone is inherited.
void MakePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherited, 0)) Fail("CreatePipe");
    // A child that inherited the parent's end of its input pipe would itself keep a writer open
    // and never see the input end.
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
}

void WriteAllAndClose(HANDLE pipe, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(pipe, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                       nullptr)) {
            break;  // the program ended without reading it all
        }
        done += n;
    }
    CloseHandle(pipe);
}

void ReadAllAndClose(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    CloseHandle(pipe);
}

}  // namespace

ProgramResult RunProgram(const ProgramOptions& options, DWORD timeoutMs) {
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    MakePipe(inRead, inWrite, true);
    MakePipe(outRead, outWrite, false);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.withoutStandardInput ? nullptr : inRead;
    startup.hStdOutput = options.withoutStandardOutput ? nullptr : outWrite;
    startup.hStdError = null;
    std::wstring line = options.commandLine;
    std::wstring environment = EnvironmentBlock(options);
    PROCESS_INFORMATION child{};
    // Without a console of its own, a missing handle stays missing; given one,
    // the system would put the console in its place.
    const bool handleMissing = options.withoutStandardInput || options.withoutStandardOutput;
    const DWORD console = handleMissing ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    const BOOL started = CreateProcessW(
        nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | console,
        environment.data(), options.directory.empty() ? nullptr : options.directory.c_str(),
        &startup, &child);
    // The child holds its own copies by now. With outWrite still open here, the reader would wait
    // for more output even after the child ended.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(null);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        Fail("CreateProcessW");
    }
    CloseHandle(child.hThread);

    ProgramResult result;
    // A child may fill the output pipe before it has read all its input; without a second thread
    // both sides would then block on a write.
    std::thread reader(ReadAllAndClose, outRead, std::ref(result.out));
    WriteAllAndClose(inWrite, options.input);
    if (WaitForSingleObject(child.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        result.timedOut = true;
        TerminateProcess(child.hProcess, 99);
        // TerminateProcess only starts the ending, so the exit code is final after this wait.
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    reader.join();
    GetExitCodeProcess(child.hProcess, &result.exitCode);
    CloseHandle(child.hProcess);
    return result;
}

std::wstring OwnDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring own(path, length);
    return own.substr(0, own.find_last_of(L"\\/"));
}

std::vector<std::wstring> ArgumentsOf(const std::wstring& commandLine) {
    int count = 0;
    // The first word is parsed by rules of its own, and an empty line would give the running
    // program's path. A dummy name goes first and the loop skips it.
    wchar_t** args = CommandLineToArgvW((L"program " + commandLine).c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(args[i]);
    LocalFree(args);
    return arguments;
}
