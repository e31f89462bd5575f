#pragma once

// The number rule read from its words, for the unit tests and the fuzzer,
// sharing no code with the tool: the exact value of a single-precision float
// worked out with whole numbers of any size (a value is a fraction of two of
// them), seven significant digits with a half rounding up, fixed notation
// when k <= 7 and |k - n| <= 7 with no zero before the point, else
// d.dddE+NN.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace number_reference {

// A whole number of any size, 32-bit limbs, least significant first.
struct Big {
    std::vector<std::uint32_t> limbs;  // no leading zero limbs; empty is 0
};

inline Big BigOf(std::uint64_t value) {
    Big b;
    while (value) {
        b.limbs.push_back(static_cast<std::uint32_t>(value));
        value >>= 32;
    }
    return b;
}

inline void MulSmall(Big& b, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : b.limbs) {
        const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry) b.limbs.push_back(static_cast<std::uint32_t>(carry));
    while (!b.limbs.empty() && b.limbs.back() == 0) b.limbs.pop_back();
}

inline void MulPowerOfTwo(Big& b, int power) {
    for (; power >= 16; power -= 16) MulSmall(b, 1u << 16);
    if (power > 0) MulSmall(b, 1u << power);
}

inline int Compare(const Big& a, const Big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

// a -= b, for a >= b.
inline void Subtract(Big& a, const Big& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.limbs.size(); ++i) {
        std::int64_t d = static_cast<std::int64_t>(a.limbs[i]) - borrow -
                         (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += (std::int64_t{1} << 32);
        a.limbs[i] = static_cast<std::uint32_t>(d);
    }
    while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
}

struct SevenDigits {
    std::string digits;  // 1 to 7 digits, no trailing zero
    int k;               // value = 0.digits x 10^k
};

// The exact value of a positive finite float, rounded to 7 significant
// digits with a half (exactly) rounding up.
inline SevenDigits OracleRound(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint32_t fraction = bits & 0x7FFFFF;
    const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000u);
    const int e2 = biased == 0 ? -149 : biased - 150;  // value = m * 2^e2

    Big num = BigOf(m);
    Big den = BigOf(1);
    if (e2 > 0) MulPowerOfTwo(num, e2);
    if (e2 < 0) MulPowerOfTwo(den, -e2);

    // Scale so that den/10 <= num < den: value = (num/den) * 10^k.
    int k = 0;
    while (Compare(num, den) >= 0) {
        MulSmall(den, 10);
        ++k;
    }
    for (;;) {
        Big ten = num;
        MulSmall(ten, 10);
        if (Compare(ten, den) >= 0) break;
        num = ten;
        --k;
    }

    std::string digits;
    for (int i = 0; i < 7; ++i) {
        MulSmall(num, 10);
        int digit = 0;
        while (Compare(num, den) >= 0) {
            Subtract(num, den);
            ++digit;
        }
        digits += static_cast<char>('0' + digit);
    }
    Big twice = num;
    MulSmall(twice, 2);
    if (Compare(twice, den) >= 0) {  // the rest is a half or more
        int i = 6;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits = "1000000";
            ++k;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return {digits, k};
}

// The text of a finite float: a blank or "-" for its sign, then its digits.
inline std::string OracleText(float value) {
    if (value == 0.0f) return " 0";
    std::string text = std::signbit(value) ? "-" : " ";
    const SevenDigits r = OracleRound(std::fabs(value));
    const int n = static_cast<int>(r.digits.size());
    const int k = r.k;
    if (k <= 7 && std::abs(k - n) <= 7) {
        if (k <= 0) {
            text += '.';
            text += std::string(static_cast<std::size_t>(-k), '0');
            text += r.digits;
        } else if (k >= n) {
            text += r.digits;
            text += std::string(static_cast<std::size_t>(k - n), '0');
        } else {
            text += r.digits.substr(0, static_cast<std::size_t>(k));
            text += '.';
            text += r.digits.substr(static_cast<std::size_t>(k));
        }
    } else {
        text += r.digits[0];
        if (n > 1) {
            text += '.';
            text += r.digits.substr(1);
        }
        const int power = k - 1;
        text += 'E';
        text += power < 0 ? '-' : '+';
        const int magnitude = std::abs(power);
        if (magnitude < 10) text += '0';
        text += std::to_string(magnitude);
    }
    return text;
}

// The whole part of a positive value rounded as above: the digits before
// the point, "0" when there are none.
inline std::string WholePart(const SevenDigits& r) {
    if (r.k <= 0) return "0";
    const int n = static_cast<int>(r.digits.size());
    return r.k >= n ? r.digits + std::string(static_cast<std::size_t>(r.k - n), '0')
                    : r.digits.substr(0, static_cast<std::size_t>(r.k));
}

}  // namespace number_reference
