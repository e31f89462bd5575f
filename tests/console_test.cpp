// Console output on POSIX: the bytes that reach a pipe or a file,
// the 80-column fit rule by the tool's own column count, and how a terminal
// is shown code-page-437 text (UTF-8 glyphs, or raw bytes with control bytes
// as '?'). Also the full 256-entry glyph table, checked against code page
// 437 as iconv reads it and the control glyphs by their Unicode names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "text/console.hpp"
#include "text/cp437.hpp"
#include "support/fixture_files.hpp"
#include "text/fixed_texts.hpp"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Code page 437 from sources that owe nothing to the tool's table: the bytes
// from 0x80 on as the C library's iconv reads IBM437, ASCII from 0x20 to
// 0x7E, and the glyphs that the text screen draws for the control bytes and
// 0x7F, each by its Unicode name. Byte 0 shows as a blank.

constexpr char32_t kSpace = 0x0020;
// These follow the order of the bytes they stand for, 0x01 to 0x1F, with the house for 0x7F last.
constexpr char32_t kWhiteSmilingFace = 0x263A;
constexpr char32_t kBlackSmilingFace = 0x263B;
constexpr char32_t kBlackHeartSuit = 0x2665;
constexpr char32_t kBlackDiamondSuit = 0x2666;
constexpr char32_t kBlackClubSuit = 0x2663;
constexpr char32_t kBlackSpadeSuit = 0x2660;
constexpr char32_t kBullet = 0x2022;
constexpr char32_t kInverseBullet = 0x25D8;
constexpr char32_t kWhiteCircle = 0x25CB;
constexpr char32_t kInverseWhiteCircle = 0x25D9;
constexpr char32_t kMaleSign = 0x2642;
constexpr char32_t kFemaleSign = 0x2640;
constexpr char32_t kEighthNote = 0x266A;
constexpr char32_t kBeamedEighthNotes = 0x266B;
constexpr char32_t kWhiteSunWithRays = 0x263C;
constexpr char32_t kBlackRightPointingPointer = 0x25BA;
constexpr char32_t kBlackLeftPointingPointer = 0x25C4;
constexpr char32_t kUpDownArrow = 0x2195;
constexpr char32_t kDoubleExclamationMark = 0x203C;
constexpr char32_t kPilcrowSign = 0x00B6;
constexpr char32_t kSectionSign = 0x00A7;
constexpr char32_t kBlackRectangle = 0x25AC;
constexpr char32_t kUpDownArrowWithBase = 0x21A8;
constexpr char32_t kUpwardsArrow = 0x2191;
constexpr char32_t kDownwardsArrow = 0x2193;
constexpr char32_t kRightwardsArrow = 0x2192;
constexpr char32_t kLeftwardsArrow = 0x2190;
constexpr char32_t kRightAngle = 0x221F;
constexpr char32_t kLeftRightArrow = 0x2194;
constexpr char32_t kBlackUpPointingTriangle = 0x25B2;
constexpr char32_t kBlackDownPointingTriangle = 0x25BC;
constexpr char32_t kHouse = 0x2302;

// The byte is the index, so the order must not change: entry 0x10 is the right-pointing pointer,
// and entry 0x1B, the escape byte, is the leftwards arrow.
constexpr char32_t kControlGlyphs[32] = {
    kSpace, kWhiteSmilingFace, kBlackSmilingFace, kBlackHeartSuit, kBlackDiamondSuit,
    kBlackClubSuit, kBlackSpadeSuit, kBullet, kInverseBullet, kWhiteCircle, kInverseWhiteCircle,
    kMaleSign, kFemaleSign, kEighthNote, kBeamedEighthNotes, kWhiteSunWithRays,
    kBlackRightPointingPointer, kBlackLeftPointingPointer, kUpDownArrow, kDoubleExclamationMark,
    kPilcrowSign, kSectionSign, kBlackRectangle, kUpDownArrowWithBase, kUpwardsArrow,
    kDownwardsArrow, kRightwardsArrow, kLeftwardsArrow, kRightAngle, kLeftRightArrow,
    kBlackUpPointingTriangle, kBlackDownPointingTriangle,
};

