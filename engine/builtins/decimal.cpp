// DecNumber work areas, conversion of values into numbers, rounding, and the
// formatting of numbers into text.
#include "engine/builtins/decimal.h"

#include <cstdlib>
#include <cstring>

#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

constexpr int32_t kInitialCapacity = 9;
constexpr int64_t kAreaSlack = 26;  // digits beyond 2 × capacity in each area
constexpr int kMemoryKindLimit = 13;  // "implementation limit"
constexpr size_t kReuseSlack = 64;    // bytes a reused result block may have to spare

// Shared by all arithmetic in the process. Growing replaces the digit arrays but not the DecNumber
// objects, so a pointer from dec_area stays valid while a saved `digits` pointer does not.
DecNumber areas[kDecAreas];
int32_t capacity = 0;

int64_t area_digits(int32_t n) { return 2 * int64_t(n) + kAreaSlack; }

int decimal_length(uint64_t n) {
    int length = 1;
    while (n >= 10) n /= 10, ++length;
    return length;
}

// Lowers s to the multiple of 3 at or below it.
int64_t engineering_exponent(int64_t s) {
    // The remainder takes the sign of s in C++, so negative values need the correction: -4 gives
    // -1, then 2, and the result is -6; 4 gives 3.
    int64_t r = s % 3;
    if (r < 0) r += 3;
    return s - r;
}

inline uint8_t digit_at(const DecNumber* x, int64_t index) {
    return index >= 0 && index < x->count ? x->digits[index] : 0;
}

// Writes n digit values as characters at w, eight at a time (no byte carries:
// each is at most 9); returns the position after them.
char* digit_chars(const uint8_t* d, size_t n, char* w) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, d + i, 8);
        x += 0x3030303030303030u;
        std::memcpy(w + i, &x, 8);
    }
    for (; i < n; ++i) w[i] = char('0' + d[i]);
    return w + n;
}

}  // namespace

DecNumber* dec_area(DecArea which) {
    if (capacity == 0 && !num_set_capacity(kInitialCapacity)) memory_full(56, kMemoryKindLimit);
    return &areas[which];
}

// Capacity only grows. All new arrays are obtained before an old one is freed, so a failure leaves
// the areas and the capacity unchanged.
bool num_set_capacity(int32_t digits) {
    if (digits > kMaxDigits) return false;
    if (digits <= capacity) return true;
    size_t bytes = size_t(area_digits(digits));
    uint8_t* fresh[kDecAreas];
    for (int k = 0; k < kDecAreas; ++k) {
        fresh[k] = static_cast<uint8_t*>(std::malloc(bytes));
        if (!fresh[k]) {
            while (k-- > 0) std::free(fresh[k]);
            return false;
        }
    }
    // Areas are replaced between operations only, so nothing they held is live.
    for (int k = 0; k < kDecAreas; ++k) {
        std::free(areas[k].digits);
        // Every area starts again as zero: no digits, sign 1, exponent 0.
        areas[k] = DecNumber{0, 1, 0, fresh[k]};
    }
    capacity = digits;
    return true;
}

int32_t num_capacity() { return capacity; }

void arith_prepare(int32_t digits) {
    if (!num_set_capacity(digits < kInitialCapacity ? kInitialCapacity : digits))
        memory_full(56, kMemoryKindLimit);
}

void num_parse(const ValueDesc* v, int32_t precision, DecNumber* out) {
    int32_t keep = precision + 1;
    if (v->flags & VF_INT) {
        num_from_int(v->payload.integer, out);
        if (out->count > keep) out->count = keep;
        return;
    }
    if (v->flags & VF_ABSENT) raise_error(41);
    if ((v->flags & VF_CLASSIFIED) && !(v->flags & VF_NUMBER)) raise_error(41);
    if (short_form_digits(v, keep, out)) return;
    if (!num_scan(v->view(), keep, out)) raise_error(41);
}

void num_from_int(int64_t n, DecNumber* out) {
    if (n == 0) {
        num_set_zero(out);
        return;
    }
    out->sign = n < 0 ? -1 : 1;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude has no
    // signed form.
    uint64_t m = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
    uint8_t buf[20];
    int length = 0;
    while (m) {
        buf[length++] = uint8_t(m % 10);
        m /= 10;
    }
    for (int k = 0; k < length; ++k) out->digits[k] = buf[length - 1 - k];
    out->count = length;
    // The decimal point lies `exponent` places after the start of the digits, so 123 has exponent
    // 3 and 0.05 is the digit 5 with exponent -1.
    out->exponent = length;
}

