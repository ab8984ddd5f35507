// Unpacked decimal numbers: the DecNumber record, the work areas the
// arithmetic computes in, parsing of number text, rounding, and formatting a
// number back into text (plain or exponential, scientific or engineering).
//
// A DecNumber holds one decimal digit (0..9, not a character) per byte, most
// significant first; its value is sign × 0.d1 d2 … dn × 10^exponent. The digit
// at power of ten p is index exponent - p - 1; indexes outside 0 … count-1
// read as 0. Zero has count 0 and sign +1. Trailing zero digits are
// significant for formatting (1.50 holds three digits).
//
// Every number the arithmetic builds lives in a work area with room for
// 2 × capacity + 26 digits, where capacity is the largest precision asked for
// so far; an operation at precision p never holds more than 2p + 5 digits in
// one number, and a power works at most 10 digits above DIGITS. The areas are
// process-wide, used under the engine lock, and never shrink.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/builtins/arithmetic.h"
#include "engine/compiler/value.h"

constexpr int32_t kMaxDigits = 1'000'000;      // NUMERIC DIGITS limit
constexpr int64_t kMaxExponent = 999'999'999;  // largest shown exponent, either sign
constexpr int32_t kWholeDigits = 9;            // precision of whole-number conversion

struct DecNumber {
    int32_t count;     // significant digits held; 0 means the value zero
    int32_t sign;      // +1 or -1; zero always +1
    int64_t exponent;  // 64 bits so sums and products of extreme exponents cannot wrap
    uint8_t* digits;   // count digits, most significant first
};

// The work areas. A and B take operands, R results, W the spare of whole-number
// conversion and formatting; X and Y hold the partial products of a power.
enum DecArea : int { AREA_A, AREA_B, AREA_R, AREA_W, AREA_X, AREA_Y, kDecAreas };
DecNumber* dec_area(DecArea which);

// Grows every work area for `digits` digits of precision. A request above
// kMaxDigits, or storage that cannot be had, fails and leaves the areas as
// they were; a request at or below the current capacity succeeds at once.
bool num_set_capacity(int32_t digits);
int32_t num_capacity();

// The one number grammar (used by value classification too): optional blanks,
// an optional sign with optional blanks after it, digits with at most one
// period (at least one digit), an optional exponent "E"/"e" with an optional
// sign and 1 to 9 digits, optional trailing blanks. Blanks are space and tab.
// With `out`, the number is also converted: leading zeros skipped, at most
// `keep` digits stored (later ones dropped without rounding but still counted
// in the exponent); out->digits must have room for `keep` digits.
bool num_scan(std::string_view text, int32_t keep, DecNumber* out);

// Whether a value is a number: its cached classification, or the scan above.
bool num_is_number(const ValueDesc* v);

// The value of a whole number of up to nine digits (the VF_WHOLE rule) or of an
// integer form (any 32-bit value): the operands of the integer fast paths.
inline bool num_small_whole(const ValueDesc* v, int64_t* n) {
    if (v->flags & VF_INT) {
        *n = v->payload.integer;
        return true;
    }
    if (v->flags & VF_ABSENT) return false;
    std::string_view t = v->view();
    if (v->flags & VF_CLASSIFIED) {
        if (!(v->flags & VF_WHOLE)) return false;
    } else if (!text_is_whole(t)) {
        return false;
    }
    bool negative = t[0] == '-';
    int64_t m = 0;
    for (size_t i = negative; i < t.size(); ++i) m = m * 10 + (t[i] - '0');
    *n = negative ? -m : m;
    return true;
}

// Converts a value into `out` keeping at most precision + 1 digits; a value
// that is not a number raises error 41. An integer form converts directly.
void num_parse(const ValueDesc* v, int32_t precision, DecNumber* out);
// The exact digits of n (no limit on the digits kept).
void num_from_int(int64_t n, DecNumber* out);
// Whether x is whole and fits |x| <= 999,999,999; its value in *n when so.
bool num_to_int(const DecNumber* x, int64_t* n);

// Strips leading zero digits, then rounds to n significant digits (half up on
// the magnitude, looking only at digit n+1). A carry out of the front leaves a
// single digit 1 with the exponent one higher.
void num_round(DecNumber* x, int32_t n);
void num_strip_trailing(DecNumber* x);
void num_copy(const DecNumber* from, DecNumber* to);
inline bool num_is_zero(const DecNumber* x) { return x->count == 0; }
inline void num_set_zero(DecNumber* x) {
    x->count = 0;
    x->sign = 1;
    x->exponent = 0;
}

// Error 42 when a non-zero x has a shown exponent beyond ±kMaxExponent.
void num_check_exponent(const DecNumber* x);

// Writes x as text into *out (a whole number of up to nine digits with no
// `before` and nothing after the point as the integer form, whose text that
// is). before, after, expp and expt are -1 when not given; expt defaults to
// the settings' DIGITS. x is rounded in place when
// `after` asks for fewer places. Error 40 when before or expp is too small;
// error 5 when the text would exceed the length limit. The result comes
// classified as a number (with its binary form when it is held inline).
//
// `reuse`, where given, is an owned value the caller is about to replace (the
// variable the result goes to): the text is written into its storage when that
// is large enough, and *reuse is then left an empty text owning nothing. Every
// operand is read before the text is written, so an operand may borrow
// *reuse's text.
void num_format(DecNumber* x, int64_t before, int64_t after, int64_t expp, int64_t expt,
                NumericSettings s, ValueDesc* out, ValueDesc* reuse = nullptr);
// The value of an arithmetic result: the integer form when x is whole and fits
// nine digits within DIGITS, else its default text. Checks the exponent first.
void num_result(DecNumber* x, NumericSettings s, ValueDesc* out, ValueDesc* reuse = nullptr);

