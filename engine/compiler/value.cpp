// Engine values: building, converting, classifying and freeing value
// descriptors, and their 10-byte persistent form.
#include "engine/compiler/value.h"

#include <cassert>
#include <cstring>

#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

constexpr ValueDesc make_int_constant(int32_t n) {
    ValueDesc v{};
    v.flags = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    v.payload.integer = n;
    return v;
}

// Called from value_free, and the asserts vanish in an NDEBUG build, which is why the parameter
// may go unused.
void check_invariants([[maybe_unused]] const ValueDesc* v) {
    assert(!((v->flags & VF_OWNED) && (v->flags & VF_BORROWED)));
    assert(!((v->flags & VF_INT) && (v->flags & (VF_OWNED | VF_BORROWED))));
}

// Shifting byte by byte fixes the order whatever the host's own is: 0x01020304 is stored as 04 03
// 02 01, and get_u32 reverses it.
void put_u32(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
    p[2] = uint8_t(x >> 16);
    p[3] = uint8_t(x >> 24);
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Marked classified from the start, so value_classify returns at once and never tries to write to
// this constant's flags.
const ValueDesc NullValue = [] {
    ValueDesc v{};
    v.flags = VF_ABSENT | VF_CLASSIFIED;
    return v;
}();
const ValueDesc IntZero = make_int_constant(0);
const ValueDesc IntOne = make_int_constant(1);

namespace {

// "00" to "99": two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Strips four digits a round, then settles the last one to four by comparison. For 1,234,567 the
// loop leaves 123 with count 5, and two of the three tests hold, giving 7. Zero counts as one
// digit.
int decimal_digits(uint32_t m) {
    int count = 1;
    while (m >= 10'000) {
        m /= 10'000;
        count += 4;
    }
    return count + (m >= 10) + (m >= 100) + (m >= 1'000);
}

}  // namespace

int int_to_text(int32_t n, char* buf) {
    // Loop counters and indexes are mostly one or two digits.
    if (uint32_t(n) < 100) {
        // Negative numbers never get here: cast to unsigned they are far above 100.
        if (n < 10) {
            buf[0] = char('0' + n);
            buf[1] = '\0';
            return 1;
        }
        std::memcpy(buf, kDigitPairs + n * 2, 2);
        buf[2] = '\0';
        return 2;
    }
    // Negating in unsigned arithmetic also works for the smallest integer, whose magnitude
    // 2,147,483,648 does not fit int32_t.
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    int length = decimal_digits(magnitude) + (n < 0);
    buf[0] = '-';  // overwritten by a digit when n is not negative
    buf[length] = '\0';
    char* p = buf + length;
    // Fills the buffer from its end. For -1234 the length is 5: "34" goes to positions 3 and 4,
    // then the remaining 12 to positions 1 and 2, and the "-" at position 0 stays.
    while (magnitude >= 100) {
        uint32_t pair = magnitude % 100 * 2;
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + pair, 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + magnitude * 2, 2);
    } else {
        *--p = char('0' + magnitude);
    }
    return length;
}

bool text_is_whole(std::string_view text) {
    size_t i = 0;
    if (!text.empty() && text[0] == '-') i = 1;
    size_t digits = text.size() - i;
    // Nine digits reach at most 999,999,999, so a text that passes can be converted to int32_t
    // without overflow.
    if (digits == 0 || digits > 9) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    if (text[i] == '0') return digits == 1 && i == 0;  // "0" only; never "-0" or "007"
    return true;
}

void value_classify(ValueDesc* v) {
    if (v->flags & (VF_CLASSIFIED | VF_INT)) return;
    // A binary form left from an earlier classification may describe a text that has since
    // changed.
    v->flags &= uint8_t(~VF_SHORT);
    std::string_view text = v->view();
    // A number starts with a blank, a sign, a digit or a period: most words
    // are settled by their first character.
    unsigned char first = text.empty() ? '0' : static_cast<unsigned char>(text[0]);
    // Setting bit 0x20 folds upper case onto lower case, so one range test covers both. An empty
    // text was given '0' above to pass this test and is settled by the digit count below.
    if ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') {
        v->flags |= VF_CLASSIFIED;
        return;
    }
    // An optional sign and digits only, settled in this one pass: whole
    // numbers fit the integer form (up to nine digits, no "+", no leading
    // zero, never "-0"). A character that no number holds settles it too;
    // the rest is for the full syntax.
    size_t signs = first == '-' || first == '+' ? 1 : 0;
    size_t k = signs;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    if (k == text.size()) {
        size_t digits = k - signs;
        // Either an empty text or a sign alone: classified, but not a number.
        if (digits == 0) {
            v->flags |= VF_CLASSIFIED;
            return;
        }
        // "+5", "-0", "007" and "1234567890" fail this test and go on to text_is_number, as they
        // may be numbers without being whole in this sense.
        if (first != '+' && digits <= 9 && (text[signs] != '0' || (digits == 1 && signs == 0))) {
            v->flags |= VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
            return;
        }
    } else if (char c = text[k]; c != '.' && c != ' ' && c != '\t' && (c | 0x20) != 'e') {
        // For example "12:30", where the scan stopped at the colon.
        v->flags |= VF_CLASSIFIED;
        return;
    }
    if (text_is_number(text)) {
        v->flags |= VF_NUMBER | VF_CLASSIFIED;
        if (v->length <= kInlineLength) number_attach_form(v);
    } else
        v->flags |= VF_CLASSIFIED;
}