// The Unicode characters of bytes 0x80 to 0xFF by iconv; empty where the C
// library has no IBM437.
std::vector<char32_t> ReadUpperHalfWithIconv() {
    // With the byte order named, no byte order mark is written, and 128 characters take exactly
    // 512 bytes.
    const iconv_t conversion = iconv_open("UTF-32LE", "IBM437");
    // A failed iconv_open gives -1 cast to the handle's type, not a null pointer.
    if (conversion == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in;
    for (int b = 0x80; b <= 0xFF; ++b) in += static_cast<char>(b);
    std::string out(in.size() * 4, '\0');
    // iconv moves these pointers and lowers the two counts as it goes, so it gets copies and the
    // strings keep their own.
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size();
    std::size_t toLeft = out.size();
    const std::size_t done = iconv(conversion, &from, &fromLeft, &to, &toLeft);
    iconv_close(conversion);
    // Input left over or room left over means that the bytes did not give one character each, and
    // a partial table is worth no more than none.
    if (done == static_cast<std::size_t>(-1) || fromLeft != 0 || toLeft != 0) return {};
    std::vector<char32_t> glyphs;
    for (std::size_t at = 0; at < out.size(); at += 4) {
        char32_t glyph = 0;
        // The lowest byte comes first, so the four are taken from the last down: 92 25 00 00 gives
        // 0x2592. The cast keeps a byte from 0x80 on from turning negative and filling the upper
        // bits.
        for (std::size_t i = 4; i-- > 0;) {
            glyph = glyph << 8 | static_cast<unsigned char>(out[at + i]);
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

const std::vector<char32_t>& UpperHalf() {
    // The conversion runs at the first call only; later calls share its result.
    static const std::vector<char32_t> glyphs = ReadUpperHalfWithIconv();
    return glyphs;
}

// Takes 0 to 255. Where iconv gave no table, a byte from 0x80 on yields 0, which is no byte's true
// glyph, so a comparison fails instead of reading past the end.
char32_t ExpectedGlyph(int byte) {
    if (byte < 0x20) return kControlGlyphs[byte];
    if (byte < 0x7F) return static_cast<char32_t>(byte);
    if (byte == 0x7F) return kHouse;
    const std::size_t at = static_cast<std::size_t>(byte - 0x80);
    return at < UpperHalf().size() ? UpperHalf()[at] : 0;
}

// UTF-8, written out by hand for the test.
std::string Utf8(char32_t c) {
    std::string s;
    // The value sets the length: one byte to 0x7F, two to 0x7FF, three to 0xFFFF, four above. The
    // first byte's high bits tell the length, and each later byte carries six bits: 0x25BA gives
    // E2 96 BA.
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 + (c >> 6));
        s += static_cast<char>(0x80 + (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 + (c >> 12));
        s += static_cast<char>(0x80 + ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 + (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 + (c >> 18));
        s += static_cast<char>(0x80 + ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 + ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 + (c & 0x3F));
    }
    return s;
}

std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// What a plain terminal must see as '?'. The range 0x80 to 0x9F belongs here because an 8-bit
// terminal can obey it: 0x9B alone does the work of ESC and '['.
bool IsControl(unsigned char b) { return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F); }

// ---------------------------------------------------------------------------
// Output captured in an unlinked temporary file.

class Capture {
public:
    Capture() {
        const std::string dir = MakeTempDir();
        fd_ = open((dir + "/out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        // The open descriptor keeps the file alive without its name, so a failing test leaves
        // nothing on disk. If the open failed, fd_ is negative, which SetUp checks.
        RemoveTree(dir);
    }
    ~Capture() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    std::string Bytes() const {
        std::string out;
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            // pread has its own offset and leaves the descriptor's position alone, so the console
            // goes on writing at the end and a test can look at the bytes more than once.
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return out;
    }

private:
    int fd_ = -1;
};

// Each test gets a fresh capture and a fresh console. Without a call to AsTerminal the console
// keeps its default state, which the pipe tests need to be that of no terminal.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test's body from running without a file.
        ASSERT_GE(capture.fd(), 0);
        console.outHandle = capture.fd();
    }
    // Everything written so far, pending bytes flushed.
    std::string Output() {
        FlushConsole(console);
        return capture.Bytes();
    }
    // The capture is a plain file, so the flags are set by hand: this tests what a terminal would
    // be sent without having one.
    void AsTerminal(bool utf8) {
        console.outIsTerminal = true;
        console.utf8 = utf8;
    }

    Capture capture;
    ConsoleState console;
};

// ---------------------------------------------------------------------------
// The glyph table.

TEST(Cp437Table, EveryByteMatchesCodePage437) {
    // Fatal, since without the table 128 bytes would fail one by one and hide the reason.
    ASSERT_EQ(UpperHalf().size(), 128u) << "the C library's iconv cannot read IBM437";
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(static_cast<std::uint32_t>(Cp437Glyph(static_cast<unsigned char>(b))),
                  static_cast<std::uint32_t>(ExpectedGlyph(b)))
            << "byte 0x" << std::hex << b;
    }
}

TEST(Cp437Table, CompleteAndDistinct) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t g = Cp437Glyph(static_cast<unsigned char>(b));
        EXPECT_NE(g, 0u) << "byte " << b;
        // Surrogates are no characters of their own and have no valid UTF-8 form.
        EXPECT_FALSE(g >= 0xD800 && g <= 0xDFFF) << "byte " << b << " maps to a surrogate";
        if (b != 0x00) {
            // insert reports false for a glyph already in the set, so the message names the second
            // byte that uses it.
            EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
        }
    }
    EXPECT_EQ(seen.size(), 255u);
    // The only shared form: 0x00 and 0x20 both show as a blank.
    EXPECT_EQ(Cp437Glyph(0x00), U' ');
    EXPECT_EQ(Cp437Glyph(0x20), U' ');
    EXPECT_EQ(Cp437Glyph(0xFF), U'\u00A0') << "0xFF is the no-break space, not a blank";
}

