#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utf16.hpp"

// Files for the Windows tests, named in UTF-16 as the system names them.

// A fresh directory under the system's temporary folder.
std::wstring MakeScratchDir();

// Removes a tree, read-only files included.
void RemoveTree(const std::wstring& path);

void WriteFileBytes(const std::wstring& path, std::string_view bytes);
std::string ReadFileBytes(const std::wstring& path);
bool PathExists(const std::wstring& path);
void SetReadOnly(const std::wstring& path, bool readOnly);

// Entry names without "." and "..", sorted.
std::vector<std::wstring> ListDir(const std::wstring& path);

// Whether this account may open a read-only file for writing (root under
// wine may); read-only cases cannot be seen then.
bool ReadOnlyFilesAreWritable(const std::wstring& dir);

// A drive letter with no drive behind it, as "Q:".
std::wstring MissingDrive();
