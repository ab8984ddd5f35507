// Arithmetic on short numbers in 64 bits. Sums, products, quotients, integer
// quotients, remainders and whole powers of numbers of up to 18 digits (loop
// totals past nine digits, money amounts, rates) are computed on 64-bit
// coefficients, at any DIGITS: the operands are cut to DIGITS + 1 digits as
// num_parse cuts them; a sum is only taken here when it is exact within the
// 2p + 2 window of the decimal path, a product when it is exact in 64 bits, a
// quotient when the scaled dividend fits 128 bits, an integer division when
// the aligned operands fit 128 bits, a power when every partial product
// does. The quotient is developed to p + 1 digits and truncated there, and a
// power rounds each partial product, as the decimal path does, so rounding and
// layout give the digits and text of that path. Results are laid out as text
// at once, with the binary form kept with the text (VF_SHORT: behind a long
// text in its storage, in the payload bytes past an inline one's characters,
// which classification and the literal table give inline non-integers too)
// so that using them again reads no text. FORMAT without exponent arguments
// of such numbers is laid out here as well when it needs no exponent.
#include <cstring>

#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

constexpr uint64_t kPow10u[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
    100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
    10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
    100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull};

// sign × coeff × 10^low, with `digits` significant digits (trailing zeros
// count, as in a DecNumber); zero has coeff 0.
struct ShortNumber {
    uint64_t coeff;
    int64_t low;
    int32_t digits;
    int32_t sign;
};

// The binary form kept behind a VF_SHORT text, at the next 8-byte boundary
// after the text: the number as parsing its text would give it (a plain
// text's padding zeros before the point count as digits), and the text's
// length as a check.
struct ShortForm {
    uint64_t coeff;
    int32_t low;
    uint8_t digits;
    int8_t sign;
    uint8_t length;
    uint8_t spare;
};
static_assert(sizeof(ShortForm) == kShortFormBytes);

inline uint32_t form_offset(uint32_t length) { return short_form_offset(length); }

// The longest number text read here: room for 18 digits with zeros, blanks,
// a sign and an exponent around them.
constexpr uint32_t kShortTextMax = 48;

// Decimal digits of n >= 1: log10 estimated from the bit length (1233 / 4096
// is just below log10 2), corrected by one comparison.
int digit_count(uint64_t n) {
    int t = (64 - __builtin_clzll(n | 1)) * 1233 >> 12;
    return t - (n < kPow10u[t]) + 1;
}

// The binary form of a non-whole number text short enough to be held inline:
// the payload bytes behind the four characters hold the coefficient, its
// last place and a tag (a mark, the sign, the text's length as a check and
// the digit count). A text of four characters has at most four digits and
// an exponent within a byte.
struct InlineForm {
    uint16_t coeff;
    int8_t low;
    uint8_t tag;
};
static_assert(sizeof(InlineForm) + kInlineLength == sizeof(ValueDesc{}.payload.chars));
constexpr uint8_t kInlineMark = 0x80, kInlineNegative = 0x40, kInlineCheck = 0xB8;

inline uint8_t inline_mark(uint32_t length) { return uint8_t(kInlineMark | length << 3); }

inline void put_inline_form(ValueDesc* v, uint64_t coeff, int64_t low, int digits, int32_t sign) {
    InlineForm f{uint16_t(coeff), int8_t(low),
                 uint8_t(inline_mark(v->length) | (sign < 0 ? kInlineNegative : 0) | digits)};
    std::memcpy(v->payload.chars + kInlineLength, &f, sizeof f);
    v->flags |= VF_SHORT;
}

// The number as the binary form kept with v's text gives it (as parsing
// the text would: every digit of the text's coefficient, up to 18); false
// when v has no such form.
[[gnu::always_inline]] inline bool kept_form(const ValueDesc* v, ShortNumber* out) {
    if (!(v->flags & VF_SHORT)) return false;
    if (v->length <= kInlineLength) {
        InlineForm f;
        std::memcpy(&f, v->payload.chars + kInlineLength, sizeof f);
        *out = ShortNumber{f.coeff, f.low, f.tag & 7, f.tag & kInlineNegative ? -1 : 1};
        return (f.tag & kInlineCheck) == inline_mark(v->length);
    }
    ShortForm f;
    std::memcpy(&f, v->payload.text + form_offset(v->length), sizeof f);
    *out = ShortNumber{f.coeff, f.low, f.digits, f.sign};
    return f.length == v->length;
}

