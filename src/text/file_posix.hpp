#pragma once

#include <string>

// The failure code of a system error while reading or writing a file.
int CodeForWriteError(int error);

// Reads every byte behind a handle from offset 0; a failing read throws its
// code, and memory running out throws std::bad_alloc.
void ReadAllBytes(int handle, std::string& into);
