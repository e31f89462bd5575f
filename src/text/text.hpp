#pragma once

#include <string>

// Texts are byte strings in code page 437, compared byte for byte.
using Text = std::string;

int FindBlank(const Text& text);
Text LeftPart(const Text& text, long count);
Text RightPart(const Text& text, long count);
Text MidPart(const Text& text, long start, long count);
Text TrimLeading(const Text& text);
Text TrimTrailing(const Text& text);
Text UpperCase(const Text& text);
bool IsBlankOnly(const Text& text);
