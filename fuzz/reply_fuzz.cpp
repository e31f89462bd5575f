// Any bytes as a reply file: opened, loaded, classified and, when fresh,
// written in its quoted form, in-process. The quoted form is then read back
// and checked piece by piece against the reply's own lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "reply/load.hpp"
#include "reply/quote.hpp"
#include "run/screens.hpp"
#include "text/failure.hpp"
#include "text/file.hpp"
#include "text/fixed_texts.hpp"
#include "text/writer.hpp"

namespace {

// Paths and the /dev/null handle that the inputs of one process share; an empty `reply` means they
// are not set up yet.
struct Scratch {
    std::string reply;
    std::string quoted;
    int nowhere = -1;
};

Scratch scratch;
// A writable array, because mkdtemp replaces the X's in place.
char scratchDir[] = "/tmp/venlox-fuzz-XXXXXX";

void RemoveScratch() {
    unlink(scratch.reply.c_str());
    unlink(scratch.quoted.c_str());
    rmdir(scratchDir);
}

// Sets up on the first call and returns the same paths afterwards, so each input overwrites the
// files of the one before.
const Scratch& MakeScratch() {
    if (!scratch.reply.empty()) return scratch;
    if (!mkdtemp(scratchDir)) std::abort();
    scratch.reply = std::string(scratchDir) + "/reply.msg";
    scratch.quoted = std::string(scratchDir) + "/quoted.msg";
    scratch.nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::atexit(RemoveScratch);
    return scratch;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "reply: %s\n", what);
    std::abort();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0 || write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        Fail("cannot write the scratch file");
    }
    close(handle);
}

