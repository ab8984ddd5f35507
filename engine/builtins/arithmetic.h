// The arithmetic and comparison entries of the engine: the operators of
// expressions, numeric and string comparison, and the whole-number conversion
// that loop counts, NUMERIC values and built-in arguments go through.
//
// Operation kinds (shared with the compiler's operator kinds):
//   1 +   2 -   3 *   4 /   5 %   6 //   7 **   8 prefix +   9 prefix -
//   10 absolute value   11 sign
//   12 =   13 \=   14 >   15 <   16 >= (also \<)   17 <= (also \>)
//   26 ==   27 \==   36 >>   37 <<   38 <<= (also \>>)   40 >>= (also \<<)
// Whole numbers of up to nine digits (and the integer form) are computed in
// 64-bit machine integers while DIGITS is at least 9, without allocating;
// numbers of up to 18 digits in 64/128 bits (short_sum.cpp); everything else
// goes through the decimal code (decimal.h).
#pragma once

#include <cstdint>

#include "engine/compiler/value.h"

// The NUMERIC settings of the calling level. Invariant: 0 <= fuzz < digits <=
// 1,000,000. form: 1 SCIENTIFIC, 2 ENGINEERING.
struct NumericSettings {
    int32_t digits;
    int32_t fuzz;
    uint8_t form;
};

constexpr NumericSettings kDefaultNumeric{9, 0, 1};

// Kinds 1 to 11. `right` is ignored (and may be null) for kinds 8 to 11.
// *result is overwritten without being freed; it may not alias an operand's
// text storage that the caller frees before reading the result. Errors: 41 an
// operand is not a number; 42 division by zero, exponent overflow or 0 ** -n;
// 26 an integer quotient wider than DIGITS or a power that is not whole.
void arith_op(int kind, const ValueDesc* left, const ValueDesc* right, ValueDesc* result,
              NumericSettings s);
// arith_op for a result about to replace the owned value *reuse (the variable
// it is assigned to): a result text is written into *reuse's storage when that
// fits, leaving *reuse an empty text that owns nothing. The operands are read
// in full first, so either may borrow *reuse's text.
void arith_op_into(int kind, const ValueDesc* left, const ValueDesc* right, ValueDesc* result,
                   NumericSettings s, ValueDesc* reuse);

// Kinds 12 to 17, 26, 27, 36, 37, 38 and 40. Kinds 12 to 17 compare
// numerically (at DIGITS - FUZZ) when both operands are numbers, else as
// strings with leading and trailing blanks ignored and the shorter padded with
// blanks; the strict kinds compare the bytes exactly, a proper prefix being
// the smaller.
bool arith_compare(int kind, const ValueDesc* left, const ValueDesc* right, NumericSettings s);
// Whether two texts are equal as `=` compares them when either is not a
// number (blanks and tabs at both ends ignored). Texts without such blanks,
// the usual case, are settled here; the others by text_equal_stripped.
bool text_equal_stripped(std::string_view left, std::string_view right);
inline bool text_equal_normal(std::string_view left, std::string_view right) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if ((!left.empty() && (blank(left.front()) || blank(left.back()))) ||
        (!right.empty() && (blank(right.front()) || blank(right.back()))))
        return text_equal_stripped(left, right);
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i]) return false;
    return true;
}

// The whole-number value of v: rounded at 9 significant digits, trailing zeros
// stripped, at most 9 integer digits and no fraction left (1.0000000001 is 1;
// 1000000000 is not whole). False when v is not such a number.
bool num_whole(const ValueDesc* v, int32_t* out);
int32_t num_whole_or_error(const ValueDesc* v);  // error 26 when not whole

// Makes the work areas ready for `digits` digits of precision (NUMERIC
// DIGITS): above 1,000,000 or out of storage it reports "Memory full:
// implementation limit" and raises error 5.
void arith_prepare(int32_t digits);
