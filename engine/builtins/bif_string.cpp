// The character, word and conversion built-in functions.
//
// Strings are byte strings: nothing here stops at a NUL. Result lengths are
// computed in 64 bits and checked against kMaxTextLength before anything is
// allocated, so an absurd request is "Memory full: implementation limit" and
// error 5, never a wrapped length.
#include "engine/builtins/bif_string.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/compiler/errors.h"
#include "engine/compiler/value.h"
#include "engine/runtime/run_context.h"

namespace {

// Without a calling level, 9 digits apply.
int32_t activation_digits(const Activation* a) { return a ? a->digits : 9; }

// These codes tell apart the functions that share a handler. They have to agree with the codes
// that arrive in call.code.
constexpr int kCodeBitand = 5, kCodeBitor = 6, kCodeBitxor = 7;
constexpr int kCodeCentre = 10, kCodeLeft = 32, kCodeRight = 44;
constexpr int kCodeIndex = 70, kCodeFind = 69;
// Up to this many character comparisons, TRANSLATE searches tablei for each
// character instead of building a 256-entry map.
constexpr size_t kDirectTranslateWork = 256;
// CHANGESTR remembers up to this many places from its counting search.
constexpr size_t kChangesKept = 64;

// An argument left out, or one past the last given, reads as the empty string. Use given() where
// an empty argument and an omitted one must differ.
std::string_view arg_view(const BifCall& call, int k) {
    return k <= call.argc && !call.arg[k].omitted ? call.arg[k].view() : std::string_view{};
}

bool given(const BifCall& call, int k) { return k <= call.argc && !call.arg[k].omitted; }

// The result area for a length known to be within limits after the check.
char* result_of_length(BifCall& call, uint64_t length) {
    // The check has to come before the cast, which would otherwise cut a large length down to a
    // small one.
    if (length > kMaxTextLength) memory_full(58, 13);
    return bif_result_alloc(call, uint32_t(length));
}

void fill(char* p, char c, uint64_t n) { std::memset(p, c, size_t(n)); }

// The cast matters: the ctype functions are undefined for negative values, and a plain char above
// 127 may be negative.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a hexadecimal digit. Setting bit 0x20 turns an upper-case letter into its lower-case
// form, so "F" and "f" both give 15.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Digit count of a string of groups of digits accepted by `is_digit`, split by
// blanks, no blank at either end, every group after the first holding a
// multiple of `group` digits; kBifSizeLimit when the rule is broken.
template <typename IsDigit>
uint32_t grouped_digit_count(std::string_view s, uint32_t group, IsDigit is_digit) {
    if (s.empty()) return 0;
    if (s.front() == ' ' || s.back() == ' ') return kBifSizeLimit;
    uint32_t total = 0, run = 0;
    bool first = true;
    for (size_t i = 0; i <= s.size(); ++i) {
        // The loop runs one step past the end so that the last group is closed by the same branch
        // as the others.
        if (i == s.size() || s[i] == ' ') {
            if (run == 0) continue;  // repeated blanks
            // With groups of 2, "ABC 12 34" is accepted and counts 7 digits, since the first group
            // may have any length. "AB 1" is refused because its second group holds one digit.
            if (!first && run % group != 0) return kBifSizeLimit;
            first = false;
            total += run;
            run = 0;
        } else if (is_digit(s[i])) {
            ++run;
        } else {
            return kBifSizeLimit;
        }
    }
    return total;
}


// Whether a text is a valid symbol: 1 to 250 symbol characters or digits.
bool symbol_characters(std::string_view s) {
    if (s.empty() || s.size() > 250) return false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && !std::strchr("@#$!?_.", c)) return false;
    }
    return true;
}

// The form of a number as a literal: digits with at most one period, then
// optionally E or e, an optional sign and digits.
bool number_form(std::string_view s) {
    size_t i = 0, digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    // At least one digit is needed before the exponent, on either side of the period: "5." and
    // ".5" pass, "." does not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

// Whether a number, divided by 1 at `digits` significant digits, shows only
// digits and a sign: rounded to that precision it is an integer short enough
// to be written without an exponent.
bool whole_at_digits(std::string_view s, int32_t digits) {
    // The scan below relies on this check and does not look for malformed numbers itself.
    if (!text_is_number(s)) return false;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '+' || s[i] == '-')) ++i;
    // The number is held as mantissa times ten to the power of exponent, where the mantissa is a
    // run of digits without leading zeros. The sign is skipped, as it has no bearing on wholeness.
    std::string mantissa;
    int64_t exponent = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.') {
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Leading zeros are not stored, but those after the period still move the scale:
            // "0.05" becomes mantissa "5" with exponent -2.
            if (mantissa.empty() && c == '0') {
                if (point) --exponent;
                continue;
            }
            mantissa.push_back(c);
            if (point) --exponent;
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        int64_t e = 0;
        // The exponent stops growing once it has reached ten thousand million, so a very long one
        // cannot overflow. Such a value decides the answer as surely as the true one.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (e < 10'000'000'000) e = e * 10 + (s[i] - '0');
        exponent += negative ? -e : e;
    }
    if (mantissa.empty()) return true;  // zero
    // Rounds half up to the precision. With 3 digits "12.996" is mantissa "12996" and exponent -3.
    // It is cut to "129" with exponent -1, and the next digit, 9, raises it to "130". Without its
    // last zero that is 13, a whole number.
    if (mantissa.size() > size_t(digits)) {
        exponent += int64_t(mantissa.size()) - digits;
        bool up = mantissa[size_t(digits)] >= '5';
        mantissa.resize(size_t(digits));
        for (size_t k = mantissa.size(); up && k-- > 0;) {
            if (mantissa[k] == '9') {
                mantissa[k] = '0';
            } else {
                ++mantissa[k];
                up = false;
            }
        }
        // A carry out of the first digit means that all were nines: "999" has become "000". It
        // turns into "100" and the exponent grows by one, which keeps the length at `digits`.
        if (up) {
            mantissa.insert(mantissa.begin(), '1');
            mantissa.pop_back();
            ++exponent;
        }
    }
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back(), ++exponent;
    // Trailing zeros are in the exponent by now, so a negative one means a real fraction. The sum
    // is the length when written out: at 9 digits 1E8 needs 9 and passes, 1E9 needs 10 and does
    // not.
    return exponent >= 0 && int64_t(mantissa.size()) + exponent <= digits;
}

}  // namespace

