// The syntax of a REXX number, used to classify values: optional blanks, an
// optional sign with optional blanks after it, digits with at most one period
// (at least one digit in all), an optional exponent "E" with optional sign and
// at least one digit, optional trailing blanks.
#include "engine/compiler/value.h"

bool text_is_number(std::string_view text) {
    size_t i = 0, n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < n && blank(text[i])) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
        while (i < n && blank(text[i])) ++i;
    }
    size_t digits = 0;
    while (i < n && digit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < n && digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    while (i < n && blank(text[i])) ++i;
    return i == n;
}
