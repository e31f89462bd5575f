#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/byte_mask.hpp"
#include "text/reply_lines.hpp"
#include "text/side_by_side.hpp"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1A';

// No part is smaller: a thread costs tens of microseconds to start, and a
// part of this size takes about a millisecond to split.
constexpr std::size_t kLeastPartBytes = 4 * 1024 * 1024;
constexpr std::size_t kMostParts = 8;

// One part of the data, [from, to), split on its own thread. Where a line
// starts is known in the first part only. In any other part a line is known
// to start after the first byte that must end one whatever came before it:
// under the LF rules any LF; under the CR rules a CR not right after an LF
// (which, after an LF within a line, would stay in the line). The lines from
// there on are counted as the split would count them; the bytes before are
// left to the join. A CR at a part's end looks at the next part's first byte
// for its LF: the parts only read the data, and they are joined only when
// every part is plain.
struct Part {
    const char* d = nullptr;
    std::size_t size = 0;  // of the whole data
    std::size_t from = 0;
    std::size_t to = 0;
    bool lfRules = false;
    std::uint32_t* ends = nullptr;  // the part's own stretch of the table, for now
    std::size_t room = 0;

    bool plain = true;            // no NUL, no Ctrl-Z, and under the LF rules no CR
    bool fits = true;             // its line ends had room
    bool started = false;         // a line is known to start in it, at `begin`
    std::size_t firstEnd = 0;     // its first CR or LF, the end that the rules use; `to` when none
    std::size_t syncEnd = 0;      // the line end that `begin` follows
    std::size_t begin = 0;
    std::size_t count = 0;        // the lines counted from `begin` on
    std::size_t emptyLines = 0;
    std::size_t lastStart = 0;    // where the line after the last counted one starts
};

// The bits of a block's bytes that are `wanted`, and whether one stops the
// plain split; a block short of 64 bytes, at the data's end, byte by byte.
BlockLook LookAtPartBlock(const Part& p, std::size_t block) {
    const char wanted = p.lfRules ? kLf : kCr;
    const char stop3 = p.lfRules ? kCr : kNul;
    const std::size_t span = std::min(kMaskBlock, p.to - block);
    if (span == kMaskBlock) return LookAtBlock(p.d + block, wanted, kNul, kCtrlZ, stop3);
    BlockLook look;
    look.wanted = ByteMaskByteByByte(p.d + block, wanted, span);
    for (std::size_t i = 0; i < span; ++i) {
        const char byte = p.d[block + i];
        if (byte == kNul || byte == kCtrlZ || byte == stop3) look.stopped = true;
    }
    return look;
}

// The line start after a terminator at `at`: under the CR rules past an LF
// that follows it.
std::size_t AfterEnd(const char* d, std::size_t size, bool lfRules, std::size_t at) {
    return at + 1 + (!lfRules && at + 1 < size && d[at + 1] == kLf ? 1 : 0);
}

// The part's lines start after the CR or LF at `at`, if nothing before it
// can change whether it ends a line. (The first part starts at its start.)
void StartThePartAt(Part& p, std::size_t at) {
    if (!p.lfRules && p.d[at - 1] == kLf) return;
    p.started = true;
    p.syncEnd = at;
    p.begin = p.lastStart = AfterEnd(p.d, p.size, p.lfRules, at);
}

// Counts the line that the CR or LF at `at` ends, if it ends one; false
// when the part's share of the table is full.
bool CountPartEnd(Part& p, std::size_t at) {
    std::size_t& start = p.lastStart;
    if (!p.lfRules && at > start && p.d[at - 1] == kLf) return true;
    if (p.count == p.room) {
        p.fits = false;
        return false;
    }
    p.ends[p.count++] = static_cast<std::uint32_t>(at);
    if (at == start) ++p.emptyLines;
    start = AfterEnd(p.d, p.size, p.lfRules, at);
    return true;
}

// One look at each block: a stop byte ends the part, as not plain.
void SplitPartHere(Part& p) {
    p.firstEnd = p.to;
    p.started = p.from == 0;
    p.begin = p.lastStart = p.from;
    for (std::size_t block = p.from; block < p.to; block += kMaskBlock) {
        const BlockLook look = LookAtPartBlock(p, block);
        if (look.stopped) {
            p.plain = false;
            return;
        }
        std::uint64_t marks = look.wanted;
        if (marks != 0 && p.firstEnd == p.to) p.firstEnd = block + LowestBit(marks);
        for (; marks != 0; marks &= marks - 1) {
            const std::size_t at = block + LowestBit(marks);
            if (!p.started) {
                StartThePartAt(p, at);
            } else if (!CountPartEnd(p, at)) {
                return;
            }
        }
    }
}

// The part is split in a copy on the thread's own stack: the parts lie side
// by side in memory, and counting in place would have the threads' caches
// pass the lines they share back and forth at every line.
void SplitPart(void* job) {
    Part& shared = *static_cast<Part*>(job);
    Part p = shared;
    SplitPartHere(p);
    shared = p;
}