// Whatever *out held before is overwritten, not released, so a caller reusing a descriptor frees
// it first.
void value_set(const char* text, uint32_t length, ValueDesc* out, bool copy) {
    out->length = length;
    out->flags = 0;
    out->spare = 0;
    out->payload.text = nullptr;
    if (length <= kInlineLength) {
        if (length) std::memcpy(out->payload.chars, text, length);
    } else if (copy) {
        char* p = value_new(length, out);
        std::memcpy(p, text, length);
    } else {
        // Neither ownership flag is set, so value_free leaves this text alone; it has to outlive
        // the descriptor.
        out->payload.text = const_cast<char*>(text);
    }
    value_classify(out);
}

char* value_new(uint32_t length, ValueDesc* out) {
    if (length > kMaxTextLength) memory_full(58, 13);
    out->length = length;
    out->flags = 0;
    out->spare = 0;
    out->payload.text = nullptr;
    if (length <= kInlineLength) return out->payload.chars;
    out->payload.text = static_cast<char*>(value_alloc(length));
    // Set only once the allocation has returned, so the descriptor never claims storage it did not
    // get.
    out->flags = VF_OWNED;
    return out->payload.text;
}

void value_int(int32_t n, ValueDesc* out) {
    out->length = 0;
    out->flags = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    out->spare = 0;
    out->payload.text = nullptr;
    out->payload.integer = n;
}

const char* value_text(ValueDesc* v) {
    if (!(v->flags & VF_INT)) return v->data();
    // The integer shares its bytes with the text payload, so it is read out before that is
    // cleared.
    int32_t n = v->payload.integer;
    // The longest result, "-2147483648", takes 11 characters and the terminator.
    char buf[12];
    int length = int_to_text(n, buf);
    uint8_t keep = v->flags & (VF_WHOLE | VF_NUMBER | VF_CLASSIFIED);
    v->payload.text = nullptr;
    if (length <= int(kInlineLength)) {
        v->length = uint32_t(length);
        v->flags = keep;
        std::memcpy(v->payload.chars, buf, size_t(length));
    } else {
        char* p = value_new(uint32_t(length), v);
        std::memcpy(p, buf, size_t(length));
        // value_new has reset the flags to ownership alone, so the classification is put back.
        v->flags |= keep;
    }
    // Integers outside the nine-digit range are numbers but not whole.
    if (length > 9 + (n < 0)) v->flags &= uint8_t(~VF_WHOLE);
    return v->data();
}

std::string_view value_text_into(const ValueDesc* v, char* buf) {
    if (!(v->flags & VF_INT)) return v->view();
    int length = int_to_text(v->payload.integer, buf);
    return {buf, size_t(length)};
}

void value_to_int(ValueDesc* v) {
    if (v->flags & VF_INT) return;
    value_classify(v);
    if (!(v->flags & VF_WHOLE)) return;
    std::string_view text = v->view();
    bool negative = text[0] == '-';
    int32_t n = 0;
    // Starts past the sign when there is one: "-42" gives 4, then 42, and is negated afterwards.
    for (size_t i = negative; i < text.size(); ++i) n = n * 10 + (text[i] - '0');
    if (negative) n = -n;
    // The digits have been read by now; value_int would otherwise overwrite the only pointer to an
    // owned text.
    value_free(v);
    value_int(n, v);
}

void value_own(ValueDesc* v) {
    if ((v->flags & (VF_INT | VF_OWNED | VF_ABSENT)) || v->length <= kInlineLength) return;
    const char* old = v->payload.text;
    // value_new overwrites flags, length and payload, so all three are saved first. VF_BORROWED is
    // left out, since the copy is owned.
    uint8_t keep = v->flags & (VF_WHOLE | VF_NUMBER | VF_CLASSIFIED | VF_SHORT);
    uint32_t length = v->length;
    // A text with a binary form takes that along: at length 13 the form starts at offset 16 and 32
    // bytes are copied.
    uint32_t bytes = (keep & VF_SHORT) ? short_form_storage(length) : length;
    char* p = value_new(bytes, v);
    // value_new recorded the storage size, which is larger than the text when a binary form
    // follows it.
    v->length = length;
    std::memcpy(p, old, bytes);
    v->flags |= keep;
}