// Checked against literals, so these glyphs are covered even where iconv cannot read the code
// page.
TEST(Cp437Table, TheFixedTextGlyphs) {
    EXPECT_EQ(Cp437Glyph(0x10), U'\u25BA');  // ►
    EXPECT_EQ(Cp437Glyph(0xB1), U'\u2592');  // ▒
    EXPECT_EQ(Cp437Glyph(0xB2), U'\u2593');  // ▓
    EXPECT_EQ(Cp437Glyph(0xDD), U'\u258C');  // ▌
    EXPECT_EQ(Cp437Glyph(0xDE), U'\u2590');  // ▐
    EXPECT_EQ(Cp437Glyph(0xC9), U'\u2554');  // ╔
    EXPECT_EQ(Cp437Glyph(0xCD), U'\u2550');  // ═
    EXPECT_EQ(Cp437Glyph(0xBB), U'\u2557');  // ╗
    EXPECT_EQ(Cp437Glyph(0xC8), U'\u255A');  // ╚
    EXPECT_EQ(Cp437Glyph(0xBC), U'\u255D');  // ╝
    EXPECT_EQ(Cp437Glyph(0x7F), U'\u2302');  // ⌂
    EXPECT_EQ(Cp437Glyph(0x01), U'\u263A');  // ☺
}

TEST(AppendUtf8, Encodings) {
    auto encoded = [](char32_t c) {
        // The leading character shows that the function adds to the string and keeps what it held.
        std::string s = "<";
        AppendUtf8(s, c);
        return s;
    };
    EXPECT_EQ(encoded(U'A'), "<A");
    // The values stand on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. 0x10FFFF is the last code point there is.
    EXPECT_EQ(encoded(0x7F), "<\x7F");
    EXPECT_EQ(encoded(0x80), "<\xC2\x80");
    EXPECT_EQ(encoded(0xA0), "<\xC2\xA0");
    EXPECT_EQ(encoded(0x7FF), "<\xDF\xBF");
    EXPECT_EQ(encoded(0x800), "<\xE0\xA0\x80");
    EXPECT_EQ(encoded(0x25BA), "<\xE2\x96\xBA");
    EXPECT_EQ(encoded(0xFFFD), "<\xEF\xBF\xBD");
    EXPECT_EQ(encoded(0xFFFF), "<\xEF\xBF\xBF");
    // Beyond the basic plane: four bytes.
    EXPECT_EQ(encoded(0x10000), "<\xF0\x90\x80\x80");
    EXPECT_EQ(encoded(0x1F600), "<\xF0\x9F\x98\x80");
    EXPECT_EQ(encoded(0x10FFFF), "<\xF4\x8F\xBF\xBF");
    for (int b = 0; b < 256; ++b) {
        std::string expected = "<";
        expected += Utf8(ExpectedGlyph(b));
        EXPECT_EQ(encoded(ExpectedGlyph(b)), expected) << b;
    }
}