// The second test adds what the first cannot accept: a number with a signed exponent, such as
// "1E+5".
bool text_is_symbol(std::string_view s) { return symbol_characters(s) || number_form(s); }

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;
constexpr uint64_t kEightBlanks = 0x2020202020202020ull;

// The top bit of each byte of the eight characters at p that is not a blank
// (exact for every byte, unlike the cheaper zero-byte test).
inline uint64_t nonblank_bits(const char* p) {
    uint64_t w;
    // Copying the bytes allows a text at any address, where reading through an integer pointer
    // would need alignment.
    std::memcpy(&w, p, 8);
    // The exclusive or turns each blank into a zero byte, and just those.
    uint64_t x = w ^ kEightBlanks;
    // Adding 0x7F to the low seven bits sets a byte's top bit when any of them is set. The sum is
    // at most 0xFE, so nothing carries into the next byte. Or-ing x in covers bytes whose top bit
    // alone is set.
    return (((x & kLow7) + kLow7) | x) & kHigh;
}

// The number of flags in a word of per-byte top bits, without a population
// count instruction (the build does not assume one): the flags moved to the
// bottom of their bytes and summed into the top byte.
inline int flag_count(uint64_t top_bits) { return int(((top_bits >> 7) * 0x0101010101010101ull) >> 56); }

}  // namespace

// Eight characters at a time: a word starts at a non-blank whose preceding
// character (the last of the previous eight, for the first) is a blank.
uint32_t word_start(std::string_view s, int32_t n) {
    uint32_t size = uint32_t(s.size());
    // A word number below 1 is answered like a word that does not exist, with the size of the
    // text.
    if (n <= 0) return size;
    const char* text = s.data();
    uint32_t i = 0;
    uint64_t before = 0;  // as if a blank stood before the text
    for (; size - i >= 8; i += 8) {
        uint64_t bits = nonblank_bits(text + i);
        // Shifting by 8 lines up each character's flag with the character after it, and `before >>
        // 56` brings in the last flag of the previous eight. In "ab cd ef" the starts are at 0, 3
        // and 6. This needs the first character in the lowest byte, as on little-endian machines.
        uint64_t starts = bits & ~((bits << 8) | (before >> 56));
        before = bits;
        int count = flag_count(starts);
        // The wanted word starts in these eight characters. Clearing the lowest flag n - 1 times
        // leaves it lowest, and its bit number divided by 8 is the character's offset.
        if (count >= n) {
            while (--n > 0) starts &= starts - 1;
            return i + uint32_t(std::countr_zero(starts) >> 3);
        }
        n -= count;
    }
    // The remaining characters, fewer than eight, carry on from the last flag. For a text shorter
    // than eight, `before` is still 0, which counts as a blank before it.
    bool blank_before = !(before >> 63);
    for (; i < size; ++i) {
        bool blank = text[i] == ' ';
        if (!blank && blank_before && --n == 0) return i;
        blank_before = blank;
    }
    // The size means that there is no such word. Callers rely on this, as it makes the word an
    // empty range at the end of the text.
    return size;
}

// Finds word starts with the same flags as word_start, but adds them up without locating them.
uint32_t word_count(std::string_view s) {
    uint32_t size = uint32_t(s.size()), count = 0, i = 0;
    const char* text = s.data();
    uint64_t before = 0;
    for (; size - i >= 8; i += 8) {
        uint64_t bits = nonblank_bits(text + i);
        count += uint32_t(flag_count(bits & ~((bits << 8) | (before >> 56))));
        before = bits;
    }
    bool blank_before = !(before >> 63);
    for (; i < size; ++i) {
        bool blank = text[i] == ' ';
        count += !blank && blank_before;
        blank_before = blank;
    }
    return count;
}

uint32_t text_pos(std::string_view needle, std::string_view hay, uint64_t start) {
    // Positions count from 1 and `start` must be at least 1, since start - 1 is unsigned. A start
    // past the end, or too little text left for the needle, gives 0.
    if (needle.empty() || start > hay.size() || hay.size() - (start - 1) < needle.size()) return 0;
    const char* base = hay.data();
    const char* p = base + (start - 1);
    // This is the last place where the whole needle still fits. Searching for its first character
    // no further than that keeps the comparison inside the text.
    const char* last = base + (hay.size() - needle.size());
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, needle[0], size_t(last - p) + 1));
        if (!p) break;
        if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return uint32_t(p - base + 1);
        ++p;
    }
    return 0;
}

// From anywhere in a word this moves to the start of the next one, or to the size when there is
// none.
uint32_t word_next(std::string_view s, uint32_t offset) {
    uint32_t size = uint32_t(s.size());
    while (offset < size && s[offset] != ' ') ++offset;
    while (offset < size && s[offset] == ' ') ++offset;
    return offset;
}

