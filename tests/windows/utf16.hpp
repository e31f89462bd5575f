#pragma once

// UTF-8 and the UTF-16 of Windows names and command lines, for the Windows
// test programs (the recorder among them).

#include <string>

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);
