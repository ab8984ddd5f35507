// PARSE templates: the scan of one source per template part, moving a cursor
// by string patterns and positions, and the assignment of each region to its
// targets word by word.
//
// The source is scanned from a private copy whenever its text could change
// under the scan (a borrowed variable value: PARSE VAR X A X B assigns X
// halfway) or must be upper-cased; a short copy lives on the stack.
#include "engine/runtime/parse.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/variables.h"

namespace {

constexpr int64_t kMaxPosition = kMaxTextLength;
constexpr size_t kStackSource = 512;

uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

enum class SourceCase : uint8_t { as_is, upper, lower };

// The text a source is scanned in: a view of the value, or a copy.
class SourceText {
public:
    SourceText(const ValueDesc* v, SourceCase to) {
        bool recased = to != SourceCase::as_is;
        std::string_view text;
        if (!v || (v->flags & VF_ABSENT)) {
            text = {};
        } else {
            text = v->flags & VF_INT ? value_text_into(v, digits_) : v->view();
        }
        bool copy = recased || (v && (v->flags & VF_BORROWED));
        if (!copy || text.empty()) {
            text_ = text;
            return;
        }
        char* buf = text.size() <= kStackSource ? local_ : heap_ = static_cast<char*>(engine_alloc(text.size()));
        if (to == SourceCase::upper)
            for (size_t i = 0; i < text.size(); ++i) buf[i] = upper_char(text[i]);
        else if (to == SourceCase::lower)
            for (size_t i = 0; i < text.size(); ++i) buf[i] = lower_char(text[i]);
        else
            std::memcpy(buf, text.data(), text.size());
        text_ = {buf, text.size()};
    }
    ~SourceText() {
        if (heap_) engine_free(heap_);
    }
    SourceText(const SourceText&) = delete;
    SourceText& operator=(const SourceText&) = delete;

    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    char* heap_ = nullptr;
    char digits_[12];
    char local_[kStackSource];
};

// Whole number of a positional operand: optional blanks and sign, digits, a
// fraction of zeros only, an optional exponent. Anything else is error 26.
// Magnitudes are saturated well above any position.
int64_t whole_number(const ValueDesc* v) {
    if (v->flags & VF_INT) return v->payload.integer;
    std::string_view t = v->flags & VF_ABSENT ? std::string_view{} : v->view();
    size_t i = 0, n = t.size();
    constexpr int64_t kCap = 4 * kMaxPosition;
    while (i < n && t[i] == ' ') ++i;
    while (n > i && t[n - 1] == ' ') --n;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
        while (i < n && t[i] == ' ') ++i;
    }
    // Digits of the mantissa, with the position of the period.
    int64_t value = 0;
    int digits = 0;
    bool period = false;
    char frac[64];
    int frac_count = 0;
    for (; i < n; ++i) {
        char c = t[i];
        if (c == '.' && !period) {
            period = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (period) {
                if (frac_count < int(sizeof frac)) frac[frac_count++] = c;
                else if (c != '0') raise_error(26);
            } else {
                value = std::min(kCap, value * 10 + (c - '0'));
            }
        } else {
            break;
        }
    }
    if (digits == 0) raise_error(26);
    int64_t exponent = 0;
    if (i < n && (t[i] == 'E' || t[i] == 'e')) {
        ++i;
        bool eneg = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
        if (i >= n) raise_error(26);
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) exponent = std::min<int64_t>(1000, exponent * 10 + (t[i] - '0'));
        if (eneg) exponent = -exponent;
    }
    if (i != n) raise_error(26);
    // Shift the fraction digits into the integer part by the exponent; what
    // is left after the point must be zeros.
    int used = 0;
    for (; exponent > 0; --exponent) {
        int d = used < frac_count ? frac[used++] - '0' : 0;
        value = std::min(kCap, value * 10 + d);
    }
    for (int k = used; k < frac_count; ++k)
        if (frac[k] != '0') raise_error(26);
    for (; exponent < 0; ++exponent) {
        if (value % 10 != 0) raise_error(26);
        value /= 10;
    }
    return negative ? -value : value;
}

size_t find(std::string_view source, size_t from, std::string_view pattern, bool caseless) {
    if (from > source.size() || pattern.size() > source.size() - from) return std::string_view::npos;
    if (!caseless) {
        // A one-character pattern (a field separator, mostly) is a byte search.
        if (pattern.size() == 1) {
            const void* at = std::memchr(source.data() + from, pattern[0], source.size() - from);
            return at ? size_t(static_cast<const char*>(at) - source.data()) : std::string_view::npos;
        }
        return source.find(pattern, from);
    }
    for (size_t at = from; at + pattern.size() <= source.size(); ++at) {
        size_t k = 0;
        while (k < pattern.size() && upper_char(source[at + k]) == upper_char(pattern[k])) ++k;
        if (k == pattern.size()) return at;
    }
    return std::string_view::npos;
}