bool word_match(std::string_view phrase, uint32_t p, std::string_view s, uint32_t q) {
    while (p < phrase.size() && phrase[p] != ' ') {
        if (q >= s.size() || s[q] != phrase[p]) return false;
        ++p, ++q;
    }
    // The word in s has to end here too, or "cat" would match the start of "category".
    return q == s.size() || s[q] == ' ';
}

uint32_t hex_digit_count(std::string_view s) { return grouped_digit_count(s, 2, is_hex_digit); }

uint32_t binary_digit_count(std::string_view s) {
    return grouped_digit_count(s, 4, [](char c) { return c == '0' || c == '1'; });
}

void bif_abbrev(BifCall& call) {
    std::string_view information = call.arg[1].view(), info = call.arg[2].view();
    // Without a minimum length an empty info is an abbreviation of every text. ABBREV("Print",
    // "Pri", 3) gives 1, but a minimum of 4 gives 0.
    uint32_t minimum = given(call, 3) ? uint32_t(call.arg[3].size) : 0;
    bool yes = info.size() <= information.size() && info.size() >= minimum &&
               information.substr(0, info.size()) == info;
    bif_result_int(call, yes);
}

void bif_bitop(BifCall& call) {
    std::string_view a = call.arg[1].view(), b = arg_view(call, 2);
    bool has_pad = given(call, 3);
    unsigned char pad = static_cast<unsigned char>(call.arg[3].pad);
    // The swap does not change the result, because and, or and exclusive or give the same value
    // with their operands exchanged.
    if (a.size() < b.size()) std::swap(a, b);  // a is the longer
    char* out = bif_result_alloc(call, uint32_t(a.size()));
    auto combine = [&](unsigned char x, unsigned char y) -> unsigned char {
        switch (call.code) {
        case kCodeBitand: return x & y;
        case kCodeBitor: return x | y;
        default: return x ^ y;
        }
    };
    // Past the end of the shorter string each character is combined with the pad if one was given,
    // and copied unchanged otherwise.
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        if (i < b.size())
            out[i] = char(combine(x, static_cast<unsigned char>(b[i])));
        else
            out[i] = has_pad ? char(combine(x, pad)) : char(x);
    }
    (void)kCodeBitor;
    (void)kCodeBitxor;
}

void bif_b2x(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint32_t digits = binary_digit_count(s);
    if (digits >= kBifSizeLimit) raise_error(40);
    uint32_t hex = (digits + 3) / 4;
    char* out = bif_result_alloc(call, hex);
    // The first hexadecimal digit takes the odd bits and each later one takes four. "11111" has 5
    // digits, so the first takes 1 bit and the result is "1F". The digit count already ensures
    // that blanks fall on these borders.
    uint32_t bits_first = digits % 4 ? digits % 4 : 4;
    uint32_t want = bits_first, have = 0, value = 0, o = 0;
    for (char c : s) {
        if (c == ' ') continue;
        value = value * 2 + uint32_t(c - '0');
        if (++have == want) {
            out[o++] = "0123456789ABCDEF"[value];
            value = have = 0;
            want = 4;
        }
    }
}

// Serves LEFT, RIGHT and the centring functions, told apart by call.code. With length 3, "abcde"
// gives "abc", "cde" and "bcd".
void bif_center(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint64_t length = uint64_t(call.arg[2].size);
    char pad = call.arg[3].pad;
    char* out = result_of_length(call, length);
    if (call.code == kCodeLeft) {
        uint64_t keep = s.size() < length ? s.size() : length;
        std::memcpy(out, s.data(), size_t(keep));
        fill(out + keep, pad, length - keep);
    } else if (call.code == kCodeRight) {
        if (s.size() >= length) {
            std::memcpy(out, s.data() + (s.size() - length), size_t(length));
        } else {
            fill(out, pad, length - s.size());
            std::memcpy(out + (length - s.size()), s.data(), s.size());
        }
    } else {  // CENTER, CENTRE
        (void)kCodeCentre;
        center_text(out, s, length, pad);
    }
}

void center_text(char* out, std::string_view s, uint64_t length, char pad) {
    if (s.size() <= length) {
        // "abc" in 8 positions gets 2 pad characters on the left and 3 on the right.
        uint64_t left = (length - s.size()) / 2;  // an odd pad goes to the right
        fill(out, pad, left);
        std::memcpy(out + left, s.data(), s.size());
        fill(out + left + s.size(), pad, length - left - s.size());
    } else {
        // "abcdef" cut to 3 skips 1 character on the left and loses 2 on the right, leaving "bcd".
        uint64_t skip = (s.size() - length) / 2;  // an odd extra goes from the right
        std::memcpy(out, s.data() + skip, size_t(length));
    }
}

void bif_compare(BifCall& call) {
    std::string_view a = call.arg[1].view(), b = call.arg[2].view();
    char pad = call.arg[3].pad;
    // The shorter string is compared as if extended with the pad: with a blank pad "ab" equals "ab
    // " and gives 0, while "abc" against "abcd" gives 4, the first difference.
    size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char x = i < a.size() ? a[i] : pad;
        char y = i < b.size() ? b[i] : pad;
        if (x != y) {
            bif_result_int(call, int32_t(i + 1));
            return;
        }
    }
    bif_result_int(call, 0);
}