// The number kept at most `keep` digits, read from its text; false when it
// has more than 18 digits to keep (the decimal path then decides).
[[gnu::noinline]] bool short_scan(const ValueDesc* v, int32_t keep, ShortNumber* out) {
    // A classified number: the syntax is known to be valid. A long text is
    // not read through only to find it has too many digits (a number of
    // 1,000 digits at a high DIGITS).
    if (v->length > kShortTextMax) return false;
    const char* p = v->data();
    const char* end = p + v->length;
    while (*p == ' ' || *p == '\t') ++p;
    int32_t sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
    }
    // The digit runs before and after the point, leading zeros skipped, the
    // coefficient taken as they are read: at most `limit` digits, one more
    // than a short number holds when `keep` allows that many.
    int32_t limit = keep < kShortDigits + 1 ? keep : kShortDigits + 1;
    uint64_t coeff = 0;
    int32_t held = 0;
    while (p < end && *p == '0') ++p;
    const char* first = p;
    for (unsigned d; p < end && (d = unsigned(*p - '0')) < 10; ++p) {
        if (held < limit) coeff = coeff * 10 + d, ++held;
    }
    int64_t whole = p - first;  // significant digits before the point
    int64_t exponent = whole;
    int64_t fraction_digits = 0;
    if (p < end && *p == '.') {
        ++p;
        if (whole == 0) {
            const char* zeros = p;
            while (p < end && *p == '0') ++p;
            exponent = -(p - zeros);
        }
        const char* fraction = p;
        for (unsigned d; p < end && (d = unsigned(*p - '0')) < 10; ++p) {
            if (held < limit) coeff = coeff * 10 + d, ++held;
        }
        fraction_digits = p - fraction;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        int64_t e = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
        exponent += negative ? -e : e;
    }
    if (whole + fraction_digits == 0) {
        *out = ShortNumber{0, 0, 0, 1};
        return true;
    }
    if (held > kShortDigits) return false;
    *out = ShortNumber{coeff, exponent - held, held, sign};
    return true;
}

// The number keeping at most `keep` digits; false when it is not a classified
// number of at most 18 stored digits (the decimal path then decides). An
// integer form or a binary form kept with the text is read without the text.
[[gnu::always_inline]] inline bool short_parse(const ValueDesc* v, int32_t keep, ShortNumber* out) {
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
        if (out->digits > keep) [[unlikely]] {
            int cut = out->digits - keep;
            out->coeff /= kPow10u[cut];
            out->low = cut;
            out->digits = keep;
        }
        return true;
    }
    if ((v->flags & (VF_CLASSIFIED | VF_NUMBER)) != (VF_CLASSIFIED | VF_NUMBER)) return false;
    if (kept_form(v, out)) [[likely]] {
        // A form holds at most 18 digits: only a DIGITS below them cuts.
        if (out->digits > keep) [[unlikely]] {
            int cut = out->digits - keep;
            out->coeff /= kPow10u[cut];
            out->low += cut;
            out->digits = keep;
        }
        return true;
    }
    return short_scan(v, keep, out);
}

