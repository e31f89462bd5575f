// NumberText of single-precision values against the reading of the number
// rule that the unit tests use too (reference/number_rule.hpp). Whole numbers
// and the share's whole part are checked on the way.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reference/number_rule.hpp"
#include "text/number.hpp"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
    std::abort();
}

void CheckSingle(float value) {
    if (!std::isfinite(value)) return;  // no count or share is ever one
    const std::string want = number_reference::OracleText(value);
    const std::string got = NumberText(value);
    if (got != want) Fail("NumberText(float)", got, want);
    if (value < 0) return;  // shares are never negative
    const std::string whole = WholePartOfNumberText(got);
    const std::string wantWhole =
        value == 0 ? "0" : number_reference::WholePart(number_reference::OracleRound(value));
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
