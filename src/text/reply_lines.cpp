#include "text/reply_lines.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/byte_mask.hpp"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1A';

// The split's view of the buffer. Bytes before `ready` are data: checked for
// Ctrl-Z, with the NULs dropped out. The raw bytes from `rawNext` on are not
// checked yet; the data ends at `rawEnd`, the size or the first Ctrl-Z. Each
// block is checked just ahead of the lines cut from it, so each byte comes
// from memory once and the split finds it in the cache.
struct Source {
    char* d = nullptr;
    std::size_t ready = 0;
    std::size_t rawNext = 0;
    std::size_t rawEnd = 0;
    bool endsInNul = false;  // the last raw byte of the data is a NUL
    std::size_t crFreeTo = 0;  // the data before it is known to hold no CR
};

// Moves the bytes of [from, to) that are not NUL down to `ready`.
void DropNuls(Source& s, std::size_t from, std::size_t to) {
    while (from < to) {
        const void* nul = std::memchr(s.d + from, kNul, to - from);
        const std::size_t runEnd = nul ? static_cast<const char*>(nul) - s.d : to;
        if (s.ready != from) std::memmove(s.d + s.ready, s.d + from, runEnd - from);
        s.ready += runEnd - from;
        from = runEnd + 1;
    }
}

// True when no byte of [from, to) is a NUL or a Ctrl-Z: the common block,
// which is data as it stands.
bool PlainBytes(const char* d, std::size_t from, std::size_t to) {
    std::size_t at = from;
    for (; at + kMaskBlock <= to; at += kMaskBlock) {
        if (LookAtBlock(d + at, kNul, kNul, kCtrlZ, kNul).stopped) return false;
    }
    for (; at < to; ++at) {
        if (d[at] == kNul || d[at] == kCtrlZ) return false;
    }
    return true;
}

// False when every byte of the data is checked.
bool CheckNextBlock(Source& s) {
    if (s.rawNext >= s.rawEnd) return false;
    const std::size_t from = s.rawNext;
    std::size_t to = from + std::min(kLineScanBlock, s.rawEnd - from);
    if (s.ready == from && PlainBytes(s.d, from, to)) {
        s.endsInNul = false;
        s.ready = s.rawNext = to;
        return true;
    }
    if (const void* stop = std::memchr(s.d + from, kCtrlZ, to - from)) {
        s.rawEnd = to = static_cast<const char*>(stop) - s.d;
    }
    if (to > from) s.endsInNul = s.d[to - 1] == kNul;
    if (s.ready == from && !std::memchr(s.d + from, kNul, to - from)) {
        s.ready = to;
    } else {
        DropNuls(s, from, to);
    }
    s.rawNext = to;
    return true;
}

// True when the data reaches the byte at `pos`, checking on as needed.
bool Reaches(Source& s, std::size_t pos) {
    while (pos >= s.ready) {
        if (!CheckNextBlock(s)) return false;
    }
    return true;
}

struct Cut {
    LineSpan line;
    bool ended = false;  // by a terminator, not by the end of the data
};

bool NextCrLine(Source& s, std::size_t& pos, Cut& cut) {
    if (!Reaches(s, pos)) return false;
    const std::size_t start = pos;
    std::size_t scan = pos;
    for (;;) {
        const void* cr = std::memchr(s.d + scan, kCr, s.ready - scan);
        if (!cr) {
            scan = s.ready;
            if (Reaches(s, scan)) continue;
            cut = {{start, s.ready - start}, false};
            pos = s.ready;
            return true;
        }
        const std::size_t at = static_cast<const char*>(cr) - s.d;
        if (at > start && s.d[at - 1] == kLf) {
            scan = at + 1;
            continue;
        }
        cut = {{start, at - start}, true};
        pos = at + 1;
        if (Reaches(s, pos) && s.d[pos] == kLf) ++pos;
        return true;
    }
}

