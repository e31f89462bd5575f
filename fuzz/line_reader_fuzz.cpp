// The line reader against the byte-by-byte reading of the line rules that
// the unit tests use too (reference/line_rules.hpp), and the rules' own
// consequences for every line it returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference/line_rules.hpp"
#include "text/reply_lines.hpp"

namespace {

using line_reference::FollowsLfRules;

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

// The lines a writer without the table finds again, a few ends at a time.
void CheckLinesFoundAgain(const ReplyLines& lines, const std::vector<std::string>& expected) {
    std::size_t ends[3];
    std::size_t number = 0;
    std::size_t start = 0;
    for (std::size_t pos = 0, found; (found = FindLineEnds(lines, pos, ends, 1 + number % 3)) != 0;) {
        for (std::size_t i = 0; i < found; ++i) {
            ++number;
            if (number > expected.size()) Fail("more lines found again than the rules give", number);
            if (ends[i] < start || lines.bytes.substr(start, ends[i] - start) != expected[number - 1]) {
                Fail("a line found again differs from the rules", number);
            }
            // Past the terminator, as the writer steps.
            start = ends[i];
            if (start < lines.bytes.size()) ++start;
            if (lines.ending == LineEnding::kCr && start < lines.bytes.size() && lines.bytes[start] == '\n') {
                ++start;
            }
        }
        if (pos != start) Fail("the next call starts elsewhere than the writer steps", number);
    }
    if (number != expected.size()) Fail("fewer lines found again than the rules give", number);
}

// The split of the input with a table that has room for one line per
// `bytesPerTabledLine` bytes (0: none; 2: one that short lines overflow),
// in `parts` parts side by side where the data lets it.
void CheckSplit(const std::string& input, std::size_t bytesPerTabledLine, std::size_t parts) {
    // The split works in a buffer of exactly the input's size, so that the
    // address sanitizer sees any byte it touches beyond it.
    std::vector<char> buffer(input.begin(), input.end());
    const ReplyLines lines = SplitReply(buffer.data(), buffer.size(), bytesPerTabledLine, parts);

    const bool lfRules = FollowsLfRules(input);
    if ((lines.ending == LineEnding::kLf) != lfRules) Fail("the wrong line rules", 0);
    if (bytesPerTabledLine == 1 && !input.empty() && !lines.table.kept) Fail("a table with room was given up", 0);
    const std::vector<std::string> expected = line_reference::ReadByteByByte(input);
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
    CheckLinesFoundAgain(lines, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    for (std::size_t bytesPerTabledLine : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBytesPerTabledLine}) {
        CheckSplit(input, bytesPerTabledLine, 1);
    }
    for (std::size_t parts : {2, 3, 5}) {
        CheckSplit(input, 1, parts);
        CheckSplit(input, kBytesPerTabledLine, parts);
    }
    return 0;
}
