// The arithmetic operators: the integer fast path in 64-bit machine integers,
// the decimal path through the work areas, and whole-number conversion.
//
// The fast path takes whole numbers of up to nine digits and integer forms
// (which may hold any 32-bit value) while DIGITS is at least 9. Its 64-bit
// results are exact; one that does not fit nine digits is rounded and
// formatted as the decimal path would, so both paths give the same text.
#include "engine/builtins/arithmetic.h"

#include <cstring>

#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"

namespace {

constexpr int64_t kSmallMax = 999'999'999;  // largest magnitude kept in the integer form

// An exact integer result; DIGITS is at least 9. Division and power results
// lose their trailing zeros when rounded, as on the decimal path.
void int_result(int64_t r, NumericSettings s, ValueDesc* out, bool strip = false) {
    if (r >= -kSmallMax && r <= kSmallMax) {
        value_int(int32_t(r), out);
        return;
    }
    DecNumber* x = dec_area(AREA_R);
    num_from_int(r, x);
    num_round(x, s.digits);
    if (strip) num_strip_trailing(x);
    num_result(x, s, out);
}

// x ** n for n >= 0 when the exact result fits nine digits.
bool int_power(int64_t x, int64_t n, int64_t* out) {
    if (n == 0 || x == 1) {
        *out = 1;
        return true;
    }
    if (x == 0) {
        *out = 0;
        return true;
    }
    if (x == -1) {
        *out = n % 2 ? -1 : 1;
        return true;
    }
    int64_t r = 1;
    for (int64_t k = 0; k < n; ++k) {
        r *= x;  // |x| >= 2, so at most 30 steps before leaving
        if (r > kSmallMax || r < -kSmallMax) return false;
    }
    *out = r;
    return true;
}

// The fast path; false when the operation must go the decimal way.
bool fast_op(int kind, int64_t x, int64_t y, NumericSettings s, ValueDesc* out) {
    switch (kind) {
    case 1: int_result(x + y, s, out); return true;
    case 2: int_result(x - y, s, out); return true;
    case 3: int_result(x * y, s, out); return true;
    case 4:
        if (y == 0) raise_error(42);
        if (x % y != 0) return false;
        int_result(x / y, s, out, true);
        return true;
    case 5:
    case 6: {
        if (y == 0) raise_error(42);
        int64_t q = x / y;
        // A quotient wider than DIGITS is error 26, raised by the decimal path.
        if (s.digits < 10 && (q > kSmallMax || q < -kSmallMax)) return false;
        int_result(kind == 5 ? q : x % y, s, out, true);
        return true;
    }
    case 7: {
        int64_t r;
        if (y < 0 || !int_power(x, y, &r)) return false;
        int_result(r, s, out, true);
        return true;
    }
    case 8: int_result(x, s, out); return true;
    case 9: int_result(-x, s, out); return true;
    case 10: int_result(x < 0 ? -x : x, s, out); return true;
    case 11: value_int(x > 0 ? 1 : x < 0 ? -1 : 0, out); return true;
    }
    internal_error(7);
}

// ---- short numbers: addition in 64 bits ------------------------------------
//
// Sums of numbers of up to 18 digits (loop totals past nine digits, money
// amounts) are done on 64-bit coefficients. The operands are cut to DIGITS + 1
// digits as num_parse cuts them, and the sum is exact within the 2p + 2 window
// or not taken here, so the digits are those of the decimal path.

constexpr int32_t kShortDigits = 18;
constexpr uint64_t kPow10u[20] = {1ull,
                                  10ull,
                                  100ull,
                                  1000ull,
                                  10000ull,
                                  100000ull,
                                  1000000ull,
                                  10000000ull,
                                  100000000ull,
                                  1000000000ull,
                                  10000000000ull,
                                  100000000000ull,
                                  1000000000000ull,
                                  10000000000000ull,
                                  100000000000000ull,
                                  1000000000000000ull,
                                  10000000000000000ull,
                                  100000000000000000ull,
                                  1000000000000000000ull,
                                  10000000000000000000ull};

// sign × coeff × 10^low, with `digits` significant digits (trailing zeros
// count, as in a DecNumber); zero has coeff 0.
struct ShortNumber {
    uint64_t coeff;
    int64_t low;
    int32_t digits;
    int32_t sign;
};

// Decimal digits of n >= 1: log10 from the bit length (1233 / 4096 is just
// above log10 2), corrected by one comparison.
int digit_count(uint64_t n) {
    int t = (64 - __builtin_clzll(n | 1)) * 1233 >> 12;
    return t - (n < kPow10u[t]) + 1;
}

// The number keeping at most `keep` digits; false when it is not a classified
// number of at most 18 stored digits (the decimal path then decides).
bool short_parse(const ValueDesc* v, int32_t keep, ShortNumber* out) {
    if (v->flags & VF_INT) {
        int64_t n = v->payload.integer;
        out->sign = n < 0 ? -1 : 1;
        out->coeff = uint64_t(n < 0 ? -n : n);
        out->low = 0;
        if (n == 0) {
            out->digits = 0;
            return true;
        }
        out->digits = digit_count(out->coeff);
        if (out->digits > keep) {
            int cut = out->digits - keep;
            out->coeff /= kPow10u[cut];
            out->low = cut;
            out->digits = keep;
        }
        return true;
    }
    if ((v->flags & (VF_CLASSIFIED | VF_NUMBER)) != (VF_CLASSIFIED | VF_NUMBER)) return false;
    // A classified number: the syntax is known to be valid.
    const char* p = v->data();
    const char* end = p + v->length;
    while (*p == ' ' || *p == '\t') ++p;
    int32_t sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
    }
    uint64_t coeff = 0;
    int64_t exponent = 0;
    int32_t held = 0;
    bool significant = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (!significant && *p == '0') continue;
        significant = true;
        ++exponent;
        if (held < keep) {
            if (held == kShortDigits) return false;
            coeff = coeff * 10 + uint64_t(*p - '0');
            ++held;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (!significant) {
                if (*p == '0') {
                    --exponent;
                    continue;
                }
                significant = true;
            }
            if (held < keep) {
                if (held == kShortDigits) return false;
                coeff = coeff * 10 + uint64_t(*p - '0');
                ++held;
            }
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        int64_t e = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
        exponent += negative ? -e : e;
    }
    if (!significant) {
        *out = ShortNumber{0, 0, 0, 1};
        return true;
    }
    *out = ShortNumber{coeff, exponent - held, held, sign};
    return true;
}