// Integers, inline and borrowed texts pass through unchanged. An owned text becomes an empty
// inline one, so freeing it again does nothing.
void value_free(ValueDesc* v) {
    check_invariants(v);
    if (v->flags & VF_OWNED) {
        value_release(v->payload.text);
        v->payload.text = nullptr;
        v->flags &= uint8_t(~VF_OWNED);
        v->length = 0;
    }
}

void value_truncate(ValueDesc* v, uint32_t n) {
    // An integer form has length 0, so it needs its text before n can be compared.
    if (v->flags & VF_INT) value_text(v);
    if (n >= v->length) return;
    // A prefix may classify differently: "1e5" is a number, "1e" is not.
    v->flags &= uint8_t(~(VF_CLASSIFIED | VF_WHOLE | VF_NUMBER));
    // data() chooses between payload and pointer by length alone, so a text cut to four characters
    // or fewer must move inline. One that stays long keeps its storage.
    if (v->length > kInlineLength && n <= kInlineLength) {
        char* old = v->payload.text;
        bool owned = v->flags & VF_OWNED;
        char tmp[kInlineLength];
        std::memcpy(tmp, old, n);
        v->payload.text = nullptr;
        std::memcpy(v->payload.chars, tmp, n);
        v->flags &= uint8_t(~(VF_OWNED | VF_BORROWED));
        if (owned) value_release(old);
    }
    v->length = n;
}

bool value_as_logical(const ValueDesc* v) {
    if (v->flags & VF_INT) {
        if (v->payload.integer == 0) return false;
        if (v->payload.integer == 1) return true;
    } else if (v->length == 1 && !(v->flags & VF_ABSENT)) {
        if (v->payload.chars[0] == '0') return false;
        if (v->payload.chars[0] == '1') return true;
    }
    raise_error(34);
}

void value_copy(const ValueDesc* v, ValueDesc* out) {
    *out = *v;
    // The plain assignment completes the copy for integers, absent values and inline texts.
    // Ownership is dropped so that two descriptors never release the same storage.
    out->flags &= uint8_t(~(VF_OWNED | VF_BORROWED));
    if (!(v->flags & (VF_INT | VF_ABSENT)) && v->length > kInlineLength) {
        uint8_t keep = v->flags & (VF_WHOLE | VF_NUMBER | VF_CLASSIFIED | VF_SHORT);
        uint32_t bytes = (keep & VF_SHORT) ? short_form_storage(v->length) : v->length;
        char* p = value_new(bytes, out);
        out->length = v->length;
        std::memcpy(p, v->payload.text, bytes);
        out->flags |= keep;
    }
}

ValueDesc value_borrow(const ValueDesc* v) {
    ValueDesc b = *v;
    // Only an owned text needs the change; inline texts and integers were copied whole. The view
    // of a long text lasts no longer than the owner's storage.
    if (b.flags & VF_OWNED) b.flags = uint8_t((b.flags & ~VF_OWNED) | VF_BORROWED);
    return b;
}

void value_write(const ValueDesc* v, uint32_t pool_offset, uint8_t out[kValueDescBytes]) {
    put_u32(out, v->length);
    if (v->flags & VF_INT)
        put_u32(out + 4, uint32_t(v->payload.integer));
    else if (v->length <= kInlineLength) {
        // Unused payload bytes are written as zeros, so a short text leaves no stray bytes in the
        // output.
        std::memset(out + 4, 0, 4);
        std::memcpy(out + 4, v->payload.chars, v->length);
    } else
        put_u32(out + 4, pool_offset);
    // Ownership is a property of this process's storage, not of the file.
    out[8] = v->flags & uint8_t(~(VF_OWNED | VF_BORROWED | VF_SHORT));
    out[9] = 0;
}

void value_read(const uint8_t in[kValueDescBytes], ValueDesc* v, uint32_t* pool_offset) {
    v->length = get_u32(in);
    // With the ownership bits masked off, value_free will not try to release a text that the
    // caller points into the pool.
    v->flags = in[8] & uint8_t(~(VF_OWNED | VF_BORROWED));
    v->spare = 0;
    v->payload.text = nullptr;
    *pool_offset = 0;
    if (v->flags & VF_INT)
        v->payload.integer = int32_t(get_u32(in + 4));
    else if (v->length <= kInlineLength)
        std::memcpy(v->payload.chars, in + 4, 4);
    else
        *pool_offset = get_u32(in + 4);
}
