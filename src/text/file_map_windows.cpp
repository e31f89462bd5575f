#include "text/file.hpp"

// Replies are read into memory here.
bool MapWholeFile(const OpenFile&, std::string_view&) {
    return false;
}