bool NextLfLine(Source& s, std::size_t& pos, Cut& cut) {
    if (!Reaches(s, pos)) return false;
    const std::size_t start = pos;
    std::size_t scan = pos;
    for (;;) {
        const void* lf = std::memchr(s.d + scan, kLf, s.ready - scan);
        if (lf) {
            const std::size_t at = static_cast<const char*>(lf) - s.d;
            cut = {{start, at - start}, true};
            pos = at + 1;
            return true;
        }
        scan = s.ready;
        if (Reaches(s, scan)) continue;
        cut = {{start, s.ready - start}, false};
        pos = s.ready;
        return true;
    }
}

bool NextCut(Source& s, LineEnding ending, std::size_t& pos, Cut& cut) {
    return ending == LineEnding::kLf ? NextLfLine(s, pos, cut) : NextCrLine(s, pos, cut);
}

// The table is given up, for good, at the first line it has no room for.
// This and the other steps of the count for each line and each block are
// inlined by force: at -O2, as distributions build, the compiler would
// call them, and the split would take twice as long.
[[gnu::always_inline]] inline void KeepLineEnd(LineTable& table, std::size_t index,
                                               std::size_t end) {
    if (!table.ends) return;
    if (index < table.room) {
        table.ends[index] = static_cast<std::uint32_t>(end);
        return;
    }
    table.memory.reset();
    table.ends = nullptr;
    table.room = 0;
}

[[gnu::always_inline]] inline void CountLine(ReplyLines& lines, const LineSpan& line) {
    if (lines.count < kHeadLines) lines.head[lines.count] = line;
    KeepLineEnd(lines.table, lines.count, line.start + line.length);
    ++lines.count;
    if (line.length == 0) ++lines.emptyLines;
}

// Counts the CR-rule lines that the CRs `crs` of the 64 bytes at `block`
// end; `start` is where the current line began. The data is known up to
// `known`: a CR whose next byte lies beyond it stops the count, false, and
// its line is left to be cut on its own.
[[gnu::always_inline]] inline bool CountCrBits(const Source& s, ReplyLines& lines, std::size_t& start,
                                               std::size_t block, std::uint64_t crs, std::size_t known) {
    for (; crs != 0; crs &= crs - 1) {
        const std::size_t at = block + LowestBit(crs);
        if (at > start && s.d[at - 1] == kLf) continue;
        if (at + 1 >= known) return false;
        CountLine(lines, {start, at - start});
        start = at + 1 + (s.d[at + 1] == kLf ? 1 : 0);
    }
    return true;
}

[[gnu::always_inline]] inline void CountLfBits(ReplyLines& lines, std::size_t& start, std::size_t block,
                                               std::uint64_t lfs) {
    for (; lfs != 0; lfs &= lfs - 1) {
        const std::size_t at = block + LowestBit(lfs);
        CountLine(lines, {start, at - start});
        start = at + 1;
    }
}

// Counts the CR-rule lines that lie whole in the checked data from `pos` on,
// up to the first line whose end is not there yet; `pos` is left at its start.
void CountCrLinesInReady(const Source& s, ReplyLines& lines, std::size_t& pos) {
    std::size_t start = pos;
    std::size_t block = pos;
    for (; block + kMaskBlock <= s.ready; block += kMaskBlock) {
        if (!CountCrBits(s, lines, start, block, ByteMask(s.d + block, kCr), s.ready)) {
            pos = start;
            return;
        }
    }
    // The few bytes short of a whole block, a line at a time.
    std::size_t scan = std::max(block, start);
    while (scan < s.ready) {
        const void* cr = std::memchr(s.d + scan, kCr, s.ready - scan);
        if (!cr) break;
        const std::size_t at = static_cast<const char*>(cr) - s.d;
        if (at > start && s.d[at - 1] == kLf) {
            scan = at + 1;
            continue;
        }
        // Whether an LF belongs to this CR is not known yet.
        if (at + 1 >= s.ready) break;
        CountLine(lines, {start, at - start});
        start = scan = at + 1 + (s.d[at + 1] == kLf ? 1 : 0);
    }
    pos = start;
}