// r / 10^k with a constant divisor per case: a multiplication, not a division.
[[gnu::always_inline]] inline uint64_t div_pow10(uint64_t r, int k) {
    switch (k) {
    case 0: return r;
    case 1: return r / 10ull;
    case 2: return r / 100ull;
    case 3: return r / 1000ull;
    case 4: return r / 10000ull;
    case 5: return r / 100000ull;
    case 6: return r / 1000000ull;
    case 7: return r / 10000000ull;
    case 8: return r / 100000000ull;
    case 9: return r / 1000000000ull;
    case 10: return r / 10000000000ull;
    case 11: return r / 100000000000ull;
    case 12: return r / 1000000000000ull;
    case 13: return r / 10000000000000ull;
    case 14: return r / 100000000000000ull;
    case 15: return r / 1000000000000000ull;
    case 16: return r / 10000000000000000ull;
    case 17: return r / 100000000000000000ull;
    default: return r / kPow10u[k];
    }
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void put_pair(uint32_t pair, char* to) { std::memcpy(to, kDigitPairs + 2 * pair, 2); }

// The eight digits of v < 10^8 at `to`, in 32-bit arithmetic.
inline void put_eight(uint32_t v, char* to) {
    uint32_t high = v / 10000, low = v % 10000;
    put_pair(high / 100, to);
    put_pair(high % 100, to + 2);
    put_pair(low / 100, to + 4);
    put_pair(low % 100, to + 6);
}

// Writes the n lowest digits of r so that they end at `end`, most
// significant first, and drops them from r; gives where they start. In the
// width of U: 32 bits where the number fits them.
template <class U>
inline char* put_low_digits(U& r, int n, char* end) {
    for (; n >= 4; n -= 4) {
        U q = r / 10000;
        uint32_t four = uint32_t(r - q * 10000);
        end -= 4;
        put_pair(four / 100, end);
        put_pair(four % 100, end + 2);
        r = q;
    }
    if (n >= 2) {
        n -= 2;
        end -= 2;
        put_pair(uint32_t(r % 100), end);
        r /= 100;
    }
    if (n) {
        *--end = char('0' + r % 10);
        r /= 10;
    }
    return end;
}

// Writes the nd digits of r, most significant first: blocks of eight from the
// end, split off in 64 bits once each, the rest by pairs in 32 bits.
void write_digits(uint64_t r, int nd, char* out) {
    char* p = out + nd;
    while (p - out > 8) {
        p -= 8;
        put_eight(uint32_t(r % 100000000u), p);
        r /= 100000000u;
    }
    uint32_t head = uint32_t(r);
    while (p - out >= 2) {
        p -= 2;
        put_pair(head % 100, p);
        head /= 100;
    }
    if (p > out) *--p = char('0' + head);
}

// Storage for a result's text and form: the block of the value it replaces
// as num_result_storage decides, else a new block taken here at once.
inline char* short_storage(uint32_t bytes, ValueDesc* out, ValueDesc* reuse) {
    if (reuse && (reuse->flags & VF_OWNED)) return num_result_storage(bytes, out, reuse);
    out->length = bytes;
    out->flags = VF_OWNED;
    out->spare = 0;
    out->payload.text = static_cast<char*>(value_alloc(bytes));
    return out->payload.text;
}

// The default text of sign × r × 10^low (r has nd digits), laid out as
// num_format lays out a number without FORMAT's arguments, straight into the
// result's storage: the length is known before anything is written, and the
// digits are written in place.
void short_text(uint64_t r, int nd, int64_t low, int32_t sign, NumericSettings s, ValueDesc* out,
                ValueDesc* reuse) {
    int64_t exponent = low + nd;
    // The usual result, a long text with digits on both sides of the point
    // (r has at most DIGITS digits, so it is plain): laid out at once.
    if (low < 0 && exponent > 0 && nd <= kShortDigits && nd + 1 + (sign < 0) > int(kInlineLength)) {
        uint32_t length = uint32_t(nd + 1 + (sign < 0));
        char* w = short_storage(form_offset(length) + sizeof(ShortForm), out, reuse);
        out->length = length;
        if (sign < 0) *w = '-';
        char* end = w + length;
        if (r <= UINT32_MAX) {
            uint32_t x = uint32_t(r);
            end = put_low_digits(x, int(-low), end);
            *--end = '.';
            put_low_digits(x, int(exponent), end);
        } else {
            uint64_t x = r;
            end = put_low_digits(x, int(-low), end);
            *--end = '.';
            put_low_digits(x, int(exponent), end);
        }
        ShortForm f{r, int32_t(low), uint8_t(nd), int8_t(sign), uint8_t(length), 0};
        std::memcpy(w + form_offset(length), &f, sizeof f);
        out->flags |= VF_NUMBER | VF_CLASSIFIED | VF_SHORT;
        return;
    }
    bool plain = exponent == 1 || (exponent <= s.digits && nd - exponent <= 2 * int64_t(s.digits));
    int64_t shown = 0;
    if (!plain) {
        shown = exponent - 1;
        if (s.form == 2) shown -= ((shown % 3) + 3) % 3;
    }
    int64_t top = exponent - shown;  // digits before the point
    uint64_t shown_magnitude = uint64_t(shown < 0 ? -shown : shown);
    int exponent_digits = shown != 0 ? digit_count(shown_magnitude) : 0;
    int64_t lead_zeros = top < 0 ? -top : 0;           // zeros between the point and the digits
    int64_t whole_digits = top <= 0 ? 0 : top < nd ? top : nd;  // digits before the point
    int64_t fraction_digits = nd - whole_digits;
    uint32_t length = uint32_t((sign < 0) + (top <= 0 ? 1 : top) +
                               (fraction_digits ? 1 + lead_zeros + fraction_digits : 0) +
                               (shown != 0 ? 2 + exponent_digits : 0));

    // The form parsing the text would give: zeros laid out before the point
    // (of a plain text, or of an engineering mantissa) are digits of it.
    bool form;
    char* w;
    if (length <= kInlineLength) {
        w = value_new(length, out);
        form = top <= nd;
    } else {
        form = nd <= kShortDigits && low >= INT32_MIN / 2 && low <= INT32_MAX / 2 &&
               (top <= nd || top <= kShortDigits);
        w = short_storage(form_offset(length) + (form ? sizeof(ShortForm) : 0), out, reuse);
        out->length = length;
    }
    char* text = w;
    // The runs around the digits are a few characters each: plain loops.
    if (sign < 0) *w++ = '-';
    if (top <= 0) {
        *w++ = '0';
        *w++ = '.';
        for (int64_t k = 0; k < lead_zeros; ++k) *w++ = '0';
        write_digits(r, nd, w);
        w += nd;
    } else if (fraction_digits == 0) {
        write_digits(r, nd, w);
        w += nd;
        for (int64_t k = nd; k < top; ++k) *w++ = '0';
    } else {
        // From the last digit back, the point put in on the way.
        char* end = w + nd + 1;
        if (r <= UINT32_MAX) {
            uint32_t x = uint32_t(r);
            end = put_low_digits(x, int(fraction_digits), end);
            *--end = '.';
            put_low_digits(x, int(whole_digits), end);
        } else {
            uint64_t x = r;
            end = put_low_digits(x, int(fraction_digits), end);
            *--end = '.';
            put_low_digits(x, int(whole_digits), end);
        }
        w += nd + 1;
    }
    if (shown != 0) {
        *w++ = 'E';
        *w++ = shown < 0 ? '-' : '+';
        write_digits(shown_magnitude, exponent_digits, w);
    }
    out->flags |= VF_NUMBER | VF_CLASSIFIED;
    if (length <= kInlineLength) {
        if (form) put_inline_form(out, r, low, nd, sign);
    } else if (form) {
        ShortForm f{r, int32_t(low), uint8_t(nd), int8_t(sign), uint8_t(length), 0};
        if (top > nd) {
            f.coeff = r * kPow10u[top - nd];
            f.digits = uint8_t(top);
            f.low = int32_t(low - (top - nd));
        }
        std::memcpy(text + form_offset(length), &f, sizeof f);
        out->flags |= VF_SHORT;
    }
}

using Wide = unsigned __int128;

Wide pow10_wide(int k) { return k <= 19 ? Wide(kPow10u[k]) : Wide(kPow10u[19]) * kPow10u[k - 19]; }

int digit_count_wide(Wide n) {
    if (!(n >> 64)) return digit_count(uint64_t(n));
    int d = 20;
    while (d < 39 && n >= pow10_wide(d)) ++d;
    return d;
}

// c × 10^low with nd digits rounded to p digits as num_round rounds: half up
// on digit p + 1, a carry out of the front leaving a single 1.
void round_wide(Wide* c, int64_t* low, int* nd, int p) {
    if (*nd <= p) return;
    int cut = *nd - p;
    Wide q = *c / pow10_wide(cut - 1);
    bool up = q % 10 >= 5;
    q /= 10;
    *low += cut;
    *nd = p;
    if (up && ++q == pow10_wide(p)) {
        q = 1;
        *low += p;
        *nd = 1;
    }
    *c = q;
}

// The exponent check of a product (error 42 beyond the largest shown exponent).
void check_exponent(int64_t low, int nd) {
    int64_t shown = low + nd - 1;
    if (shown > kMaxExponent || shown < -kMaxExponent) raise_error(42);
}

// The value of a short result rounded to p digits (trailing zeros stripped
// after rounding when `strip`): the integer form when it fits, else through
// the formatting of the decimal path.
void short_result(uint64_t r, int64_t low, int32_t sign, NumericSettings s, ValueDesc* out,
                  ValueDesc* reuse, bool strip = false) {
    if (r == 0) {
        value_int(0, out);
        return;
    }
    int nd = digit_count(r);
    if (nd > s.digits) {
        int cut = nd - s.digits;
        uint64_t keep_and_next = div_pow10(r, cut - 1);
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
    if (strip) {
        // A quotient developed to DIGITS + 1 places often ends in many zeros.
        while (r % 10000 == 0) {
            r /= 10000;
            low += 4;
            nd -= 4;
        }
        while (r % 10 == 0) {
            r /= 10;
            ++low;
            --nd;
        }
    }
    if (low >= 0 && low + nd <= 9 && low + nd <= s.digits) {
        int64_t v = int64_t(r * kPow10u[low]);
        value_int(int32_t(sign < 0 ? -v : v), out);
        return;
    }
    if (low + nd - 1 > kMaxExponent || low + nd - 1 < -kMaxExponent) raise_error(42);
    short_text(r, nd, low, sign, s, out, reuse);
}

// The value of the exact result r × 10^low (r non-zero, below 2^128) as
// short_result gives it: rounded to DIGITS first where it has more digits
// than 64 bits hold. False when even the rounded result does not fit (DIGITS
// above 19).
[[gnu::noinline]] bool short_rounded_result(Wide r, int64_t low, int32_t sign, NumericSettings s,
                                            ValueDesc* out, ValueDesc* reuse) {
    int nd = digit_count_wide(r);
    if (s.digits > 19) return false;
    round_wide(&r, &low, &nd, s.digits);
    short_result(uint64_t(r), low, sign, s, out, reuse);
    return true;
}

inline bool short_wide_result(Wide r, int64_t low, int32_t sign, NumericSettings s, ValueDesc* out,
                              ValueDesc* reuse) {
    if (r >> 64) [[unlikely]]
        return short_rounded_result(r, low, sign, s, out, reuse);
    short_result(uint64_t(r), low, sign, s, out, reuse);
    return true;
}

}  // namespace

bool short_add(const ValueDesc* left, const ValueDesc* right, bool subtract, NumericSettings s,
               ValueDesc* out, ValueDesc* reuse) {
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
        short_result(a.coeff, a.low, a.sign, s, out, reuse);
        return true;
    }
    int64_t top_a = a.low + a.digits, top_b = b.low + b.digits;
    int64_t top = top_a > top_b ? top_a : top_b;
    int64_t low = a.low < b.low ? a.low : b.low;
    if (top - low > 2 * int64_t(s.digits) + 2) return false;
    if (top - low <= kShortDigits) {
        uint64_t x = a.coeff * kPow10u[a.low - low], y = b.coeff * kPow10u[b.low - low];
        if (a.sign == b.sign) {
            short_result(x + y, low, a.sign, s, out, reuse);
        } else if (x >= y) {
            short_result(x - y, low, a.sign, s, out, reuse);
        } else {
            short_result(y - x, low, b.sign, s, out, reuse);
        }
        return true;
    }
    // Wider spans (a total and a small amount with more places): exact in
    // 128 bits up to 38 places, rounded to DIGITS there.
    if (top - low > 38) return false;
    Wide x = Wide(a.coeff) * pow10_wide(int(a.low - low)), y = Wide(b.coeff) * pow10_wide(int(b.low - low));
    Wide r;
    int32_t sign = a.sign;
    if (a.sign == b.sign) {
        r = x + y;
    } else if (x >= y) {
        r = x - y;
    } else {
        r = y - x;
        sign = b.sign;
    }
    return short_wide_result(r, low, sign, s, out, reuse);
}


