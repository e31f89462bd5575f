#pragma once

// Small file and reply helpers shared by the unit tests.

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_screens.hpp"

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    return expected::CrLfLines(lines);
}

// Seven header lines as the reader writes them, sender on 4, subject on 6.
inline std::vector<std::string> Header(const std::string& sender, const std::string& subject) {
    return {"Area: Net", "Date: today", "  To: All", "From: " + sender, "Ref : -",
            "Subj: " + subject, "Attr: none"};
}
