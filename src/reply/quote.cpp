#include "reply/quote.hpp"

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

// The bytes behind `line` in `bytes` are `lineEnd` (one or two bytes).
bool EndedAs(std::string_view bytes, std::string_view line, std::string_view lineEnd) {
    const std::size_t end = static_cast<std::size_t>(line.data() - bytes.data()) + line.size();
    if (bytes.size() - end < lineEnd.size() || bytes[end] != lineEnd[0]) return false;
    return lineEnd.size() == 1 || bytes[end + 1] == lineEnd[1];
}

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
    LineWalk walk = BodyWalk(state.lines);
    const std::string_view bytes = state.lines.bytes;
    std::string_view line;
    for (auto index = static_cast<std::int64_t>(kHeaderLines); index != state.lineCount; ++index) {
        if (!NextLine(state.lines, walk, line)) break;
        // A line already ended as the quoted form ends it goes out with its
        // own terminator, in one piece.
        if (EndedAs(bytes, line, writer.lineEnd)) {
            WriteMarked(writer, std::string_view(line.data(), line.size() + writer.lineEnd.size()));
        } else {
            WriteMarked(writer, line);
            WriteLineEnd(writer);
        }
    }
    WriteText(writer, kFrameBottom);
    WriteLineEnd(writer);
    FlushWriter(writer);
}

void WriteQuotedReply(RunState& state) {
    PrintLineEnd(state.console);
    ReplaceReplyFile(state);
}