bool short_multiply(const ValueDesc* left, const ValueDesc* right, NumericSettings s, ValueDesc* out,
                    ValueDesc* reuse) {
    ShortNumber a, b;
    int32_t keep = s.digits + 1;
    if (!short_parse(left, keep, &a) || !short_parse(right, keep, &b)) return false;
    if (a.coeff == 0 || b.coeff == 0) {
        value_int(0, out);
        return true;
    }
    Wide product = Wide(a.coeff) * b.coeff;
    return short_wide_result(product, a.low + b.low, a.sign * b.sign, s, out, reuse);
}

bool short_divide(const ValueDesc* left, const ValueDesc* right, NumericSettings s, ValueDesc* out,
                  ValueDesc* reuse) {
    ShortNumber a, b;
    int32_t keep = s.digits + 1;
    if (!short_parse(left, keep, &a) || !short_parse(right, keep, &b)) return false;
    if (b.coeff == 0) return false;  // error 42, raised by the decimal path
    if (a.coeff == 0) {
        value_int(0, out);
        return true;
    }
    // Scale the dividend so the integer quotient has at least p + 1 digits.
    int32_t k = s.digits + 1 + b.digits - a.digits;
    if (k < 0) k = 0;
    if (a.digits + k > 38) return false;
    unsigned __int128 u = a.coeff;
    for (int32_t left_k = k; left_k > 0; left_k -= 19) u *= kPow10u[left_k < 19 ? left_k : 19];
    int64_t scale = a.low - b.low - k;
    unsigned __int128 q128 = u / b.coeff;
    if (q128 >> 64) return false;
    uint64_t q = uint64_t(q128);
    // Only p + 1 quotient digits take part in the rounding.
    int nd = digit_count(q);
    if (nd > s.digits + 1) {
        int cut = nd - (s.digits + 1);
        q = div_pow10(q, cut);
        scale += cut;
    }
    short_result(q, scale, a.sign * b.sign, s, out, reuse, true);
    return true;
}

