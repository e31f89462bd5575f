#pragma once

#include <string>

// The failure code of a system error while reading or writing a file.
int CodeForWriteError(int error);

// Reads every byte behind a handle from offset 0; throws 7 when memory runs
// out and the device code when the read fails.
void ReadAllBytes(int handle, std::string& into);
