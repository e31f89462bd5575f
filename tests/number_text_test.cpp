// Number text: NumberText for whole numbers and single-precision
// values, CountText, and WholePartOfNumberText (the share of the quoted reply).
//
// Besides the worked examples, the single-precision rule is checked
// against an independent reading of it over many floats: the reading (in
// reference/number_rule.hpp, shared with the fuzzer) works on the exact value of the float's bits with whole-number arithmetic
// (a value is a fraction of two big whole numbers), shares no code with the
// production side, and formats by the words of the rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference/number_rule.hpp"
#include "text/number.hpp"

namespace {

using number_reference::OracleRound;
using number_reference::OracleText;
using number_reference::SevenDigits;

float FloatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Checks NumberText against the reading; counts mismatches, reports a few.
class Sweep {
public:
    void Check(float value) {
        if (!std::isfinite(value)) return;
        ++checked_;
        const std::string expected = OracleText(value);
        const std::string actual = NumberText(value);
        if (expected != actual) {
            if (++mismatches_ <= 10) {
                ADD_FAILURE() << "bits 0x" << std::hex << BitsOf(value) << std::dec << " ("
                              << static_cast<double>(value) << "): expected \"" << expected
                              << "\", NumberText gives \"" << actual << "\"";
            }
        }
    }
    long checked() const { return checked_; }
    long mismatches() const { return mismatches_; }

private:
    long checked_ = 0;
    long mismatches_ = 0;
};

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// ---------------------------------------------------------------------------
// The reading itself, on values worked out by hand.

TEST(NumberOracle, AgreesWithHandWorkedValues) {
    EXPECT_EQ(OracleText(0.0f), " 0");
    EXPECT_EQ(OracleText(12.5f), " 12.5");
    EXPECT_EQ(OracleText(0.5f), " .5");
    EXPECT_EQ(OracleText(1e7f), " 1E+07");
    EXPECT_EQ(OracleText(100.0f / 3.0f), " 33.33333");
    EXPECT_EQ(OracleText(10000005.0f), " 1.000001E+07");
    EXPECT_EQ(OracleText(0.01f), " .01");
    EXPECT_EQ(OracleText(-1e-8f), "-1E-08");
    EXPECT_EQ(OracleText(FLT_MAX), " 3.402823E+38");
}

// ---------------------------------------------------------------------------
// Whole numbers: digits, sign position, never an exponent.

TEST(NumberTextWhole, SignPositionAndDigits) {
    EXPECT_EQ(NumberText(std::int64_t{0}), " 0");
    EXPECT_EQ(NumberText(std::int64_t{7}), " 7");
    EXPECT_EQ(NumberText(std::int64_t{53}), " 53");
    EXPECT_EQ(NumberText(std::int64_t{100}), " 100");
    EXPECT_EQ(NumberText(std::int64_t{-1}), "-1");
    EXPECT_EQ(NumberText(std::int64_t{-76}), "-76");
    EXPECT_EQ(NumberText(std::int64_t{32767}), " 32767");
    EXPECT_EQ(NumberText(std::int64_t{-32768}), "-32768");
}

TEST(NumberTextWhole, NoExponentForLargeValues) {
    EXPECT_EQ(NumberText(std::int64_t{10000000}), " 10000000");
    EXPECT_EQ(NumberText(std::int64_t{123456789}), " 123456789");
    EXPECT_EQ(NumberText(std::int64_t{2147483647}), " 2147483647");
    EXPECT_EQ(NumberText(std::int64_t{-2147483647} - 1), "-2147483648");
    EXPECT_EQ(NumberText(std::numeric_limits<std::int64_t>::max()), " 9223372036854775807");
    EXPECT_EQ(NumberText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// ---------------------------------------------------------------------------
// Single precision: the worked examples.

TEST(NumberTextSingle, WorkedExamples) {
    EXPECT_EQ(NumberText(0.0f), " 0");
    EXPECT_EQ(NumberText(12.5f), " 12.5");
    EXPECT_EQ(NumberText(100.0f / 3.0f), " 33.33333");
    EXPECT_EQ(NumberText(0.5f), " .5");
    EXPECT_EQ(NumberText(1e7f), " 1E+07");
    EXPECT_EQ(NumberText(100.0f), " 100") << "no point for a whole value";
}

TEST(NumberTextSingle, WholeValuesHaveNoPoint) {
    EXPECT_EQ(NumberText(1.0f), " 1");
    EXPECT_EQ(NumberText(13.0f), " 13");
    EXPECT_EQ(NumberText(800.0f), " 800");
    EXPECT_EQ(NumberText(1000.0f), " 1000");
    EXPECT_EQ(NumberText(1234567.0f), " 1234567");
    EXPECT_EQ(NumberText(9999999.0f), " 9999999");
    EXPECT_EQ(NumberText(1230000.0f), " 1230000");
}

TEST(NumberTextSingle, NegativeValuesAndZero) {
    EXPECT_EQ(NumberText(-12.5f), "-12.5");
    EXPECT_EQ(NumberText(-0.5f), "-.5");
    EXPECT_EQ(NumberText(-100.0f), "-100");
    EXPECT_EQ(NumberText(-1e7f), "-1E+07");
    EXPECT_EQ(NumberText(-100.0f / 3.0f), "-33.33333");
    EXPECT_EQ(NumberText(-1.0f / 15.0f), "-6.666667E-02");
    EXPECT_EQ(NumberText(-0.0f), " 0") << "zero has a blank sign position";
}

TEST(NumberTextSingle, SharesOfPartOneFive) {
    // empty / lines * 100, computed in single precision in that order.
    EXPECT_EQ(NumberText(3.0f / 13.0f * 100.0f), " 23.07692");
    EXPECT_EQ(NumberText(100.0f / 14.0f), " 7.142857");
    EXPECT_EQ(NumberText(1.0f / 14.0f * 100.0f), " 7.142858") << "0.0714285746 times 100";
    EXPECT_EQ(NumberText(1.0f / 15.0f * 100.0f), " 6.666667");
    // In this order a third is 0.333333343 first, and times 100 the float
    // 33.3333359: unlike 100 / 3, it shows as 33.33334.
    EXPECT_EQ(NumberText(1.0f / 3.0f * 100.0f), " 33.33334");
    EXPECT_EQ(NumberText(8.0f / 1.0f * 100.0f), " 800");
    EXPECT_EQ(NumberText(1.0f / 200.0f * 100.0f), " .5");
    EXPECT_EQ(NumberText(1.0f / 15.0f), " 6.666667E-02");
    EXPECT_EQ(NumberText(800.0f), " 800");
}

TEST(NumberTextSingle, RoundsToSevenDigitsHalfUpOnTheExactValue) {
    // 10000005 is exact in single precision: a true half, which rounds up.
    ASSERT_EQ(static_cast<double>(10000005.0f), 10000005.0);
    EXPECT_EQ(NumberText(10000005.0f), " 1.000001E+07");
    EXPECT_EQ(NumberText(10000015.0f), " 1.000002E+07");
    EXPECT_EQ(NumberText(10000004.0f), " 1E+07");
    EXPECT_EQ(NumberText(12345678.0f), " 1.234568E+07");
    EXPECT_EQ(NumberText(16777216.0f), " 1.677722E+07");
    // Exact halves where rounding half to even would go down.
    ASSERT_EQ(static_cast<double>(8388606.5f), 8388606.5);
    EXPECT_EQ(NumberText(8388606.5f), " 8388607");
    ASSERT_EQ(static_cast<double>(1234568.5f), 1234568.5);
    EXPECT_EQ(NumberText(1234568.5f), " 1234569");
    ASSERT_EQ(static_cast<double>(10000025.0f), 10000025.0);
    EXPECT_EQ(NumberText(10000025.0f), " 1.000003E+07");
    EXPECT_EQ(NumberText(4194302.5f), " 4194303");
    // Just below a half stays down: 1234567.375 is exact.
    EXPECT_EQ(NumberText(1234567.375f), " 1234567");
    EXPECT_EQ(NumberText(1234567.625f), " 1234568");
}

TEST(NumberTextSingle, AllNinesCarryIntoANewLeadingOne) {
    // 9999999.5 is not a float (the spacing there is 1), so the carry is
    // shown with values whose exact expansion is 0.99999999... x 10^k.
    // 0.01f is 0.00999999977648258209228515625.
    ASSERT_LT(static_cast<double>(0.01f), 0.01);
    EXPECT_EQ(NumberText(0.01f), " .01");
    // 1e-6f is 9.99999997475242707878351211547851562e-07.
    ASSERT_LT(static_cast<double>(1e-6f), 1e-6);
    EXPECT_EQ(NumberText(1e-6f), " .000001");
    // 1e-8f is 9.99999993922529029077850282192230224609375e-09: the carry
    // makes 1E-08, which is past the fixed range.
    ASSERT_LT(static_cast<double>(1e-8f), 1e-8);
    EXPECT_EQ(NumberText(1e-8f), " 1E-08");
    // 1e38f is 99999996802856924650656260769173209088.
    ASSERT_LT(static_cast<double>(1e38f), 1e38);
    EXPECT_EQ(NumberText(1e38f), " 1E+38");
    // 99999992 is below the half: no carry.
    EXPECT_EQ(NumberText(99999992.0f), " 9.999999E+07");
    // The largest float below 1 is 0.999999940395355224609375: no carry.
    EXPECT_EQ(NumberText(std::nextafter(1.0f, 0.0f)), " .9999999");
    // The value below 10 is 9.99999904632568359375: no carry either.
    EXPECT_EQ(NumberText(std::nextafter(10.0f, 0.0f)), " 9.999999");
}

TEST(NumberTextSingle, FindsCarriesBelowPowersOfTen) {
    // Every float in [0.99999995, 1) x 10^k carries; make sure each one that
    // exists is formatted as the power itself.
    int found = 0;
    for (int k = -37; k <= 38; ++k) {
        const double power = std::pow(10.0, k);
        float f = static_cast<float>(power);
        if (static_cast<double>(f) >= power) f = std::nextafter(f, 0.0f);
        for (; static_cast<double>(f) >= power * 0.99999995; f = std::nextafter(f, 0.0f)) {
            ++found;
            EXPECT_EQ(NumberText(f), OracleText(f)) << "k " << k;
            const SevenDigits r = OracleRound(f);
            EXPECT_EQ(r.digits, "1") << "k " << k;
        }
    }
    EXPECT_GT(found, 10) << "carries should be common";
}

TEST(NumberTextSingle, FixedOrExponentBoundaries) {
    // k <= 7 and |k - n| <= 7 give fixed notation.
    EXPECT_EQ(NumberText(1234567.0f), " 1234567");       // k 7, n 7
    EXPECT_EQ(NumberText(12345670.0f), " 1.234567E+07");  // k 8
    EXPECT_EQ(NumberText(1e8f), " 1E+08");
    EXPECT_EQ(NumberText(15000000.0f), " 1.5E+07");
    EXPECT_EQ(NumberText(1000000.0f), " 1000000");  // k 7, n 1: zeros added
    EXPECT_EQ(NumberText(1234.567f), " 1234.567");
    EXPECT_EQ(NumberText(123.4567f), " 123.4567");
    EXPECT_EQ(NumberText(0.1234567f), " .1234567");      // k 0, n 7
    EXPECT_EQ(NumberText(0.01234567f), " 1.234567E-02");  // k -1, n 7
    EXPECT_EQ(NumberText(0.1f), " .1");
    EXPECT_EQ(NumberText(0.00123f), " .00123");       // k -2, n 3
    EXPECT_EQ(NumberText(0.001234567f), " 1.234567E-03");
    EXPECT_EQ(NumberText(0.0000123f), " .0000123");   // k -4, n 3
    EXPECT_EQ(NumberText(0.00000123f), " 1.23E-06");  // k -5, n 3
    EXPECT_EQ(NumberText(1e-7f), " .0000001");        // k -6, n 1
    EXPECT_EQ(NumberText(1e-8f), " 1E-08");           // k -7, n 1
    EXPECT_EQ(NumberText(1.5e-6f), " .0000015");      // k -5, n 2
    EXPECT_EQ(NumberText(1.5e-7f), " 1.5E-07");       // k -6, n 2
    EXPECT_EQ(NumberText(1.5e-8f), " 1.5E-08");
    EXPECT_EQ(NumberText(1.0f / 15.0f), " 6.666667E-02");
    EXPECT_EQ(NumberText(0.0666f), " .0666");
    EXPECT_EQ(NumberText(0.0000001234567f), " 1.234567E-07");
}

TEST(NumberTextSingle, AtLeastTwoExponentDigits) {
    EXPECT_EQ(NumberText(1e9f), " 1E+09");
    EXPECT_EQ(NumberText(1e10f), " 1E+10");
    EXPECT_EQ(NumberText(2.5e-9f), " 2.5E-09");
    EXPECT_EQ(NumberText(FLT_MAX), " 3.402823E+38");
    EXPECT_EQ(NumberText(FLT_MIN), " 1.175494E-38");
    EXPECT_EQ(NumberText(std::numeric_limits<float>::denorm_min()), " 1.401298E-45");
    EXPECT_EQ(NumberText(-std::numeric_limits<float>::denorm_min()), "-1.401298E-45");
}

TEST(NumberTextSingle, NoZeroBeforeThePoint) {
    for (float f : {0.5f, 0.25f, 0.1f, 0.75f, 0.001f, 0.9f, 1e-7f}) {
        const std::string text = NumberText(f);
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text[1], '.') << text;
    }
}

// ---------------------------------------------------------------------------
// The sweeps against the independent reading.

TEST(NumberTextSweep, NeighboursOfPowersOfTenAndHalves) {
    Sweep sweep;
    for (int k = -45; k <= 38; ++k) {
        const float centre = static_cast<float>(std::pow(10.0, k));
        for (float base : {centre, 5.0f * centre, 2.5f * centre, 9.999999f * centre}) {
            float up = base, down = base;
            for (int i = 0; i < 40; ++i) {
                sweep.Check(up);
                sweep.Check(-down);
                up = std::nextafter(up, FLT_MAX);
                down = std::nextafter(down, 0.0f);
            }
        }
    }
    // Every exponent's first and last values, and the denormals' edges.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (std::uint32_t fraction : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
            sweep.Check(FloatOfBits((exponent << 23) | fraction));
        }
    }
    EXPECT_EQ(sweep.mismatches(), 0) << "of " << sweep.checked();
}

