// Exact integer kernels on base-10^9 limbs: conversion from and to decimal
// digits, schoolbook multiplication (Karatsuba above a threshold) and Knuth's
// long division.
#include "engine/builtins/bignum.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPow10[kLimbDigits + 1] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};

// Operands at or above this many limbs are multiplied by Karatsuba's method.
constexpr size_t kKaratsubaLimbs = 48;

std::vector<Limb> scratch_slots[4];
std::vector<Limb> div_u, div_v, karatsuba_work, karatsuba_full;

Limb* grow(std::vector<Limb>& v, size_t n) {
    if (v.size() < n) v.resize(n + n / 4 + 16);
    return v.data();
}

size_t trim(const Limb* x, size_t n) {
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
}

// r[0 .. na+nb) = a × b by rows; r need not be cleared.
void mul_school(const Limb* a, size_t na, const Limb* b, size_t nb, Limb* r) {
    std::memset(r, 0, (na + nb) * sizeof(Limb));
    for (size_t i = 0; i < na; ++i) {
        uint64_t ai = a[i];
        if (ai == 0) continue;
        uint64_t carry = 0;
        Limb* row = r + i;
        for (size_t j = 0; j < nb; ++j) {
            uint64_t t = row[j] + ai * b[j] + carry;
            carry = t / kLimbBase;
            row[j] = Limb(t - carry * kLimbBase);
        }
        row[nb] = Limb(carry);
    }
}

// x[0..n) += y[0..m), m <= n; returns the carry out of x's top.
Limb add_into(Limb* x, size_t n, const Limb* y, size_t m) {
    Limb carry = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        Limb t = x[i] + y[i] + carry;
        carry = t >= kLimbBase;
        x[i] = carry ? t - kLimbBase : t;
    }
    for (; carry && i < n; ++i) {
        Limb t = x[i] + 1;
        carry = t >= kLimbBase;
        x[i] = carry ? 0 : t;
    }
    return carry;
}

// x[0..n) -= y[0..m), m <= n, x >= y.
void sub_into(Limb* x, size_t n, const Limb* y, size_t m) {
    Limb borrow = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        int64_t t = int64_t(x[i]) - y[i] - borrow;
        borrow = t < 0;
        x[i] = Limb(borrow ? t + kLimbBase : t);
    }
    for (; borrow && i < n; ++i) {
        if (x[i] == 0) {
            x[i] = kLimbBase - 1;
        } else {
            --x[i];
            borrow = 0;
        }
    }
    assert(!borrow);
}

// r[0 .. 2n) = a × b for two n-limb operands (leading zero limbs allowed);
// `work` has room for 4n + slack limbs of the recursion.
void mul_karatsuba(const Limb* a, const Limb* b, size_t n, Limb* r, Limb* work) {
    if (n < kKaratsubaLimbs) {
        mul_school(a, n, b, n, r);
        return;
    }
    size_t lo = n / 2, hi = n - lo;
    // a = a1·B^lo + a0, b likewise. z0 = a0·b0 into r[0..2lo), z2 = a1·b1 into
    // r[2lo..2n), z1 = (a0+a1)(b0+b1) - z0 - z2 added at B^lo.
    mul_karatsuba(a, b, lo, r, work);  // lo <= hi: pad below when needed
    mul_karatsuba(a + lo, b + lo, hi, r + 2 * lo, work);
    Limb* sa = work;             // hi + 1 limbs
    Limb* sb = work + hi + 1;    // hi + 1 limbs
    Limb* z1 = work + 2 * (hi + 1);  // 2(hi + 1) limbs
    Limb* next = z1 + 2 * (hi + 1);
    std::memcpy(sa, a + lo, hi * sizeof(Limb));
    sa[hi] = add_into(sa, hi, a, lo);
    std::memcpy(sb, b + lo, hi * sizeof(Limb));
    sb[hi] = add_into(sb, hi, b, lo);
    mul_karatsuba(sa, sb, hi + 1, z1, next);
    size_t nz1 = 2 * (hi + 1);
    sub_into(z1, nz1, r, 2 * lo);
    sub_into(z1, nz1, r + 2 * lo, 2 * hi);
    nz1 = trim(z1, nz1);
    add_into(r + lo, 2 * n - lo, z1, nz1);
}