// Writes the nd digits of r, most significant first.
void write_digits(uint64_t r, int nd, char* out) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = out + nd;
    while (p - out >= 2) {
        unsigned pair = unsigned(r % 100);
        r /= 100;
        p -= 2;
        p[0] = kPairs[2 * pair];
        p[1] = kPairs[2 * pair + 1];
    }
    if (p > out) *--p = char('0' + r);
}

// The default text of sign × r × 10^low (r has nd digits), laid out as
// num_format lays out a number without FORMAT's arguments.
void short_text(uint64_t r, int nd, int64_t low, int32_t sign, NumericSettings s, ValueDesc* out) {
    char digits[20];
    write_digits(r, nd, digits);
    int64_t exponent = low + nd;
    bool plain = exponent == 1 || (exponent <= s.digits && nd - exponent <= 2 * int64_t(s.digits));
    int64_t shown = 0;
    if (!plain) {
        shown = exponent - 1;
        if (s.form == 2) shown -= ((shown % 3) + 3) % 3;
    }
    int64_t top = exponent - shown;  // digits before the point
    char text[96];
    char* w = text;
    if (sign < 0) *w++ = '-';
    if (top <= 0) {
        *w++ = '0';
    } else {
        for (int64_t k = 0; k < top; ++k) *w++ = k < nd ? digits[k] : '0';
    }
    if (nd > top) {
        *w++ = '.';
        for (int64_t k = top; k < 0; ++k) *w++ = '0';
        for (int64_t k = top < 0 ? 0 : top; k < nd; ++k) *w++ = digits[k];
    }
    if (shown != 0) {
        *w++ = 'E';
        *w++ = shown < 0 ? '-' : '+';
        uint64_t m = uint64_t(shown < 0 ? -shown : shown);
        w += digit_count(m);
        char* e = w;
        do {
            *--e = char('0' + m % 10);
            m /= 10;
        } while (m);
    }
    uint32_t length = uint32_t(w - text);
    char* p = value_new(length, out);
    std::memcpy(p, text, length);
    out->flags |= VF_NUMBER | VF_CLASSIFIED;
}

// The value of a short result rounded to p digits: the integer form when it
// fits, else through the formatting of the decimal path.
void short_result(uint64_t r, int64_t low, int32_t sign, NumericSettings s, ValueDesc* out) {
    if (r == 0) {
        value_int(0, out);
        return;
    }
    int nd = digit_count(r);
    if (nd > s.digits) {
        int cut = nd - s.digits;
        uint64_t keep_and_next = r / kPow10u[cut - 1];  // one variable division only
        uint64_t q = keep_and_next / 10;
        bool up = keep_and_next % 10 >= 5;
        low += cut;
        nd = s.digits;
        if (up && ++q == kPow10u[s.digits]) {
            // A carry out of the front leaves a single digit 1.
            q = 1;
            low += s.digits;
            nd = 1;
        }
        r = q;
    }
    if (low >= 0 && low + nd <= 9 && low + nd <= s.digits) {
        int64_t v = int64_t(r * kPow10u[low]);
        value_int(int32_t(sign < 0 ? -v : v), out);
        return;
    }
    if (low + nd - 1 > kMaxExponent || low + nd - 1 < -kMaxExponent) raise_error(42);
    short_text(r, nd, low, sign, s, out);
}

