#include "reply/quote.hpp"

#include <algorithm>
#include <cstring>

#include "text/fixed_texts.hpp"
#include "text/number.hpp"

float ComputeShare(std::int64_t emptyCount, std::int64_t bodyLines) {
    const float ratio = static_cast<float>(emptyCount) / static_cast<float>(bodyLines);
    return ratio * 100.0f;
}

Text ShareFigure(float share) {
    return WholePartOfNumberText(NumberText(share));
}

namespace {

// The marker and a piece of a line, joined in the buffer where they fit.
void WriteMarked(TextWriter& writer, std::string_view piece) {
    constexpr std::size_t kMarkerSize = 3;
    if (writer.used + kMarkerSize + piece.size() >= writer.room) {
        WriteText(writer, kBodyMarker);
        WriteText(writer, piece);
        return;
    }
    char* at = writer.buffer.get() + writer.used;
    std::memcpy(at, kBodyMarker.data(), kMarkerSize);
    std::memcpy(at + kMarkerSize, piece.data(), piece.size());
    writer.used += kMarkerSize + piece.size();
}

// A line of up to this many bytes, with its terminator, is copied in one
// move of this fixed size, which costs less than a copy of its exact length:
// the move may read past the line, within the data, and write past it,
// within the buffer, where what follows overwrites it.
constexpr std::size_t kLineMove = 128;

// The lines whose ends `ends` holds, `count` of them, the first starting
// at `pos`: each behind its marker and ended as the quoted form ends lines.
// The common line goes by the fixed move; a long line, a line near the end
// of the data and a line that meets the end of the buffer go the general
// way. The walk is held in locals: the buffer's bytes could otherwise be
// taken to overlap the run's own fields, which would then be read again for
// every line.
template <typename End>
void WriteEndedLines(const ReplyLines& lines, const End* ends, std::size_t count, std::size_t pos,
                     TextWriter& writer) {
    const char* const data = lines.bytes.data();
    const std::size_t size = lines.bytes.size();
    const bool lfLines = lines.ending == LineEnding::kLf;
    const std::size_t endSize = writer.lineEnd.size();
    const std::size_t marker = kBodyMarker.size();
    const std::size_t slack = marker + kLineMove + endSize;
    char* const buffer = writer.buffer.get();
    std::size_t used = writer.used;
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t end = ends[index];
        std::size_t next = end;
        bool wholeEnd = false;  // the line's own terminator is the quoted form's
        if (end < size) {
            next = end + 1;
            if (lfLines) {
                wholeEnd = true;
            } else if (next < size && data[next] == '\n') {
                ++next;
                wholeEnd = true;
            }
        }
        const std::size_t length = (wholeEnd ? next : end) - pos;
        if (!buffer || length > kLineMove || size - pos < kLineMove ||
            used + slack >= writer.room) {
            writer.used = used;
            WriteMarked(writer, std::string_view(data + pos, length));
            if (!wholeEnd) WriteLineEnd(writer);
            used = writer.used;
        } else {
            char* at = buffer + used;
            std::memcpy(at, kBodyMarker.data(), marker);
            std::memcpy(at + marker, data + pos, kLineMove);
            used += marker + length;
            if (!wholeEnd) {
                std::memcpy(buffer + used, writer.lineEnd.data(), endSize);
                used += endSize;
            }
        }
        pos = next;
    }
    writer.used = used;
}

// Lines found again from the data, for a reply whose lines were too short
// on average to keep a table: their ends are found a chunk at a time.
constexpr std::size_t kEndsChunk = 1024;

void WriteLinesFoundAgain(const RunState& state, LineWalk walk, TextWriter& writer) {
    std::size_t ends[kEndsChunk];
    auto index = static_cast<std::int64_t>(walk.index);
    std::size_t pos = walk.pos;
    while (index < state.lineCount) {
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kEndsChunk), state.lineCount - index));
        const std::size_t start = pos;
        const std::size_t found = FindLineEnds(state.lines, pos, ends, room);
        if (found == 0) break;
        WriteEndedLines(state.lines, ends, found, start, writer);
        index += static_cast<std::int64_t>(found);
    }
}

}  // namespace

void WriteQuotedForm(const RunState& state, TextWriter& writer) {
    const std::int64_t bodyLines = state.lineCount - static_cast<std::int64_t>(kHeaderLines);
    writer.lineEnd = state.lines.ending == LineEnding::kLf ? "\n" : "\r\n";
    WriteText(writer, kQuoteMarker);
    WriteText(writer, " Quoting A Message From ");
    WriteText(writer, state.sender);
    WriteText(writer, " (");
    WriteText(writer, state.subject);
    WriteText(writer, ")");
    WriteLineEnd(writer);

    WriteText(writer, kLeadIn);
    WriteText(writer, "Whose Message Was ");
    WriteText(writer, CountText(bodyLines));
    WriteText(writer, " Lines Long With ");
    WriteText(writer, CountText(state.emptyCount));
    WriteText(writer, " Empty Lines - ");
    const float share = ComputeShare(state.emptyCount, bodyLines);
    WriteText(writer, "[");
    WriteText(writer, ShareFigure(share));
    WriteText(writer, "%]");
    WriteLineEnd(writer);

    WriteText(writer, kFrameTop);
    WriteLineEnd(writer);
    const LineWalk walk = BodyWalk(state.lines);
    if (state.lines.table.kept && state.lineCount == static_cast<std::int64_t>(state.lines.count)) {
        WriteEndedLines(state.lines, state.lines.table.ends + walk.index, state.lines.count - walk.index,
                        walk.pos, writer);
    } else {
        WriteLinesFoundAgain(state, walk, writer);
    }
    WriteText(writer, kFrameBottom);
    WriteLineEnd(writer);
    FlushWriter(writer);
}

void WriteQuotedReply(RunState& state) {
    PrintLineEnd(state.console);
    ReplaceReplyFile(state);
}
