#pragma once

#include <cstddef>
#include <string_view>

// Which byte ends the reply's lines. A reply whose data holds an LF and no
// CR at all is a text file of a system whose lines end in LF; every other
// reply follows the CR rules.
enum class LineEnding { kCr, kLf };

struct LineSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The header's seven lines and the body's first.
constexpr std::size_t kHeadLines = 8;

// What a run keeps of the reply's lines: the first eight and the counts. The
// body is split again, by the same rules, while it is written, so a line
// costs no memory of its own.
struct ReplyLines {
    std::string_view bytes;  // the data: up to the first Ctrl-Z, NULs dropped out
    LineEnding ending = LineEnding::kCr;
    std::size_t count = 0;
    std::size_t emptyLines = 0;
    LineSpan head[kHeadLines];
};

// Splits `size` bytes of a buffer the caller owns by the line rules, in
// place: the data ends at the first Ctrl-Z; NUL bytes drop out, moving the
// bytes behind them down; under the CR rules CR, CR LF and a lone CR end a
// line, an LF not after the ending CR stays in the line, and so does a CR
// right after such an LF; under the LF rules each LF ends a line. The last
// line needs no terminator. The buffer then holds the data that `bytes` views.
ReplyLines SplitReply(char* buffer, std::size_t size);

// The split checks the data for NUL and Ctrl-Z this many bytes at a time.
// The fuzzers build with tiny blocks, so that short inputs cross many edges.
#ifndef VENLOX_LINE_SCAN_BLOCK
#define VENLOX_LINE_SCAN_BLOCK (64 * 1024)
#endif
constexpr std::size_t kLineScanBlock = VENLOX_LINE_SCAN_BLOCK;

// The line that starts at `pos` (0 opens the first line): false once the
// data has ended; else `line` is its text and `pos` moves past its terminator.
bool NextLine(const ReplyLines& lines, std::size_t& pos, std::string_view& line);

// Line `number` of the first eight, counting from 1.
inline std::string_view HeadLine(const ReplyLines& lines, std::size_t number) {
    const LineSpan& span = lines.head[number - 1];
    return lines.bytes.substr(span.start, span.length);
}

// Where line 8, the body's first, starts.
inline std::size_t BodyStart(const ReplyLines& lines) {
    return lines.head[kHeadLines - 1].start;
}