bool num_to_int(const DecNumber* x, int64_t* n) {
    if (x->count == 0) {
        *n = 0;
        return true;
    }
    // More digits than the exponent means fraction places, even if they are zeros: 1.0 is refused,
    // which keeps its written form. On failure *n is not set.
    if (x->exponent > kWholeDigits || x->count > x->exponent) return false;
    int64_t v = 0;
    for (int64_t k = 0; k < x->exponent; ++k) v = v * 10 + digit_at(x, k);
    *n = x->sign < 0 ? -v : v;
    return true;
}

// Rounds half up on the magnitude. Leading zeros go first, each lowering the exponent by one, so
// that n counts significant digits.
void num_round(DecNumber* x, int32_t n) {
    int32_t lead = 0;
    while (lead < x->count && x->digits[lead] == 0) ++lead;
    if (lead == x->count) {
        num_set_zero(x);
        return;
    }
    if (lead) {
        std::memmove(x->digits, x->digits + lead, size_t(x->count - lead));
        x->count -= lead;
        x->exponent -= lead;
    }
    if (x->count <= n) return;
    bool up = x->digits[n] >= 5;
    x->count = n;
    if (!up) return;
    int32_t k = n - 1;
    while (k >= 0 && x->digits[k] == 9) --k;
    // All kept digits were 9: 9996 to three digits becomes the single digit 1 with exponent 5,
    // that is 10000.
    if (k < 0) {
        x->digits[0] = 1;
        x->count = 1;
        x->exponent += 1;
    } else {
        ++x->digits[k];
        for (int32_t j = k + 1; j < n; ++j) x->digits[j] = 0;
    }
}

void num_strip_trailing(DecNumber* x) {
    while (x->count > 0 && x->digits[x->count - 1] == 0) --x->count;
    if (x->count == 0) num_set_zero(x);
}

void num_copy(const DecNumber* from, DecNumber* to) {
    if (from == to) return;
    to->count = from->count;
    to->sign = from->sign;
    to->exponent = from->exponent;
    std::memcpy(to->digits, from->digits, size_t(from->count));
}

void num_check_exponent(const DecNumber* x) {
    if (x->count == 0) return;
    int64_t shown = x->exponent - 1;
    if (shown > kMaxExponent || shown < -kMaxExponent) raise_error(42);
}

char* num_new_text(int64_t length, ValueDesc* out) {
    // Tested at 64 bits, before the cast below could cut the length.
    if (length > int64_t(kMaxTextLength)) memory_full(57, kMemoryKindLimit);
    return value_new(uint32_t(length), out);
}

char* num_result_storage(uint32_t bytes, ValueDesc* out, ValueDesc* reuse) {
    if (reuse && (reuse->flags & VF_OWNED)) {
        size_t room = value_capacity(reuse->payload.text);
        // A block far larger than the number (a long text the variable held
        // before) is released rather than kept behind a short text.
        if (room >= bytes && room <= size_t(bytes) + kReuseSlack) {
            out->length = bytes;
            out->flags = VF_OWNED;
            out->spare = 0;
            out->payload.text = reuse->payload.text;
            reuse->length = 0;
            reuse->flags = 0;
            reuse->payload.text = nullptr;
            return out->payload.text;
        }
    }
    return value_new(bytes, out);
}

