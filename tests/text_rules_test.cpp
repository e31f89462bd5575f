// Text operations: FindBlank, LeftPart, RightPart, MidPart,
// TrimLeading, TrimTrailing, UpperCase, IsBlankOnly, and the fixed texts.

#include <gtest/gtest.h>

#include <string>

#include "text/failure.hpp"
#include "text/fixed_texts.hpp"
#include "text/text.hpp"

namespace {

using namespace std::string_literals;

// Runs `operation` and gives the failure code it throws, or -1 when it throws
// nothing.
template <typename Operation>
int FailureCodeOf(Operation operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        // Only Failure is caught here. Any other exception type passes through, and GoogleTest by
        // default reports it as a failure of the running test.
        return failure.code;
    }
    // -1 can stand for "nothing thrown" only as long as no Failure uses it as its code; the
    // failing cases below all expect 5.
    return -1;
}

TEST(FindBlank, EmptyTextGivesZero) { EXPECT_EQ(FindBlank(""), 0); }

TEST(FindBlank, NoBlankGivesZero) {
    EXPECT_EQ(FindBlank("ABC"), 0);
    EXPECT_EQ(FindBlank("\t\tX"), 0) << "a tab is not a blank";
    EXPECT_EQ(FindBlank("\xFF\xA0"), 0) << "no-break space bytes are not blanks";
}

TEST(FindBlank, PositionIsOneBasedAndFirst) {
    EXPECT_EQ(FindBlank(" "), 1);
    EXPECT_EQ(FindBlank(" A B"), 1);
    EXPECT_EQ(FindBlank("A B C"), 2);
    // Each doubled backslash is one byte, so the path takes 3 + 5 + 9 = 17 bytes and the blank is
    // the 18th.
    EXPECT_EQ(FindBlank("C:\\MAIL\\REPLY.MSG Q.EXE"), 18);
    // The s suffix keeps the whole literal. As a plain C string it would end after "AB", and the
    // blank in position 4 would be lost.
    EXPECT_EQ(FindBlank("AB\0 C"s), 4) << "a NUL is an ordinary byte";
    EXPECT_EQ(FindBlank(std::string(500, 'x') + " "), 501);
}

TEST(LeftPart, Limits) {
    EXPECT_EQ(LeftPart("ABCDE", 0), "");
    EXPECT_EQ(LeftPart("ABCDE", 1), "A");
    EXPECT_EQ(LeftPart("ABCDE", 4), "ABCD");
    EXPECT_EQ(LeftPart("ABCDE", 5), "ABCDE");
    EXPECT_EQ(LeftPart("ABCDE", 6), "ABCDE");
    EXPECT_EQ(LeftPart("ABCDE", 32767), "ABCDE");
    EXPECT_EQ(LeftPart("", 0), "");
    EXPECT_EQ(LeftPart("", 3), "");
    EXPECT_EQ(LeftPart("A\0B"s, 3), "A\0B"s);
}

TEST(LeftPart, NegativeCountFailsWithFive) {
    EXPECT_EQ(FailureCodeOf([] { LeftPart("ABC", -1); }), 5);
    // The count is checked even when there is no text to cut, so an empty text must not return
    // early.
    EXPECT_EQ(FailureCodeOf([] { LeftPart("", -100); }), 5);
}

TEST(RightPart, Limits) {
    EXPECT_EQ(RightPart("ABCDE", 0), "");
    EXPECT_EQ(RightPart("ABCDE", 1), "E");
    EXPECT_EQ(RightPart("ABCDE", 2), "DE");
    EXPECT_EQ(RightPart("ABCDE", 5), "ABCDE");
    EXPECT_EQ(RightPart("ABCDE", 9), "ABCDE");
    EXPECT_EQ(RightPart("", 0), "");
    EXPECT_EQ(RightPart("", 4), "");
    // The text has three bytes, x, NUL and y, so the last two begin with the NUL.
    EXPECT_EQ(RightPart("x\0y"s, 2), "\0y"s);
}

TEST(RightPart, NegativeCountFailsWithFive) {
    EXPECT_EQ(FailureCodeOf([] { RightPart("ABC", -1); }), 5);
}