bool short_add(const ValueDesc* left, const ValueDesc* right, bool subtract, NumericSettings s,
               ValueDesc* out) {
    ShortNumber a, b;
    int32_t keep = s.digits + 1;
    if (!short_parse(left, keep, &a) || !short_parse(right, keep, &b)) return false;
    if (subtract) b.sign = -b.sign;
    // Adding zero gives the other operand as it stands (1.50 + 0 is 1.50).
    if (a.coeff == 0) a = b, b.coeff = 0;
    if (b.coeff == 0) {
        if (a.coeff == 0) {
            value_int(0, out);
            return true;
        }
        short_result(a.coeff, a.low, a.sign, s, out);
        return true;
    }
    int64_t top_a = a.low + a.digits, top_b = b.low + b.digits;
    int64_t top = top_a > top_b ? top_a : top_b;
    int64_t low = a.low < b.low ? a.low : b.low;
    if (top - low > kShortDigits || top - low > 2 * int64_t(s.digits) + 2) return false;
    uint64_t x = a.coeff * kPow10u[a.low - low], y = b.coeff * kPow10u[b.low - low];
    if (a.sign == b.sign) {
        short_result(x + y, low, a.sign, s, out);
    } else if (x >= y) {
        short_result(x - y, low, a.sign, s, out);
    } else {
        short_result(y - x, low, b.sign, s, out);
    }
    return true;
}

}  // namespace

void arith_op(int kind, const ValueDesc* left, const ValueDesc* right, ValueDesc* result,
              NumericSettings s) {
    bool unary = kind >= 8;
    int64_t x, y = 0;
    if (s.digits >= 9 && num_small_whole(left, &x) && (unary || num_small_whole(right, &y)) &&
        fast_op(kind, x, y, s, result))
        return;
    if (kind <= 2 && s.digits < kShortDigits && short_add(left, right, kind == 2, s, result))
        return;

    arith_prepare(s.digits);
    int32_t p = s.digits;
    DecNumber* a = dec_area(AREA_A);
    DecNumber* b = dec_area(AREA_B);
    DecNumber* r = dec_area(AREA_R);
    num_parse(left, p, a);
    switch (kind) {
    case 1:
    case 2:
        num_parse(right, p, b);
        dec_add(a, b, kind == 1 ? b->sign : -b->sign, p, r);
        break;
    case 3:
        num_parse(right, p, b);
        dec_multiply(a, b, p, r);
        break;
    case 4:
        num_parse(right, p, b);
        dec_divide(a, b, p, r);
        break;
    case 5:
    case 6:
        num_parse(right, p, b);
        dec_divide_integer(a, b, kind, p, r);
        break;
    case 7: {
        int32_t n;
        if (!num_whole(right, &n)) raise_error(num_is_number(right) ? 26 : 41);
        dec_power(a, n, s, r);
        break;
    }
    case 8:
    case 9:
    case 10:
        num_round(a, p);
        if (kind == 9) a->sign = -a->sign;
        if (kind == 10 || num_is_zero(a)) a->sign = 1;
        r = a;
        break;
    case 11:
        num_round(a, p);
        value_int(num_is_zero(a) ? 0 : a->sign, result);
        return;
    default:
        internal_error(7);
    }
    num_result(r, s, result);
}

bool num_whole(const ValueDesc* v, int32_t* out) {
    int64_t n;
    if (num_small_whole(v, &n)) {
        // An integer form of ten digits rounds to an exponent of 10: not whole.
        if (n > kSmallMax || n < -kSmallMax) return false;
        *out = int32_t(n);
        return true;
    }
    if ((v->flags & VF_ABSENT) || ((v->flags & VF_CLASSIFIED) && !(v->flags & VF_NUMBER)))
        return false;
    // Ten digits are kept: the nine of the rounding and the one that decides it.
    uint8_t digits[kWholeDigits + 1];
    DecNumber x{0, 1, 0, digits};
    if (!num_scan(v->view(), kWholeDigits + 1, &x)) return false;
    num_round(&x, kWholeDigits);
    num_strip_trailing(&x);
    if (!num_to_int(&x, &n)) return false;
    *out = int32_t(n);
    return true;
}

int32_t num_whole_or_error(const ValueDesc* v) {
    int32_t n;
    if (!num_whole(v, &n)) raise_error(26);
    return n;
}