void CountLfLinesInReady(const Source& s, ReplyLines& lines, std::size_t& pos) {
    std::size_t block = pos;
    for (; block + kMaskBlock <= s.ready; block += kMaskBlock) {
        CountLfBits(lines, pos, block, ByteMask(s.d + block, kLf));
    }
    while (pos < s.ready) {
        const void* lf = std::memchr(s.d + pos, kLf, s.ready - pos);
        if (!lf) break;
        const std::size_t at = static_cast<const char*>(lf) - s.d;
        CountLine(lines, {pos, at - pos});
        pos = at + 1;
    }
}

// Counts the lines and keeps the first eight; true when the data ends with
// a terminator, or holds no line at all. The lines that lie whole in the
// data checked so far are counted in one sweep; the line that reaches past
// it is cut on its own, checking on as far as it goes.
// Whole blocks of raw bytes that hold no NUL and no Ctrl-Z (under the LF
// rules, no CR either) are data as they stand: they are checked and cut in
// one look at each byte. This holds while nothing has dropped out of the
// data, and stops at the first block that needs the checked way. A CR in a
// block's last byte looks at the next raw byte for its LF; when that byte
// would drop out or end the data, the block goes the checked way.
void CountPlainBlocks(Source& s, ReplyLines& lines, std::size_t& pos) {
    if (s.ready != s.rawNext) return;
    const bool lfRules = lines.ending == LineEnding::kLf;
    // Held in locals while the blocks go by, and given back on the way out.
    std::size_t next = s.rawNext;
    std::size_t start = pos;
    const std::size_t rawEnd = s.rawEnd;
    const char* const d = s.d;
    for (; next + kMaskBlock <= rawEnd; next += kMaskBlock) {
        const char* const at = d + next;
        if (lfRules) {
            const BlockLook look = LookAtBlock(at, kLf, kNul, kCtrlZ, kCr);
            if (look.stopped) break;
            CountLfBits(lines, start, next, look.wanted);
            continue;
        }
        const BlockLook look = LookAtBlock(at, kCr, kNul, kCtrlZ, kNul);
        if (look.stopped) break;
        const std::uint64_t crs = look.wanted;
        std::size_t known = next + kMaskBlock;
        if (crs >> (kMaskBlock - 1) && known < rawEnd) {
            if (at[kMaskBlock] == kNul || at[kMaskBlock] == kCtrlZ) break;
            ++known;
        }
        if (!CountCrBits(s, lines, start, next, crs, known)) {
            next += kMaskBlock;
            break;
        }
    }
    if (next != s.rawNext) {
        if (lfRules && s.crFreeTo == s.rawNext) s.crFreeTo = next;
        s.ready = s.rawNext = next;
        s.endsInNul = false;
    }
    pos = start;
}

bool CountLines(Source& s, ReplyLines& lines) {
    lines.count = 0;
    lines.emptyLines = 0;
    std::size_t pos = 0;
    Cut cut;
    cut.ended = true;
    for (;;) {
        CountPlainBlocks(s, lines, pos);
        if (lines.ending == LineEnding::kLf) {
            CountLfLinesInReady(s, lines, pos);
        } else {
            CountCrLinesInReady(s, lines, pos);
        }
        if (!NextCut(s, lines.ending, pos, cut)) break;
        CountLine(lines, cut.line);
    }
    return cut.ended;
}

// Whether the first byte of the raw data that can end a line is an LF:
// such a reply is most likely a text file whose lines end in LF, and is
// counted so first. One CR anywhere in its data then has it counted again
// by the CR rules.
bool FirstLineEndIsLf(const char* d, std::size_t size) {
    std::size_t at = 0;
    for (; at + kMaskBlock <= size; at += kMaskBlock) {
        const std::uint64_t ends = ByteMask(d + at, kCr) | ByteMask(d + at, kLf) | ByteMask(d + at, kCtrlZ);
        if (ends != 0) return d[at + LowestBit(ends)] == kLf;
    }
    for (; at < size; ++at) {
        if (d[at] == kCr || d[at] == kLf || d[at] == kCtrlZ) return d[at] == kLf;
    }
    return false;
}