// ---------------------------------------------------------------------------
// Standard output not a terminal: the bytes exactly.

TEST_F(ConsoleTest, PipeGetsTheBytesAndCrLf) {
    PrintText(console, kLeadIn);
    PrintText(console, "Num / Lines \x10 ");
    PrintText(console, "[13]");
    PrintLineEnd(console);
    PrintLine(console, "second");
    // DE B2 and a blank come from the lead-in. Items follow each other directly, and only a line
    // end adds CR LF.
    EXPECT_EQ(Output(), "\xDE\xB2 Num / Lines \x10 [13]\r\nsecond\r\n");
}

TEST_F(ConsoleTest, PipeGetsEveryByteRaw) {
    const std::string all = AllBytes();
    PrintText(console, all);
    EXPECT_EQ(Output(), all) << "nothing converted, nothing inserted";
    // Every byte takes a column, the CR and LF among them too: three full lines of 80 leave 16.
    EXPECT_EQ(console.column, 256 - 3 * 80);
    PrintText(console, "\x1B[2J", TextOrigin::kSystem);
    EXPECT_EQ(Output(), all + "\x1B[2J") << "command-line texts go to a pipe as they are";
}

TEST_F(ConsoleTest, PipeGetsCharacter29AsItIs) {
    PrintText(console, "Quote? [YN] \x10 \xDD\xDE");
    // In a pipe the step to the left is the byte 0x1D itself; a terminal gets a backspace.
    PrintCursorLeft(console);
    PrintText(console, "Yes");
    PrintText(console, "\xDE");
    EXPECT_EQ(Output(), "Quote? [YN] \x10 \xDD\xDE\x1DYes\xDE");
    // 16 for the question, 1 for byte 29, 3 for "Yes" and 1 for the last byte make 21. On a
    // terminal the step would lower the count instead.
    EXPECT_EQ(console.column, 16 + 1 + 3 + 1) << "byte 29 counts one column";
}

TEST_F(ConsoleTest, PipeNeverGetsCursorSequences) {
    HideCursor(console);
    PrintLine(console, "x");
    ShowCursor(console);
    // Whoever reads a pipe would take the sequences for text.
    EXPECT_EQ(Output(), "x\r\n");
    EXPECT_FALSE(console.cursorHidden);
}

TEST_F(ConsoleTest, LineEndAloneIsCrLf) {
    PrintLineEnd(console);
    PrintLineEnd(console);
    // A line end at column 0 is still written, so two of them leave two empty lines.
    EXPECT_EQ(Output(), "\r\n\r\n");
    EXPECT_EQ(console.column, 0);
}

// ---------------------------------------------------------------------------
// The fit rule.

TEST_F(ConsoleTest, ItemThatDoesNotFitEndsTheLineFirst) {
    PrintText(console, std::string(75, 'a'));
    PrintText(console, "123456");  // 6 > 5 left
    // The item moves to the next line whole, and the count starts again with its 6 bytes.
    EXPECT_EQ(Output(), std::string(75, 'a') + "\r\n123456");
    EXPECT_EQ(console.column, 6);
}

TEST_F(ConsoleTest, ItemThatFitsExactlyStaysOnTheLine) {
    PrintText(console, std::string(70, 'a'));
    PrintText(console, std::string(10, 'b'));
    // A full line counts as 80, not as 0: its line end is put off until something follows. Ending
    // it at once would make the next line end an empty line.
    EXPECT_EQ(console.column, 80);
    PrintLineEnd(console);
    EXPECT_EQ(Output(), std::string(70, 'a') + std::string(10, 'b') + "\r\n")
        << "a line of exactly 80 then a line end: no empty line";
}

TEST_F(ConsoleTest, FullLineThenAnotherItemEndsTheLine) {
    PrintText(console, std::string(80, 'a'));
    // With no column left, a single byte brings out the line end that was put off.
    PrintText(console, "b");
    PrintLineEnd(console);
    EXPECT_EQ(Output(), std::string(80, 'a') + "\r\nb\r\n");
}

