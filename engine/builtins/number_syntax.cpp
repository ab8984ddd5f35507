// The syntax of a REXX number and its conversion into a DecNumber, in one
// scanner so that value classification (VF_NUMBER) and the arithmetic can
// never disagree on what is a number.
#include "engine/builtins/decimal.h"

#include <algorithm>
#include <cstring>

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int kExponentDigitsMax = 9;

// The length of the run of decimal digits at p, eight bytes at a time: a
// byte is a digit when its high half is 3 and adding 6 keeps it so.
size_t digit_run(const char* p, const char* end) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
    constexpr uint64_t kSixes = 0x0606060606060606u;
    const char* q = p;
    while (end - q >= 8) {
        uint64_t x;
        std::memcpy(&x, q, 8);
        if ((x & kHigh) != kThrees || ((x + kSixes) & kHigh) != kThrees) break;
        q += 8;
    }
    while (q < end && is_digit(*q)) ++q;
    return size_t(q - p);
}

// The length of the run of '0' characters at p, eight bytes at a time.
size_t zero_run(const char* p, const char* end) {
    const char* q = p;
    for (uint64_t x; end - q >= 8; q += 8) {
        std::memcpy(&x, q, 8);
        if (x != 0x3030303030303030u) break;
    }
    while (q < end && *q == '0') ++q;
    return size_t(q - p);
}

// Stores up to `keep` digits of a run as digit values.
void store_digits(const char* p, size_t n, int32_t keep, uint8_t* store, int32_t* held) {
    if (!store || *held >= keep) return;
    size_t take = std::min(n, size_t(keep - *held));
    uint8_t* to = store + *held;
    size_t i = 0;
    for (; i + 8 <= take; i += 8) {  // no byte borrows: each is at least '0'
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        x -= 0x3030303030303030u;
        std::memcpy(to + i, &x, 8);
    }
    for (; i < take; ++i) to[i] = uint8_t(p[i] - '0');
    *held += int32_t(take);
}

}  // namespace

bool num_scan(std::string_view text, int32_t keep, DecNumber* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && is_blank(*p)) ++p;
    int32_t sign = 1;
    if (p < end && (*p == '+' || *p == '-')) {
        if (*p == '-') sign = -1;
        ++p;
        while (p < end && is_blank(*p)) ++p;
    }
    // Mantissa: `held` digits stored from the first non-zero one; `exponent`
    // counts integer digits after leading zeros, minus zeros between the
    // point and the first non-zero fraction digit.
    int64_t exponent = 0;
    int32_t held = 0;
    bool any_digit = false, significant = false;
    uint8_t* store = out ? out->digits : nullptr;
    size_t run = zero_run(p, end);
    any_digit = run > 0;
    p += run;
    run = digit_run(p, end);
    if (run) {
        any_digit = significant = true;
        exponent += int64_t(run);
        store_digits(p, run, keep, store, &held);
        p += run;
    }
    if (p < end && *p == '.') {
        ++p;
        if (!significant) {
            run = zero_run(p, end);
            exponent -= int64_t(run);
            if (run) any_digit = true;
            p += run;
        }
        run = digit_run(p, end);
        if (run) {
            any_digit = significant = true;
            store_digits(p, run, keep, store, &held);
            p += run;
        }
    }
    if (!any_digit) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t e = 0;
        int n = 0;
        for (; p < end && is_digit(*p); ++p, ++n) {
            if (n == kExponentDigitsMax) return false;
            e = e * 10 + (*p - '0');
        }
        if (n == 0) return false;
        exponent += negative ? -e : e;
    }
    while (p < end && is_blank(*p)) ++p;
    if (p != end) return false;
    if (out) {
        if (!significant) {
            num_set_zero(out);
        } else {
            out->count = held;
            out->sign = sign;
            out->exponent = exponent;
        }
    }
    return true;
}

bool text_is_number(std::string_view text) {
    // Most number texts are plain decimals (a sign, digits, at most one
    // period): settled in one pass. Blanks, exponents and everything else
    // go through the scanner.
    const char* p = text.data();
    const char* end = p + text.size();
    if (p < end && (*p == '-' || *p == '+')) ++p;
    bool digit = false, point = false;
    for (; p < end; ++p) {
        if (is_digit(*p)) {
            digit = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            // Only blanks, an exponent or its sign can follow in a number.
            char c = *p;
            if (!is_blank(c) && (c | 0x20) != 'e' && c != '+' && c != '-') return false;
            return num_scan(text, 0, nullptr);
        }
    }
    return digit;
}

bool num_is_number(const ValueDesc* v) {
    if (v->flags & VF_INT) return true;
    if (v->flags & VF_ABSENT) return false;
    if (v->flags & VF_CLASSIFIED) return v->flags & VF_NUMBER;
    return num_scan(v->view(), 0, nullptr);
}
