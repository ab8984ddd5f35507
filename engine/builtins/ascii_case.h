// Case rules for keywords, options and names that programs may write in any
// case: only the ASCII letters a to z have another case here, whatever the
// locale says.
#pragma once

#include <string>
#include <string_view>

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

inline bool same_text_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// Whether word is a non-empty abbreviation of keyword (given in upper case).
inline bool abbreviates(std::string_view word, std::string_view keyword) {
    return !word.empty() && word.size() <= keyword.size() && same_text_any_case(word, keyword.substr(0, word.size()));
}