void short_whole_result(int64_t r, NumericSettings s, bool strip, ValueDesc* out, ValueDesc* reuse) {
    uint64_t m = r < 0 ? 0 - uint64_t(r) : uint64_t(r);
    short_result(m, 0, r < 0 ? -1 : 1, s, out, reuse, strip);
}


bool short_power(const ValueDesc* left, int32_t n, NumericSettings s, ValueDesc* out, ValueDesc* reuse) {
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    int32_t wp = s.digits + digit_count(magnitude);
    // Every partial result keeps at most wp <= 19 digits, so a product of two
    // stays below 10^38 and the reciprocal's dividend is at most 10^38.
    if (wp > 19) return false;
    ShortNumber a;
    if (!short_parse(left, s.digits + 1, &a) || a.coeff == 0) return false;
    Wide base = a.coeff;
    int64_t base_low = a.low;
    int base_digits = a.digits;
    round_wide(&base, &base_low, &base_digits, s.digits);
    Wide cur = 1;
    int64_t low = 0;
    int nd = 1;
    int32_t sign = 1;
    bool started = false;
    for (int bit = 30; bit >= 0; --bit) {
        bool set = (magnitude >> bit) & 1;
        if (!started && !set) continue;
        started = true;
        if (set) {
            cur *= base;
            low += base_low;
            sign *= a.sign;
            nd = digit_count_wide(cur);
            round_wide(&cur, &low, &nd, wp);
            check_exponent(low, nd);
        }
        if (bit > 0) {
            cur *= cur;
            low += low;
            sign = 1;
            nd = digit_count_wide(cur);
            round_wide(&cur, &low, &nd, wp);
            check_exponent(low, nd);
        }
    }
    if (n < 0) {
        // 1 / cur at wp: the dividend scaled so the quotient has at least
        // wp + 1 digits, only wp + 1 of them developed, rounded, stripped.
        int k = wp + nd;
        Wide q = pow10_wide(k) / cur;
        int64_t scale = -low - k;
        int qd = digit_count_wide(q);
        if (qd > wp + 1) {
            q /= pow10_wide(qd - (wp + 1));
            scale += qd - (wp + 1);
            qd = wp + 1;
        }
        round_wide(&q, &scale, &qd, wp);
        while (q % 10 == 0) q /= 10, ++scale, --qd;
        cur = q;
        low = scale;
        nd = qd;
    }
    short_result(uint64_t(cur), low, sign, s, out, reuse, true);
    return true;
}