struct Scan {
    Activation* a;
    ProgramImage& image;
    bool trace;
};

void assign(Scan& s, uint16_t target, const char* text, size_t length) {
    if (target == kParsePlaceholder) return;
    var_assign_text(s.a, s.image, target, text, uint32_t(length));
    if (s.trace) trace_value_hook(s.a, ">>>", text, uint32_t(length));
}

// A whole source going to one target as an integer form: the target gets the
// integer itself (same text), so a routine's `parse arg n` keeps the binary
// form its caller computed.
void assign_int(Scan& s, uint16_t target, int32_t n) {
    if (target == kParsePlaceholder) return;
    var_assign_int(s.a, s.image, target, n);
    if (s.trace) {
        char digits[12];
        trace_value_hook(s.a, ">>>", digits, uint32_t(int_to_text(n, digits)));
    }
}

constexpr uint64_t kBytes01 = 0x0101010101010101ull;
constexpr uint64_t kBlanks = 0x2020202020202020ull;

// The words are scanned eight characters at a time: a blank is a zero byte
// of the chunk xor eight blanks. (The lowest zero byte found this way is
// exact; only bytes above it may be flagged wrongly.)
uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

size_t skip_blanks(const char* s, size_t p, size_t end) {
    if (p < end && s[p] != ' ') return p;
    for (; end - p >= 8; p += 8) {
        uint64_t x = load8(s + p) ^ kBlanks;
        if (x) return p + (size_t(std::countr_zero(x)) >> 3);
    }
    while (p < end && s[p] == ' ') ++p;
    return p;
}

size_t word_end(const char* s, size_t p, size_t end) {
    for (; end - p >= 8; p += 8) {
        uint64_t x = load8(s + p) ^ kBlanks;
        uint64_t z = (x - kBytes01) & ~x & (kBytes01 << 7);
        if (z) return p + (size_t(std::countr_zero(z)) >> 3);
    }
    while (p < end && s[p] != ' ') ++p;
    return p;
}

// Every target but the last takes one blank-delimited word (and the blank
// after it); the last takes the rest of the region as it stands.
void assign_targets(Scan& s, const uint8_t* targets, uint16_t n, std::string_view region) {
    const char* text = region.data();
    size_t p = 0, end = region.size();
    for (uint16_t t = 0; t + 1 < n; ++t) {
        uint16_t target = word_at(targets + 2 * t);
        size_t start = skip_blanks(text, p, end);
        p = word_end(text, start, end);
        assign(s, target, text + start, p - start);
        if (p < end) ++p;
    }
    assign(s, word_at(targets + 2 * (n - 1)), text + p, end - p);
}

}  // namespace

