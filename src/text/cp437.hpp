#pragma once

#include <string>

#include "text/text.hpp"

// Fixed texts; glyph bytes are code page 437.
inline const Text kLeadIn = "\xDE\xB2 ";
inline const Text kQuoteMarker = "\xDE\xB2 Ventrilox 1.2 \xB2\xDD";
inline const Text kBanner = "\xDE\xB2 Ventrilox 1.2 \xDE\xB2 Framed quoting for offline mail replies";
inline const Text kArrow = "\x10";

// The Unicode character a code-page-437 byte shows as.
char32_t Cp437Glyph(unsigned char byte);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t code);