TEST_F(ConsoleTest, EmptyItemNeverEndsALine) {
    PrintText(console, std::string(80, 'a'));
    // Nothing to print takes no column, so even a full line has room for it, whatever the text's
    // origin.
    PrintText(console, "");
    PrintText(console, "", TextOrigin::kSystem);
    EXPECT_EQ(console.column, 80);
    EXPECT_EQ(Output(), std::string(80, 'a'));
    PrintLineEnd(console);
    EXPECT_EQ(Output(), std::string(80, 'a') + "\r\n");
}

TEST_F(ConsoleTest, LongTextAtColumnOneWrapsWithNothingInserted) {
    const std::string text(100, 'x');
    PrintText(console, text);
    // A text longer than a line that starts at the first column gains nothing from a line end
    // before it, so it goes out unbroken.
    EXPECT_EQ(Output(), text);
    EXPECT_EQ(console.column, 20) << "the count goes on modulo 80";
    PrintText(console, std::string(60, 'y'));  // fits exactly
    EXPECT_EQ(console.column, 80);
    PrintText(console, "z");
    EXPECT_EQ(Output(), text + std::string(60, 'y') + "\r\nz");
}

TEST_F(ConsoleTest, LongTextNotAtColumnOneEndsTheLineFirst) {
    PrintText(console, "ab");
    const std::string text(170, 'x');
    PrintText(console, text);
    EXPECT_EQ(Output(), "ab\r\n" + text);
    // The line end comes first because "ab" is on the line; after it the 170 bytes run through two
    // full lines and leave 10.
    EXPECT_EQ(console.column, 10);
}

TEST_F(ConsoleTest, TextOfTwoFullLinesThenLineEnd) {
    PrintText(console, std::string(160, 'x'));
    // 160 is a multiple of 80, and the count stays at 80 rather than 0, so the line end closes the
    // second line and adds no empty one.
    EXPECT_EQ(console.column, 80);
    PrintLineEnd(console);
    EXPECT_EQ(Output(), std::string(160, 'x') + "\r\n");
}

TEST_F(ConsoleTest, Character29AtAFullLineEndsItFirst) {
    PrintText(console, std::string(80, 'a'));
    // Byte 29 takes a column in a pipe, so the fit rule holds for it as for any item.
    PrintCursorLeft(console);
    EXPECT_EQ(Output(), std::string(80, 'a') + "\r\n\x1D");
    EXPECT_EQ(console.column, 1);
}

TEST_F(ConsoleTest, ColumnCountIsBytesForAPipeEvenForSystemTexts) {
    // "é" in UTF-8 is two bytes, and a pipe counts bytes.
    console.utf8 = true;
    PrintText(console, std::string(39, 'a'));
    PrintText(console, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
              TextOrigin::kSystem);  // 42 bytes > 41 left
    // The 21 letters would fit in 41 columns, but their 42 bytes do not. The line end at offset 39
    // thus shows that bytes were counted although utf8 is set.
    EXPECT_EQ(Output().substr(39, 2), "\r\n");
}

TEST_F(ConsoleTest, BrokenOutputDoesNotStopTheRun) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, a write to the pipe fails.
    close(fds[0]);
    // By default this signal would end the test program before the write could return its error.
    // The former handler is put back below.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    console.outHandle = fds[1];
    PrintLine(console, "lost");
    FlushConsole(console);
    EXPECT_TRUE(console.outBroken);
    PrintLine(console, "lost too");
    // Once the output is broken, text is dropped: after the flush nothing may be left waiting.
    PrintText(console, std::string(20000, 'x'));
    FlushConsole(console);
    EXPECT_TRUE(console.pending.empty());
    close(fds[1]);
    std::signal(SIGPIPE, previous);

    ConsoleState closed;
    // No handle at all must end in the same state as a broken pipe.
    closed.outHandle = -1;
    PrintLine(closed, "nowhere");
    FlushConsole(closed);
    EXPECT_TRUE(closed.outBroken);
}

TEST_F(ConsoleTest, PipeReceivesTheBytesInOrder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    console.outHandle = fds[1];
    PrintLine(console, "one");
    // Byte 29 inside a text and the step to the left give the same byte in a pipe.
    PrintText(console, "\x10\x1D");
    PrintCursorLeft(console);
    PrintLineEnd(console);
    FlushConsole(console);
    // The write end must close before the reading starts, or the last read would wait for more
    // instead of returning 0. The few bytes fit in the pipe's own buffer, so one thread can write
    // first and read later.
    close(fds[1]);
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "one\r\n\x10\x1D\x1D\r\n");
}