TEST(MidPart, InsideTheText) {
    EXPECT_EQ(MidPart("ABCDEF", 1, 3), "ABC");
    EXPECT_EQ(MidPart("ABCDEF", 2, 3), "BCD");
    EXPECT_EQ(MidPart("ABCDEF", 6, 1), "F");
    EXPECT_EQ(MidPart("ABCDEF", 1, 6), "ABCDEF");
}

TEST(MidPart, CutShortAtTheEnd) {
    // Three bytes are left from position 4, so a count of 10 gives "DEF" and does not fail.
    EXPECT_EQ(MidPart("ABCDEF", 4, 10), "DEF");
    EXPECT_EQ(MidPart("ABCDEF", 6, 2), "F");
    EXPECT_EQ(MidPart("ABCDEF", 1, 32767), "ABCDEF");
}

TEST(MidPart, EmptyWhenStartPastTheEndOrCountZero) {
    // Position 7 is one past the last of six bytes. It is a valid start with nothing behind it,
    // unlike 0 and the negative starts further down.
    EXPECT_EQ(MidPart("ABCDEF", 7, 1), "");
    EXPECT_EQ(MidPart("ABCDEF", 100, 5), "");
    EXPECT_EQ(MidPart("ABCDEF", 3, 0), "");
    EXPECT_EQ(MidPart("ABCDEF", 7, 0), "");
    EXPECT_EQ(MidPart("", 1, 0), "");
    EXPECT_EQ(MidPart("", 1, 5), "");
    EXPECT_EQ(MidPart("", 2, 5), "");
}

TEST(MidPart, TheReplyFieldCut) {
    // The reply loader takes 29 bytes from column 7 of a header line.
    const Text line = "From: Somebody Special" + Text(13, ' ') + "cut off";
    // "From: " takes columns 1 to 6. The name has 16 bytes and 13 blanks follow, which makes
    // exactly 29, so "cut off" starts at column 36 and stays out. The padding is kept, since the
    // cut does not trim.
    EXPECT_EQ(MidPart(line, 7, 29), "Somebody Special" + Text(13, ' '));
    EXPECT_EQ(MidPart(line, 7, 30), "Somebody Special" + Text(13, ' ') + "c");
    // These lines have 5, 6 and 7 bytes: the first two end before column 7, and the third has a
    // single byte there.
    EXPECT_EQ(MidPart("By: X", 7, 29), "");
    EXPECT_EQ(MidPart("123456", 7, 29), "");
    EXPECT_EQ(MidPart("1234567", 7, 29), "7");
}

TEST(MidPart, BadArgumentsFailWithFive) {
    EXPECT_EQ(FailureCodeOf([] { MidPart("ABC", 0, 1); }), 5);
    EXPECT_EQ(FailureCodeOf([] { MidPart("ABC", -1, 1); }), 5);
    EXPECT_EQ(FailureCodeOf([] { MidPart("ABC", 1, -1); }), 5);
    // Start 0 fails even where an empty text and a zero count leave nothing to take.
    EXPECT_EQ(FailureCodeOf([] { MidPart("", 0, 0); }), 5);
    EXPECT_EQ(FailureCodeOf([] { MidPart("ABC", 9, -1); }), 5)
        << "a negative count fails even past the end";
    // -1 is what FailureCodeOf gives when nothing is thrown: a zero count is allowed, a negative
    // one is not.
    EXPECT_EQ(FailureCodeOf([] { MidPart("ABC", 1, 0); }), -1);
}

TEST(Operations, LeaveTheirArgumentAlone) {
    // The text has outer blanks, a tab and lower-case letters, so trimming or upper-casing it in
    // place would show in the comparison.
    const Text original = "  Mixed case \t text  ";
    const Text copy = original;
    (void)FindBlank(original);
    (void)LeftPart(original, 3);
    (void)RightPart(original, 3);
    (void)MidPart(original, 2, 3);
    (void)TrimLeading(original);
    (void)TrimTrailing(original);
    (void)UpperCase(original);
    (void)IsBlankOnly(original);
    EXPECT_EQ(original, copy);
}

