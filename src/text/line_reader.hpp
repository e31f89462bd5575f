#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The reply held as one buffer: each line is a slice of `bytes`, found by its
// start; a line's end follows from where the next line starts, so a line costs
// one offset and a reply of N bytes about N bytes of memory. The buffer is the
// file's own pages when the system could map them, else `data`.
struct LineTable {
    std::string data;
    std::string_view mapped;
    std::string_view bytes;
    std::vector<std::size_t> starts;
    std::size_t lastLineEnd = 0;
    std::size_t emptyLines = 0;
};

// Splits the file bytes (`mapped`, else `data`) into lines, in place, by the line
// rules: CR, CR LF and lone CR end a line; an LF not after the ending CR stays
// in the line, and so does a CR right after such an LF; NUL bytes are dropped;
// the data ends at the first Ctrl-Z; the last line needs no terminator.
void SplitLines(LineTable& table);

// The split checks the data for NUL and Ctrl-Z this many bytes at a time.
// The fuzzers build with tiny blocks, so that short inputs cross many edges.
#ifndef VENLOX_LINE_SCAN_BLOCK
#define VENLOX_LINE_SCAN_BLOCK (64 * 1024)
#endif
constexpr std::size_t kLineScanBlock = VENLOX_LINE_SCAN_BLOCK;

std::size_t LineCount(const LineTable& table);

// Copies mapped lines into `data`, for when the file itself is about to change.
void KeepLinesInMemory(LineTable& table);

// Line `number`, counting from 1. A line ends where the next one starts,
// less its terminator: CR LF, or one CR.
inline std::string_view LineAt(const LineTable& table, std::size_t number) {
    const std::size_t start = table.starts[number - 1];
    std::size_t end = table.lastLineEnd;
    if (number < table.starts.size()) {
        const std::size_t next = table.starts[number];
        end = next - (table.bytes[next - 1] == '\n' ? 2 : 1);
    }
    return table.bytes.substr(start, end - start);
}