// The operations on numbers, at precision p. The result r is a work area
// distinct from both operands; operands hold at most p + 1 digits except where
// noted. Every result is rounded to p with leading zeros stripped.
//
// r = a + sign·|b|, where sign is b's sign, or its opposite for subtraction.
// Positions more than 2p + 2 below the higher operand's top are ignored.
void dec_add(const DecNumber* a, const DecNumber* b, int32_t b_sign, int32_t p, DecNumber* r);
// r = a × b (trailing zeros kept: 0.5 × 2 is 1.0); exponent checked (error 42).
void dec_multiply(const DecNumber* a, const DecNumber* b, int32_t p, DecNumber* r);
// r = a / b with trailing zeros stripped; b zero is error 42.
void dec_divide(const DecNumber* a, const DecNumber* b, int32_t p, DecNumber* r);
// kind 5: r = the integer part of a / b; kind 6: r = a - b × that, with the
// sign of a. Error 42 when b is zero, 26 when the integer part needs more
// than p digits. Trailing zeros are stripped.
void dec_divide_integer(const DecNumber* a, const DecNumber* b, int kind, int32_t p,
                        DecNumber* r);
// r = a ** n at DIGITS s.digits (a is changed: rounded to DIGITS). Uses the
// work areas X, Y and W. Error 42 for 0 ** -n and on exponent overflow.
void dec_power(DecNumber* a, int32_t n, NumericSettings s, DecNumber* r);
// -1, 0 or 1 as a is less than, equal to or greater than b, exactly.
int dec_compare(const DecNumber* a, const DecNumber* b);

// left ± right when both are classified numbers of at most 18 digits (after
// the cut to DIGITS + 1), giving the decimal path's result; false when not
// taken.
constexpr int32_t kShortDigits = 18;
// `reuse` as for num_format.
bool short_add(const ValueDesc* left, const ValueDesc* right, bool subtract, NumericSettings s,
               ValueDesc* out, ValueDesc* reuse = nullptr);
// left × right and left / right on the same terms (operands of at most 18
// digits, cut to DIGITS + 1), when the exact product fits 64 bits and the
// scaled dividend 128 bits; a zero divisor is left to the decimal path.
bool short_multiply(const ValueDesc* left, const ValueDesc* right, NumericSettings s, ValueDesc* out,
                    ValueDesc* reuse = nullptr);
bool short_divide(const ValueDesc* left, const ValueDesc* right, NumericSettings s, ValueDesc* out,
                  ValueDesc* reuse = nullptr);
// TRUNC(v) of a classified number of at most 18 digits (after the cut to
// DIGITS + 1) that rounds at DIGITS to under 10^9; false when not taken.
bool short_trunc(const ValueDesc* v, NumericSettings s, int32_t* out);
// Prefix plus, prefix minus, ABS and SIGN (kinds 8 to 11) of a classified
// number of at most 18 digits (after the cut to DIGITS + 1), rounded to DIGITS
// as the decimal path gives them; false when not taken.
bool short_prefix(const ValueDesc* v, int kind, NumericSettings s, ValueDesc* out,
                  ValueDesc* reuse = nullptr);
// left % right (kind 5) and left // right (kind 6) as dec_divide_integer gives
// them, when both are classified numbers of at most 18 digits (after the cut
// to DIGITS + 1) whose places span at most 38; a zero divisor is left to the
// decimal path. Error 26 as dec_divide_integer raises it.
bool short_divide_integer(const ValueDesc* left, const ValueDesc* right, int kind, NumericSettings s,
                          ValueDesc* out, ValueDesc* reuse = nullptr);
// left ** n as dec_power gives it, step for step in 64/128 bits, when left is
// a classified non-zero number of at most 18 digits and DIGITS plus the digits
// of |n| is at most 19; false when not taken. Error 42 as dec_power raises it.
bool short_power(const ValueDesc* left, int32_t n, NumericSettings s, ValueDesc* out,
                 ValueDesc* reuse = nullptr);
// The value of the exact whole number r rounded to DIGITS (trailing zeros
// stripped after rounding when `strip`), as num_result gives it.
void short_whole_result(int64_t r, NumericSettings s, bool strip, ValueDesc* out,
                        ValueDesc* reuse = nullptr);
// FORMAT(v, before, after) with the exponent arguments omitted, as
// num_format gives it, for a non-zero short number whose result is in plain
// notation; false when not taken (the decimal path then decides, errors
// included).
bool short_format(const ValueDesc* v, int64_t before, int64_t after, NumericSettings s, ValueDesc* out);
// The digits of a VF_SHORT value from its binary form, at most `keep` of them,
// as num_scan would give them from its text; false when v has no such form.
// out->digits must have room for 24 digits (every work area has).
bool short_form_digits(const ValueDesc* v, int32_t keep, DecNumber* out);
// The exact comparison of left and right cut to precision + 1 digits (-1, 0,
// 1 in *out), when both are classified numbers of at most 18 digits.
bool short_compare(const ValueDesc* left, const ValueDesc* right, int32_t precision, int* out);

// An owned text of `length` characters for *out; a length beyond the text limit
// reports "Memory full: implementation limit" and raises error 5. Lengths are
// computed in 64 bits by every caller so absurd sizes cannot wrap.
char* num_new_text(int64_t length, ValueDesc* out);
// `bytes` of storage for a result text in *out: *reuse's block when it is
// owned and large enough but not much larger (then *reuse becomes an empty
// text), else a new block. bytes > kInlineLength.
char* num_result_storage(uint32_t bytes, ValueDesc* out, ValueDesc* reuse);
