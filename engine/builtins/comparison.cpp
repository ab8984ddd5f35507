// Comparison operators: numeric comparison at DIGITS - FUZZ when both operands
// are numbers, the blank-insensitive string comparison otherwise, and the
// strict byte-exact comparisons.
//
// Numeric comparison looks at the sign of left - right computed from operands
// cut to precision + 1 digits. A non-zero difference never rounds to zero, so
// that sign is the exact comparison of the cut operands and no difference is
// built.
#include <cstring>
#include <string_view>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A value's characters; an integer form is written into buf (12 bytes).
std::string_view text_of(const ValueDesc* v, char* buf) {
    if (v->flags & VF_ABSENT) return {};
    return value_text_into(v, buf);
}

std::string_view strip_blanks(std::string_view t) {
    size_t b = 0, e = t.size();
    while (b < e && is_blank(t[b])) ++b;
    while (e > b && is_blank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Blanks at both ends ignored, the shorter padded with blanks.
int compare_normal(std::string_view l, std::string_view r) {
    l = strip_blanks(l);
    r = strip_blanks(r);
    size_t n = l.size() < r.size() ? l.size() : r.size();
    int c = n ? std::memcmp(l.data(), r.data(), n) : 0;  // an absent value's text has no address
    if (c != 0) return sign_of(c);
    std::string_view rest = l.size() > r.size() ? l.substr(n) : r.substr(n);
    int side = l.size() > r.size() ? 1 : -1;
    for (char ch : rest) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u != ' ') return u > ' ' ? side : -side;
    }
    return 0;
}

// Byte by byte; a proper prefix is the smaller.
int compare_strict(std::string_view l, std::string_view r) {
    size_t n = l.size() < r.size() ? l.size() : r.size();
    int c = n ? std::memcmp(l.data(), r.data(), n) : 0;  // an absent value's text has no address
    if (c != 0) return sign_of(c);
    return l.size() == r.size() ? 0 : l.size() < r.size() ? -1 : 1;
}

int compare_numeric(const ValueDesc* left, const ValueDesc* right, NumericSettings s) {
    int32_t p = s.digits - s.fuzz;
    // Whole numbers of up to ten digits compare exactly at 9 digits or more,
    // since the operands keep precision + 1 digits.
    int64_t x, y;
    if (p >= 9 && num_small_whole(left, &x) && num_small_whole(right, &y))
        return x < y ? -1 : x > y ? 1 : 0;
    int c;
    if (short_compare(left, right, p, &c)) return c;
    arith_prepare(s.digits);
    DecNumber* a = dec_area(AREA_A);
    DecNumber* b = dec_area(AREA_B);
    num_parse(left, p, a);
    num_parse(right, p, b);
    return dec_compare(a, b);
}

}  // namespace

bool text_equal_stripped(std::string_view l, std::string_view r) {
    // Both ends stripped, what remains must match exactly: padding the shorter
    // with blanks can never make a difference vanish, since neither ends in one.
    size_t lb = 0, le = l.size(), rb = 0, re = r.size();
    while (lb < le && is_blank(l[lb])) ++lb;
    while (le > lb && is_blank(l[le - 1])) --le;
    while (rb < re && is_blank(r[rb])) ++rb;
    while (re > rb && is_blank(r[re - 1])) --re;
    return le - lb == re - rb && (le == lb || std::memcmp(l.data() + lb, r.data() + rb, le - lb) == 0);
}

// Both operands numbers in binary form (results of the short arithmetic or
// integer forms, one at least of the former): compared from those forms at
// once, as sorts of non-integers compare them.
inline bool binary_forms(const ValueDesc* v) {
    return (v->flags & VF_INT) || (v->flags & (VF_SHORT | VF_CLASSIFIED)) == (VF_SHORT | VF_CLASSIFIED);
}

namespace {

// The truth of comparison `kind` given the sign of the comparison.
inline bool truth_of(int kind, int c) {
    switch (kind) {
    case 12:
    case 26: return c == 0;
    case 13:
    case 27: return c != 0;
    case 14:
    case 36: return c > 0;
    case 15:
    case 37: return c < 0;
    case 16:
    case 40: return c >= 0;
    default: return c <= 0;  // 17, 38
    }
}

// Everything but two binary forms: numbers read from their texts, or texts.
[[gnu::noinline]] bool compare_texts(int kind, const ValueDesc* left, const ValueDesc* right, NumericSettings s) {
    char lbuf[12], rbuf[12];
    int c;
    switch (kind) {
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        if (num_is_number(left) && num_is_number(right))
            c = compare_numeric(left, right, s);
        else
            c = compare_normal(text_of(left, lbuf), text_of(right, rbuf));
        break;
    case 26:
    case 27:
    case 36:
    case 37:
    case 38:
    case 40:
        c = compare_strict(text_of(left, lbuf), text_of(right, rbuf));
        break;
    default:
        internal_error(7);
    }
    return truth_of(kind, c);
}

}  // namespace

bool arith_compare(int kind, const ValueDesc* left, const ValueDesc* right, NumericSettings s) {
    int c;
    if (kind <= 17 && ((left->flags | right->flags) & VF_SHORT) && binary_forms(left) && binary_forms(right) &&
        short_compare(left, right, s.digits - s.fuzz, &c))
        return truth_of(kind, c);
    return compare_texts(kind, left, right, s);
}