// ---------------------------------------------------------------------------
// Standard output a terminal.

TEST_F(ConsoleTest, Utf8TerminalShowsGlyphs) {
    AsTerminal(true);
    // The last literal stands apart because a hex escape takes in every hex digit after it:
    // "\x01A" would be one character.
    PrintText(console, "\x10\xDE\xB2\xC9\xFF\x7F\x01" "A");
    EXPECT_EQ(Output(), "\xE2\x96\xBA"   // U+25BA
                        "\xE2\x96\x90"   // U+2590
                        "\xE2\x96\x93"   // U+2593
                        "\xE2\x95\x94"   // U+2554
                        "\xC2\xA0"       // U+00A0
                        "\xE2\x8C\x82"   // U+2302
                        "\xE2\x98\xBA"   // U+263A
                        "A");
    // The 8 glyphs are 21 bytes of UTF-8, so the count cannot come from the bytes sent.
    EXPECT_EQ(console.column, 8) << "one column for each code-page byte";
}

TEST_F(ConsoleTest, Utf8TerminalShowsEveryByteAsItsGlyph) {
    AsTerminal(true);
    // CR, LF and ESC are among these bytes and must come out as pictures too, moving nothing on
    // the screen.
    PrintText(console, AllBytes());
    std::string expected;
    for (int b = 0; b < 256; ++b) expected += Utf8(ExpectedGlyph(b));
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(Output().find('\x1B'), std::string::npos);
}

TEST_F(ConsoleTest, Utf8TerminalFullLineOfGlyphsThenLineEnd) {
    AsTerminal(true);
    PrintText(console, std::string(80, '\xCD'));
    // 240 bytes are sent for these 80 columns.
    EXPECT_EQ(console.column, 80);
    PrintLineEnd(console);
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += "\xE2\x95\x90";
    EXPECT_EQ(Output(), expected + "\r\n");
}

TEST_F(ConsoleTest, PlainTerminalShowsRawBytesWithControlsAsQuestionMarks) {
    AsTerminal(false);
    PrintText(console, "\xDE\xB2 Quote? [YN] \x10 \xDD\xDE");
    // Only 0x10 is a control here; DE, B2 and DD lie above 0x9F and pass raw.
    EXPECT_EQ(Output(), "\xDE\xB2 Quote? [YN] ? \xDD\xDE");
    PrintLineEnd(console);
    PrintText(console, "\x1B[31m\x07\x7F\x80\x9B\x9F\xA0\xFF");
    // Without its ESC, "[31m" is harmless text. The five question marks stand for 07, 7F, 80, 9B
    // and 9F; A0 is the first byte above the controls and passes.
    EXPECT_EQ(Output(), "\xDE\xB2 Quote? [YN] ? \xDD\xDE\r\n?[31m?????\xA0\xFF");
}

TEST_F(ConsoleTest, PlainTerminalEveryByte) {
    AsTerminal(false);
    PrintText(console, AllBytes());
    std::string expected;
    for (int b = 0; b < 256; ++b) expected += IsControl(static_cast<unsigned char>(b)) ? '?' : static_cast<char>(b);
    EXPECT_EQ(Output(), expected);
}

TEST_F(ConsoleTest, SystemTextsOnAUtf8TerminalPassAsTheyStand) {
    AsTerminal(true);
    const std::string name = "/home/j\xC3\xBCrgen/REPLY.MSG";  // ü in UTF-8
    PrintText(console, name, TextOrigin::kSystem);
    EXPECT_EQ(Output(), name);
    // The name holds one two-byte letter, so it takes one column less than its bytes.
    EXPECT_EQ(console.column, static_cast<int>(name.size()) - 1)
        << "a character of two bytes takes one column";
}

TEST_F(ConsoleTest, SystemTextsOnAUtf8TerminalShowControlsAsGlyphs) {
    AsTerminal(true);
    PrintText(console, "a\x1B[2Jb\x07\x7F" "c", TextOrigin::kSystem);
    // ESC becomes the leftwards arrow, 07 the bullet and 7F the house, as in code-page text, while
    // the rest passes unconverted.
    EXPECT_EQ(Output(), "a\xE2\x86\x90[2Jb\xE2\x80\xA2\xE2\x8C\x82" "c");
}

