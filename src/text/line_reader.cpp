#include "text/line_reader.hpp"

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

// Without NUL bytes every line stays where it is; only the terminators
// between lines are skipped.
std::size_t SplitInPlace(LineTable& table, std::size_t end) {
    const char* d = table.bytes.data();
    std::size_t pos = 0;
    std::size_t lineEnd = 0;
    while (pos < end) {
        table.starts.push_back(pos);
        std::size_t scan = pos;
        for (;;) {
            const void* cr = std::memchr(d + scan, kCr, end - scan);
            if (!cr) {
                lineEnd = pos = end;
                break;
            }
            const std::size_t at = static_cast<const char*>(cr) - d;
            if (at > table.starts.back() && d[at - 1] == kLf) {
                scan = at + 1;
                continue;
            }
            lineEnd = at;
            pos = at + 1;
            if (pos < end && d[pos] == kLf) ++pos;
            break;
        }
        if (lineEnd == table.starts.back()) ++table.emptyLines;
    }
    return lineEnd;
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

}  // namespace

void SplitLines(LineTable& table) {
    table.bytes = table.mapped.empty() ? std::string_view(table.data) : table.mapped;
    const std::size_t end = EndOfData(table.bytes);
    table.starts.clear();
    table.starts.reserve(end / kBytesPerLineGuess + 1);
    table.emptyLines = 0;
    if (std::memchr(table.bytes.data(), kNul, end) == nullptr) {
        table.lastLineEnd = SplitInPlace(table, end);
        return;
    }
    KeepLinesInMemory(table);  // dropping NULs moves lines
    table.lastLineEnd = SplitDroppingNuls(table, end);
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