// Work space of mul_karatsuba for n limbs, summed over the recursion.
size_t karatsuba_work_limbs(size_t n) {
    size_t total = 0;
    while (n >= kKaratsubaLimbs) {
        size_t hi = n - n / 2;
        total += 4 * (hi + 1);
        n = hi + 1;
    }
    return total + 16;
}

// q = u / d, returns the remainder; d is a single limb.
Limb div_short(const Limb* u, size_t n, Limb d, Limb* q) {
    uint64_t rem = 0;
    for (size_t i = n; i-- > 0;) {
        uint64_t t = rem * kLimbBase + u[i];
        q[i] = Limb(t / d);
        rem = t % d;
    }
    return Limb(rem);
}

// x[0..n) × f, f < kLimbBase, into out[0..n].
void mul_short(const Limb* x, size_t n, Limb f, Limb* out) {
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t t = uint64_t(x[i]) * f + carry;
        carry = t / kLimbBase;
        out[i] = Limb(t - carry * kLimbBase);
    }
    out[n] = Limb(carry);
}

}  // namespace

Limb* limb_scratch(int slot, size_t n) { return grow(scratch_slots[slot], n); }

size_t limbs_from_digits(const uint8_t* digits, size_t count, size_t zeros, Limb* out) {
    size_t total = count + zeros;
    size_t n = limbs_for_digits(total);
    size_t whole_zero_limbs = zeros / kLimbDigits;
    std::memset(out, 0, whole_zero_limbs * sizeof(Limb));
    // Position k counts digits from the right end of the whole string; limb i
    // holds positions 9i .. 9i+8. Digit index for position k >= zeros is
    // count - 1 - (k - zeros).
    for (size_t i = whole_zero_limbs; i < n; ++i) {
        size_t top = (i + 1) * kLimbDigits;  // one past the highest position
        if (top > total) top = total;
        size_t low = i * kLimbDigits;
        uint32_t v = 0;
        if (low >= zeros) {
            // All of the limb's digits are in the string, highest first.
            const uint8_t* d = digits + (count + zeros - top);
            for (size_t j = 0; j < top - low; ++j) v = v * 10 + d[j];
        } else {
            for (size_t k = top; k-- > low;) {
                uint32_t d = k < zeros ? 0 : digits[count - 1 - (k - zeros)];
                v = v * 10 + d;
            }
        }
        out[i] = v;
    }
    return trim(out, n);
}

size_t limbs_digit_count(const Limb* x, size_t n) {
    if (n == 0) return 0;
    int top_digits = 1;
    while (top_digits < kLimbDigits && x[n - 1] >= kPow10[top_digits]) ++top_digits;
    return size_t(top_digits) + (n - 1) * kLimbDigits;
}

size_t limbs_to_digits(const Limb* x, size_t n, uint8_t* out) {
    if (n == 0) return 0;
    size_t length = limbs_digit_count(x, n);
    uint32_t top = x[n - 1];
    int top_digits = int(length - (n - 1) * kLimbDigits);
    uint8_t* p = out + length;
    for (size_t i = 0; i + 1 < n; ++i) {
        uint32_t v = x[i];
        for (int k = 0; k < kLimbDigits / 2; ++k) {  // two digits a division
            uint32_t pair = v % 100;
            v /= 100;
            p -= 2;
            p[0] = uint8_t(pair / 10);
            p[1] = uint8_t(pair % 10);
        }
        *--p = uint8_t(v);  // the ninth
    }
    for (int k = 0; k < top_digits; ++k) {
        *--p = uint8_t(top % 10);
        top /= 10;
    }
    return length;
}