// The total must be a whole number of copies of s, and the area at `out` must have room for it.
void copies_into(char* out, std::string_view s, uint64_t total) {
    if (s.size() == 1) {
        fill(out, s[0], total);
        return;
    }
    // Without this return, zero copies of a text would still write one copy into an empty area.
    if (total == 0) return;
    // Doubling copies: log(n) memcpy calls.
    std::memcpy(out, s.data(), s.size());
    uint64_t done = s.size();
    while (done < total) {
        // Each step copies what is already there, up to what is still needed, so source and target
        // do not overlap. Seven copies of 3 characters grow as 3, 6, 12 and 21.
        uint64_t chunk = done < total - done ? done : total - done;
        std::memcpy(out + done, out, size_t(chunk));
        done += chunk;
    }
}

void bif_copies(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint64_t n = uint64_t(call.arg[2].size);
    uint64_t total = uint64_t(s.size()) * n;
    copies_into(result_of_length(call, total), s, total);
}

void bif_c2x(BifCall& call) {
    std::string_view s = call.arg[1].view();
    // The length is checked before it is doubled, so the 32-bit result length cannot wrap.
    if (s.size() > kMaxTextLength / 2) memory_full(58, 13);
    char* out = bif_result_alloc(call, uint32_t(s.size() * 2));
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out[2 * i] = "0123456789ABCDEF"[c >> 4];
        out[2 * i + 1] = "0123456789ABCDEF"[c & 15];
    }
}

// n counts from 1, and a negative count deletes to the end. For "abcdef" with n 3 and count 2,
// start is 2 and cut is 2, giving "abef". A start past the end returns the text unchanged.
void delstr_into(std::string_view s, uint64_t n, int64_t count, ValueDesc* out) {
    uint64_t start = n - 1;
    if (start >= s.size()) {
        std::memcpy(value_new(uint32_t(s.size()), out), s.data(), s.size());
        return;
    }
    uint64_t rest = s.size() - start;
    uint64_t cut = count < 0 || uint64_t(count) > rest ? rest : uint64_t(count);
    char* o = value_new(uint32_t(s.size() - cut), out);
    std::memcpy(o, s.data(), size_t(start));
    std::memcpy(o + start, s.data() + start + cut, size_t(rest - cut));
}

void bif_delstr(BifCall& call) {
    delstr_into(call.arg[1].view(), uint64_t(call.arg[2].size), given(call, 3) ? call.arg[3].size : -1,
                call.result);
}

void delword_into(std::string_view s, int32_t n, int32_t count, ValueDesc* out) {
    uint32_t from = word_start(s, n);
    uint32_t to = uint32_t(s.size());
    // If there is no word n, `from` and `to` both stand at the end and nothing is deleted. A
    // negative count leaves `to` at the end, so everything from word n goes.
    if (from < s.size() && count >= 0) {
        to = from;
        // The blanks after each deleted word go with it and those before the first one stay:
        // deleting word 2 of "a b c" gives "a c", while from "a b" it leaves "a ".
        for (int32_t k = count; k > 0 && to < s.size(); --k) to = word_next(s, to);
    }
    char* o = value_new(uint32_t(s.size() - (to - from)), out);
    std::memcpy(o, s.data(), from);
    std::memcpy(o + from, s.data() + to, s.size() - to);
}

void bif_delword(BifCall& call) {
    delword_into(call.arg[1].view(), call.arg[2].size, given(call, 3) ? call.arg[3].size : -1, call.result);
}

void bif_insert(BifCall& call) {
    std::string_view insert = call.arg[1].view();
    insert_into(insert, call.arg[2].view(), given(call, 3) ? uint64_t(call.arg[3].size) : 0,
                given(call, 4) ? uint64_t(call.arg[4].size) : insert.size(), call.arg[5].pad, call.result);
}

void insert_into(std::string_view insert, std::string_view target, uint64_t n, uint64_t length, char pad,
                 ValueDesc* result) {
    // A target shorter than n is first padded up to n. Inserting "X" into "abc" at 5 with length 3
    // and pad "." gives 3 + 5 = 8 characters: "abc..X..".
    uint64_t total = length + (target.size() > n ? target.size() : n);
    if (total > kMaxTextLength) memory_full(58, 13);
    char* out = value_new(uint32_t(total), result);
    uint64_t head = n < target.size() ? n : target.size();
    std::memcpy(out, target.data(), size_t(head));
    fill(out + head, pad, n - head);
    uint64_t take = insert.size() < length ? insert.size() : length;
    std::memcpy(out + n, insert.data(), size_t(take));
    fill(out + n + take, pad, length - take);
    std::memcpy(out + n + length, target.data() + head, size_t(target.size() - head));
}

// A match has to end at or before `start`. In "abcab" with start 4 the second "ab" ends too late,
// so the answer is 1. The needle is not empty in the loop, so `end` stops above 0 and does not
// wrap.
uint32_t text_lastpos(std::string_view needle, std::string_view hay, uint64_t start) {
    if (start > hay.size()) start = hay.size();
    if (needle.empty() || needle.size() > start) return 0;
    for (uint64_t end = start; end >= needle.size(); --end) {
        uint64_t at = end - needle.size();
        if (std::memcmp(hay.data() + at, needle.data(), needle.size()) == 0) return uint32_t(at + 1);
    }
    return 0;
}

void bif_lastpos(BifCall& call) {
    std::string_view needle = call.arg[1].view(), hay = call.arg[2].view();
    uint64_t start = given(call, 3) ? uint64_t(call.arg[3].size) : hay.size();
    bif_result_int(call, int32_t(text_lastpos(needle, hay, start)));
}

