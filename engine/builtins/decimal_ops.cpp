// The operations on DecNumbers: addition and subtraction digit by digit in a
// window of 2p + 2 positions, multiplication and division through the exact
// limb kernels (bignum.h), integer division and remainder, whole powers and
// exact comparison.
//
// Multiplication and division compute the exact product or the exact
// truncated quotient and then round, which yields the digits long
// multiplication and long division in base 10 would.
#include <cstring>

#include "engine/builtins/bignum.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"

namespace {

int decimal_length(uint64_t n) {
    int length = 1;
    while (n >= 10) n /= 10, ++length;
    return length;
}

// Magnitude comparison of two non-zero normalised numbers.
int compare_magnitude(const DecNumber* a, const DecNumber* b) {
    if (a->exponent != b->exponent) return a->exponent > b->exponent ? 1 : -1;
    int32_t n = a->count < b->count ? a->count : b->count;
    int c = std::memcmp(a->digits, b->digits, size_t(n));
    if (c != 0) return c > 0 ? 1 : -1;
    // Equal so far: the longer one is larger if any of its extra digits is not 0.
    const DecNumber* longer = a->count > b->count ? a : b;
    for (int32_t k = n; k < longer->count; ++k)
        if (longer->digits[k] != 0) return longer == a ? 1 : -1;
    return 0;
}

// The limbs of x's digits followed by `zeros` zeros, in scratch slot `slot`.
Limb* to_limbs(const DecNumber* x, int64_t zeros, int slot, size_t* n) {
    size_t total = size_t(x->count) + size_t(zeros);
    Limb* limbs = limb_scratch(slot, limbs_for_digits(total) + 1);
    *n = limbs_from_digits(x->digits, size_t(x->count), size_t(zeros), limbs);
    return limbs;
}

// x := the integer in limbs, scaled by 10^scale (x's exponent is its digit
// count plus scale).
void from_limbs(const Limb* limbs, size_t n, int64_t scale, int32_t sign, DecNumber* x) {
    size_t count = limbs_to_digits(limbs, n, x->digits);
    if (count == 0) {
        num_set_zero(x);
        return;
    }
    x->count = int32_t(count);
    x->exponent = int64_t(count) + scale;
    x->sign = sign;
}

}  // namespace

void dec_add(const DecNumber* a, const DecNumber* b, int32_t b_sign, int32_t p, DecNumber* r) {
    if (num_is_zero(b)) {
        num_copy(a, r);
        num_round(r, p);
        return;
    }
    if (num_is_zero(a)) {
        num_copy(b, r);
        r->sign = b_sign;
        num_round(r, p);
        return;
    }
    int64_t top = a->exponent > b->exponent ? a->exponent : b->exponent;
    int64_t low_a = a->exponent - a->count, low_b = b->exponent - b->count;
    int64_t low = low_a < low_b ? low_a : low_b;
    int64_t width = top - low;
    if (width > 2 * int64_t(p) + 2) {
        width = 2 * int64_t(p) + 2;
        low = top - width;
    }
    // r's index 0 is a carry place at power `top`; index i holds power top - i.
    // A digit at index j of x has power x.exponent - 1 - j, so r index
    // top - x.exponent + 1 + j; it is inside the window while that is <= width.
    bool same = a->sign == b_sign;
    const DecNumber* big = a;
    const DecNumber* small = b;
    int32_t sign = a->sign;
    if (!same) {
        int c = compare_magnitude(a, b);
        if (c == 0) {
            num_set_zero(r);
            return;
        }
        if (c < 0) {
            big = b;
            small = a;
            sign = b_sign;
        }
    }
    uint8_t* d = r->digits;
    std::memset(d, 0, size_t(width + 1));
    auto place = [&](const DecNumber* x, int64_t* first, int64_t* count) {
        *first = top - x->exponent + 1;
        int64_t n = width + 1 - *first;  // negative: x lies wholly below the window
        *count = n < 0 ? 0 : x->count < n ? x->count : n;
    };
    int64_t at, n;
    place(big, &at, &n);
    if (n > 0) std::memcpy(d + at, big->digits, size_t(n));
    place(small, &at, &n);
    const uint8_t* s = small->digits;
    if (same) {
        int carry = 0;
        for (int64_t j = n - 1; j >= 0; --j) {
            int t = d[at + j] + s[j] + carry;
            carry = t >= 10;
            d[at + j] = uint8_t(carry ? t - 10 : t);
        }
        for (int64_t k = at - 1; carry && k >= 0; --k) {
            int t = d[k] + 1;
            carry = t >= 10;
            d[k] = uint8_t(carry ? 0 : t);
        }
    } else {
        int borrow = 0;
        for (int64_t j = n - 1; j >= 0; --j) {
            int t = d[at + j] - s[j] - borrow;
            borrow = t < 0;
            d[at + j] = uint8_t(borrow ? t + 10 : t);
        }
        for (int64_t k = at - 1; borrow && k >= 0; --k) {
            int t = d[k] - 1;
            borrow = t < 0;
            d[k] = uint8_t(borrow ? 9 : t);
        }
    }
    r->count = int32_t(width + 1);
    r->exponent = top + 1;
    r->sign = sign;
    num_round(r, p);
}

