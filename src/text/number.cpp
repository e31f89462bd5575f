/*
 * Turns integers and floats into short decimal texts, and takes the whole part back out of such a
 * text. A float is first rounded to a digit string and a power of ten, whose sizes then choose
 * between fixed and exponent notation. Counts go through the float path too, so a large one comes
 * out rounded.
 */
#include "text/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

Text NumberText(std::int64_t whole) {
    const Text sign = whole < 0 ? "-" : " ";
    // Negating after the cast to unsigned keeps the lowest int64 value defined, as it has no
    // positive counterpart in int64.
    const auto magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole)
                                     : static_cast<std::uint64_t>(whole);
    return sign + std::to_string(magnitude);
}

namespace {

struct Decimal {
    std::string digits;  // significant digits, no trailing zeros
    int exponent;        // the value is 0.digits times ten to this
};

// Rounds the exact decimal value of a float to 7 significant digits, a half
// rounding up. The exact expansion is needed: ties do occur (10000005).
Decimal RoundToSevenDigits(float magnitude) {
    char buffer[256];
    // Float values are multiples of 2 to the -149, so 150 decimals print a finite one exactly.
    std::snprintf(buffer, sizeof buffer, "%.150e", static_cast<double>(magnitude));
    const std::string all(buffer);
    const auto ePos = all.find('e');
    std::string digits = all.substr(0, 1) + all.substr(2, ePos - 2);
    int exponent = std::stoi(all.substr(ePos + 1)) + 1;

    const bool roundUp = digits[7] >= '5';
    digits.resize(7);
    if (roundUp) {
        int i = 6;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        // All seven digits were 9 and are now 0: 0.01f prints as 9.9999997..e-03, becomes 1000000
        // and moves up a power of ten.
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[i];
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, exponent};
}

std::string FixedNotation(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    const int k = d.exponent;
    if (k >= n) return d.digits + std::string(k - n, '0');
    std::string text = d.digits.substr(0, k > 0 ? k : 0);
    text += '.';
    if (k <= 0) text.append(-k, '0');
    text += d.digits.substr(k > 0 ? k : 0);
    return text;
}

std::string ExponentNotation(const Decimal& d) {
    std::string text = d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
        text += '.';
        text += d.digits.substr(1);
    }
    const int power = d.exponent - 1;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    return text + exponent;
}

}  // namespace

Text NumberText(float single) {
    if (single == 0.0f) return " 0";
    const Text sign = std::signbit(single) ? "-" : " ";
    const Decimal d = RoundToSevenDigits(std::fabs(single));
    const int n = static_cast<int>(d.digits.size());
    // A negative d.exponent - n counts the decimals, at most seven: 0.0000001 gives .0000001, but
    // 0.00000015 gives 1.5E-07. Eight whole digits are too many, so 10000000 gives 1E+07.
    const bool fixed = d.exponent <= 7 && std::abs(d.exponent - n) <= 7;
    return sign + (fixed ? FixedNotation(d) : ExponentNotation(d));
}

Text CountText(std::int64_t count) {
    // A count of 12345678 reads 1.234568E+07.
    return TrimLeading(NumberText(static_cast<float>(count)));
}

Text WholePartOfNumberText(const Text& numberText) {
    const Text digits = TrimLeading(numberText);
    const auto ePos = digits.find('E');
    if (ePos == Text::npos) {
        const Text whole = digits.substr(0, digits.find('.'));
        // Below 1 nothing but a sign precedes the point, so .5 and -.5 both give 0.
        return whole.empty() || whole == "-" ? "0" : whole;
    }
    const int power = std::stoi(digits.substr(ePos + 1));
    if (power < 0) return "0";
    Text mantissa = digits.substr(0, ePos);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    // Power 7 means eight whole digits: 1.234568E+07 is padded to 12345680.
    if (static_cast<int>(mantissa.size()) <= power + 1) {
        return mantissa + std::string(power + 1 - mantissa.size(), '0');
    }
    return mantissa.substr(0, power + 1);
}
