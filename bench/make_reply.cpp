// Writes a reply as the mail reader leaves it: seven header lines, then a
// body of lines of 20 to 120 bytes, some empty, all ending in CR LF. The same
// seed and size always give the same bytes. A content other than `text`
// gives the bodies that cost a line split the most:
//   lf       the same lines, every CR LF an LF
//   nul      the same lines with a NUL behind every byte of them
//   empty    empty lines only (CR LF)
//   cr       bare CRs only: a line of no bytes per byte
//   oneline  one line of letters, without a terminator
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kShortest = 20;
constexpr int kLongest = 120;

std::uint64_t Next(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::string Header() {
    return "Area: BENCH CHAT\r\n"
           "Date: 01-02-27  10:00\r\n"
           "Msg#: 1 of 1\r\n"
           "From: Pat Sender\r\n"
           "  To: Sam Reader\r\n"
           "Subj: Long thread\r\n"
           "----------------------------------------\r\n";
}

// Words of lower-case letters with blanks between; one line in eight empty.
void AppendBodyLine(std::string& out, std::uint64_t& state) {
    if (Next(state) % 8 == 0) {
        out += "\r\n";
        return;
    }
    const int length = kShortest + static_cast<int>(Next(state) % (kLongest - kShortest + 1));
    for (int i = 0; i < length; ++i) {
        const std::uint64_t r = Next(state) % 32;
        const bool blank = r >= 26 && i > 0 && i + 1 < length && out.back() != ' ';
        out += blank ? ' ' : static_cast<char>('a' + r % 26);
    }
    out += "\r\n";
}

bool Done(const std::string& out, long lines, long wantLines, std::size_t wantBytes) {
    if (wantLines > 0) return lines >= wantLines;
    return out.size() + kLongest + 2 > wantBytes;
}

std::string Converted(const std::string& text, const std::string& content) {
    std::string out;
    out.reserve(content == "nul" ? 2 * text.size() : text.size());
    for (char c : text) {
        if (content == "lf" && c == '\r') continue;
        out += c;
        if (content == "nul" && c != '\r' && c != '\n') out += '\0';
    }
    return out;
}

// A body of `unit` repeated up to `bytes` in all.
std::string Repeated(const std::string& unit, std::size_t bytes) {
    std::string out = Header();
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 5 && argc != 6) ||
        (std::strcmp(argv[2], "lines") != 0 && std::strcmp(argv[2], "bytes") != 0)) {
        std::fprintf(stderr,
                     "usage: venlox_make_reply SEED lines|bytes COUNT OUT [text|lf|nul|empty|cr|oneline]\n");
        return 2;
    }
    std::uint64_t state = std::strtoull(argv[1], nullptr, 10) * 2654435761u + 1;
    const bool byLines = std::strcmp(argv[2], "lines") == 0;
    const long count = std::strtol(argv[3], nullptr, 10);
    const std::string content = argc == 6 ? argv[5] : "text";
    std::string out;
    if (content == "empty") {
        out = Repeated("\r\n", static_cast<std::size_t>(count));
    } else if (content == "cr") {
        out = Repeated("\r", static_cast<std::size_t>(count));
    } else if (content == "oneline") {
        out = Header();
        while (out.size() < static_cast<std::size_t>(count)) out += static_cast<char>('a' + Next(state) % 26);
    } else {
        out = Header();
        long lines = 7;
        // With NULs, the text before them is half the size.
        const long want = content == "nul" && !byLines ? count / 2 : count;
        while (!Done(out, lines, byLines ? want : 0, static_cast<std::size_t>(want))) {
            AppendBodyLine(out, state);
            ++lines;
        }
        if (content != "text") out = Converted(out, content);
    }
    std::FILE* file = std::fopen(argv[4], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
