#pragma once

#include <cstdint>

#include "text/text.hpp"

// Number texts open with a sign position: a blank, or "-" for a negative value.
Text NumberText(std::int64_t whole);
Text NumberText(float single);

// Counts are whole numbers that the tool shows as single-precision values.
Text CountText(std::int64_t count);

// The whole part of the value a number text shows, "0" below 1, no sign.
Text WholePartOfNumberText(const Text& numberText);