void bif_length(BifCall& call) { bif_result_int(call, int32_t(call.arg[1].length)); }

void bif_overlay(BifCall& call) {
    std::string_view overlay = call.arg[1].view();
    overlay_into(overlay, call.arg[2].view(), given(call, 3) ? uint64_t(call.arg[3].size) : 1,
                 given(call, 4) ? uint64_t(call.arg[4].size) : overlay.size(), call.arg[5].pad, call.result);
}

void overlay_into(std::string_view overlay, std::string_view target, uint64_t n, uint64_t length, char pad,
                  ValueDesc* result) {
    // n counts from 1. Putting "XY" over "abcdef" at 3 gives end 4 and the result "abXYef". The
    // part of the target past `end` is kept, and a gap before n is filled with the pad.
    uint64_t end = n - 1 + length;  // positions n .. end are replaced
    if (end > kMaxTextLength) memory_full(58, 13);
    uint64_t total = target.size() > end ? target.size() : end;
    char* out = value_new(uint32_t(total), result);
    uint64_t head = n - 1 < target.size() ? n - 1 : target.size();
    std::memcpy(out, target.data(), size_t(head));
    fill(out + head, pad, n - 1 - head);
    uint64_t take = overlay.size() < length ? overlay.size() : length;
    std::memcpy(out + n - 1, overlay.data(), size_t(take));
    fill(out + n - 1 + take, pad, length - take);
    if (target.size() > end) std::memcpy(out + end, target.data() + end, size_t(target.size() - end));
}

void bif_pos(BifCall& call) {
    // INDEX takes the text to search as its first argument and POS as its second, so 3 - first
    // picks the other one.
    int first = call.code == kCodeIndex ? 2 : 1;
    std::string_view needle = call.arg[first].view(), hay = call.arg[3 - first].view();
    uint64_t start = given(call, 3) ? uint64_t(call.arg[3].size) : 1;
    bif_result_int(call, int32_t(text_pos(needle, hay, start)));
}

void bif_reverse(BifCall& call) {
    std::string_view s = call.arg[1].view();
    char* out = bif_result_alloc(call, uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); ++i) out[i] = s[s.size() - 1 - i];
}

void bif_space(BifCall& call) {
    space_into(call.arg[1].view(), given(call, 2) ? uint64_t(call.arg[2].size) : 1, call.arg[3].pad,
               call.result);
}

// One pass eight characters at a time for the size (words and the characters
// of words), one over the characters to write.
void space_into(std::string_view s, uint64_t gap, char pad, ValueDesc* result) {
    const char* text = s.data();
    uint32_t size = uint32_t(s.size()), i = 0;
    uint64_t letters = 0, words = 0, before = 0;
    for (; size - i >= 8; i += 8) {
        uint64_t bits = nonblank_bits(text + i);
        words += uint64_t(flag_count(bits & ~((bits << 8) | (before >> 56))));
        letters += uint64_t(flag_count(bits));
        before = bits;
    }
    bool blank_before = !(before >> 63);
    for (; i < size; ++i) {
        bool blank = text[i] == ' ';
        words += !blank && blank_before;
        letters += !blank;
        blank_before = blank;
    }
    // With no words there is no gap to count, and words - 1 would wrap. For "  a  bc " and a gap
    // of 3 this is 3 characters plus one gap, 6 in all.
    uint64_t total = words ? letters + gap * (words - 1) : 0;
    if (total > kMaxTextLength) memory_full(58, 13);
    char* out = value_new(uint32_t(total), result);
    char* o = out;
    bool gap_due = false;  // a blank run after a word: a gap before the next
    for (i = 0; i < size; ++i) {
        char c = text[i];
        if (c == ' ') {
            // Blanks before the first word leave this false, as nothing has been written yet.
            // After the last word it becomes true, but no character follows to trigger the gap.
            gap_due = o != out;
            continue;
        }
        if (gap_due) {
            if (gap == 1)
                *o = pad;
            else
                fill(o, pad, gap);
            o += gap;
            gap_due = false;
        }
        *o++ = c;
    }
}

// L strips the front, T the end, and B both. The second loop stops at `from`, so a text made up of
// just the stripped character gives an empty view.
std::string_view strip_of(std::string_view s, char option, char c) {
    size_t from = 0, to = s.size();
    if (option != 'T')
        while (from < to && s[from] == c) ++from;
    if (option != 'L')
        while (to > from && s[to - 1] == c) --to;
    return s.substr(from, to - from);
}

void bif_strip(BifCall& call) {
    char option = given(call, 2) ? call.arg[2].option : 'B';
    if (option != 'B' && option != 'L' && option != 'T') bif_bad_argument(call, 2, "one of B, L, T");
    bif_result_view(call, strip_of(call.arg[1].view(), option, given(call, 3) ? call.arg[3].pad : ' '));
}

void bif_substr(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint64_t start = uint64_t(call.arg[2].size) - 1;
    uint64_t rest = start < s.size() ? s.size() - start : 0;
    uint64_t length = given(call, 3) ? uint64_t(call.arg[3].size) : rest;
    // When the text has enough characters left, no padding is needed and the result is a plain
    // part of the argument.
    if (length <= rest) {
        // A start past the end with a length of 0 gives the empty string.
        bif_result_view(call, s.substr(rest ? size_t(start) : s.size(), size_t(length)));
        return;
    }
    // Here the text runs out: "abc" from 2 with length 5 has 2 characters left and gets 3 pad
    // characters. A start past the end has none left and gives pad alone.
    char* out = result_of_length(call, length);
    std::memcpy(out, s.data() + (rest ? start : 0), size_t(rest));
    fill(out + rest, call.arg[4].pad, length - rest);
}