bool short_divide_integer(const ValueDesc* left, const ValueDesc* right, int kind, NumericSettings s,
                          ValueDesc* out, ValueDesc* reuse) {
    ShortNumber a, b;
    int32_t p = s.digits;
    if (!short_parse(left, p + 1, &a) || !short_parse(right, p + 1, &b)) return false;
    if (b.coeff == 0) return false;  // error 42, raised by the decimal path
    int64_t top_a = a.low + a.digits, top_b = b.low + b.digits;
    if (a.coeff == 0 || top_a < top_b) {
        // |a| < |b|: the integer part is 0 and the remainder is a.
        if (kind == 5 || a.coeff == 0) {
            value_int(0, out);
        } else {
            short_result(a.coeff, a.low, a.sign, s, out, reuse, true);
        }
        return true;
    }
    if (top_a - top_b > p) raise_error(26);
    // Both on the lower of the two last places: exact in 128 bits while the
    // span of places is at most 38.
    int64_t low = a.low < b.low ? a.low : b.low;
    if (top_a - low > 38 || top_b - low > 38) return false;
    Wide x = Wide(a.coeff) * pow10_wide(int(a.low - low)), y = Wide(b.coeff) * pow10_wide(int(b.low - low));
    Wide q = x / y;
    if (q != 0 && digit_count_wide(q) > p) raise_error(26);
    if (kind == 5) {
        if (q >> 64) return false;  // DIGITS above 19 allow a wider integer part
        short_result(uint64_t(q), 0, a.sign * b.sign, s, out, reuse, true);
        return true;
    }
    Wide r = x - q * y;
    if (r >> 64) return false;
    short_result(uint64_t(r), low, a.sign, s, out, reuse, true);
    return true;
}

