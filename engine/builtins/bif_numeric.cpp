// The numeric built-in functions: ABS, SIGN, DIGITS, FUZZ, FORM, FORMAT,
// TRUNC, MAX, MIN, RANDOM and the radix conversions C2D, X2D, D2C, D2X.
//
// Result lengths (FORMAT widths, TRUNC places, D2C and D2X lengths) are
// computed in 64 bits and checked against the text limit before any storage
// is taken, so absurd lengths raise error 5 instead of wrapping.
#include "engine/builtins/bif_numeric.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/bif_string.h"
#include "engine/builtins/bignum.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/run_context.h"
#include "platform/clock.h"

namespace {

constexpr int kCodeMax = 37;
constexpr int64_t kTruncExponentMax = 1'000'000;
constexpr int kMemoryKindLimit = 13;  // "implementation limit"

// The generator: L'Ecuyer's multiplicative congruential generator with
// Schrage's factorisation, so every step stays within 32 bits.
constexpr int32_t kRandomModulus = 2147483399;
constexpr int32_t kRandomMultiplier = 40692;
constexpr int32_t kRandomQuotient = 52774;   // modulus / multiplier
constexpr int32_t kRandomRemainder = 3791;   // modulus mod multiplier
constexpr int64_t kRandomRangeMax = 100000;
int32_t random_state = -1;

NumericSettings settings_of(const BifCall& call) {
    const Activation* a = call.activation;
    return a ? NumericSettings{a->digits, a->fuzz, a->form} : kDefaultNumeric;
}

// An omitted optional argument reads as -1 ("not given").
int64_t given_or_minus(const BifArg& a) { return a.omitted ? -1 : a.whole; }

// Parses a numeric argument at DIGITS into the result area, rounded to DIGITS.
DecNumber* parse_rounded(const BifArg& a, NumericSettings s) {
    arith_prepare(s.digits);
    DecNumber* x = dec_area(AREA_R);
    num_parse(&a.value, s.digits, x);
    num_round(x, s.digits);
    return x;
}

// The integer of `bytes` (big-endian, unsigned) as a number; error 40 when it
// needs more than DIGITS digits.
void bytes_to_decimal(const uint8_t* bytes, size_t length, int32_t sign, NumericSettings s,
                     ValueDesc* out) {
    while (length > 0 && *bytes == 0) ++bytes, --length;
    // 256^(length-1) has more than 2.4 × (length - 1) digits: refuse early
    // what cannot fit rather than convert it.
    if (length > 1 && double(length - 1) * 2.40823 > double(s.digits)) raise_error(40);
    size_t room = limbs_for_digits(length * 3 + 9) + 1;
    Limb* x = limb_scratch(0, room);
    size_t n = 0;
    // Three bytes at a time: (10^9 - 1) × 2^24 + carry stays below 2^64.
    size_t k = 0;
    size_t head = length % 3;
    while (k < length) {
        size_t take = k == 0 && head ? head : 3;
        uint64_t chunk = 0;
        for (size_t j = 0; j < take; ++j) chunk = chunk << 8 | bytes[k + j];
        k += take;
        uint64_t carry = chunk;
        uint64_t factor = uint64_t(1) << (8 * take);
        for (size_t i = 0; i < n; ++i) {
            uint64_t t = uint64_t(x[i]) * factor + carry;
            carry = t / kLimbBase;
            x[i] = Limb(t - carry * kLimbBase);
        }
        while (carry) {
            x[n++] = Limb(carry % kLimbBase);
            carry /= kLimbBase;
        }
    }
    size_t count = limbs_digit_count(x, n);
    if (count > size_t(s.digits)) raise_error(40);
    arith_prepare(s.digits);
    DecNumber* r = dec_area(AREA_R);
    limbs_to_digits(x, n, r->digits);
    if (count == 0) {
        num_set_zero(r);
    } else {
        r->count = int32_t(count);
        r->exponent = int64_t(count);
        r->sign = sign;
    }
    num_result(r, s, out);
}

// C2D and X2D: the rightmost n bytes (n < 0: all, unsigned), a two's-complement
// negative number when n is given and the first byte's top bit is set.
void num_from_bytes(const uint8_t* bytes, size_t length, int64_t n, NumericSettings s,
                       ValueDesc* out) {
    if (length == 0 || n == 0) {
        value_int(0, out);
        return;
    }
    if (n < 0) {
        bytes_to_decimal(bytes, length, 1, s, out);
        return;
    }
    if (uint64_t(n) > length) {
        // Padded with zero bytes on the left: never negative.
        bytes_to_decimal(bytes, length, 1, s, out);
        return;
    }
    bytes += length - size_t(n);
    length = size_t(n);
    if (!(bytes[0] & 0x80)) {
        bytes_to_decimal(bytes, length, 1, s, out);
        return;
    }
    std::vector<uint8_t> negated(bytes, bytes + length);
    unsigned carry = 1;
    for (size_t i = length; i-- > 0;) {
        unsigned t = unsigned(uint8_t(~negated[i])) + carry;
        negated[i] = uint8_t(t);
        carry = t >> 8;
    }
    bytes_to_decimal(negated.data(), length, -1, s, out);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// D2C and D2X: the hexadecimal digits of a whole number, `n` digits exactly
// (n < 0: as many as needed), negative numbers in two's complement.
void num_to_radix(const BifArg& arg, int64_t n, bool bytes, NumericSettings s, ValueDesc* out) {
    arith_prepare(s.digits);
    DecNumber* x = dec_area(AREA_A);
    num_parse(&arg.value, s.digits, x);
    num_strip_trailing(x);
    bool zero = num_is_zero(x);
    if (!zero && (x->count > x->exponent || x->exponent > s.digits)) raise_error(40);
    bool negative = !zero && x->sign < 0;
    if (negative && n < 0) raise_error(40);
    if (bytes && n < 0 && x->exponent <= 3) {
        int64_t v;
        if (num_to_int(x, &v) && v <= 255) {
            char* p = num_new_text(1, out);
            p[0] = char(v);
            return;
        }
    }
    // The magnitude in limbs; a negative number is written as the complement
    // of |x| - 1, padded with F.
    size_t digits = zero ? 0 : size_t(x->exponent);
    Limb* m = limb_scratch(0, limbs_for_digits(digits) + 1);
    size_t nm = zero ? 0 : limbs_from_digits(x->digits, size_t(x->count), digits - size_t(x->count), m);
    if (negative) {
        for (size_t i = 0; i < nm; ++i) {
            if (m[i] != 0) {
                --m[i];
                break;
            }
            m[i] = kLimbBase - 1;
        }
        while (nm > 0 && m[nm - 1] == 0) --nm;
    }
    // Hexadecimal digits, least significant first: 7 at a time by dividing by 16^7.
    static std::vector<uint8_t> nibbles;
    nibbles.clear();
    constexpr uint32_t kChunk = 1u << 28;
    while (nm > 0) {
        uint64_t rem = 0;
        for (size_t i = nm; i-- > 0;) {
            uint64_t t = rem * kLimbBase + m[i];
            m[i] = Limb(t / kChunk);
            rem = t % kChunk;
        }
        while (nm > 0 && m[nm - 1] == 0) --nm;
        for (int k = 0; k < 7; ++k) {
            nibbles.push_back(uint8_t(rem & 15));
            rem >>= 4;
        }
    }
    while (nibbles.size() > 1 && nibbles.back() == 0) nibbles.pop_back();
    if (nibbles.empty()) nibbles.push_back(0);
    uint8_t pad = negative ? 15 : 0;
    if (negative)
        for (uint8_t& v : nibbles) v = uint8_t(15 - v);
    int64_t have = int64_t(nibbles.size());
    int64_t want;  // hexadecimal digits in the result
    if (n >= 0)
        want = bytes ? 2 * n : n;
    else
        want = bytes ? (have + 1) / 2 * 2 : have;
    int64_t length = bytes ? want / 2 : want;
    char* p = num_new_text(length, out);
    auto nibble = [&](int64_t k) -> uint8_t {  // k counts from the least significant
        return k < have ? nibbles[size_t(k)] : pad;
    };
    if (bytes) {
        for (int64_t i = 0; i < length; ++i) {
            int64_t k = 2 * (length - 1 - i);
            p[i] = char(nibble(k + 1) << 4 | nibble(k));
        }
    } else {
        for (int64_t i = 0; i < length; ++i) p[i] = "0123456789ABCDEF"[nibble(length - 1 - i)];
    }
}

}  // namespace

void random_reset() { random_state = -1; }

void bif_abs(BifCall& call) {
    arith_op(10, &call.arg[1].value, nullptr, call.result, settings_of(call));
}

void bif_sign(BifCall& call) {
    arith_op(11, &call.arg[1].value, nullptr, call.result, settings_of(call));
}

void bif_digits(BifCall& call) { bif_result_int(call, settings_of(call).digits); }

void bif_fuzz(BifCall& call) { bif_result_int(call, settings_of(call).fuzz); }

void bif_form(BifCall& call) {
    bif_result_text(call, settings_of(call).form == 2 ? "ENGINEERING" : "SCIENTIFIC");
}

void bif_format(BifCall& call) {
    NumericSettings s = settings_of(call);
    int64_t before = given_or_minus(call.arg[2]), after = given_or_minus(call.arg[3]);
    if (call.arg[4].omitted && call.arg[5].omitted && short_format(&call.arg[1].value, before, after, s, call.result))
        return;
    DecNumber* x = parse_rounded(call.arg[1], s);
    num_format(x, before, after, given_or_minus(call.arg[4]), given_or_minus(call.arg[5]), s, call.result);
}

void bif_trunc(BifCall& call) {
    NumericSettings s = settings_of(call);
    int32_t whole;
    if (call.arg[2].omitted && short_trunc(&call.arg[1].value, s, &whole)) {
        value_int(whole, call.result);
        return;
    }
    DecNumber* x = parse_rounded(call.arg[1], s);
    if (x->exponent > kTruncExponentMax) memory_full(57, kMemoryKindLimit);
    int64_t places = call.arg[2].omitted ? 0 : call.arg[2].whole;
    if (places == 0 && x->exponent <= kWholeDigits) {
        int32_t v = 0;
        for (int64_t k = 0; k < x->exponent; ++k) v = v * 10 + (k < x->count ? x->digits[k] : 0);
        value_int(x->sign < 0 ? -v : v, call.result);
        return;
    }
    // The digit at index k has power exponent - k - 1; the places shown are
    // indexes 0 .. exponent + places - 1, and index 0 is never 0 for a non-zero
    // number, so a sign is due exactly when that range holds index 0.
    int64_t integer_places = x->exponent > 0 ? x->exponent : 1;
    bool minus = x->sign < 0 && x->count > 0 && x->exponent + places >= 1;
    int64_t length = (minus ? 1 : 0) + integer_places + (places > 0 ? 1 + places : 0);
    char* p = num_new_text(length, call.result);
    auto digit = [&](int64_t k) -> char {
        return char('0' + (k >= 0 && k < x->count ? x->digits[k] : 0));
    };
    if (minus) *p++ = '-';
    if (x->exponent > 0)
        for (int64_t k = 0; k < x->exponent; ++k) *p++ = digit(k);
    else
        *p++ = '0';
    if (places > 0) {
        *p++ = '.';
        for (int64_t k = x->exponent; k < x->exponent + places; ++k) *p++ = digit(k);
    }
}

void bif_max(BifCall& call) {
    NumericSettings s = settings_of(call);
    const char* name = call.code == kCodeMax ? "MAX" : "MIN";
    if (call.argc < 1) raise_error(40);
    for (int k = 1; k <= call.argc; ++k)
        if (call.argument(k).is_absent()) raise_error_because(40, "%s argument %d is missing", name, k);
    constexpr int kShownChars = 40;
    for (int k = 1; k <= call.argc; ++k) {
        const ValueDesc* v = &call.argument(k);
        if (num_is_number(v)) continue;
        std::string_view text = v->view();  // not a number, so not in integer form
        raise_error_because(41, "%s argument %d must be a number; found \"%.*s\"%s", name, k,
                            int(std::min<size_t>(text.size(), kShownChars)), text.data(),
                            text.size() > kShownChars ? "..." : "");
    }
    // The first of equal values wins: a later one replaces the choice only when
    // strictly greater (MAX) or strictly less (MIN).
    int kind = call.code == kCodeMax ? 14 : 15;
    const ValueDesc* choice = &call.argument(1);
    for (int k = 2; k <= call.argc; ++k) {
        const ValueDesc* v = &call.argument(k);
        if (arith_compare(kind, v, choice, s)) choice = v;
    }
    arith_op(1, choice, &IntZero, call.result, s);
}

void bif_random(BifCall& call) {
    const BifArg* a = call.arg;
    int64_t low = 0, high = 999;
    if (call.argc == 1 && !a[1].omitted) {
        high = a[1].whole;
    } else {
        if (!a[1].omitted) low = a[1].whole;
        if (!a[2].omitted) high = a[2].whole;
    }
    if (high < low || high - low > kRandomRangeMax) raise_error(40);
    if (!a[3].omitted) {
        random_state = a[3].whole;
        if (random_state % 2 == 0) ++random_state;
    } else if (random_state == -1) {
        int64_t micros = platform::wall_micros();
        time_t seconds = time_t(micros / 1'000'000);
        struct tm local;
        localtime_r(&seconds, &local);
        int32_t hundredths = int32_t(micros / 10'000 % 100);
        random_state = local.tm_hour * 360000 + local.tm_min * 6000 + local.tm_sec * 10 + hundredths;
        if (random_state % 2 == 0) ++random_state;
    }
    int64_t t = int64_t(random_state % kRandomQuotient) * kRandomMultiplier -
                int64_t(random_state / kRandomQuotient) * kRandomRemainder;
    if (t <= 0) t += kRandomModulus;
    random_state = int32_t(t);
    bif_result_int(call, int32_t(low + (random_state >> 8) % (high - low + 1)));
}

void bif_c2d(BifCall& call) {
    const BifArg& a = call.arg[1];
    NumericSettings s = settings_of(call);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(a.text);
    if (a.length == 1 && call.arg[2].omitted) {
        bif_result_int(call, bytes[0]);
        return;
    }
    num_from_bytes(bytes, a.length, given_or_minus(call.arg[2]), s, call.result);
}

void bif_x2d(BifCall& call) {
    std::string_view hex = call.arg[1].view();
    uint32_t count = hex_digit_count(hex);
    if (count == uint32_t(kBifSizeLimit)) raise_error(40);
    // Packed bytes; an odd digit count makes the first byte of one digit.
    std::vector<uint8_t> packed((size_t(count) + 1) / 2);
    size_t at = 0;
    bool high = count % 2 == 0;
    for (char c : hex) {
        if (c == ' ') continue;
        int v = hex_value(c);
        if (high) {
            packed[at] = uint8_t(v << 4);
        } else {
            packed[at] = uint8_t(packed[at] | v);
            ++at;
        }
        high = !high;
    }
    int64_t n = given_or_minus(call.arg[2]);
    if (n > 0) {
        // n digits are (n + 1) / 2 bytes; for odd n the kept low nibble of the
        // first byte carries the sign into its top nibble.
        size_t want = size_t((n + 1) / 2);
        if (want < packed.size()) packed.erase(packed.begin(), packed.end() - ptrdiff_t(want));
        if (n % 2 == 1 && want <= packed.size()) {
            uint8_t kept = packed[0] & 0x0F;
            packed[0] = kept & 0x08 ? uint8_t(0xF0 | kept) : kept;
        }
        n = int64_t(want);
    }
    num_from_bytes(packed.data(), packed.size(), n, settings_of(call), call.result);
}

void bif_d2c(BifCall& call) {
    num_to_radix(call.arg[1], given_or_minus(call.arg[2]), true, settings_of(call), call.result);
}

void bif_d2x(BifCall& call) {
    num_to_radix(call.arg[1], given_or_minus(call.arg[2]), false, settings_of(call), call.result);
}