std::string_view subword_of(std::string_view s, int32_t n, int32_t count) {
    uint32_t from = word_start(s, n);
    uint32_t to = uint32_t(s.size());
    if (count >= 0) {
        to = from;
        // word_next stops at the start of the following word, so the blanks before it are trimmed
        // afterwards. Two words from the first of "a b  c" reach offset 5 and are cut back to 3,
        // giving "a b". Blanks between the words stay as they are.
        for (int32_t k = count; k > 0 && to < s.size(); --k) to = word_next(s, to);
    }
    while (to > from && s[to - 1] == ' ') --to;
    return s.substr(from, to - from);
}

void bif_subword(BifCall& call) {
    bif_result_view(call, subword_of(call.arg[1].view(), call.arg[2].size, given(call, 3) ? call.arg[3].size : -1));
}

void bif_translate(BifCall& call) {
    std::string_view s = call.arg[1].view();
    // With no table and no pad the function upper-cases. A pad alone is enough to take the table
    // path.
    if (!given(call, 2) && !given(call, 3) && !given(call, 4)) {
        char* out = bif_result_alloc(call, uint32_t(s.size()));
        for (size_t i = 0; i < s.size(); ++i)
            out[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
        return;
    }
    translate_into(s, arg_view(call, 2), given(call, 3), call.arg[3].view(), call.arg[4].pad, call.result);
}

namespace {

// The table in which each character stands for itself, built at compile time. A translation map
// with a tablei starts as a copy of it, so characters not named in tablei stay unchanged.
struct IdentityMap {
    char bytes[256];
    constexpr IdentityMap() : bytes() {
        for (int c = 0; c < 256; ++c) bytes[c] = char(c);
    }
};
constexpr IdentityMap kIdentity;

}  // namespace

void translate_into(std::string_view s, std::string_view out_table, bool has_in, std::string_view in_table,
                    char pad, ValueDesc* result) {
    char* out = value_new(uint32_t(s.size()), result);
    // An empty tablei makes the product 0 and always comes this way, which leaves the text
    // unchanged. The empty test below keeps memchr from being called on a view that may have no
    // data.
    if (has_in && s.size() * in_table.size() <= kDirectTranslateWork) {
        // A short text against a short tablei: each character looked up in
        // tablei (its first occurrence) costs less than building the map.
        for (size_t i = 0; i < s.size(); ++i) {
            const void* hit = in_table.empty() ? nullptr : std::memchr(in_table.data(), s[i], in_table.size());
            if (!hit) {
                out[i] = s[i];
                continue;
            }
            size_t j = size_t(static_cast<const char*>(hit) - in_table.data());
            // A character found past the end of the output table becomes the pad: with tablei
            // "abc", output "xy" and pad "-", "c" turns into "-".
            out[i] = j < out_table.size() ? out_table[j] : pad;
        }
        return;
    }
    char map[256];
    // Without tablei a character's code is its own index into the output table, and codes past its
    // end become the pad.
    if (!has_in) {
        for (int c = 0; c < 256; ++c) map[c] = size_t(c) < out_table.size() ? out_table[size_t(c)] : pad;
    } else {
        std::memcpy(map, kIdentity.bytes, sizeof map);
        // Later occurrences first, so the first occurrence in tablei wins.
        for (size_t j = in_table.size(); j-- > 0;)
            map[static_cast<unsigned char>(in_table[j])] = j < out_table.size() ? out_table[j] : pad;
    }
    for (size_t i = 0; i < s.size(); ++i) out[i] = map[static_cast<unsigned char>(s[i])];
}

// Gives the first position from `start` whose membership in the reference equals `match`: M looks
// for a character that is in it, N for one that is not. "12a4" against the ten digits gives 3 for
// N. `start` must be at least 1, and 0 means none was found.
uint32_t text_verify(std::string_view s, std::string_view reference, bool match, uint64_t start) {
    bool in[256] = {};
    for (char c : reference) in[static_cast<unsigned char>(c)] = true;
    for (uint64_t i = start - 1; i < s.size(); ++i)
        if (in[static_cast<unsigned char>(s[size_t(i)])] == match) return uint32_t(i + 1);
    return 0;
}

void bif_verify(BifCall& call) {
    std::string_view s = call.arg[1].view(), reference = call.arg[2].view();
    char option = given(call, 3) ? call.arg[3].option : 'N';
    if (option != 'N' && option != 'M') bif_bad_argument(call, 3, "one of M, N");
    uint64_t start = given(call, 4) ? uint64_t(call.arg[4].size) : 1;
    bif_result_int(call, int32_t(text_verify(s, reference, option == 'M', start)));
}

void bif_word(BifCall& call) {
    std::string_view s = call.arg[1].view();
    // For a word that does not exist both offsets are the size of the text, so the result is the
    // empty string.
    uint32_t from = word_start(s, call.arg[2].size), to = from;
    while (to < s.size() && s[to] != ' ') ++to;
    bif_result_view(call, s.substr(from, to - from));
}

void bif_wordindex(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint32_t from = word_start(s, call.arg[2].size);
    bif_result_int(call, from < s.size() ? int32_t(from + 1) : 0);
}

void bif_wordlength(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint32_t from = word_start(s, call.arg[2].size), to = from;
    while (to < s.size() && s[to] != ' ') ++to;
    bif_result_int(call, int32_t(to - from));
}

void bif_wordpos(BifCall& call) {
    // FIND takes the text first and the phrase second, and has no start argument, so its search
    // begins at word 1.
    bool find = call.code == kCodeFind;
    std::string_view phrase = call.arg[find ? 2 : 1].view(), s = call.arg[find ? 1 : 2].view();
    bif_result_int(call, int32_t(wordpos_of(phrase, s, !find && given(call, 3) ? call.arg[3].whole : 1)));
}

// Each word of s is compared with the first word of the phrase by length and
// characters; only where that matches are the following words compared.
uint32_t wordpos_of(std::string_view phrase, std::string_view s, int32_t start) {
    uint32_t p0 = word_start(phrase, 1);
    // A phrase without a word occurs nowhere, and neither does anything when the start is below 1.
    if (p0 >= phrase.size() || start <= 0) return 0;
    uint32_t p1 = p0;
    while (p1 < phrase.size() && phrase[p1] != ' ') ++p1;
    uint32_t first = p1 - p0, size = uint32_t(s.size());
    const char* text = s.data();
    // The number moves along with q0, so it is the number of the word being tried. A start past
    // the last word puts q0 at the end and the loop does not run.
    uint32_t number = uint32_t(start);
    for (uint32_t q0 = word_start(s, start); q0 < size; ++number) {
        uint32_t q1 = q0;
        while (q1 < size && text[q1] != ' ') ++q1;
        if (q1 - q0 == first && std::memcmp(text + q0, phrase.data() + p0, first) == 0) {
            uint32_t p = word_next(phrase, p0), q = q1;
            while (q < size && text[q] == ' ') ++q;
            // The words are compared one by one, so runs of blanks may differ in length: the
            // phrase "b  c" is found in "a b c" at word 2.
            while (p < phrase.size() && q < size && word_match(phrase, p, s, q)) {
                p = word_next(phrase, p);
                q = word_next(s, q);
            }
            // The phrase is used up, so each of its words has matched. If s ran out first, p is
            // still inside the phrase and the search goes on.
            if (p >= phrase.size()) return number;
        }
        q0 = q1;
        while (q0 < size && text[q0] == ' ') ++q0;
    }
    return 0;
}

void bif_words(BifCall& call) { bif_result_int(call, int32_t(word_count(call.arg[1].view()))); }

void bif_xrange(BifCall& call) {
    unsigned start = given(call, 1) ? static_cast<unsigned char>(call.arg[1].pad) : 0;
    unsigned end = given(call, 2) ? static_cast<unsigned char>(call.arg[2].pad) : 255;
    // An end below the start wraps past 255: from 254 to 1 gives 1 + 256 - 254 + 1 = 4 characters
    // with the codes 254, 255, 0 and 1.
    uint32_t count = (end >= start ? end - start : end + 256 - start) + 1;
    char* out = bif_result_alloc(call, count);
    for (uint32_t i = 0; i < count; ++i) out[i] = char((start + i) & 0xFF);
}

void bif_x2b(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint32_t digits = hex_digit_count(s);
    if (digits > kX2bDigitsMax) raise_error(40);
    x2b_into(s, digits, call.result);
}

// `digits` must be the count that hex_digit_count gave for s, as the result has room for just that
// many digits and the characters are not checked again. Each digit gives four bits, highest first:
// "A" becomes "1010".
void x2b_into(std::string_view s, uint32_t digits, ValueDesc* result) {
    char* out = value_new(digits * 4, result);
    uint32_t o = 0;
    for (char c : s) {
        if (c == ' ') continue;
        int v = hex_value(c);
        for (int bit = 3; bit >= 0; --bit) out[o++] = char('0' + ((v >> bit) & 1));
    }
}

void bif_x2c(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint32_t digits = hex_digit_count(s);
    if (digits >= kBifSizeLimit) raise_error(40);
    char* out = bif_result_alloc(call, (digits + 1) / 2);
    bool odd = digits % 2;
    uint32_t o = 0;
    // Starting with one digit already counted acts as a leading zero: "123" gives two characters,
    // with the codes 0x01 and 0x23.
    int value = 0, have = odd ? 1 : 0;  // an odd count: the first character from one digit
    for (char c : s) {
        if (c == ' ') continue;
        value = value * 16 + hex_value(c);
        if (++have == 2) {
            out[o++] = char(value);
            value = have = 0;
        }
    }
}

void bif_justify(BifCall& call) {
    std::string_view s = call.arg[1].view();
    uint64_t length = uint64_t(call.arg[2].size);
    char pad = call.arg[3].pad;
    // Normalise to single blanks between words.
    std::string normal;
    for (uint32_t i = word_start(s, 1); i < s.size();) {
        uint32_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (!normal.empty()) normal.push_back(' ');
        normal.append(s.data() + i, j - i);
        while (j < s.size() && s[j] == ' ') ++j;
        i = j;
    }
    // A text that is too long is cut. If the cut falls just behind a blank, that blank goes too,
    // since it would otherwise count as a gap with no word after it.
    if (normal.size() > length) {
        normal.resize(size_t(length));
        if (!normal.empty() && normal.back() == ' ') normal.pop_back();
    }
    char* out = result_of_length(call, length);
    uint64_t gaps = 0;
    for (char c : normal) gaps += c == ' ';
    // With one word or none there is nothing to spread, and the padding goes to the right. This
    // also keeps the divisions below from dividing by 0.
    if (gaps == 0) {
        std::memcpy(out, normal.data(), normal.size());
        fill(out + normal.size(), pad, length - normal.size());
        return;
    }
    uint64_t extra = length - normal.size();
    // Each gap keeps one position and gets an equal share of the extra ones. "a b c d" in 12 has 3
    // gaps and 5 extra, so each gap is 2 wide with 2 positions left over.
    uint64_t each = extra / gaps + 1, remainder = extra % gaps;
    // The positions left over go to every `every`-th gap. In that example `every` is 1, so the
    // gaps are 3, 3 and 2 wide. With 5 gaps and 2 left over, gaps 2 and 4 get one more.
    uint64_t every = remainder ? gaps / remainder : 0;
    uint64_t o = 0, gap = 0, placed = 0;
    for (char c : normal) {
        if (c != ' ') {
            out[o++] = c;
            continue;
        }
        ++gap;
        uint64_t n = each;
        // The test on `placed` stops the extra positions once all are given out, so the result
        // fills the length exactly.
        if (remainder && placed < remainder && gap % every == 0) {
            ++n;
            ++placed;
        }
        fill(out + o, pad, n);
        o += n;
    }
}

// The places of needle in haystack, left to right, none overlapping; an
// empty needle occurs nowhere.
template <typename Visit>
uint64_t each_occurrence(std::string_view needle, std::string_view haystack, Visit visit) {
    // An empty needle would be found again at the same place without end, as the search moves on
    // by its length.
    if (needle.empty()) return 0;
    uint64_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size())) {
        visit(at);
        ++count;
    }
    return count;
}