TEST(NumberTextSweep, RandomBitPatterns) {
    Sweep sweep;
    std::mt19937 random(20240601u);
    const int count = SanitizedBuild() ? 100000 : 400000;
    for (int i = 0; i < count; ++i) sweep.Check(FloatOfBits(random()));
    // Values in the range the tool meets: counts, sizes and shares.
    std::uniform_real_distribution<float> share(0.0f, 1000.0f);
    for (int i = 0; i < count / 4; ++i) sweep.Check(share(random));
    EXPECT_EQ(sweep.mismatches(), 0) << "of " << sweep.checked();
}

TEST(NumberTextSweep, SharesOfEveryReplyUpToTwoHundredLines) {
    Sweep sweep;
    for (int lines = 1; lines <= 200; ++lines) {
        for (int empty = 0; empty <= lines; ++empty) {
            sweep.Check(static_cast<float>(empty) / static_cast<float>(lines) * 100.0f);
            sweep.Check(100.0f * static_cast<float>(empty) / static_cast<float>(lines));
            sweep.Check(static_cast<float>(empty) / static_cast<float>(lines));
        }
    }
    EXPECT_EQ(sweep.mismatches(), 0) << "of " << sweep.checked();
}

// Every whole number up to 2^24 is exact in single precision; the reading
// for them is plain integer arithmetic, so this sweep does not even need the
// big-number reading above.
std::string WholeFloatText(std::int64_t v) {
    std::string digits = std::to_string(v);
    int k = static_cast<int>(digits.size());
    if (digits.size() > 7) {
        const bool up = digits[7] >= '5';  // v < 2^24 has 8 digits at most
        digits.resize(7);
        if (up) {
            std::int64_t seven = std::stoll(digits) + 1;
            digits = std::to_string(seven);
            if (digits.size() == 8) {
                digits.resize(7);
                ++k;
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (k <= 7) return " " + digits + std::string(static_cast<std::size_t>(k) - digits.size(), '0');
    std::string text = " " + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "E+0" + std::to_string(k - 1);
}

TEST(NumberTextSweep, EveryWholeNumberUpToTwoToTheTwentyFour) {
    // 2^24 + 1 values: split over a few threads to keep the suite quick. The
    // slower sanitizer build takes every value below 2^20 and a quarter above.
    const std::int64_t last = std::int64_t{1} << 24;
    const bool thinned = SanitizedBuild();
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<long> mismatches(threads, 0);
    std::vector<std::int64_t> firstBad(threads, -1);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::int64_t v = t; v <= last; v += threads) {
                if (thinned && v > (std::int64_t{1} << 20) && (v / threads) % 4 != 0) continue;
                const std::string expected = v == 0 ? " 0" : WholeFloatText(v);
                if (NumberText(static_cast<float>(v)) != expected) {
                    if (mismatches[t]++ == 0) firstBad[t] = v;
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (unsigned t = 0; t < threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "first at " << firstBad[t] << ": expected \""
                                    << WholeFloatText(firstBad[t]) << "\", got \""
                                    << NumberText(static_cast<float>(firstBad[t])) << "\"";
    }
    // The ends of the range and the rounding edges, in every build.
    EXPECT_EQ(NumberText(static_cast<float>(16777215)), WholeFloatText(16777215));
    EXPECT_EQ(WholeFloatText(10000005), " 1.000001E+07");
    EXPECT_EQ(WholeFloatText(99999999), " 1E+08");
    EXPECT_EQ(WholeFloatText(9999999), " 9999999");
}

// ---------------------------------------------------------------------------
// CountText: a count shown through the single-precision rule, sign dropped.

TEST(CountText, CountsAsSinglePrecision) {
    EXPECT_EQ(CountText(0), "0");
    EXPECT_EQ(CountText(1), "1");
    EXPECT_EQ(CountText(13), "13");
    EXPECT_EQ(CountText(100), "100");
    EXPECT_EQ(CountText(9999999), "9999999");
    EXPECT_EQ(CountText(10000000), "1E+07");
    EXPECT_EQ(CountText(12345678), "1.234568E+07");
    EXPECT_EQ(CountText(16777217), "1.677722E+07") << "2^24+1 is held as 2^24";
    EXPECT_EQ(CountText(-7), "-7");
}

// ---------------------------------------------------------------------------
// The whole part of what a number text shows (the share of the quoted reply).

TEST(WholePartOfNumberText, ShareExamples) {
    EXPECT_EQ(WholePartOfNumberText(" 12.5"), "12");
    EXPECT_EQ(WholePartOfNumberText(" 33.33333"), "33");
    EXPECT_EQ(WholePartOfNumberText(" 7.142857"), "7");
    EXPECT_EQ(WholePartOfNumberText(" 100"), "100");
    EXPECT_EQ(WholePartOfNumberText(" 800"), "800");
    EXPECT_EQ(WholePartOfNumberText(" .5"), "0");
    EXPECT_EQ(WholePartOfNumberText(" 6.666667E-02"), "0");
}

TEST(WholePartOfNumberText, MoreShapes) {
    EXPECT_EQ(WholePartOfNumberText(" 0"), "0");
    EXPECT_EQ(WholePartOfNumberText(" 23.07692"), "23");
    EXPECT_EQ(WholePartOfNumberText(" 99.99999"), "99");
    EXPECT_EQ(WholePartOfNumberText(" 1E+07"), "10000000");
    EXPECT_EQ(WholePartOfNumberText(" 1.5E+07"), "15000000");
    EXPECT_EQ(WholePartOfNumberText(" 1.234568E+07"), "12345680");
    EXPECT_EQ(WholePartOfNumberText(" 1.234568E+03"), "1234");
    EXPECT_EQ(WholePartOfNumberText(" 1E-08"), "0");
}

TEST(WholePartOfNumberText, AfterTheNumberRule) {
    // The share is rounded by the number rule first: 99.999999 shows as 100.
    EXPECT_EQ(WholePartOfNumberText(NumberText(99.9999999f)), "100");
    EXPECT_EQ(WholePartOfNumberText(NumberText(100.0f * 3.0f / 13.0f)), "23");
    EXPECT_EQ(WholePartOfNumberText(NumberText(100.0f / 14.0f)), "7");
    EXPECT_EQ(WholePartOfNumberText(NumberText(100.0f * 8.0f)), "800");
    EXPECT_EQ(WholePartOfNumberText(NumberText(0.5f)), "0");
    EXPECT_EQ(WholePartOfNumberText(NumberText(1.0f / 15.0f)), "0");
}

}  // namespace
