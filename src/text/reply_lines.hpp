#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/file.hpp"

// Which byte ends the reply's lines. A reply whose data holds an LF and no
// CR at all is a text file of a system whose lines end in LF; every other
// reply follows the CR rules.
enum class LineEnding { kCr, kLf };

struct LineSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The mail reader's header: the reply's first seven lines; the body follows.
constexpr std::size_t kHeaderLines = 7;

// The lines a run keeps of the reply: the header's and the body's first.
constexpr std::size_t kHeadLines = kHeaderLines + 1;

// Where each line's text ends, 4 bytes a line, kept only while the lines are
// long enough on average for the table to stay a small share of the data;
// past that the table is given up and the body is split again, by the same
// rules, while it is written, so that short lines cost no memory of their own.
struct LineTable {
    ReplyMemory memory;
    std::uint32_t* ends = nullptr;
    std::size_t room = 0;  // lines it can hold
    bool kept = false;     // it holds every line of the data
};

// The table is kept for data of at least this many bytes a line on average:
// at most an eighth of the data's size.
constexpr std::size_t kBytesPerTabledLine = 32;

// What a run keeps of the reply's lines: the first eight, the counts and,
// where it pays, the table of line ends.
struct ReplyLines {
    std::string_view bytes;  // the data: up to the first Ctrl-Z, NULs dropped out
    LineEnding ending = LineEnding::kCr;
    std::size_t count = 0;
    std::size_t emptyLines = 0;
    LineSpan head[kHeadLines];
    LineTable table;
    std::size_t parts = 1;  // split in this many parts side by side; 1: one line after another
};

// Splits `size` bytes of a buffer the caller owns by the line rules, in
// place: the data ends at the first Ctrl-Z; NUL bytes drop out, moving the
// bytes behind them down; under the CR rules CR, CR LF and a lone CR end a
// line, an LF not after the ending CR stays in the line, and so does a CR
// right after such an LF; under the LF rules each LF ends a line. The last
// line needs no terminator. The buffer then holds the data that `bytes` views.
// The table of line ends has room for one line per `bytesPerTabledLine`
// bytes (0: no table). Plain data is split in `parts` parts side by side
// (0: as many as PartsToSplit gives), with the same result.
ReplyLines SplitReply(char* buffer, std::size_t size,
                      std::size_t bytesPerTabledLine = kBytesPerTabledLine, std::size_t parts = 0);

// Data of some megabytes that holds no NUL, no Ctrl-Z and, under the LF
// rules, no CR splits in `parts` parts side by side, one processor each,
// whose lines are then joined: the same lines, counts and table as the split
// one by one gives. `lines` comes with the rules and the table chosen; false,
// with the data untouched, for any other data, or when a part's lines are too
// many for its share of the table. The data is never written.
bool SplitPlainDataInParts(const char* data, std::size_t size, std::size_t parts, ReplyLines& lines);

// How many parts SplitReply splits `size` bytes in: 1 for a reply of a few
// megabytes, or on one processor.
std::size_t PartsToSplit(std::size_t size);

// The split checks the data for NUL and Ctrl-Z this many bytes at a time.
// The fuzzers build with tiny blocks, so that short inputs cross many edges.
#ifndef VENLOX_LINE_SCAN_BLOCK
#define VENLOX_LINE_SCAN_BLOCK (64 * 1024)
#endif
constexpr std::size_t kLineScanBlock = VENLOX_LINE_SCAN_BLOCK;

// A walk over the lines: the next line's number (0 for the first) and where
// it starts.
struct LineWalk {
    std::size_t index = 0;
    std::size_t pos = 0;
};

// The ends of the lines from the one that starts at `pos` on, split again
// from the data a block at a time, for a writer without the table: at most
// `room` of them into `ends`, each where its line's text ends, as in the
// table. `pos` moves to the start of the line after the last one found; no
// end is found once the data has ended.
std::size_t FindLineEnds(const ReplyLines& lines, std::size_t& pos, std::size_t* ends, std::size_t room);

// The next line of the walk, split again from the data.
bool NextLineSplitAgain(const ReplyLines& lines, LineWalk& walk, std::string_view& line);

// The next line of the walk: false once the data has ended; else `line` is
// its text and the walk moves past its terminator. Read from the table where
// it is kept, else split again.
inline bool NextLine(const ReplyLines& lines, LineWalk& walk, std::string_view& line) {
    if (!lines.table.kept) return NextLineSplitAgain(lines, walk, line);
    if (walk.index >= lines.count) return false;
    const std::size_t end = lines.table.ends[walk.index];
    const std::size_t size = lines.bytes.size();
    line = std::string_view(lines.bytes.data() + walk.pos, end - walk.pos);
    // Past the terminator: LF; CR alone or CR LF; none at the end of the data.
    std::size_t next = end;
    if (next < size) {
        ++next;
        if (lines.ending == LineEnding::kCr && next < size && lines.bytes[next] == '\n') ++next;
    }
    walk.pos = next;
    ++walk.index;
    return true;
}

// Line `number` of the first eight, counting from 1.
inline std::string_view HeadLine(const ReplyLines& lines, std::size_t number) {
    const LineSpan& span = lines.head[number - 1];
    return lines.bytes.substr(span.start, span.length);
}

// A walk that starts at the body's first line.
inline LineWalk BodyWalk(const ReplyLines& lines) {
    return LineWalk{kHeaderLines, lines.head[kHeaderLines].start};
}