std::string ReadAll(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(handle, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    close(handle);
    return bytes;
}

// Columns 7 to 35 of a header line without trailing blanks.
std::string Field(std::string_view line) {
    // Column 7 must exist; a shorter line has an empty field.
    if (line.size() < 7) return "";
    std::string field(line.substr(6, 29));
    // For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so all of
    // it is erased.
    field.erase(field.find_last_not_of(' ') + 1);
    return field;
}

// Takes `expected` off the front of `rest`, or fails.
void Expect(std::string_view& rest, std::string_view expected, const char* what) {
    // substr stops at the end of `rest`, so output that breaks off early compares unequal here and
    // remove_prefix is not reached.
    if (rest.substr(0, expected.size()) != expected) Fail(what);
    rest.remove_prefix(expected.size());
}

std::vector<std::string_view> AllLines(const RunState& state) {
    std::vector<std::string_view> lines;
    LineWalk walk;
    for (std::string_view line; NextLine(state.lines, walk, line);) lines.push_back(line);
    return lines;
}

void CheckCounts(const RunState& state, const std::vector<std::string_view>& lines) {
    if (state.lineCount != static_cast<std::int64_t>(lines.size())) Fail("line count");
    std::int64_t empty = 0;
    for (std::string_view line : lines) empty += line.empty();
    if (state.emptyCount != empty) Fail("empty lines miscounted");
}

void CheckKind(const std::vector<std::string_view>& lines, ReplyKind kind) {
    // The size test comes first, so lines[0] is not touched for an empty reply. Seven lines are a
    // header without a body and count as missing even when the first opens with the marker.
    const bool processed = lines.size() >= 8 && lines[0].starts_with(kQuoteMarker);
    const ReplyKind want = lines.size() < 8 ? ReplyKind::kHeaderMissing
                           : processed      ? ReplyKind::kProcessed
                                            : ReplyKind::kFresh;
    if (kind != want) Fail("classified wrongly");
}

// The quoted form ends its lines as the reply does: LF alone for data with
// an LF and no CR before its first Ctrl-Z.
std::string LineEndOf(const std::string& reply) {
    // Without a Ctrl-Z, find gives npos and min picks the whole size. For an LF, then a Ctrl-Z,
    // then a CR, the CR is cut off and the result is LF; `abc` without any line end gives CR LF.
    const std::string data = reply.substr(0, std::min(reply.find('\x1A'), reply.size()));
    const bool lf = data.find('\r') == std::string::npos && data.find('\n') != std::string::npos;
    return lf ? "\n" : "\r\n";
}

std::string Digits(std::int64_t count) {
    return std::to_string(count);
}

void CheckStatistics(std::string_view& rest, const RunState& state, const std::string& end) {
    // At least 1 here, as only fresh replies of eight or more lines arrive, so the share below
    // does not divide by zero.
    const std::int64_t body = state.lineCount - 7;
    Expect(rest, kLeadIn + "Whose Message Was ", "statistics opening");
    // Counts from 10000000 on are not compared; the figure is skipped up to the next blank.
    if (body < 10000000) Expect(rest, Digits(body), "body line count");
    rest.remove_prefix(std::min(rest.size(), rest.find(' ')));
    Expect(rest, " Lines Long With ", "statistics middle");
    if (state.emptyCount < 10000000) Expect(rest, Digits(state.emptyCount), "empty line count");
    rest.remove_prefix(std::min(rest.size(), rest.find(' ')));
    Expect(rest, " Empty Lines - [", "statistics share opening");
    const std::size_t close = rest.find("%]" + end);
    // Three digits are enough: empty header lines count as well, so the extreme is eight empty
    // lines with a body of one, 8 / 1 * 100 = 800.
    if (close == std::string_view::npos || close == 0 || close > 3) Fail("share figure");
    const int figure = std::stoi(std::string(rest.substr(0, close)));
    const float share = static_cast<float>(state.emptyCount) / static_cast<float>(body) * 100.0f;
    // The number text may round up to the next whole number, so one more than the floor is
    // accepted too: 1 empty line to 3 body lines is 33.33, and 33 or 34 passes.
    if (figure < std::floor(share) || figure > std::floor(share) + 1) Fail("share figure value");
    rest.remove_prefix(close);
    Expect(rest, "%]" + end, "statistics end");
}

void CheckQuotedForm(const RunState& state, const std::vector<std::string_view>& lines,
                     const std::string& written, const std::string& end) {
    // Each Expect shortens `rest`, so the checks must follow the order in which the form is
    // written.
    std::string_view rest = written;
    Expect(rest, kQuoteMarker, "quote marker first");
    Expect(rest, " Quoting A Message From " + state.sender + " (" + state.subject + ")" + end,
           "heading");
    CheckStatistics(rest, state, end);
    Expect(rest, kFrameTop + end, "frame top");
    for (std::size_t n = 8; n <= lines.size(); ++n) {
        Expect(rest, kBodyMarker, "body marker");
        Expect(rest, lines[n - 1], "body line copied");
        Expect(rest, end, "body line end");
    }
    Expect(rest, kFrameBottom + end, "frame bottom");
    if (!rest.empty()) Fail("bytes after the frame bottom");
}

void QuoteFresh(RunState& state, const std::vector<std::string_view>& lines,
                const Scratch& scratch, const std::string& end) {
    ReadHeaderFields(state);
    ShowReplySummary(state);
    if (state.sender != Field(lines[3])) Fail("sender");
    if (state.subject != Field(lines[5])) Fail("subject");
    const int handle = open(scratch.quoted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0) Fail("cannot open the quoted file");
    TextWriter writer{handle, {}};
    // The form flushes its writer at the end, so the file is complete before it is read back.
    WriteQuotedForm(state, writer);
    close(handle);
    CheckQuotedForm(state, lines, ReadAll(scratch.quoted), end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Scratch& scratch = MakeScratch();
    const std::string reply(reinterpret_cast<const char*>(bytes), size);
    WriteAll(scratch.reply, reply);
    RunState state;
    state.console.outHandle = scratch.nowhere;
    try {
        state.reply = OpenForReading(scratch.reply);
        LoadReply(state);
        const std::vector<std::string_view> lines = AllLines(state);
        CheckCounts(state, lines);
        const ReplyKind kind = ClassifyReply(state);
        CheckKind(lines, kind);
        // The line end is worked out from the raw input, not from the loaded state, so a wrong
        // ending chosen by the split shows up.
        if (kind == ReplyKind::kFresh) QuoteFresh(state, lines, scratch, LineEndOf(reply));
    } catch (const Failure&) {
        Fail("a readable reply failed");
    }
    CloseFile(state.reply);
    return 0;
}
