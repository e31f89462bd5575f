// The line reader against a plain byte-by-byte reading of the line rules,
// and the rules' own consequences for every line it returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/reply_lines.hpp"

namespace {

// The rules read one byte at a time: the data ends at the first Ctrl-Z; NUL
// bytes never reach a line, not even between a CR and its LF, but they are
// bytes that the end test sees. Data with an LF and no CR follows the LF
// rules: each LF ends a line. Otherwise CR ends a line and takes the LF
// behind it along, and a CR right after an LF inside the line stays in it.
bool FollowsLfRules(const std::string& input) {
    const std::string data = input.substr(0, std::min(input.find('\x1A'), input.size()));
    return data.find('\r') == std::string::npos && data.find('\n') != std::string::npos;
}

std::vector<std::string> ReadByTheRules(const std::string& input) {
    const std::size_t end = std::min(input.find('\x1A'), input.size());
    const bool lfRules = FollowsLfRules(input);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < end) {
        std::string line;
        while (at < end) {
            const char byte = input[at++];
            if (byte == '\0') continue;
            if (lfRules && byte == '\n') break;
            if (!lfRules && byte == '\r' && !(!line.empty() && line.back() == '\n')) {
                std::size_t next = at;
                while (next < end && input[next] == '\0') ++next;
                if (next < end && input[next] == '\n') at = next + 1;
                break;
            }
            line += byte;
        }
        lines.push_back(line);
    }
    return lines;
}

[[noreturn]] void Fail(const char* what, std::size_t line) {
    std::fprintf(stderr, "line reader: %s (line %zu)\n", what, line);
    std::abort();
}

void CheckLine(const std::string_view line, std::size_t number, bool lfRules) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\0') Fail("a NUL byte stayed in a line", number);
        if (line[i] == '\x1A') Fail("a line holds a byte from after a Ctrl-Z", number);
        if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) {
            Fail("a line holds a CR that follows no LF", number);
        }
        if (lfRules && line[i] == '\n') Fail("an LF stayed in a line under the LF rules", number);
    }
}

// The split of the input with a table that has room for one line per
// `bytesPerTabledLine` bytes (0: none; 2: one that short lines overflow).
void CheckSplit(const std::string& input, std::size_t bytesPerTabledLine) {
    // The split works in a buffer of exactly the input's size, so that the
    // address sanitizer sees any byte it touches beyond it.
    std::vector<char> buffer(input.begin(), input.end());
    const ReplyLines lines = SplitReply(buffer.data(), buffer.size(), bytesPerTabledLine);

    const bool lfRules = FollowsLfRules(input);
    if ((lines.ending == LineEnding::kLf) != lfRules) Fail("the wrong line rules", 0);
    if (bytesPerTabledLine == 1 && !input.empty() && !lines.table.kept) Fail("a table with room was given up", 0);
    const std::vector<std::string> expected = ReadByTheRules(input);
    if (lines.count != expected.size()) Fail("line count differs from the rules", 0);
    std::size_t empty = 0;
    std::size_t number = 0;
    LineWalk walk;
    for (std::string_view line; NextLine(lines, walk, line);) {
        ++number;
        if (number > expected.size()) Fail("more lines than the rules give", number);
        CheckLine(line, number, lfRules);
        if (line != expected[number - 1]) Fail("line differs from the rules", number);
        if (number <= kHeadLines && HeadLine(lines, number) != line) Fail("a kept line differs", number);
        if (line.empty()) ++empty;
    }
    if (number != expected.size()) Fail("fewer lines than the rules give", number);
    if (lines.emptyLines != empty) Fail("empty lines miscounted", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    for (std::size_t bytesPerTabledLine : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBytesPerTabledLine}) {
        CheckSplit(input, bytesPerTabledLine);
    }
    return 0;
}