bool short_prefix(const ValueDesc* v, int kind, NumericSettings s, ValueDesc* out, ValueDesc* reuse) {
    ShortNumber a;
    if (!short_parse(v, s.digits + 1, &a)) return false;
    if (a.coeff == 0) {
        value_int(0, out);
        return true;
    }
    if (kind == 11) {
        value_int(a.sign, out);
        return true;
    }
    int32_t sign = kind == 9 ? -a.sign : kind == 10 ? 1 : a.sign;
    short_result(a.coeff, a.low, sign, s, out, reuse);
    return true;
}

bool short_trunc(const ValueDesc* v, NumericSettings s, int32_t* out) {
    ShortNumber a;
    if (!short_parse(v, s.digits + 1, &a)) return false;
    if (a.coeff == 0) {
        *out = 0;
        return true;
    }
    Wide c = a.coeff;
    int64_t low = a.low;
    int nd = a.digits;
    round_wide(&c, &low, &nd, s.digits);
    if (low + nd > kWholeDigits) return false;
    uint64_t whole = low >= 0 ? uint64_t(c) * kPow10u[low] : -low >= 19 ? 0 : uint64_t(c) / kPow10u[-low];
    *out = a.sign < 0 ? -int32_t(whole) : int32_t(whole);
    return true;
}

bool short_form_digits(const ValueDesc* v, int32_t keep, DecNumber* out) {
    ShortNumber f;
    if (!(v->flags & VF_CLASSIFIED) || !kept_form(v, &f) || f.coeff == 0) return false;
    int32_t held = f.digits < keep ? f.digits : keep;
    uint64_t coeff = f.coeff;
    if (held < f.digits) coeff /= kPow10u[f.digits - held];  // later digits dropped, as a scan drops them
    // Characters to digit values eight at a time (no byte borrows: each is at
    // least '0'); the few bytes written past `held` lie inside the work area,
    // which has room for far more than 24 digits.
    char chars[24];
    write_digits(coeff, held, chars);
    for (int32_t k = 0; k < held; k += 8) {
        uint64_t x;
        std::memcpy(&x, chars + k, 8);
        x -= 0x3030303030303030u;
        std::memcpy(out->digits + k, &x, 8);
    }
    out->count = held;
    out->sign = f.sign;
    out->exponent = int64_t(f.low) + f.digits;
    return true;
}