void dec_multiply(const DecNumber* a, const DecNumber* b, int32_t p, DecNumber* r) {
    if (num_is_zero(a) || num_is_zero(b)) {
        num_set_zero(r);
        return;
    }
    size_t na, nb;
    Limb* la = to_limbs(a, 0, 0, &na);
    Limb* lb = to_limbs(b, 0, 1, &nb);
    Limb* product = limb_scratch(2, na + nb);
    size_t n = limbs_mul(la, na, lb, nb, product);
    int64_t scale = (a->exponent - a->count) + (b->exponent - b->count);
    from_limbs(product, n, scale, a->sign * b->sign, r);
    num_round(r, p);
    num_check_exponent(r);
}

void dec_divide(const DecNumber* a, const DecNumber* b, int32_t p, DecNumber* r) {
    if (num_is_zero(b)) raise_error(42);
    if (num_is_zero(a)) {
        num_set_zero(r);
        return;
    }
    // Scale the dividend so the integer quotient has at least p + 1 digits:
    // digits(a·10^k) - digits(b) >= p + 1.
    int64_t k = int64_t(p) + 1 + b->count - a->count;
    if (k < 0) k = 0;
    size_t nu, nv, nq, nr;
    Limb* u = to_limbs(a, k, 0, &nu);
    Limb* v = to_limbs(b, 0, 1, &nv);
    Limb* q = limb_scratch(2, nu + 1);
    Limb* rem = limb_scratch(3, nv + 1);
    limbs_divmod(u, nu, v, nv, q, &nq, rem, &nr);
    int64_t scale = (a->exponent - a->count) - (b->exponent - b->count) - k;
    from_limbs(q, nq, scale, a->sign * b->sign, r);
    // Only p + 1 quotient digits are developed; further ones do not take part
    // in the rounding.
    if (r->count > p + 1) r->count = p + 1;
    num_round(r, p);
    num_strip_trailing(r);
}

void dec_divide_integer(const DecNumber* a, const DecNumber* b, int kind, int32_t p,
                        DecNumber* r) {
    if (num_is_zero(b)) raise_error(42);
    if (num_is_zero(a) || a->exponent < b->exponent) {
        // |a| < |b|: the integer part is 0 and the remainder is a.
        if (kind == 5 || num_is_zero(a)) {
            num_set_zero(r);
        } else {
            num_copy(a, r);
            num_round(r, p);
            num_strip_trailing(r);
        }
        return;
    }
    // The integer part has at least a.exponent - b.exponent digits.
    if (a->exponent - b->exponent > p) raise_error(26);
    int64_t low_a = a->exponent - a->count, low_b = b->exponent - b->count;
    int64_t low = low_a < low_b ? low_a : low_b;
    size_t nu, nv, nq, nr;
    Limb* u = to_limbs(a, low_a - low, 0, &nu);
    Limb* v = to_limbs(b, low_b - low, 1, &nv);
    Limb* q = limb_scratch(2, nu + 1);
    Limb* rem = limb_scratch(3, nv + 1);
    limbs_divmod(u, nu, v, nv, q, &nq, rem, &nr);
    from_limbs(q, nq, 0, a->sign * b->sign, r);
    if (r->count > p) raise_error(26);
    if (kind == 6) from_limbs(rem, nr, low, a->sign, r);
    num_round(r, p);
    num_strip_trailing(r);
}

void dec_power(DecNumber* a, int32_t n, NumericSettings s, DecNumber* r) {
    num_round(a, s.digits);
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    int32_t wp = s.digits + decimal_length(magnitude);
    DecNumber* cur = dec_area(AREA_X);
    DecNumber* spare = dec_area(AREA_Y);
    num_from_int(1, cur);
    bool started = false;
    for (int bit = 30; bit >= 0; --bit) {
        bool set = (magnitude >> bit) & 1;
        if (!started && !set) continue;
        started = true;
        if (set) {
            dec_multiply(cur, a, wp, spare);
            std::swap(cur, spare);
        }
        if (bit > 0) {
            dec_multiply(cur, cur, wp, spare);
            std::swap(cur, spare);
        }
    }
    if (n < 0) {
        if (num_is_zero(cur)) raise_error(42);
        DecNumber* one = dec_area(AREA_W);
        num_from_int(1, one);
        dec_divide(one, cur, wp, r);
    } else {
        num_copy(cur, r);
    }
    num_round(r, s.digits);
    num_strip_trailing(r);
}

int dec_compare(const DecNumber* a, const DecNumber* b) {
    bool za = num_is_zero(a), zb = num_is_zero(b);
    if (za || zb) {
        if (za && zb) return 0;
        return za ? -b->sign : a->sign;
    }
    if (a->sign != b->sign) return a->sign;
    return compare_magnitude(a, b) * a->sign;
}