void bif_changestr(BifCall& call) {
    changestr_into(call.arg[1].view(), call.arg[2].view(), call.arg[3].view(), call.result);
}

uint32_t countstr_of(std::string_view needle, std::string_view haystack) {
    return uint32_t(each_occurrence(needle, haystack, [](size_t) {}));
}

void changestr_into(std::string_view needle, std::string_view haystack, std::string_view replacement,
                    ValueDesc* result) {
    // The first places found are kept, so a text with few of them is
    // searched once; past that many the copy searches again.
    size_t kept[kChangesKept];
    // The visitor has its own counter n and stores no more places than fit, while the returned
    // count covers them all.
    uint64_t count = each_occurrence(needle, haystack, [&, n = size_t(0)](size_t at) mutable {
        if (n < kChangesKept) kept[n++] = at;
    });
    // The additions come first, and the deleted characters are part of the haystack, so the
    // unsigned result does not go below zero. Changing "X" to "--" in "aXbX" gives 4 + 4 - 2 = 6.
    uint64_t length = haystack.size() + count * replacement.size() - count * needle.size();
    if (length > kMaxTextLength) memory_full(58, 13);
    char* out = value_new(uint32_t(length), result);
    size_t from = 0;
    // Copies the text since the last change, then the replacement, and moves `from` past the
    // needle. The places must therefore come in ascending order, as both branches below deliver
    // them.
    auto change = [&](size_t at) {
        std::memcpy(out, haystack.data() + from, at - from);
        out += at - from;
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
        from = at + needle.size();
    };
    if (count <= kChangesKept)
        for (uint64_t i = 0; i < count; ++i) change(kept[i]);
    else
        each_occurrence(needle, haystack, change);
    // Copies what follows the last change, or the whole text when the needle does not occur.
    std::memcpy(out, haystack.data() + from, haystack.size() - from);
}

