// Writes a reply as the mail reader leaves it: seven header lines, then a
// body of lines of 20 to 120 bytes, some empty, all ending in CR LF. The same
// seed and size always give the same bytes.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[2], "lines") != 0 && std::strcmp(argv[2], "bytes") != 0)) {
        std::fprintf(stderr, "usage: venlox_make_reply SEED lines|bytes COUNT OUT\n");
        return 2;
    }
    std::uint64_t state = std::strtoull(argv[1], nullptr, 10) * 2654435761u + 1;
    const bool byLines = std::strcmp(argv[2], "lines") == 0;
    const long count = std::strtol(argv[3], nullptr, 10);
    std::string out = Header();
    long lines = 7;
    while (!Done(out, lines, byLines ? count : 0, static_cast<std::size_t>(count))) {
        AppendBodyLine(out, state);
        ++lines;
    }
    std::FILE* file = std::fopen(argv[4], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
