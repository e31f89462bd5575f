#pragma once

#include <string_view>

#include "text/text.hpp"

// What follows the program's name on a command line, as UTF-8: the name ends
// at its closing quote when it opens with one, else at the first blank or
// tab. The tail keeps the blank that separates it from the name.
Text TailOfCommandLine(std::wstring_view commandLine);
