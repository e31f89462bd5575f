// Reading a text file line by line: SplitReply on the file's bytes, then the
// lines walked with NextLine. The end test is seen as the number of lines: a
// further line exists exactly when the end test was false.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference/line_rules.hpp"
#include "text/byte_mask.hpp"
#include "text/reply_lines.hpp"

namespace {

using namespace std::string_literals;
using line_reference::ReadByteByByte;

struct Split {
    std::string buffer;  // the split works in it, as in the run's own memory
    ReplyLines lines;
};

std::vector<std::string> WalkedLines(const ReplyLines& lines) {
    std::vector<std::string> walked;
    LineWalk walk;
    for (std::string_view line; NextLine(lines, walk, line);) walked.emplace_back(line);
    return walked;
}

// The lines as NextLine walks them; the count, the empty lines and the first
// eight kept by the split must agree with them.
std::vector<std::string> CheckedLines(const Split& split) {
    const std::vector<std::string> lines = WalkedLines(split.lines);
    EXPECT_EQ(split.lines.count, lines.size());
    std::size_t empty = 0;
    for (const std::string& line : lines) empty += line.empty();
    EXPECT_EQ(split.lines.emptyLines, empty);
    for (std::size_t n = 1; n <= kHeadLines && n <= lines.size(); ++n) {
        EXPECT_EQ(HeadLine(split.lines, n), lines[n - 1]) << "line " << n;
    }
    return lines;
}

// The lines as a writer without the table finds them again: one end at a
// time, each call starting where the last line's successor starts, and in
// chunks of a few ends, which must give the same ends.
std::vector<std::string> LinesFoundAgain(const ReplyLines& lines) {
    std::vector<std::string> found;
    std::vector<std::size_t> ends;
    for (std::size_t pos = 0, end = 0;;) {
        const std::size_t start = pos;
        if (FindLineEnds(lines, pos, &end, 1) == 0) break;
        found.emplace_back(lines.bytes.substr(start, end - start));
        ends.push_back(end);
    }
    std::vector<std::size_t> chunked;
    std::size_t chunk[3];
    for (std::size_t pos = 0, n; (n = FindLineEnds(lines, pos, chunk, 3)) != 0;) {
        chunked.insert(chunked.end(), chunk, chunk + n);
    }
    EXPECT_EQ(chunked, ends) << "ends found in chunks differ from those found one by one";
    return found;
}

// The walk through a table of line ends that has room for every line must
// give the lines that splitting again gives, without any table, and so must
// the ends a writer finds again.
std::vector<std::string> Lines(const std::string& bytes, LineEnding* ending = nullptr) {
    Split tabled{bytes, {}};
    tabled.lines = SplitReply(tabled.buffer.data(), tabled.buffer.size(), 1);
    EXPECT_EQ(tabled.lines.table.kept, !bytes.empty());
    Split splitAgain{bytes, {}};
    splitAgain.lines = SplitReply(splitAgain.buffer.data(), splitAgain.buffer.size(), 0);
    EXPECT_FALSE(splitAgain.lines.table.kept);
    const std::vector<std::string> lines = CheckedLines(splitAgain);
    EXPECT_EQ(CheckedLines(tabled), lines) << "the table's lines differ from the split's";
    EXPECT_EQ(LinesFoundAgain(splitAgain.lines), lines) << "the lines found again differ";
    if (ending) *ending = splitAgain.lines.ending;
    return lines;
}

// Printable form of bytes for failure messages.
std::string Shown(const std::string& bytes) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Shown(const std::vector<std::string>& lines) {
    std::string out = "{";
    for (const auto& line : lines) out += " \"" + Shown(line) + "\"";
    return out + " }";
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

const std::vector<Case>& Table() {
    static const std::vector<Case> table = {
        // Empty data and terminators alone.
        {"empty file", "", {}},
        {"lone CR", "\r", {""}},
        {"CR LF", "\r\n", {""}},
        {"two CR LF", "\r\n\r\n", {"", ""}},
        // CR, CR LF and lone CR end a line.
        {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR lines", "one\rtwo\r", {"one", "two"}},
        {"mixed terminators", "a\rb\r\nc\r", {"a", "b", "c"}},
        {"last line without terminator", "one\r\ntwo", {"one", "two"}},
        {"single line without terminator", "only", {"only"}},
        {"CR CR LF: a line, then an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"CR CR LF at the end", "a\r\r\n", {"a", ""}},
        {"CR CR", "a\r\r", {"a", ""}},
        {"empty lines between", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
        {"byte after CR is left for the next line", "a\rXb\r\n", {"a", "Xb"}},
        // Under the CR rules, an LF that does not follow the ending CR stays
        // in the line.
        {"LF inside a line", "a\nb\r\nc", {"a\nb", "c"}},
        {"LF at the start of a line", "\nabc\r\n", {"\nabc"}},
        {"LF LF CR LF", "a\n\n\r\nb", {"a\n\n\r\nb"}},
        {"CR LF LF: the second LF opens the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
        // The LF-CR rule: a CR right after such an LF stays in the line; the
        // next CR not directly after an LF ends it.
        {"LF CR stays", "a\n\rb\rc", {"a\n\rb", "c"}},
        {"LF CR then CR LF", "a\n\rb\r\nc", {"a\n\rb", "c"}},
        {"LF CR CR ends at the second CR", "a\n\r\rb", {"a\n\r", "b"}},
        {"LF CR CR LF", "a\n\r\r\nb", {"a\n\r", "b"}},
        {"LF CR LF CR alternating", "x\n\r\n\ry\r\n", {"x\n\r\n\ry"}},
        {"LF CR at the end of the data", "a\n\r", {"a\n\r"}},
        {"LF then later CR ends", "a\nbc\rd", {"a\nbc", "d"}},
        {"LF CR at the start of a line after CR LF", "a\r\n\n\rb\r\n", {"a", "\n\rb"}},
        {"CR right after a consumed LF ends a line", "a\r\n\rb", {"a", "", "b"}},
        // NUL bytes are dropped, wherever they are.
        {"NUL inside a line", "a\0b\r\nc\0\r\n"s, {"ab", "c"}},
        {"NUL at the start", "\0\0abc\r\n"s, {"abc"}},
        {"NUL-only line is empty", "\0\r\nx"s, {"", "x"}},
        {"NUL between CR and LF", "a\r\0\nb\r\n"s, {"a", "b"}},
        {"NULs between CR and LF", "a\r\0\0\nb"s, {"a", "b"}},
        {"NUL before CR", "a\0\r\nb"s, {"a", "b"}},
        {"NUL between LF and CR keeps the CR", "a\n\0\rb\r\n"s, {"a\n\rb"}},
        {"trailing NUL after the last terminator gives an empty line", "a\r\n\0"s, {"a", ""}},
        {"NULs only", "\0\0\0"s, {""}},
        {"NUL after a lone CR at the end", "a\r\0"s, {"a", ""}},
        {"NUL and CR CR LF", "\0a\r\r\n\0b"s, {"a", "", "b"}},
        // Data with an LF and no CR at all follows the LF rules: each LF ends
        // a line; a last line needs no LF, and an LF at the end opens none.
        {"LF lines", "one\ntwo\nthree\n", {"one", "two", "three"}},
        {"only LF", "\n", {""}},
        {"LF LF", "\n\n", {"", ""}},
        {"LF lines, last one unended", "one\ntwo", {"one", "two"}},
        {"empty LF lines between", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"LF lines with NULs", "a\0\nb\n"s, {"a", "b"}},
        {"NUL-only LF line", "a\n\0\nb"s, {"a", "", "b"}},
        {"trailing NUL after the last LF gives an empty line", "a\n\0"s, {"a", ""}},
        {"LF lines, Ctrl-Z ends them", "a\nb\x1A" "c\nd\r\n", {"a", "b"}},
        {"a CR behind the Ctrl-Z does not count", "a\nb\n\x1A\r", {"a", "b"}},
        {"one CR anywhere keeps the CR rules", "a\nb\nc\r", {"a\nb\nc"}},
        {"a CR at the start keeps the CR rules", "\ra\nb\n", {"", "a\nb\n"}},
        {"LF CR at the end keeps the CR rules", "a\nb\n\r", {"a\nb\n\r"}},
        {"control bytes and tabs in LF lines", "\t\x01 x\x7F\n\xDE\xB2\n", {"\t\x01 x\x7F", "\xDE\xB2"}},
        // Ctrl-Z ends the data; nothing at or after it counts.
        {"Ctrl-Z alone", "\x1A", {}},
        {"Ctrl-Z first", "\x1A" "abc\r\n", {}},
        {"Ctrl-Z after a terminator", "a\r\n\x1A" "b\r\n", {"a"}},
        {"Ctrl-Z inside a line", "ab\x1A" "cd\r\nef\r\n", {"ab"}},
        {"Ctrl-Z between CR and LF", "a\r\x1A\n", {"a"}},
        {"Ctrl-Z after a NUL", "a\r\n\0\x1A"s, {"a", ""}},
        {"NUL after Ctrl-Z does not count", "a\r\n\x1A\0"s, {"a"}},
        {"second Ctrl-Z changes nothing", "a\x1A\x1A", {"a"}},
        // Every other byte stays as it is.
        {"tabs and blanks stay", "\t a \t\r\n  \r\n", {"\t a \t", "  "}},
        {"control bytes stay", "\x01\x02\x1B[0m\x7F\r\n", {"\x01\x02\x1B[0m\x7F"}},
        {"bytes above 0x7F stay", "\xDE\xB2 Ventrilox 1.2 \xB2\xDD\r\n\x84\xFF\r\n",
         {"\xDE\xB2 Ventrilox 1.2 \xB2\xDD", "\x84\xFF"}},
        {"no case change", "MiXeD cAsE\r\n", {"MiXeD cAsE"}},
    };
    return table;
}

TEST(LineReader, Table) {
    for (const Case& c : Table()) {
        const auto lines = Lines(c.input);
        EXPECT_EQ(lines, c.expected) << c.name << ": input \"" << Shown(c.input) << "\" gave "
                                     << Shown(lines) << ", expected " << Shown(c.expected);
    }
}

// Which rules a reply follows: only data that holds an LF and no CR before
// its first Ctrl-Z follows the LF rules.
TEST(LineReader, TheDataBeforeTheFirstCtrlZChoosesTheRules) {
    const struct {
        std::string bytes;
        LineEnding ending;
    } cases[] = {
        {"", LineEnding::kCr},           {"abc", LineEnding::kCr},
        {"a\nb", LineEnding::kLf},       {"\n", LineEnding::kLf},
        {"a\r\nb\n", LineEnding::kCr},  {"a\nb\r", LineEnding::kCr},
        {"a\nb\x1A\r", LineEnding::kLf}, {"\x1A\n", LineEnding::kCr},
        {"a\0\n\0"s, LineEnding::kLf},  {"\0\0"s, LineEnding::kCr},
    };
    for (const auto& c : cases) {
        LineEnding ending = LineEnding::kCr;
        Lines(c.bytes, &ending);
        EXPECT_EQ(ending, c.ending) << testing::PrintToString(c.bytes);
    }
}

TEST(LineReader, LongLinesAreKeptWhole) {
    const std::string line300(300, 'q');
    EXPECT_EQ(Lines("head\r\n" + line300 + "\r\ntail\r\n"),
              (std::vector<std::string>{"head", line300, "tail"}));

    std::string huge;
    for (int i = 0; i < 40000; ++i) huge += static_cast<char>('A' + i % 26);
    ASSERT_GT(huge.size(), 32767u);
    EXPECT_EQ(Lines(huge + "\r\n" + "next"), (std::vector<std::string>{huge, "next"}));
    EXPECT_EQ(Lines(huge), (std::vector<std::string>{huge}));

    // The same with NULs in the data, which take the other path.
    std::string withNuls;
    for (char c : huge) {
        withNuls += c;
        withNuls += '\0';
    }
    EXPECT_EQ(Lines(withNuls + "\r\n" + "next"), (std::vector<std::string>{huge, "next"}));

    // Exactly at and just past the text limit.
    for (std::size_t size : {32766u, 32767u, 32768u, 70000u}) {
        const std::string line(size, 'z');
        const auto lines = Lines(line + "\r" + "z");
        ASSERT_EQ(lines.size(), 2u) << size;
        EXPECT_EQ(lines[0].size(), size);
        EXPECT_EQ(lines[1], "z");
    }
}

TEST(LineReader, ManyLines) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 7 == 0) line.clear();
        bytes += line;
        bytes += (i % 3 == 0) ? "\r" : "\r\n";
        expected.push_back(line);
    }
    EXPECT_EQ(Lines(bytes), expected);
    // With a NUL thrown in, every line reads the same.
    EXPECT_EQ(Lines(std::string(1, '\0') + bytes), expected);

    // The same lines ended by LF alone, and once more with NULs among them.
    std::string lfBytes;
    std::string lfWithNuls;
    for (const std::string& line : expected) {
        lfBytes += line + "\n";
        lfWithNuls += line + std::string(1, '\0') + "\n";
    }
    EXPECT_EQ(Lines(lfBytes), expected);
    EXPECT_EQ(Lines(lfWithNuls), expected);
}

std::string Repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// Lines of ordinary length keep their table of line ends; lines too short
// for it to stay a small share of the data give it up, even part-way, and
// are split again as they are walked. Either way the lines are the same.
TEST(LineReader, TheTableIsKeptForLongLinesAndGivenUpForShortOnes) {
    const std::string line40(38, 'x');
    const struct {
        const char* name;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"CR LF lines of 40 bytes", Repeated(line40 + "\r\n", 300), true},
        {"LF lines of 39 bytes", Repeated(line40 + "\n", 300), true},
        {"lone-CR lines and an unended last line", Repeated(line40 + "\r", 300) + line40, true},
        {"lines of 20 bytes", Repeated(std::string(18, 'y') + "\r\n", 300), false},
        {"empty lines", Repeated("\r\n", 2000), false},
        {"bare CRs", Repeated("\r", 2000), false},
        {"long lines, then more short ones than the table has room for",
         Repeated(std::string(98, 'z') + "\r\n", 100) + Repeated("\r\n", 2000), false},
        // The room follows the size of the file, its NULs included.
        {"a NUL behind every byte of 20-byte lines", Repeated(Repeated("n\0"s, 20) + "\r\n", 300), true},
        {"a NUL behind every byte of 10-byte lines", Repeated(Repeated("n\0"s, 10) + "\r\n", 300), false},
    };
    for (const auto& c : cases) {
        Split split{c.bytes, {}};
        split.lines = SplitReply(split.buffer.data(), split.buffer.size());
        EXPECT_EQ(split.lines.table.kept, c.kept) << c.name;
        EXPECT_EQ(CheckedLines(split), Lines(c.bytes)) << c.name;
    }
}

TEST(LineReader, EveryPairAndTripleOfSpecialBytesAgreesWithAByteByByteReader) {
    const std::string alphabet = "\r\n\0\x1A" "a"s;
    std::vector<std::string> inputs{""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const auto& in : inputs) {
            if (static_cast<int>(in.size()) != length - 1) continue;
            for (char c : alphabet) longer.push_back(in + c);
        }
        inputs.insert(inputs.end(), longer.begin(), longer.end());
    }
    int mismatches = 0;
    for (const auto& in : inputs) {
        const auto expected = ReadByteByByte(in);
        const auto actual = Lines(in);
        if (expected != actual && ++mismatches <= 10) {
            ADD_FAILURE() << "input \"" << Shown(in) << "\" gave " << Shown(actual)
                          << ", expected " << Shown(expected);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << inputs.size();
}

// The data is checked a block at a time ahead of the split, and looked at
// 64 bytes at a time: a terminator, a NUL or a Ctrl-Z on either side of
// either kind of edge reads as anywhere else, after short lines and long.
TEST(LineReader, SpecialBytesAtTheEdgeOfAScanBlockAgreeWithAByteByByteReader) {
    const std::string alphabet = "\r\n\0\x1A" "a"s;
    std::vector<std::string> patterns;
    for (char a : alphabet) {
        patterns.push_back({a});
        for (char b : alphabet) {
            patterns.push_back({a, b});
            for (char c : alphabet) patterns.push_back({a, b, c});
        }
    }
    int mismatches = 0;
    // Between lines of either convention: in LF lines, a CR anywhere turns
    // the whole reply back to the CR rules.
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        for (std::size_t edge : {kMaskBlock, 2 * kMaskBlock, 3 * kMaskBlock, kLineScanBlock,
                                 2 * kLineScanBlock}) {
            const std::size_t lineLength = edge < kLineScanBlock ? 13 : 98;
            for (std::size_t at = edge - 2; at <= edge + 1; ++at) {
                std::string filler;
                while (filler.size() + lineLength + 2 <= at) {
                    filler += std::string(lineLength, 'x') + lineEnd;
                }
                filler.resize(at, 'x');
                for (const std::string& pattern : patterns) {
                    const std::string input = filler + pattern + "tail" + lineEnd;
                    if (ReadByteByByte(input) != Lines(input) && ++mismatches <= 10) {
                        ADD_FAILURE() << "\"" << Shown(pattern) << "\" at " << at << " in lines ending "
                                      << Shown(lineEnd);
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The split in parts side by side, against the byte-by-byte rules; the
// table has room for every line, so plain data must go in parts.
void ExpectSameLinesInParts(const std::string& input, std::size_t parts, bool plain, const std::string& name) {
    Split split{input, {}};
    split.lines = SplitReply(split.buffer.data(), split.buffer.size(), 1, parts);
    EXPECT_EQ(split.lines.parts, plain ? parts : 1) << name << ", " << parts << " parts";
    EXPECT_TRUE(split.lines.table.kept) << name;
    const std::vector<std::string> expected = ReadByteByByte(input);
    const std::vector<std::string> lines = CheckedLines(split);
    if (lines != expected) {
        ADD_FAILURE() << name << ", " << parts << " parts: " << lines.size() << " lines, expected "
                      << expected.size();
    }
}

// Plain lines of random lengths after a first line of letters; under the
// CR rules some end in a lone CR, and some hold an LF, or an LF and a CR,
// which stay in the line.
std::string RandomPlainLines(std::uint32_t seed, std::size_t size, bool lfRules) {
    const std::string crInner[] = {"a", "b", " ", "\n", "\n\r", "xyz"};
    std::string out = lfRules ? "first\n" : "first\r\n";
    while (out.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t length = (seed >> 20) % (seed % 5 == 0 ? 400 : 40);
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            out += lfRules ? std::string(1, 'a' + (seed >> 27)) : crInner[(seed >> 24) % 6];
        }
        out += lfRules ? "\n" : ((seed >> 16) % 4 == 0 ? "\r" : "\r\n");
    }
    return out;
}

// Where a part ends, every short run of CRs, LFs and letters reads as the
// split one line after another reads it: a CR LF cut in two, a CR after an LF
// within a line, a CR as a part's last byte.
TEST(LineReader, PartsSplitSideBySideGiveTheLinesOfTheSplitOneByOne) {
    for (const bool lfRules : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const std::string input = RandomPlainLines(seed, 6000 + seed * 997, lfRules);
            for (std::size_t parts = 2; parts <= 8; ++parts) {
                ExpectSameLinesInParts(input, parts, true, "random lines " + std::to_string(seed));
            }
        }
    }

    const std::string alphabet = "\r\na";
    std::vector<std::string> patterns;
    for (char a : alphabet) {
        for (char b : alphabet) {
            for (char c : alphabet) patterns.push_back({a, b, c});
        }
    }
    // Two parts of 4096 bytes: the edge lies at 2048.
    constexpr std::size_t kSize = 4096;
    constexpr std::size_t kEdge = kSize / 2;
    for (const std::string lineEnd : {"\r\n", "\r", "\n"}) {
        for (std::size_t at = kEdge - 3; at <= kEdge + 1; ++at) {
            for (const std::string& pattern : patterns) {
                if (lineEnd == "\n" && pattern.find('\r') != std::string::npos) continue;
                std::string input;
                while (input.size() + 15 <= at) input += std::string(13, 'x') + lineEnd;
                input.resize(at, 'x');
                input += pattern;
                while (input.size() < kSize) input += std::string(13, 'y') + lineEnd;
                input.resize(kSize);
                std::string name = Shown(pattern);
                name += " at " + std::to_string(at);
                ExpectSameLinesInParts(input, 2, true, name);
            }
        }
    }

    const std::string head = Repeated("header line\r\n", 7);
    const std::string lfHead = Repeated("header line\n", 7);
    const struct {
        const char* name;
        std::string input;
        bool plain;
    } cases[] = {
        {"one line across every part", head + std::string(20000, 'x') + "\r\ntail", true},
        {"one LF line across every part", lfHead + std::string(20000, 'x'), true},
        {"a line across parts, whose CRs all follow an LF",
         head + Repeated("text\n\r", 3000) + "\r\n" + Repeated("more\r\n", 500), true},
        {"a last byte CR", head + Repeated("a line of text\r\n", 1000) + "\r", true},
        {"empty lines", head + Repeated("\r\n", 5000), true},
        {"a NUL far behind", head + Repeated("a line of text\r\n", 1000) + "\0x\r\n"s, false},
        {"a Ctrl-Z far behind", head + Repeated("a line of text\r\n", 1000) + "\x1A" "after\r\n", false},
        {"LF lines with one CR far behind", lfHead + Repeated("a line of text\n", 1000) + "\r", false},
    };
    for (const auto& c : cases) {
        for (std::size_t parts : {2, 3, 5, 8}) ExpectSameLinesInParts(c.input, parts, c.plain, c.name);
    }
}

// Lines too many for a part's share of the table leave the split to be done
// one line after another, with the table given up or kept as that split
// decides.
TEST(LineReader, LinesTooManyForAPartsShareOfTheTableAreSplitOneByOne) {
    const std::string longLines = Repeated(std::string(98, 'z') + "\r\n", 100);
    const struct {
        const char* name;
        std::string input;
        bool kept;
    } cases[] = {
        {"long lines, then short ones", longLines + Repeated("\r\n", 2000), false},
        {"short lines, then long ones", Repeated("ab\r\n", 200) + longLines + longLines, true},
    };
    for (const auto& c : cases) {
        Split split{c.input, {}};
        split.lines = SplitReply(split.buffer.data(), split.buffer.size(), kBytesPerTabledLine, 4);
        EXPECT_EQ(split.lines.parts, 1u) << c.name;
        EXPECT_EQ(split.lines.table.kept, c.kept) << c.name;
        EXPECT_EQ(CheckedLines(split), ReadByteByByte(c.input)) << c.name;
    }
}

// The processor's way of looking at a block and the byte-by-byte way, which
// systems without 16-byte compares use, find the same bits: every byte value
// in every position, and blocks of the bytes that matter at random.
TEST(LineReader, BothWaysOfLookingAtABlockAgree) {
    std::vector<std::string> blocks;
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{47},
                               kMaskBlock - 1}) {
            std::string block(kMaskBlock, 'x');
            block[at] = static_cast<char>(value);
            blocks.push_back(block);
        }
    }
    const std::string mix = "\r\n\0\x1A" "a\xFF"s;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 2000; ++n) {
        std::string block(kMaskBlock, 'x');
        for (char& c : block) {
            seed = seed * 1664525u + 1013904223u;
            c = mix[(seed >> 24) % mix.size()];
        }
        blocks.push_back(block);
    }
    struct Look {
        char wanted, stop1, stop2, stop3;
    };
    const Look looks[] = {{'\r', '\0', '\x1A', '\0'}, {'\n', '\0', '\x1A', '\r'}, {'\xFF', 'a', '\n', '\r'}};
    int mismatches = 0;
    for (const std::string& block : blocks) {
        for (const Look& l : looks) {
            const BlockLook fast = LookAtBlock(block.data(), l.wanted, l.stop1, l.stop2, l.stop3);
            const BlockLook plain = LookAtBlockByteByByte(block.data(), l.wanted, l.stop1, l.stop2, l.stop3);
            const bool same = fast.wanted == plain.wanted && fast.stopped == plain.stopped &&
                              ByteMask(block.data(), l.wanted) == plain.wanted;
            if (!same && ++mismatches <= 10) ADD_FAILURE() << "block \"" << Shown(block) << "\"";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
