/*
 * Cuts the tail from the raw command line, so quotes and runs of blanks survive as typed.
 */
#include "run/command_tail_windows.hpp"

#include <algorithm>

#include "run/command_tail.hpp"
#include "text/win32.hpp"

Text TailOfCommandLine(std::wstring_view commandLine) {
    std::size_t end;
    if (commandLine.starts_with(L'"')) {
        end = commandLine.find(L'"', 1);
        // For `"a b" x` the closing quote is at 4, so the tail starts at 5.
        end = end == std::wstring_view::npos ? commandLine.size() : end + 1;
    } else {
        end = std::min(commandLine.find_first_of(L" \t"), commandLine.size());
    }
    return Utf8FromWide(commandLine.substr(end));
}

Text ReadCommandTail(int, char**) {
    return TailOfCommandLine(GetCommandLineW());
}
