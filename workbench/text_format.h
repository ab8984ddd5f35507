// Small text helpers of the workbench's dialogs and test bench: printf into
// a std::string, and comparison ignoring letter case.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvane {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, pattern, args...);
    return out;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace orvane