// U+0080 to U+009F spelled in UTF-8 are controls to the terminal; the
// characters around them, and a C2 that leads no C1 control, pass.
TEST_F(ConsoleTest, SystemTextsOnAUtf8TerminalShowC1ControlsAsQuestionMarks) {
    AsTerminal(true);
    PrintText(console, "a\xC2\x9B" "2J\xC2\x80\xC2\x9F\xC2\xA0\xC2\xA9\xC2", TextOrigin::kSystem);
    // C2 9B, C2 80 and C2 9F give one question mark each. C2 A0 is the first pair past that range
    // and passes, as does the C2 at the end with nothing after it.
    EXPECT_EQ(Output(), "a?2J??\xC2\xA0\xC2\xA9\xC2");
    EXPECT_EQ(console.column, 9) << "each C1 control takes the one column of its question mark";
}

TEST_F(ConsoleTest, SystemTextsOnAPlainTerminal) {
    AsTerminal(false);
    PrintText(console, "C:\\MAIL\\R\xE9PLY.MSG \x1B]0;x\x07\x9B" "1m", TextOrigin::kSystem);
    // Here the bytes are judged one at a time: E9 passes, while ESC, 07 and 9B become question
    // marks.
    EXPECT_EQ(Output(), "C:\\MAIL\\R\xE9PLY.MSG ?]0;x??1m");
}

TEST_F(ConsoleTest, NoRawEscapeFromAnyTextInAnyMode) {
    const std::string all = AllBytes();
    for (bool utf8 : {false, true}) {
        for (TextOrigin origin : {TextOrigin::kCodePage, TextOrigin::kSystem}) {
            ConsoleState c;
            c.outIsTerminal = true;
            c.utf8 = utf8;
            std::string shown;
            // Called directly, so no fit rule adds a CR LF and any byte below 0x20 in the result
            // is an error.
            RenderForTerminal(c, all + "\x1B[?25h\x1B" "c", origin, shown);
            EXPECT_EQ(shown.find('\x1B'), std::string::npos) << utf8;
            // As unsigned values, since a signed char from 0x80 on would be negative and count as
            // below 0x20.
            for (unsigned char b : shown) {
                EXPECT_FALSE(b < 0x20 || b == 0x7F) << "raw control " << int(b) << " utf8 " << utf8;
                // In UTF-8 the bytes 0x80 to 0x9F are ordinary later bytes of a character, so they
                // can be ruled out only for the plain terminal.
                if (!utf8) {
                    EXPECT_FALSE(IsControl(b)) << "raw control " << int(b);
                }
            }
        }
    }
}

TEST_F(ConsoleTest, TerminalCursorLeftMovesBackOneColumn) {
    AsTerminal(true);
    PrintText(console, "[YN] \x10 \xDD\xDE");
    ASSERT_EQ(console.column, 9);
    PrintCursorLeft(console);
    EXPECT_EQ(console.column, 8);
    PrintText(console, "Yes");
    // The step back is a backspace, so "Yes" is written over the right half block, the ninth
    // column.
    EXPECT_EQ(Output(), "[YN] \xE2\x96\xBA \xE2\x96\x8C\xE2\x96\x90\bYes");
}

TEST_F(ConsoleTest, TerminalFitRuleUsesTheSameCount) {
    AsTerminal(true);
    PrintText(console, std::string(78, '\xB1'));
    // The 78 glyphs before this are 234 bytes in UTF-8, yet 2 columns are left: the rule goes by
    // columns on a terminal too.
    PrintText(console, "\x10\x10\x10");  // 3 > 2 left
    std::string expected;
    for (int i = 0; i < 78; ++i) expected += "\xE2\x96\x92";
    expected += "\r\n\xE2\x96\xBA\xE2\x96\xBA\xE2\x96\xBA";
    EXPECT_EQ(Output(), expected);
}

TEST_F(ConsoleTest, TerminalCursorHideAndShow) {
    AsTerminal(true);
    HideCursor(console);
    EXPECT_TRUE(console.cursorHidden);
    HideCursor(console);  // once only
    PrintText(console, "x");
    ShowCursor(console);
    ShowCursor(console);
    EXPECT_FALSE(console.cursorHidden);
    // One sequence each way: a call that finds the cursor already in the wanted state sends
    // nothing.
    EXPECT_EQ(Output(), "\x1B[?25lx\x1B[?25h");
}

}  // namespace
