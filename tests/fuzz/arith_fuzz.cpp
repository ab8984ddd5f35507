// Fuzz target: the arithmetic and comparison operators on arbitrary operand
// texts at arbitrary NUMERIC settings.
//
// Input: byte 0 picks the operator, bytes 1 to 4 the settings (DIGITS, FUZZ,
// FORM), the rest is the left operand, a comma, the right operand. Checked:
//   - a result is a number of at most DIGITS significant digits;
//   - an error is the right one: 41 exactly when an operand is not a
//     number, otherwise only what the operator may raise (42 overflow or
//     division by zero, 26 for a wide integer quotient or a power that is
//     not whole);
//   - + and * give the same text both ways round;
//   - with DIGITS large enough to hold every digit, (a + b) - b = a;
//   - each comparison agrees with its opposite, and exactly one of <, =, >
//     (and of <<, ==, >>) holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/task.h"
#include "engine/builtins/arithmetic.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/value.h"

namespace {

constexpr size_t kMaxOperand = 2000;
constexpr int32_t kMaxFuzzDigits = 1000;
constexpr int kKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

std::string shown(std::string_view t) { return t.size() > 60 ? std::string(t.substr(0, 60)) + "..." : std::string(t); }

std::string left_text, right_text;
NumericSettings settings;
int op_kind;

[[noreturn]] void fail(const char* what, int error = 0) {
    std::fprintf(stderr, "arith_fuzz: %s: kind %d, DIGITS %d FUZZ %d FORM %d, '%s' and '%s', error %d\n",
                 what, op_kind, settings.digits, settings.fuzz, settings.form,
                 shown(left_text).c_str(), shown(right_text).c_str(), error);
    std::abort();
}

struct Value {
    ValueDesc v;
    explicit Value(std::string_view t) { value_set(t.data(), uint32_t(t.size()), &v, true); }
    Value() { v = NullValue; }
    ~Value() { value_free(&v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    std::string text() {
        value_text(&v);
        return std::string(v.view());
    }
};

// The operation, or the error it raised (*error; the result is then empty).
void operate(int kind, const ValueDesc* a, const ValueDesc* b, NumericSettings s, Value* r, int* error) {
    *error = 0;
    try {
        arith_prepare(s.digits);
        arith_op(kind, a, b, &r->v, s);
    } catch (const RexxError& e) {
        r->v = NullValue;
        *error = e.number;
    }
}

bool compare(int kind, const ValueDesc* a, const ValueDesc* b, NumericSettings s, int* error) {
    try {
        return arith_compare(kind, a, b, s);
    } catch (const RexxError& e) {
        *error = e.number;
        return false;
    }
}

// Significant digits of a number's text: the mantissa without sign, point
// and leading zeros. Engineering notation may pad the digits with up to two
// zeros to make the exponent a multiple of three (21 at DIGITS 1 is 20);
// those are not counted.
int32_t significant_digits(std::string_view t) {
    size_t e = t.find_first_of("eE");
    if (e != std::string_view::npos) t = t.substr(0, e);
    int32_t n = 0, zeros = 0;
    bool leading = true;
    for (char c : t) {
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        ++n;
        zeros = c == '0' ? zeros + 1 : 0;
    }
    if (settings.form == 2) n -= std::min(zeros, 2);
    return n;
}

// The digit positions a number's text spans: highest and lowest power of ten.
bool digit_span(std::string_view t, int64_t* top, int64_t* bottom) {
    std::vector<uint8_t> digits(t.size() + 1);
    DecNumber d{0, 1, 0, digits.data()};
    if (!num_scan(t, int32_t(t.size()), &d)) return false;
    if (d.count == 0) {
        *top = *bottom = 0;
    } else {
        *top = d.exponent - 1;
        *bottom = d.exponent - d.count;
    }
    return true;
}

void check_operator(const Value& a, const Value& b, bool a_number, bool b_number) {
    bool unary = op_kind >= 8;
    Value r;
    int error;
    operate(op_kind, &a.v, &b.v, settings, &r, &error);
    bool numbers = a_number && (unary || b_number);
    if (error) {
        if (!numbers) {
            if (error != 41) fail("an operand is not a number, yet the error is not 41", error);
            return;
        }
        bool allowed = error == 42 || (error == 26 && (op_kind == 5 || op_kind == 6 || op_kind == 7));
        if (!allowed) fail("unexpected error", error);
        return;
    }
    if (!numbers) fail("an operand is not a number, yet there is a result");
    std::string t = r.text();
    if (!text_is_number(t)) fail(("result is not a number: " + shown(t)).c_str());
    if (significant_digits(t) > settings.digits) fail(("result longer than DIGITS: " + shown(t)).c_str());

    if (op_kind == 1 || op_kind == 3) {
        Value swapped;
        int e2;
        operate(op_kind, &b.v, &a.v, settings, &swapped, &e2);
        if (e2 || swapped.text() != t) fail("not the same both ways round", e2);
    }
    if (op_kind == 1 || op_kind == 2) {
        int64_t at, ab, bt, bb;
        if (!digit_span(left_text, &at, &ab) || !digit_span(right_text, &bt, &bb))
            fail("the number scan disagrees with the classification");
        int64_t span = std::max(at, bt) - std::min(ab, bb) + 1;
        if (span + 2 > kMaxFuzzDigits) return;
        NumericSettings exact{int32_t(span + 2), 0, settings.form};
        Value sum, back;
        int e1, e2;
        operate(op_kind, &a.v, &b.v, exact, &sum, &e1);
        if (e1) return;  // exponent overflow
        operate(op_kind == 1 ? 2 : 1, &sum.v, &b.v, exact, &back, &e2);
        if (e2) return;
        int e3 = 0;
        if (!compare(12, &back.v, &a.v, exact, &e3) || e3)
            fail(("(a + b) - b is not a: " + shown(back.text())).c_str(), e3);
    }
}

void check_comparisons(const Value& a, const Value& b) {
    int error = 0;
    bool eq = compare(12, &a.v, &b.v, settings, &error), ne = compare(13, &a.v, &b.v, settings, &error);
    bool gt = compare(14, &a.v, &b.v, settings, &error), lt = compare(15, &a.v, &b.v, settings, &error);
    bool ge = compare(16, &a.v, &b.v, settings, &error), le = compare(17, &a.v, &b.v, settings, &error);
    if (error) fail("a comparison raised an error", error);
    if (eq == ne || gt == le || lt == ge) fail("a comparison disagrees with its opposite");
    if (int(lt) + int(eq) + int(gt) != 1) fail("not exactly one of <, =, >");
    bool seq = compare(26, &a.v, &b.v, settings, &error), sne = compare(27, &a.v, &b.v, settings, &error);
    bool sgt = compare(36, &a.v, &b.v, settings, &error), slt = compare(37, &a.v, &b.v, settings, &error);
    bool sle = compare(38, &a.v, &b.v, settings, &error), sge = compare(40, &a.v, &b.v, settings, &error);
    if (error) fail("a strict comparison raised an error", error);
    if (seq == sne || sgt == sle || slt == sge) fail("a strict comparison disagrees with its opposite");
    if (int(slt) + int(seq) + int(sgt) != 1) fail("not exactly one of <<, ==, >>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return -1;
    op_kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    int32_t digits = data[1] < 200 ? 1 + data[1] % 40 : 1 + (data[1] << 8 | data[2]) % kMaxFuzzDigits;
    settings = {digits, int32_t(data[3] % digits), uint8_t(1 + (data[4] & 1))};
    std::string_view rest(reinterpret_cast<const char*>(data) + 5, size - 5);
    size_t comma = rest.find(',');
    left_text = std::string(rest.substr(0, comma));
    right_text = comma == std::string_view::npos ? std::string() : std::string(rest.substr(comma + 1));
    if (left_text.size() > kMaxOperand || right_text.size() > kMaxOperand) return -1;

    EngineLockHold hold;
    Value a(left_text), b(right_text);
    bool a_number = text_is_number(left_text), b_number = text_is_number(right_text);
    check_operator(a, b, a_number, b_number);
    check_comparisons(a, b);
    return 0;
}
