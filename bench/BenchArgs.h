// The benches' command-line counts.
#pragma once

#include <cstdlib>

namespace benchargs {

// A whole decimal count from least to most; false, with value untouched, for anything else.
inline bool ParseCount(const char* text, int& value, long least = 1, long most = 10000000) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < least || v > most) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace benchargs
