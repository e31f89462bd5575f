#pragma once

// The line rules read one byte at a time, as a DOS reader reads them, for the
// unit tests and the fuzzer; it knows nothing of how the tool splits a reply.
// The data ends at the first Ctrl-Z. NUL bytes never reach a line, not even
// between a CR and its LF, but a NUL left before the end still makes one
// more line. Data
// with an LF and no CR follows the LF rules: each LF ends a line. Otherwise
// a CR ends a line and takes the LF behind it along, and a CR right after an
// LF inside the line stays in it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace line_reference {

// Whether the data before the first Ctrl-Z holds an LF and no CR.
inline bool FollowsLfRules(const std::string& raw) {
    const std::string data = raw.substr(0, std::min(raw.find('\x1A'), raw.size()));
    return data.find('\r') == std::string::npos && data.find('\n') != std::string::npos;
}

// The lines of the data: the bytes come with the NULs dropped, while whether
// one more line follows is asked of the raw bytes.
inline std::vector<std::string> ReadByteByByte(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t end = raw.find('\x1A');
    if (end == std::string::npos) end = raw.size();
    const bool lfRules = FollowsLfRules(raw);
    std::size_t pos = 0;
    while (pos < end) {  // one more line: a raw byte is left before the Ctrl-Z
        std::string line;
        bool afterLf = false;  // the last kept byte is an LF of this line
        for (;;) {
            while (pos < end && raw[pos] == '\0') ++pos;
            if (pos >= end) break;
            const char b = raw[pos++];
            if (lfRules && b == '\n') break;
            if (!lfRules && b == '\r' && !afterLf) {
                std::size_t peek = pos;
                while (peek < end && raw[peek] == '\0') ++peek;
                if (peek < end && raw[peek] == '\n') pos = peek + 1;
                break;
            }
            line += b;
            afterLf = b == '\n';
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace line_reference
