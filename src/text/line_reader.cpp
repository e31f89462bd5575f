#include "text/line_reader.hpp"

#include <cstring>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1A';

std::size_t EndOfData(const std::string& data) {
    const void* stop = std::memchr(data.data(), kCtrlZ, data.size());
    return stop ? static_cast<const char*>(stop) - data.data() : data.size();
}

std::size_t CountCarriageReturns(const char* d, std::size_t end) {
    std::size_t count = 0;
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, kCr, d + end - p)));) {
        ++count;
        ++p;
    }
    return count;
}

// Without NUL bytes every line stays where it is; only the terminators
// between lines are skipped.
std::size_t SplitInPlace(LineTable& table, std::size_t end) {
    const char* d = table.data.data();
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
        if (ended) d[out++] = kCr;
    }
    return lineEnd;
}

}  // namespace

void SplitLines(LineTable& table) {
    const std::size_t end = EndOfData(table.data);
    table.starts.clear();
    table.starts.reserve(CountCarriageReturns(table.data.data(), end) + 1);
    const bool hasNul = std::memchr(table.data.data(), kNul, end) != nullptr;
    table.lastLineEnd = hasNul ? SplitDroppingNuls(table, end) : SplitInPlace(table, end);
}

std::size_t LineCount(const LineTable& table) {
    return table.starts.size();
}

std::string_view LineAt(const LineTable& table, std::size_t number) {
    const std::size_t start = table.starts[number - 1];
    std::size_t end = table.lastLineEnd;
    if (number < table.starts.size()) {
        const std::size_t next = table.starts[number];
        const bool crLf = table.data[next - 1] == kLf;
        end = next - (crLf ? 2 : 1);
    }
    return std::string_view(table.data).substr(start, end - start);
}