TEST(TrimLeading, BlanksOnly) {
    EXPECT_EQ(TrimLeading(""), "");
    EXPECT_EQ(TrimLeading("   "), "");
    EXPECT_EQ(TrimLeading("  12.5"), "12.5");
    EXPECT_EQ(TrimLeading(" A B "), "A B ");
    EXPECT_EQ(TrimLeading("\tA"), "\tA") << "a leading tab stays";
    // Trimming stops at the first byte that is not a blank, so the blank behind the tab stays too.
    EXPECT_EQ(TrimLeading(" \t A"), "\t A");
    // The literal is split because a \x escape takes every hex digit that follows; written
    // together, the A would become part of the number.
    EXPECT_EQ(TrimLeading("\xFF" "A"), "\xFF" "A") << "0xFF (no-break space) stays";
    EXPECT_EQ(TrimLeading("\0 A"s), "\0 A"s) << "a NUL stays";
}

TEST(TrimTrailing, BlanksOnly) {
    EXPECT_EQ(TrimTrailing(""), "");
    EXPECT_EQ(TrimTrailing("    "), "");
    EXPECT_EQ(TrimTrailing("REPLY.MSG "), "REPLY.MSG");
    EXPECT_EQ(TrimTrailing(" A B  "), " A B");
    EXPECT_EQ(TrimTrailing("A\t"), "A\t") << "a trailing tab stays";
    EXPECT_EQ(TrimTrailing("A\t  "), "A\t");
    // The last byte is a CR, so the blank before it is not trailing.
    EXPECT_EQ(TrimTrailing("A \r"), "A \r");
    EXPECT_EQ(TrimTrailing("A\0 "s), "A\0"s);
    EXPECT_EQ(TrimTrailing(std::string(32767, ' ')), "");
}

TEST(UpperCase, OnlyAsciiLetters) {
    EXPECT_EQ(UpperCase(""), "");
    EXPECT_EQ(UpperCase("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(UpperCase("c:\\mail\\reply.msg q.exe"), "C:\\MAIL\\REPLY.MSG Q.EXE");
    // The signs @ and [ are the neighbours of A to Z, and ` and { those of a to z, so a range that
    // is one too wide shows here.
    EXPECT_EQ(UpperCase("Already UPPER 123 @[`{"), "ALREADY UPPER 123 @[`{");
    // Code-page letters above 0x7F stay: a-umlaut 0x84, e-acute 0x82, n-tilde 0xA4.
    EXPECT_EQ(UpperCase("\x84\x82\xA4 \x81"), "\x84\x82\xA4 \x81");
}

TEST(UpperCase, EveryByteValue) {
    // The counter is an int because an 8-bit type could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        const Text in(1, static_cast<char>(b));
        // Lower and upper case lie 32 apart in ASCII: 'a' is 97 and becomes 65, 'A'. Other values
        // are expected back unchanged.
        const Text expected(1, static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b));
        EXPECT_EQ(UpperCase(in), expected) << "byte " << b;
    }
}

TEST(IsBlankOnly, Cases) {
    EXPECT_TRUE(IsBlankOnly(""));
    EXPECT_TRUE(IsBlankOnly(" "));
    EXPECT_TRUE(IsBlankOnly("      "));
    EXPECT_FALSE(IsBlankOnly("\t"));
    EXPECT_FALSE(IsBlankOnly("  x "));
    // With the suffix this is a text of one NUL byte; without it the text would be empty and the
    // answer true.
    EXPECT_FALSE(IsBlankOnly("\0"s));
}

TEST(FixedTexts, LeadInMarkerBannerArrow) {
    EXPECT_EQ(kLeadIn, "\xDE\xB2\x20");
    // A wrong size ends the test here, before substr is asked for a position that might not exist
    // and throws.
    ASSERT_EQ(kQuoteMarker.size(), 19u);
    EXPECT_EQ(kQuoteMarker, "\xDE\xB2 Ventrilox 1.2 \xB2\xDD");
    EXPECT_EQ(kQuoteMarker.substr(3, 9), "Ventrilox");
    EXPECT_EQ(kBanner.substr(0, 20), "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 ")
        << "the banner repeats 0xDE 0xB2 after the version";
    EXPECT_GT(kBanner.size(), 20u) << "the maker's notice follows";
    // Both start with the same 17 bytes and part at the last two: 0xB2 0xDD in the marker, 0xDE
    // 0xB2 in the banner.
    EXPECT_NE(kBanner.substr(0, 19), kQuoteMarker);
    EXPECT_EQ(kUsage.substr(6, 1), "\x10") << "labels point with byte 0x10";
}

}  // namespace
