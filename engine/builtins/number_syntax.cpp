// The syntax of a REXX number and its conversion into a DecNumber, in one
// scanner so that value classification (VF_NUMBER) and the arithmetic can
// never disagree on what is a number.
#include "engine/builtins/decimal.h"

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr int kExponentDigitsMax = 9;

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
    for (; p < end && is_digit(*p); ++p) {
        any_digit = true;
        if (!significant) {
            if (*p == '0') continue;
            significant = true;
        }
        ++exponent;
        if (store && held < keep) store[held++] = uint8_t(*p - '0');
    }
    if (p < end && *p == '.') {
        for (++p; p < end && is_digit(*p); ++p) {
            any_digit = true;
            if (!significant) {
                if (*p == '0') {
                    --exponent;
                    continue;
                }
                significant = true;
            }
            if (store && held < keep) store[held++] = uint8_t(*p - '0');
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

bool text_is_number(std::string_view text) { return num_scan(text, 0, nullptr); }

bool num_is_number(const ValueDesc* v) {
    if (v->flags & VF_INT) return true;
    if (v->flags & VF_ABSENT) return false;
    if (v->flags & VF_CLASSIFIED) return v->flags & VF_NUMBER;
    return num_scan(v->view(), 0, nullptr);
}