ParseOutcome parse_apply(Activation* a, ProgramImage& image, const ValueDesc* last, uint32_t count,
                         uint16_t template_literal, bool upper, ValueDesc* novalue_name) {
    const ValueDesc& tmpl = image.literals[template_literal];
    const uint8_t* item = reinterpret_cast<const uint8_t*>(tmpl.data());
    const uint8_t* end = item + tmpl.length;
    Scan scan{a, image, trace_value_hook && (a->trace_bits & (kTraceResults | kTraceIntermediates))};
    uint16_t mode = 0;
    if (tmpl.length >= 6 && word_at(item) == kTemplateMode) {
        mode = word_at(item + 2);
        item += 6;
    }
    SourceCase to = upper ? SourceCase::upper : mode & PARSE_MODE_LOWER ? SourceCase::lower : SourceCase::as_is;
    bool caseless = mode & PARSE_MODE_CASELESS;

    // A template of targets only (one part, no pattern or position): the
    // first source split into words, without the walk over parts.
    size_t length = size_t(end - item);
    if (length >= 6 && word_at(item) == PARSE_END && 6 + 2 * size_t(word_at(item + 4)) == length) {
        uint16_t n = word_at(item + 4);
        const ValueDesc* v = count ? &last[count - 1] : nullptr;
        if (n == 1 && v && (v->flags & VF_INT)) {
            assign_int(scan, word_at(item + 6), v->payload.integer);
        } else if (n) {
            SourceText source(v, to);
            assign_targets(scan, item + 6, n, source.text());
        }
        return PARSE_DONE;
    }
    bool novalue_trapped =
        a->traps[COND_NOVALUE].state == 1 && !(a->state_bits & 0x04);

    for (uint32_t k = 1; item + 6 <= end; ++k) {
        const ValueDesc* v = k <= count ? &last[count - k] : nullptr;
        // A part of one target (`arg m, n`) for an integer source: no text.
        if (v && (v->flags & VF_INT) && word_at(item) == PARSE_END && word_at(item + 4) == 1 && item + 8 <= end) {
            assign_int(scan, word_at(item + 6), v->payload.integer);
            item += 8;
            continue;
        }
        SourceText source(v, to);
        std::string_view text = source.text();
        const int64_t L = int64_t(text.size());
        const bool int_source = v && (v->flags & VF_INT);
        int64_t cursor = 0, match = 0;
        for (;;) {
            if (end - item < 6) internal_error(1);
            uint16_t kind = word_at(item);
            uint16_t operand = word_at(item + 2);
            uint16_t n = word_at(item + 4);
            const uint8_t* targets = item + 6;
            if (size_t(end - targets) < 2 * size_t(n)) internal_error(1);
            item = targets + 2 * size_t(n);

            int64_t start, stop;
            const ValueDesc* literal = kind == PARSE_STRING ? &image.literals[operand] : nullptr;
            if (literal && !caseless && !(literal->flags & (VF_INT | VF_ABSENT)) && literal->length) {
                // A literal pattern as written (a field separator, mostly):
                // the region ends where it is found, or at the end.
                size_t at = find(text, size_t(cursor), literal->view(), false);
                start = std::min(cursor, L);  // a position may have moved past the end
                if (at == std::string_view::npos) {
                    stop = match = cursor = L;
                } else {
                    stop = match = int64_t(at);
                    cursor = int64_t(at + literal->length);
                }
            } else if (kind == PARSE_END) {
                start = std::min(cursor, L);
                stop = L;
                cursor = match = L;
            } else {
                // The operand's value: a literal, or a variable's value (its
                // name when it has none and NOVALUE is not trapped).
                if (kind < PARSE_STRING || kind > PARSE_END) raise_error(38);
                ValueDesc operand_value;
                const ValueDesc* op;
                if (kind == PARSE_VARIABLE || (kind >= PARSE_ABSOLUTE_VAR && kind <= PARSE_MINUS_VAR)) {
                    if (!var_fetch(a, image, operand, &operand_value, true) && novalue_trapped) {
                        value_copy(&operand_value, novalue_name);
                        return PARSE_NOVALUE;
                    }
                    op = &operand_value;
                } else {
                    op = &image.literals[operand];
                }
                switch (kind) {
                    case PARSE_STRING:
                    case PARSE_VARIABLE: {
                        char digits[12];
                        std::string_view pattern;
                        if (!(op->flags & (VF_INT | VF_ABSENT))) pattern = op->view();
                        else if (op->flags & VF_INT) pattern = value_text_into(op, digits);
                        size_t at = pattern.empty() ? std::string_view::npos : find(text, size_t(cursor), pattern, caseless);
                        start = cursor;
                        if (at == std::string_view::npos) {
                            stop = match = cursor = L;
                        } else {
                            stop = match = int64_t(at);
                            cursor = int64_t(at + pattern.size());
                        }
                        break;
                    }
                    case PARSE_ABSOLUTE:
                    case PARSE_ABSOLUTE_VAR: {
                        int64_t v = whole_number(op);
                        if (v < 0) raise_error(26);
                        v = std::min(v, kMaxPosition);
                        int64_t position = v ? v - 1 : 0;
                        start = cursor;
                        stop = position > match ? position : L;
                        match = cursor = position;
                        break;
                    }
                    default: {  // PARSE_PLUS, PARSE_MINUS and their variable forms
                        int64_t v = whole_number(op);
                        if (kind == PARSE_MINUS || kind == PARSE_MINUS_VAR) v = -v;
                        int64_t position = std::clamp<int64_t>(match + v, 0, kMaxPosition);
                        start = match;
                        stop = position > match ? position : L;
                        match = cursor = position;
                        break;
                    }
                }
                if (stop < start) stop = L;
                start = std::min(start, L);
                stop = std::min(stop, L);
            }
            if (n == 1) {
                // One target takes the region as it stands; a whole integer
                // source keeps its form.
                if (int_source && start == 0 && stop == L)
                    assign_int(scan, word_at(targets), v->payload.integer);
                else
                    assign(scan, word_at(targets), text.data() + start, size_t(stop - start));
            } else if (n) {
                assign_targets(scan, targets, n, text.substr(size_t(start), size_t(stop - start)));
            }
            if (kind == PARSE_END) break;
        }
    }
    return PARSE_DONE;
}
