// NumberText of single-precision values against a reading of the number rule
// written here from scratch: the exact decimal value of the float, 7
// significant digits with a half rounding up, fixed notation when k <= 7 and
// |k - n| <= 7, no zero before the point, else d.dddE+NN. Whole numbers and
// the share's whole part are checked on the way.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/number.hpp"

namespace {

// Decimal digit strings, most significant first.
std::string Times(const std::string& digits, int factor) {
    std::string product(digits.size(), '0');
    int carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const int value = (digits[i] - '0') * factor + carry;
        product[i] = static_cast<char>('0' + value % 10);
        carry = value / 10;
    }
    while (carry > 0) {
        product.insert(product.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    return product;
}

// The value as 0.digits times ten to the power k, digits without zeros at
// either end.
struct Decimal {
    std::string digits;
    int k;
};

Decimal ExactDecimal(float magnitude) {
    std::uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    std::uint32_t mantissa = bits & 0x7FFFFF;
    int power = biased == 0 ? -149 : biased - 150;
    if (biased != 0) mantissa |= 0x800000;
    std::string digits = std::to_string(mantissa);
    int fraction = 0;  // digits of the string that stand behind the point
    for (; power > 0; --power) digits = Times(digits, 2);
    for (; power < 0; ++power, ++fraction) digits = Times(digits, 5);
    const std::size_t lead = digits.find_first_not_of('0');
    digits.erase(0, lead);
    const int k = static_cast<int>(digits.size()) - fraction;
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, k};
}

Decimal RoundedToSeven(Decimal d) {
    if (d.digits.size() <= 7) return d;
    const bool up = d.digits[7] >= '5';
    d.digits.resize(7);
    if (up) {
        int i = 6;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i < 0) {
            d.digits = "1";
            ++d.k;
        } else {
            ++d.digits[i];
        }
    }
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

std::string Written(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    if (d.k <= 7 && std::abs(d.k - n) <= 7) {
        if (d.k >= n) return d.digits + std::string(d.k - n, '0');
        if (d.k > 0) return d.digits.substr(0, d.k) + "." + d.digits.substr(d.k);
        return "." + std::string(-d.k, '0') + d.digits;
    }
    std::string text = d.digits.substr(0, 1);
    if (n > 1) text += "." + d.digits.substr(1);
    const int exponent = d.k - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
}

std::string WholePart(const Decimal& d) {
    if (d.k <= 0) return "0";
    const int n = static_cast<int>(d.digits.size());
    return d.k >= n ? d.digits + std::string(d.k - n, '0') : d.digits.substr(0, d.k);
}

[[noreturn]] void Fail(const char* what, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
    std::abort();
}

void CheckSingle(float value) {
    if (!std::isfinite(value)) return;  // no count or share is ever one
    const bool negative = value < 0;
    std::string want = " 0";
    Decimal rounded{"", 0};
    if (value != 0) {
        rounded = RoundedToSeven(ExactDecimal(std::fabs(value)));
        want = (negative ? "-" : " ") + Written(rounded);
    }
    const std::string got = NumberText(value);
    if (got != want) Fail("NumberText(float)", got, want);
    if (negative) return;  // shares are never negative
    const std::string whole = WholePartOfNumberText(got);
    const std::string wantWhole = value == 0 ? "0" : WholePart(rounded);
    if (whole != wantWhole) Fail("WholePartOfNumberText", whole, wantWhole);
}

void CheckWhole(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string want = (value < 0 ? "-" : " ") + std::to_string(magnitude);
    const std::string got = NumberText(value);
    if (got != want) Fail("NumberText(whole)", got, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size >= sizeof(float)) {
        float value;
        std::memcpy(&value, bytes, sizeof value);
        CheckSingle(value);
    }
    if (size >= sizeof(float) + sizeof(std::int64_t)) {
        std::int64_t whole;
        std::memcpy(&whole, bytes + sizeof(float), sizeof whole);
        CheckWhole(whole);
    }
    return 0;
}