void bif_countstr(BifCall& call) {
    bif_result_int(call, int32_t(countstr_of(call.arg[1].view(), call.arg[2].view())));
}

void bif_lower(BifCall& call) {
    std::string_view s = call.arg[1].view();
    char* out = bif_result_alloc(call, uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); ++i) out[i] = char(std::tolower(static_cast<unsigned char>(s[i])));
}

void bif_upper(BifCall& call) {
    std::string_view s = call.arg[1].view();
    char* out = bif_result_alloc(call, uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); ++i) out[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
}

void bif_datatype(BifCall& call) {
    std::string_view s = call.arg[1].view();
    if (!given(call, 2)) {
        bif_result_word(call, text_is_number(s) ? "NUM" : "CHAR");
        return;
    }
    char type = call.arg[2].option;
    // The empty string has to be settled before the switch, since `all` is true for a text with no
    // characters. Of the types, just X accepts it.
    if (s.empty()) {
        bif_result_int(call, type == 'X');
        return;
    }
    auto all = [&](auto test) {
        for (char c : s)
            if (!test(static_cast<unsigned char>(c))) return false;
        return true;
    };
    bool yes;
    switch (type) {
    case 'A': yes = all([](unsigned char c) { return std::isalnum(c) != 0; }); break;
    case 'B': yes = all([](unsigned char c) { return c == '0' || c == '1'; }); break;
    case 'L': yes = all([](unsigned char c) { return std::islower(c) != 0; }); break;
    case 'M': yes = all([](unsigned char c) { return std::isalpha(c) != 0; }); break;
    case 'U': yes = all([](unsigned char c) { return std::isupper(c) != 0; }); break;
    case 'N': yes = text_is_number(s); break;
    case 'S': yes = text_is_symbol(s); break;
    // This answer depends on the calling level's precision: the same text can be whole at one
    // setting of DIGITS and not at another.
    case 'W': yes = whole_at_digits(s, activation_digits(call.activation)); break;
    // The count equals the limit when the digits or their grouping are wrong, so a smaller one
    // means a valid hexadecimal text.
    case 'X': yes = hex_digit_count(s) < kBifSizeLimit; break;
    default: bif_bad_argument(call, 2, "one of A, B, L, M, N, S, U, W, X");
    }
    bif_result_int(call, yes);
}
