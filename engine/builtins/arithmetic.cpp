// The arithmetic operators: the integer fast path in 64-bit machine integers,
// the decimal path through the work areas, and whole-number conversion.
//
// The fast path takes whole numbers of up to nine digits and integer forms
// (which may hold any 32-bit value) while DIGITS is at least 9. Its 64-bit
// results are exact; one that does not fit nine digits is rounded and
// formatted as the decimal path would, so both paths give the same text.
// Every operation has a second path for short numbers in 64/128 bits
// (short_sum.cpp); a result assigned at once may be
// written into the storage of the variable it replaces (arith_op_into).
#include "engine/builtins/arithmetic.h"

#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"

namespace {

constexpr int64_t kSmallMax = 999'999'999;  // largest magnitude kept in the integer form

// An exact integer result; DIGITS is at least 9. Division and power results
// lose their trailing zeros when rounded, as on the decimal path.
void int_result(int64_t r, NumericSettings s, ValueDesc* out, ValueDesc* reuse, bool strip = false) {
    if (r >= -kSmallMax && r <= kSmallMax) {
        value_int(int32_t(r), out);
        return;
    }
    short_whole_result(r, s, strip, out, reuse);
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
bool fast_op(int kind, int64_t x, int64_t y, NumericSettings s, ValueDesc* out, ValueDesc* reuse) {
    switch (kind) {
    case 1: int_result(x + y, s, out, reuse); return true;
    case 2: int_result(x - y, s, out, reuse); return true;
    case 3: int_result(x * y, s, out, reuse); return true;
    case 4:
        if (y == 0) raise_error(42);
        if (x % y != 0) return false;
        int_result(x / y, s, out, reuse, true);
        return true;
    case 5:
    case 6: {
        if (y == 0) raise_error(42);
        int64_t q = x / y;
        // A quotient wider than DIGITS is error 26, raised by the decimal path.
        if (s.digits < 10 && (q > kSmallMax || q < -kSmallMax)) return false;
        int_result(kind == 5 ? q : x % y, s, out, reuse, true);
        return true;
    }
    case 7: {
        int64_t r;
        if (y < 0 || !int_power(x, y, &r)) return false;
        int_result(r, s, out, reuse, true);
        return true;
    }
    case 8: int_result(x, s, out, reuse); return true;
    case 9: int_result(-x, s, out, reuse); return true;
    case 10: int_result(x < 0 ? -x : x, s, out, reuse); return true;
    case 11: value_int(x > 0 ? 1 : x < 0 ? -1 : 0, out); return true;
    }
    internal_error(7);
}

}  // namespace

void arith_op(int kind, const ValueDesc* left, const ValueDesc* right, ValueDesc* result,
              NumericSettings s) {
    arith_op_into(kind, left, right, result, s, nullptr);
}

void arith_op_into(int kind, const ValueDesc* left, const ValueDesc* right, ValueDesc* result,
                   NumericSettings s, ValueDesc* reuse) {
    bool unary = kind >= 8;
    int64_t x, y = 0;
    if (s.digits >= 9 && num_small_whole(left, &x) && (unary || num_small_whole(right, &y)) &&
        fast_op(kind, x, y, s, result, reuse))
        return;
    // Operands of up to 18 digits at any DIGITS: at 18 digits and more
    // nothing is cut from them, and a result that fits 64 bits is exact.
    if (kind <= 2 && short_add(left, right, kind == 2, s, result, reuse)) return;
    if (kind == 3 && short_multiply(left, right, s, result, reuse)) return;
    if (kind == 4 && short_divide(left, right, s, result, reuse)) return;
    if ((kind == 5 || kind == 6) && short_divide_integer(left, right, kind, s, result, reuse)) return;
    if (unary && short_prefix(left, kind, s, result, reuse)) return;
    // A power of a short number (the left operand then is a number, so the
    // decimal path's order of errors is kept: a right operand that is not
    // whole is left to it).
    int32_t power;
    if (kind == 7 && num_whole(right, &power) && short_power(left, power, s, result, reuse)) return;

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
    num_result(r, s, result, reuse);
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