void num_format(DecNumber* x, int64_t before, int64_t after, int64_t expp, int64_t expt,
                NumericSettings s, ValueDesc* out, ValueDesc* reuse) {
    if (x->count == 0) num_set_zero(x);
    if (expt < 0) expt = s.digits;
    int64_t shown = 0;  // the exponent written, s
    int64_t places = 0;  // fraction digits, n
    // Choosing the notation depends on the exponent, and rounding to `after`
    // places can raise the exponent (9.99 to one place is 10.0), so the choice
    // is made again once after such a carry.
    for (int pass = 0; pass < 2; ++pass) {
        bool plain = expp == 0 || x->exponent == 1 ||
                     (x->exponent <= expt && x->count - x->exponent <= 2 * expt);
        shown = 0;
        if (!plain) {
            shown = x->exponent - 1;
            if (s.form == 2) shown = engineering_exponent(shown);
        }
        places = x->count + shown - x->exponent;
        if (places < 0) places = 0;
        if (after < 0 || after >= places) break;
        int64_t before_exponent = x->exponent;
        int64_t keep = x->count + after - places;
        if (keep > 0) {
            num_round(x, int32_t(keep));
        } else if (keep == 0 && x->digits[0] >= 5) {
            // Rounds up to one unit of the last place kept.
            x->digits[0] = 1;
            x->count = 1;
            x->exponent += 1;
        } else {
            // Nothing significant is left in the places kept.
            num_set_zero(x);
        }
        if (x->exponent == before_exponent) break;
    }
    if (after >= 0) places = after;

    int64_t exp_digits = 0;
    if (shown != 0) {
        exp_digits = decimal_length(uint64_t(shown < 0 ? -shown : shown));
        if (expp > 0) {
            if (expp < exp_digits)
                raise_error_because(40, "FORMAT argument 4 must be at least %lld to hold the exponent; found %lld",
                                    (long long)exp_digits, (long long)expp);
            exp_digits = expp;
        }
    }
    int64_t integer_places = x->exponent - shown;
    if (integer_places < 1) integer_places = 1;
    int64_t width = integer_places + (x->sign < 0 ? 1 : 0);
    if (before >= 0) {
        if (before < width)
            raise_error_because(40, "FORMAT argument 2 must be at least %lld to hold the integer part; found %lld",
                                (long long)width, (long long)before);
        width = before;
    }
    // A whole number of up to nine digits with nothing around it reads as
    // its integer form's text: FORMAT(x, , 0) needs no storage and its result
    // no scan when it is used as a number again.
    int64_t whole;
    if (before < 0 && places == 0 && shown == 0 && num_to_int(x, &whole)) {
        value_int(int32_t(whole), out);
        return;
    }
    int64_t length = width + (places > 0 ? 1 + places : 0) + (shown != 0 ? 2 + exp_digits : 0);
    char* p = reuse && length > kInlineLength && length <= int64_t(kMaxTextLength)
                  ? num_result_storage(uint32_t(length), out, reuse)
                  : num_new_text(length, out);

    // Digit index of the mantissa's power-q place is (exponent - s) - q - 1.
    int64_t top = x->exponent - shown;
    int64_t pad = width - integer_places;
    std::memset(p, ' ', size_t(pad));
    char* w = p + pad;
    bool started = false;
    for (int64_t q = integer_places - 1; q >= 0; --q) {
        uint8_t d = digit_at(x, top - q - 1);
        if (!started && d == 0 && q > 0) {
            *w++ = ' ';
            continue;
        }
        if (!started) {
            started = true;
            if (x->sign < 0) w[-1] = '-';
        }
        *w++ = char('0' + d);
    }
    if (places > 0) {
        *w++ = '.';
        // Fraction places: indexes top .. top + places - 1; beyond the digits
        // held they read as 0.
        int64_t first = top, last = top + places;
        int64_t k = first;
        for (; k < last && k < 0; ++k) *w++ = '0';
        if (k < last && k < x->count) {
            int64_t stop = last < x->count ? last : x->count;
            w = digit_chars(x->digits + k, size_t(stop - k), w);
            k = stop;
        }
        if (k < last) {
            std::memset(w, '0', size_t(last - k));
            w += last - k;
        }
    }
    if (shown != 0) {
        *w++ = 'E';
        *w++ = shown < 0 ? '-' : '+';
        uint64_t m = uint64_t(shown < 0 ? -shown : shown);
        char* e_end = w + exp_digits;
        for (char* e = e_end; e > w;) {
            *--e = char('0' + m % 10);
            m /= 10;
        }
        w = e_end;
    }
    // The text is a number by construction: classified here, so that using
    // it again (or classifying a built-in's result) reads no text.
    if (places == 0 && shown == 0 && text_is_whole(out->view()))
        out->flags |= VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    else
        out->flags |= VF_NUMBER | VF_CLASSIFIED;
    number_attach_form(out);
}

void num_result(DecNumber* x, NumericSettings s, ValueDesc* out, ValueDesc* reuse) {
    num_check_exponent(x);
    int64_t n;
    if (x->exponent <= s.digits && num_to_int(x, &n)) {
        value_int(int32_t(n), out);
        return;
    }
    num_format(x, -1, -1, -1, -1, s, out, reuse);
    out->flags |= VF_NUMBER | VF_CLASSIFIED;
}