size_t limbs_mul(const Limb* a, size_t na, const Limb* b, size_t nb, Limb* r) {
    if (na == 0 || nb == 0) return 0;
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (nb < kKaratsubaLimbs || na > 2 * nb) {
        mul_school(a, na, b, nb, r);
        return trim(r, na + nb);
    }
    // Karatsuba on equal lengths: pad b with zero limbs up to na.
    size_t n = na;
    Limb* work = grow(karatsuba_work, karatsuba_work_limbs(n) + n);
    Limb* padded = work;
    std::memcpy(padded, b, nb * sizeof(Limb));
    std::memset(padded + nb, 0, (n - nb) * sizeof(Limb));
    // r has room for na + nb limbs only; the product of the padded operands
    // has 2n limbs whose top n - nb are zero, so build it in the work area.
    Limb* full = grow(karatsuba_full, 2 * n);
    mul_karatsuba(a, padded, n, full, work + n);
    std::memcpy(r, full, (na + nb) * sizeof(Limb));
    return trim(r, na + nb);
}

void limbs_divmod(const Limb* u, size_t nu, const Limb* v, size_t nv, Limb* q, size_t* nq,
                  Limb* r, size_t* nr) {
    assert(nv > 0 && v[nv - 1] != 0);
    if (nu < nv) {
        *nq = 0;
        std::memcpy(r, u, nu * sizeof(Limb));
        *nr = trim(r, nu);
        return;
    }
    if (nv == 1) {
        Limb rem = div_short(u, nu, v[0], q);
        *nq = trim(q, nu);
        r[0] = rem;
        *nr = rem ? 1 : 0;
        return;
    }
    // Knuth's algorithm D. Normalise so the divisor's top limb is at least
    // half the base; the estimate of each quotient limb is then at most two
    // too large.
    Limb f = Limb(kLimbBase / (uint64_t(v[nv - 1]) + 1));
    Limb* un = grow(div_u, nu + 1);
    Limb* vn = grow(div_v, nv + 1);
    mul_short(u, nu, f, un);
    mul_short(v, nv, f, vn);
    assert(vn[nv] == 0);
    uint64_t v1 = vn[nv - 1], v2 = vn[nv - 2];
    size_t m = nu - nv;
    for (size_t j = m + 1; j-- > 0;) {
        uint64_t top = uint64_t(un[j + nv]) * kLimbBase + un[j + nv - 1];
        uint64_t qhat = top / v1;
        uint64_t rhat = top % v1;
        while (qhat >= kLimbBase || qhat * v2 > rhat * kLimbBase + un[j + nv - 2]) {
            --qhat;
            rhat += v1;
            if (rhat >= kLimbBase) break;
        }
        // un[j .. j+nv] -= qhat × vn.
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < nv; ++i) {
            uint64_t p = qhat * vn[i] + carry;
            carry = p / kLimbBase;
            int64_t t = int64_t(un[i + j]) - int64_t(p - carry * kLimbBase) - borrow;
            borrow = t < 0;
            un[i + j] = Limb(borrow ? t + kLimbBase : t);
        }
        int64_t t = int64_t(un[j + nv]) - int64_t(carry) - borrow;
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            un[j + nv] = Limb(t + kLimbBase);
            --qhat;
            Limb c = 0;
            for (size_t i = 0; i < nv; ++i) {
                Limb s = un[i + j] + vn[i] + c;
                c = s >= kLimbBase;
                un[i + j] = c ? s - kLimbBase : s;
            }
            un[j + nv] = Limb((un[j + nv] + c) % kLimbBase);
        } else {
            un[j + nv] = Limb(t);
        }
        q[j] = Limb(qhat);
    }
    *nq = trim(q, m + 1);
    Limb rem_top = div_short(un, nv, f, r);
    (void)rem_top;
    *nr = trim(r, nv);
}
