#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fresh private directory under $TMPDIR (or /tmp).
std::string MakeTempDir();

// Removes a tree even where the tests took away write or search permission.
void RemoveTree(const std::string& path);

// The mode is applied as given, whatever the umask.
void WriteFileBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);

// Entry names without "." and "..", sorted.
std::vector<std::string> ListDir(const std::string& path);

void ChownTree(const std::string& path, uid_t uid, gid_t gid);

// The uid and gid of "nobody" when the tests run as root, for tests that must
// drop privileges; nothing otherwise.
std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser();