// The lines as they are joined, written to the table in order.
struct Joined {
    const char* d = nullptr;
    std::size_t size = 0;
    bool lfRules = false;
    std::uint32_t* table = nullptr;
    std::size_t count = 0;
    std::size_t emptyLines = 0;
    std::size_t pos = 0;  // where the next line starts
};

// Keeps the line from `pos` to `end`, below `limit` in the table, where a
// later part's ends still wait.
bool KeepJoinedLine(Joined& j, std::size_t end, std::size_t limit) {
    if (j.count >= limit) return false;
    j.table[j.count++] = static_cast<std::uint32_t>(end);
    if (end == j.pos) ++j.emptyLines;
    j.pos = end < j.size ? AfterEnd(j.d, j.size, j.lfRules, end) : end;
    return true;
}

// The lines that end in [from, to), the bytes a part left to the join, by
// the rules and from the line start the join has reached.
bool JoinGap(Joined& j, std::size_t from, std::size_t to, std::size_t limit) {
    const char endByte = j.lfRules ? kLf : kCr;
    for (std::size_t scan = std::max(from, j.pos); scan < to;) {
        const void* found = std::memchr(j.d + scan, endByte, to - scan);
        if (!found) break;
        const std::size_t at = static_cast<const char*>(found) - j.d;
        scan = at + 1;
        if (!j.lfRules && at > j.pos && j.d[at - 1] == kLf) continue;
        if (!KeepJoinedLine(j, at, limit)) return false;
    }
    return true;
}

// Joins the parts' lines in order: the lines each part left over, then the
// part's own, moved down to their place. False when the parts cannot be
// joined as the split would have counted them.
bool JoinParts(Part* parts, std::size_t count, Joined& j, std::size_t room) {
    for (std::size_t k = 0; k < count; ++k) {
        Part& p = parts[k];
        if (!p.plain || !p.fits) return false;
        const std::size_t here = static_cast<std::size_t>(p.ends - j.table);
        const std::size_t nextHere =
            k + 1 < count ? static_cast<std::size_t>(parts[k + 1].ends - j.table) : room;
        // A part where no line is known to start leaves all its bytes to the
        // join, and its stretch of the table is free.
        if (!p.started) {
            if (p.firstEnd < p.to && !JoinGap(j, p.from, p.to, nextHere)) return false;
            continue;
        }
        // The bytes up to the part's first known line end, which ends there
        // in the join too: its lines then start where the part's do.
        if (k > 0 && !JoinGap(j, p.from, p.syncEnd + 1, here)) return false;
        std::memmove(j.table + j.count, p.ends, p.count * sizeof(std::uint32_t));
        j.count += p.count;
        j.emptyLines += p.emptyLines;
        j.pos = p.lastStart;
    }
    // The last line needs no terminator.
    return j.pos >= j.size || KeepJoinedLine(j, j.size, room);
}

// The first eight lines, walked through the table the join filled.
void KeepHeadLines(ReplyLines& lines) {
    LineWalk walk;
    std::string_view line;
    for (std::size_t i = 0; i < kHeadLines && NextLine(lines, walk, line); ++i) {
        lines.head[i] = {static_cast<std::size_t>(line.data() - lines.bytes.data()), line.size()};
    }
}

}  // namespace

std::size_t PartsToSplit(std::size_t size) {
    // The processors are asked for only when the size would use them.
    const std::size_t bySize = size / kLeastPartBytes;
    if (bySize < 2) return 1;
    return std::max<std::size_t>(1, std::min({bySize, ProcessorsForWork(), kMostParts}));
}

bool SplitPlainDataInParts(const char* data, std::size_t size, std::size_t parts, ReplyLines& lines) {
    LineTable& table = lines.table;
    if (parts < 2 || parts > kMostJobsSideBySide || !table.ends || size / parts < kMaskBlock) return false;
    Part part[kMostJobsSideBySide];
    void* jobs[kMostJobsSideBySide];
    const bool lfRules = lines.ending == LineEnding::kLf;
    for (std::size_t k = 0; k < parts; ++k) {
        Part& p = part[k];
        p.d = data;
        p.size = size;
        p.lfRules = lfRules;
        p.from = size / parts * k / kMaskBlock * kMaskBlock;
        p.to = k + 1 < parts ? size / parts * (k + 1) / kMaskBlock * kMaskBlock : size;
        // Each part's stretch of the table matches its share of the data.
        const std::size_t here = p.from * table.room / size;
        const std::size_t nextHere = k + 1 < parts ? p.to * table.room / size : table.room;
        p.ends = table.ends + here;
        p.room = nextHere - here;
        jobs[k] = &p;
    }
    RunSideBySide(SplitPart, jobs, parts);
    Joined j;
    j.d = data;
    j.size = size;
    j.lfRules = lfRules;
    j.table = table.ends;
    if (!JoinParts(part, parts, j, table.room)) return false;
    lines.bytes = std::string_view(data, size);
    lines.count = j.count;
    lines.emptyLines = j.emptyLines;
    lines.parts = parts;
    table.kept = true;
    KeepHeadLines(lines);
    return true;
}