// The blocks cut in one look are known to hold no CR; the rest is searched.
bool DataHoldsCr(const Source& s) {
    return s.crFreeTo < s.ready && std::memchr(s.d + s.crFreeTo, kCr, s.ready - s.crFreeTo);
}

// Raw data that ends in a NUL after its last terminator: the reader looks
// for another line while any raw byte is left, even one that drops out, so
// it reads one more, empty line. Its terminator takes the place of a NUL
// that dropped out.
void KeepLineOfTrailingNuls(Source& s, ReplyLines& lines) {
    s.d[s.ready] = lines.ending == LineEnding::kLf ? kLf : kCr;
    CountLine(lines, {s.ready, 0});
    ++s.ready;
}

// Room for one line per `bytesPerLine` bytes, never touched beyond the lines
// it holds; none for data that 32-bit offsets cannot reach, or when memory
// runs short.
LineTable TableFor(std::size_t size, std::size_t bytesPerLine) {
    LineTable table;
    const std::size_t room = bytesPerLine == 0 ? 0 : size / bytesPerLine;
    if (room == 0 || size > UINT32_MAX) return table;
    const std::size_t bytes = room * sizeof(std::uint32_t);
    table.memory = AllocateReplyMemory(bytes);
    if (!table.memory) return table;
    table.ends = reinterpret_cast<std::uint32_t*>(table.memory.get());
    table.room = room;
    return table;
}

}  // namespace

ReplyLines SplitReply(char* buffer, std::size_t size, std::size_t bytesPerTabledLine, std::size_t parts) {
    Source s;
    s.d = buffer;
    s.rawEnd = size;
    ReplyLines lines;
    lines.table = TableFor(size, bytesPerTabledLine);
    if (FirstLineEndIsLf(buffer, size)) lines.ending = LineEnding::kLf;
    if (SplitPlainDataInParts(buffer, size, parts != 0 ? parts : PartsToSplit(size), lines)) return lines;
    bool ended = CountLines(s, lines);
    if (lines.ending == LineEnding::kLf && DataHoldsCr(s)) {
        lines.ending = LineEnding::kCr;
        ended = CountLines(s, lines);
    }
    if (s.endsInNul && ended) KeepLineOfTrailingNuls(s, lines);
    lines.bytes = std::string_view(buffer, s.ready);
    lines.table.kept = lines.table.ends != nullptr;
    return lines;
}

std::size_t FindLineEnds(const ReplyLines& lines, std::size_t& pos, std::size_t* ends, std::size_t room) {
    const char* const d = lines.bytes.data();
    const std::size_t size = lines.bytes.size();
    const bool lfRules = lines.ending == LineEnding::kLf;
    const char endByte = lfRules ? kLf : kCr;
    std::size_t start = pos;
    std::size_t found = 0;
    // A full `ends` leaves the rest of the data to the next call, from `pos`.
    for (std::size_t block = start; found < room && block < size;) {
        const std::size_t span = std::min(kMaskBlock, size - block);
        std::uint64_t marks = span == kMaskBlock ? ByteMask(d + block, endByte)
                                                 : ByteMaskByteByByte(d + block, endByte, span);
        for (; marks != 0 && found < room; marks &= marks - 1) {
            const std::size_t at = block + LowestBit(marks);
            if (!lfRules && at > start && d[at - 1] == kLf) continue;
            ends[found++] = at;
            start = at + 1;
            if (!lfRules && start < size && d[start] == kLf) ++start;
        }
        block += span;
    }
    // The last line needs no terminator.
    if (found < room && start < size) {
        ends[found++] = size;
        start = size;
    }
    pos = start;
    return found;
}

bool NextLineSplitAgain(const ReplyLines& lines, LineWalk& walk, std::string_view& line) {
    const std::size_t start = walk.pos;
    std::size_t end = 0;
    if (FindLineEnds(lines, walk.pos, &end, 1) == 0) return false;
    line = lines.bytes.substr(start, end - start);
    ++walk.index;
    return true;
}
