#include "text/line_reader.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1A';

std::size_t EndOfData(std::string_view data) {
    const void* stop = std::memchr(data.data(), kCtrlZ, data.size());
    return stop ? static_cast<const char*>(stop) - data.data() : data.size();
}

// Room for lines of 32 bytes on average: room reserved but never written
// costs no memory, and a reply of shorter lines only grows the table.
constexpr std::size_t kBytesPerLineGuess = 32;

// The data is checked for NUL and Ctrl-Z a block ahead of the split, so that
// each byte comes from memory once and the split finds it in the cache.
struct CheckedSpan {
    std::size_t checked = 0;  // no NUL and no Ctrl-Z before this
    std::size_t end = 0;      // the file's size, until a Ctrl-Z is found
};

// False at a NUL before the end of the data.
bool CheckNextBlock(const char* d, CheckedSpan& span) {
    const std::size_t from = span.checked;
    std::size_t to = from + std::min(kLineScanBlock, span.end - from);
    if (const void* stop = std::memchr(d + from, kCtrlZ, to - from)) {
        span.end = to = static_cast<const char*>(stop) - d;
    }
    if (std::memchr(d + from, kNul, to - from)) return false;
    span.checked = to;
    return true;
}

// Checks on until the byte at `pos` is checked or the data has ended; false
// at a NUL.
bool CheckThrough(const char* d, CheckedSpan& span, std::size_t pos) {
    while (span.checked <= pos && span.checked < span.end) {
        if (!CheckNextBlock(d, span)) return false;
    }
    return true;
}

// Without NUL bytes every line stays where it is; only the terminators
// between lines are skipped. False at the first NUL, with the table unfinished.
bool SplitInPlace(LineTable& table, std::size_t size) {
    const char* d = table.bytes.data();
    CheckedSpan span{0, size};
    std::size_t pos = 0;
    std::size_t lineEnd = 0;
    for (;;) {
        if (!CheckThrough(d, span, pos)) return false;
        if (pos >= span.end) break;
        table.starts.push_back(pos);
        std::size_t scan = pos;
        for (;;) {
            const void* cr = std::memchr(d + scan, kCr, span.checked - scan);
            if (!cr) {
                scan = span.checked;
                if (!CheckThrough(d, span, scan)) return false;
                if (scan < span.end) continue;
                lineEnd = pos = span.end;
                break;
            }
            const std::size_t at = static_cast<const char*>(cr) - d;
            if (at > table.starts.back() && d[at - 1] == kLf) {
                scan = at + 1;
                continue;
            }
            lineEnd = at;
            pos = at + 1;
            // An LF is neither NUL nor Ctrl-Z, so it may lie one byte
            // beyond the checked part.
            if (pos < span.end && d[pos] == kLf) ++pos;
            break;
        }
        if (lineEnd == table.starts.back()) ++table.emptyLines;
    }
    table.lastLineEnd = lineEnd;
    return true;
}

// With NUL bytes the lines move down as the NULs drop out; each line but a
// cut-off last one is followed by a single CR, so that line ends can still be
// told from where the next line starts.
std::size_t SplitDroppingNuls(LineTable& table, std::size_t end) {
    char* d = table.data.data();
    std::size_t pos = 0;
    std::size_t out = 0;
    std::size_t lineEnd = 0;
    while (pos < end) {
        const std::size_t lineStart = out;
        table.starts.push_back(lineStart);
        bool ended = false;
        while (pos < end && !ended) {
            const char b = d[pos++];
            if (b == kNul) continue;
            if (b == kCr && !(out > lineStart && d[out - 1] == kLf)) {
                // NULs drop out between the CR and its LF too.
                std::size_t next = pos;
                while (next < end && d[next] == kNul) ++next;
                if (next < end && d[next] == kLf) pos = next + 1;
                ended = true;
                continue;
            }
            d[out++] = b;
        }
        lineEnd = out;
        if (lineEnd == lineStart) ++table.emptyLines;
        if (ended) d[out++] = kCr;
    }
    return lineEnd;
}

void ForgetLines(LineTable& table) {
    table.starts.clear();
    table.emptyLines = 0;
}

}  // namespace

void SplitLines(LineTable& table) {
    table.bytes = table.mapped.empty() ? std::string_view(table.data) : table.mapped;
    table.starts.reserve(table.bytes.size() / kBytesPerLineGuess + 1);
    ForgetLines(table);
    if (SplitInPlace(table, table.bytes.size())) return;
    ForgetLines(table);  // the split met a NUL and starts over
    KeepLinesInMemory(table);  // dropping NULs moves lines
    table.lastLineEnd = SplitDroppingNuls(table, EndOfData(table.bytes));
}

void KeepLinesInMemory(LineTable& table) {
    if (table.mapped.empty()) return;
    table.data.assign(table.mapped);
    table.mapped = std::string_view();
    table.bytes = table.data;
}

std::size_t LineCount(const LineTable& table) {
    return table.starts.size();
}
