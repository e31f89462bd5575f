// Stands in for the editor or for the command interpreter: appends its own
// command line, after the program's name, to the file VENLOX_RECORD_LOG
// names, one record a call: "len=N" on a line, then the N bytes (UTF-8) and
// a line end. With VENLOX_RECORD_SAVE set it then saves that text over the
// file its last argument names, as an editor saves over the reply.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "utf16.hpp"

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::wstring TailOf(const std::wstring& line) {
    std::size_t end;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring::npos) end = line.size();
    }
    return line.substr(end);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool Append(const std::wstring& log, const std::string& record) {
    const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(file, "len=" + std::to_string(record.size()) + "\n" + record + "\n");
    CloseHandle(file);
    return ok;
}

bool SaveOver(const std::wstring& target, const std::string& text) {
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(file, text);
    CloseHandle(file);
    return ok;
}

std::wstring LastArgument(const std::wstring& line) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
    std::wstring last = args && count > 1 ? args[count - 1] : L"";
    LocalFree(args);
    return last;
}

}  // namespace

int main() {
    const std::wstring line = GetCommandLineW();
    if (!Append(Variable(L"VENLOX_RECORD_LOG"), Narrow(TailOf(line)))) return 2;
    const std::wstring save = Variable(L"VENLOX_RECORD_SAVE");
    if (!save.empty() && !SaveOver(LastArgument(line), Narrow(save))) return 3;
    return 0;
}