bool short_compare(const ValueDesc* left, const ValueDesc* right, int32_t precision, int* out) {
    ShortNumber a, b;
    int32_t keep = precision + 1;
    if (!short_parse(left, keep, &a) || !short_parse(right, keep, &b)) return false;
    int sa = a.coeff ? a.sign : 0, sb = b.coeff ? b.sign : 0;
    if (sa != sb || sa == 0) {
        *out = sa < sb ? -1 : sa > sb ? 1 : 0;
        return true;
    }
    int64_t top_a = a.low + a.digits, top_b = b.low + b.digits;
    int magnitude;
    if (top_a != top_b) {
        magnitude = top_a > top_b ? 1 : -1;
    } else {
        // Same leading power: align the shorter coefficient to the longer.
        unsigned __int128 x = a.coeff, y = b.coeff;
        if (a.digits < b.digits) x *= kPow10u[b.digits - a.digits];
        else y *= kPow10u[a.digits - b.digits];
        magnitude = x < y ? -1 : x > y ? 1 : 0;
    }
    *out = magnitude * sa;
    return true;
}

void number_attach_form(ValueDesc* v) {
    ShortNumber a;
    if (v->length > kInlineLength || (v->flags & (VF_INT | VF_WHOLE)) ||
        (v->flags & (VF_CLASSIFIED | VF_NUMBER)) != (VF_CLASSIFIED | VF_NUMBER) ||
        !short_scan(v, kShortDigits, &a))
        return;
    put_inline_form(v, a.coeff, a.low, a.digits, a.sign);
}

bool short_format(const ValueDesc* v, int64_t before, int64_t after, NumericSettings s, ValueDesc* out) {
    ShortNumber a;
    int32_t p = s.digits;
    if (!short_parse(v, p + 1, &a) || a.coeff == 0) return false;
    Wide c = a.coeff;
    int64_t low = a.low;
    int nd = a.digits;
    round_wide(&c, &low, &nd, p);
    // The notation and the places as num_format chooses them with the
    // exponent arguments omitted: plain notation only here, rounded to
    // `after` places (a carry can raise the exponent: chosen again then).
    int64_t places = 0;
    for (int pass = 0; pass < 2; ++pass) {
        int64_t exponent = low + nd;
        bool plain = exponent == 1 || (exponent <= p && nd - exponent <= 2 * int64_t(p));
        if (!plain) return false;
        places = -low > 0 ? -low : 0;
        if (after < 0 || after >= places) break;
        int64_t keep = exponent + after;
        if (keep <= 0) return false;  // nothing or one unit of the last place left: the decimal way
        round_wide(&c, &low, &nd, int(keep));
        if (low + nd == exponent) break;
    }
    if (after >= 0) places = after;
    int64_t exponent = low + nd;
    int64_t integer_places = exponent < 1 ? 1 : exponent;
    int64_t width = integer_places + (a.sign < 0);
    if (before >= 0) {
        if (before < width) return false;  // error 40, raised by the decimal path
        width = before;
    }
    uint64_t r = uint64_t(c);
    if (before < 0 && places == 0 && low >= 0 && exponent <= kWholeDigits) {
        int64_t whole = int64_t(r * kPow10u[low]);
        value_int(int32_t(a.sign < 0 ? -whole : whole), out);
        return true;
    }
    int64_t length = width + (places > 0 ? 1 + places : 0);
    if (length > kShortTextMax) return false;
    char* w = value_new(uint32_t(length), out);
    char* text = w;
    // The digits of r from power 10^(low + k), zeros outside them.
    char digits[20];
    write_digits(r, nd, digits);
    auto digit_of = [&](int64_t power) { return power < low || power >= exponent ? '0' : digits[exponent - 1 - power]; };
    int64_t pad = width - integer_places - (a.sign < 0);
    for (int64_t k = 0; k < pad; ++k) *w++ = ' ';
    if (a.sign < 0) *w++ = '-';
    for (int64_t q = integer_places - 1; q >= 0; --q) *w++ = digit_of(q);
    if (places > 0) {
        *w++ = '.';
        for (int64_t q = -1; q >= -places; --q) *w++ = digit_of(q);
    }
    out->flags |= (places == 0 && text_is_whole({text, size_t(length)})) ? VF_WHOLE | VF_NUMBER | VF_CLASSIFIED
                                                                         : VF_NUMBER | VF_CLASSIFIED;
    number_attach_form(out);
    return true;
}
