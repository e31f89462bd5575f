#pragma once

#include <string>

// The Unicode character a code-page-437 byte shows as.
char32_t Cp437Glyph(unsigned char byte);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t code);
