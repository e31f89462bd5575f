/*
 * Makes, reads, changes and removes the files and directories that tests work on. Failures go
 * through Fail, which throws with the path and the errno text. RemoveTree and ChownTree walk a
 * tree by calling themselves on the names from ListDir, which has closed its directory by then, so
 * deep trees do not pile up open descriptors.
 */
#include "fixture_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// lstat keeps a link to a directory from counting as one, so the recursive functions handle the
// link itself and do not leave the tree through it.
bool IsDirectory(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/venlox-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern becomes the path.
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
    return pattern;
}

void RemoveTree(const std::string& path) {
    if (IsDirectory(path)) {
        chmod(path.c_str(), 0700);
        for (const auto& name : ListDir(path)) RemoveTree(path + "/" + name);
        if (rmdir(path.c_str()) != 0) Fail("rmdir", path);
    } else if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        // A path that is already gone counts as removed.
        Fail("unlink", path);
    }
}

void WriteFileBytes(const std::string& path, std::string_view bytes, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            Fail("write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    // The mode given to open passes through the umask and is ignored for an existing file, so it
    // is set here. Coming after the writes, it can even take away write permission.
    bool modeSet = fchmod(fd, mode) == 0;
    if (close(fd) != 0 || !modeSet) Fail("finish", path);
}

std::string ReadFileBytes(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open", path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            Fail("read", path);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

bool PathExists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) Fail("opendir", path);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void ChownTree(const std::string& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) Fail("chown", path);
    if (!IsDirectory(path)) return;
    for (const auto& name : ListDir(path)) ChownTree(path + "/" + name, uid, gid);
}

std::optional<std::pair<uid_t, gid_t>> UnprivilegedUser() {
    if (geteuid() != 0) return std::nullopt;
    const passwd* user = getpwnam("nobody");
    // A "nobody" with uid 0 would leave root's rights in place, so it counts as no user.
    if (user == nullptr || user->pw_uid == 0) return std::nullopt;
    return std::make_pair(user->pw_uid, user->pw_gid);
}
