#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The reply held as one buffer: each line is a slice of `data`, found by its
// start; a line's end follows from where the next line starts, so a line costs
// one offset and a reply of N bytes about N bytes of memory.
struct LineTable {
    std::string data;
    std::vector<std::size_t> starts;
    std::size_t lastLineEnd = 0;
};

// Splits the file bytes in `table.data` into lines, in place, by the line
// rules: CR, CR LF and lone CR end a line; an LF not after the ending CR stays
// in the line, and so does a CR right after such an LF; NUL bytes are dropped;
// the data ends at the first Ctrl-Z; the last line needs no terminator.
void SplitLines(LineTable& table);

std::size_t LineCount(const LineTable& table);

// Line `number`, counting from 1.
std::string_view LineAt(const LineTable& table, std::size_t number);
