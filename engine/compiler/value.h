// Engine values: the value descriptor every part of the engine passes REXX
// data in, its constants, and the operations that build, convert and free it.
//
// A descriptor holds a text of up to 4 characters inline, a pointer to a longer
// text, or a 32-bit binary integer (VF_INT). Invariants, asserted in debug
// builds:
//   - a text of length <= 4 is always inline, never a pointer;
//   - VF_OWNED and VF_BORROWED are never both set;
//   - a descriptor with VF_INT owns no storage.
// Owned texts live in the per-run value heap (storage.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct RXSTRING_;  // forward use only; see value_as_rxstring

enum : uint8_t {
    VF_INT = 0x01,         // payload is a binary integer; the text is not materialised
    VF_WHOLE = 0x02,       // the text is a whole number that fits the integer form
    VF_NUMBER = 0x04,      // the text is a valid REXX number
    // VF_WHOLE and VF_NUMBER are valid. A value without it has not been looked
    // at yet (a concatenation's result is classified only once it is used as
    // a number): every reader of VF_WHOLE or VF_NUMBER tests this first.
    VF_CLASSIFIED = 0x08,
    VF_OWNED = 0x10,       // the payload points to storage this descriptor owns
    VF_ABSENT = 0x20,      // no value (omitted argument or expression, RETURN without result)
    VF_BORROWED = 0x40,    // the payload points into storage someone else owns
    // The number's binary form is kept with the text (short_sum.cpp): behind
    // a long text made by the short arithmetic path, in its storage; in the
    // payload bytes past the four characters of an inline non-whole number
    // text (classified or made by the arithmetic). Valid with VF_CLASSIFIED
    // only: whatever changes a text in place drops the classification, and
    // classifying again drops this too.
    VF_SHORT = 0x80,
};

// Bits of ValueDesc::spare: hints about a value's storage, never about what
// the value is. A new descriptor has none; a long text copied into new
// storage drops them.
enum : uint8_t {
    // The text has been appended to by `v = v || ...`: the room behind it
    // is kept for the next append rather than given back.
    VS_APPENDED = 0x01,
};

constexpr uint32_t kMaxTextLength = 500'000'000;
constexpr uint32_t kShortFormBytes = 16;  // the binary form behind a VF_SHORT text
// Where a VF_SHORT text's binary form starts, and the storage both take.
inline uint32_t short_form_offset(uint32_t length) { return (length + 7) & ~uint32_t(7); }
inline uint32_t short_form_storage(uint32_t length) { return short_form_offset(length) + kShortFormBytes; }
constexpr uint32_t kTextTooLong = kMaxTextLength + 1;  // saturation value of text_length_add
constexpr uint32_t kInlineLength = 4;
constexpr size_t kValueDescBytes = 10;  // persistent form

struct ValueDesc {
    uint32_t length;
    uint8_t flags;
    uint8_t spare;  // VS_ bits
    union {
        char chars[8];  // inline text: only the first 4 are used
        int32_t integer;
        char* text;
    } payload;

    bool is_int() const { return flags & VF_INT; }
    bool is_absent() const { return flags & VF_ABSENT; }
    bool is_inline() const { return !(flags & VF_INT) && length <= kInlineLength; }
    // The characters of a text value (not for VF_INT; call value_text first).
    const char* data() const { return length <= kInlineLength ? payload.chars : payload.text; }
    char* data() { return length <= kInlineLength ? payload.chars : payload.text; }
    std::string_view view() const { return {data(), length}; }
};

extern const ValueDesc NullValue;  // absent
extern const ValueDesc IntZero;    // integer 0: false
extern const ValueDesc IntOne;     // integer 1: true

// Adds text lengths, saturating at kTextTooLong so one comparison finds an
// over-long result.
inline uint32_t text_length_add(uint32_t a, uint32_t b) {
    uint64_t sum = uint64_t(a) + b;
    return sum > kMaxTextLength ? kTextTooLong : uint32_t(sum);
}

// Builds a descriptor from text. Up to 4 characters go inline; a longer text is
// copied into the value heap (VF_OWNED) when copy is true, else the pointer is
// kept as given and the caller keeps ownership. The value is then classified.
void value_set(const char* text, uint32_t length, ValueDesc* out, bool copy);
// Reserves an owned, uninitialised text of `length` characters (inline when
// length <= 4). Longer than kMaxTextLength: memory full (implementation limit).
char* value_new(uint32_t length, ValueDesc* out);
void value_int(int32_t n, ValueDesc* out);
// The characters of v, converting an integer form to text in place first.
const char* value_text(ValueDesc* v);
// Writes an integer form's digits into buf (at least 12 bytes) and returns the
// text of v without changing v: buf for an integer, the value's own text else.
std::string_view value_text_into(const ValueDesc* v, char* buf);
// Converts a VF_WHOLE text to the integer form in place.
void value_to_int(ValueDesc* v);
// Makes a long text owned by v (copying it out of a borrowed or caller buffer).
void value_own(ValueDesc* v);
void value_free(ValueDesc* v);
void value_truncate(ValueDesc* v, uint32_t n);
// "1" or integer 1: true; "0" or integer 0: false; anything else: error 34.
bool value_as_logical(const ValueDesc* v);
// Sets VF_WHOLE/VF_NUMBER/VF_CLASSIFIED from the text (no-op when classified).
void value_classify(ValueDesc* v);
// The same, with the test for a value already classified (or an integer
// form) made inline: for values that are mostly classified already.
inline void value_classify_once(ValueDesc* v) {
    if (!(v->flags & (VF_CLASSIFIED | VF_INT))) value_classify(v);
}
// Copies v into *out as an independent value (owning its own long text).
void value_copy(const ValueDesc* v, ValueDesc* out);
// A borrowed view of v: shares the text, owns nothing.
ValueDesc value_borrow(const ValueDesc* v);

// The numeric test behind VF_NUMBER: whether text is a valid REXX number
// (blanks, sign, digits with an optional period, optional exponent). Defined by
// the arithmetic module.
bool text_is_number(std::string_view text);
// Gives a classified inline number text that is not whole its binary form
// (VF_SHORT); any other value is left as it is. Defined by the arithmetic
// module.
void number_attach_form(ValueDesc* v);
// Whether text is a whole number that fits the integer form (the VF_WHOLE rule:
// optional "-", 1 to 9 digits, no leading zero, not "-0").
bool text_is_whole(std::string_view text);

// Decimal text of n into buf (at least 12 bytes); returns the length.
int int_to_text(int32_t n, char* buf);

// Persistent form: 10 bytes, little-endian. A long text's payload is written as
// the 32-bit offset given (its position in the pool); an inline text as its
// characters; an integer as its value.
void value_write(const ValueDesc* v, uint32_t pool_offset, uint8_t out[kValueDescBytes]);
// Reads the persistent form. A long text's payload comes back in *pool_offset
// and the text pointer is left null for the caller to rebase.
void value_read(const uint8_t in[kValueDescBytes], ValueDesc* v, uint32_t* pool_offset);
