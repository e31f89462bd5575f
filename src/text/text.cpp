/*
 * Searches, cuts, trims and upper-cases byte strings. Positions count from 1, and only the space
 * character is a blank, so a tab is never trimmed. The arguments stay as they were.
 */
#include "text/text.hpp"

#include <algorithm>

#include "text/failure.hpp"

int FindBlank(const Text& text) {
    const auto pos = text.find(' ');
    // 0 is free to mean no blank: "a b" gives 2.
    return pos == Text::npos ? 0 : static_cast<int>(pos) + 1;
}

Text LeftPart(const Text& text, long count) {
    if (count < 0) throw Failure{kBadCall};
    return text.substr(0, static_cast<size_t>(count));
}

Text RightPart(const Text& text, long count) {
    if (count < 0) throw Failure{kBadCall};
    // Without the limit, the subtraction below would wrap round for a short text.
    const auto n = std::min(static_cast<size_t>(count), text.size());
    return text.substr(text.size() - n);
}

Text MidPart(const Text& text, long start, long count) {
    if (start < 1 || count < 0) throw Failure{kBadCall};
    const auto from = static_cast<size_t>(start - 1);
    // substr would throw for a start beyond the end.
    if (from >= text.size()) return Text();
    return text.substr(from, static_cast<size_t>(count));
}

Text TrimLeading(const Text& text) {
    const auto first = text.find_first_not_of(' ');
    return first == Text::npos ? Text() : text.substr(first);
}

Text TrimTrailing(const Text& text) {
    const auto last = text.find_last_not_of(' ');
    return last == Text::npos ? Text() : text.substr(0, last + 1);
}

Text UpperCase(const Text& text) {
    Text upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool IsBlankOnly(const Text& text) {
    return text.find_first_not_of(' ') == Text::npos;
}
