// Exact unsigned integer kernels under the decimal arithmetic: numbers as
// little-endian limbs of base 10^9, converted from and to the one-digit-per-byte
// form of DecNumber. Products and quotients computed here are exact, so
// rounding them afterwards gives the same digits as digit-by-digit long
// multiplication and long division would.
//
// Limb arrays are normalised (no zero top limb); zero has no limbs. The
// scratch arrays behind these routines are process-wide and grow on demand.
#pragma once

#include <cstddef>
#include <cstdint>

using Limb = uint32_t;
constexpr Limb kLimbBase = 1'000'000'000;
constexpr int kLimbDigits = 9;

// Limbs needed for a number of `digits` decimal digits.
inline size_t limbs_for_digits(size_t digits) { return (digits + kLimbDigits - 1) / kLimbDigits; }

// The integer written by `count` digits followed by `zeros` zero digits;
// returns the limb count. `out` has room for limbs_for_digits(count + zeros).
size_t limbs_from_digits(const uint8_t* digits, size_t count, size_t zeros, Limb* out);
// Decimal digits of x, most significant first, into `out`; returns their count
// (0 for zero), which limbs_digit_count gives beforehand.
size_t limbs_to_digits(const Limb* x, size_t n, uint8_t* out);
size_t limbs_digit_count(const Limb* x, size_t n);

// r = a × b; r has room for na + nb limbs; returns the limb count of r.
size_t limbs_mul(const Limb* a, size_t na, const Limb* b, size_t nb, Limb* r);

// q = u / v and r = u mod v for v non-zero. q has room for nu - nv + 1 limbs
// and r for nv limbs; *nq and *nr receive their limb counts. u and v are not
// changed.
void limbs_divmod(const Limb* u, size_t nu, const Limb* v, size_t nv, Limb* q, size_t* nq,
                  Limb* r, size_t* nr);

// Scratch limb arrays for callers: slot k (0 to 3) with room for at least n limbs.
Limb* limb_scratch(int slot, size_t n);
