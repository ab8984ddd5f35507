// Decimal arithmetic: the operator table (results and errors under the NUMERIC
// settings), comparisons numeric and string, the integer fast path against the
// decimal path, exponent limits, NUMERIC DIGITS limits and exact large
// multiplication and division.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/decimal.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/compiler/value.h"

namespace {

// Form 1 writes 1.00E+3 where form 2 keeps the exponent a multiple of three, as in 12.3E+3.
constexpr NumericSettings kDigits(int32_t digits, int32_t fuzz = 0, uint8_t form = 1) {
    return NumericSettings{digits, fuzz, form};
}
constexpr NumericSettings kSci9 = kDefaultNumeric;
constexpr NumericSettings kEng3 = kDigits(3, 0, 2);

ValueDesc text_value(const std::string& s) {
    ValueDesc v;
    // Operands built here count as classified, in contrast to those of raw_text, so arithmetic may
    // choose a short path for them.
    value_set(s.data(), uint32_t(s.size()), &v, true);
    return v;
}

std::string text_of(ValueDesc v) {
    // An integer form has to be given its text before view() can be read.
    if (v.is_int()) value_text(&v);
    return std::string(v.view());
}

// The result text of `left op right`, or "error N".
std::string calc(int kind, const ValueDesc& left, const ValueDesc& right, NumericSettings s) {
    // An error becomes a text like any result, so one expected column serves both, and two
    // calculations can be compared even when both fail.
    try {
        ValueDesc r;
        arith_op(kind, &left, &right, &r, s);
        return text_of(r);
    } catch (const RexxError& e) {
        return "error " + std::to_string(e.number);
    }
}

// For operands given as text. The fast path tests call the overload above directly, because they
// must choose between integer form, classified text and raw text.
std::string calc(int kind, const std::string& l, const std::string& r, NumericSettings s) {
    return calc(kind, text_value(l), text_value(r), s);
}

std::string compare(int kind, ValueDesc a, ValueDesc b, NumericSettings s) {
    try {
        return arith_compare(kind, &a, &b, s) ? "1" : "0";
    } catch (const RexxError& e) {
        return "error " + std::to_string(e.number);
    }
}

std::string compare(int kind, const std::string& l, const std::string& r, NumericSettings s) {
    try {
        ValueDesc a = text_value(l), b = text_value(r);
        return arith_compare(kind, &a, &b, s) ? "1" : "0";
    } catch (const RexxError& e) {
        return "error " + std::to_string(e.number);
    }
}

// One row of the operator table. Prefix operators, absolute value and sign use only `left`; their
// rows carry a placeholder "0" in `right`.
struct OpCase {
    NumericSettings s;
    const char* left;
    int kind;
    const char* right;
    const char* expected;
};

// GoogleTest finds this function through the namespace of OpCase and uses it to name a failing
// row; without it the row would be printed as raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) {
    *os << "DIGITS " << c.s.digits << " FUZZ " << c.s.fuzz << " FORM " << int(c.s.form) << ": '"
        << c.left << "' op" << c.kind << " '" << c.right << "'";
}

class Operators : public testing::TestWithParam<OpCase> {};

TEST_P(Operators, GiveTheResultOrError) {
    const OpCase& c = GetParam();
    // Kinds from 12 up are comparisons and go to arith_compare, which gives a truth value; the
    // lower ones go to arith_op, which gives a value.
    if (c.kind >= 12)
        EXPECT_EQ(compare(c.kind, c.left, c.right, c.s), c.expected);
    else
        EXPECT_EQ(calc(c.kind, c.left, c.right, c.s), c.expected);
}

// Kinds: 1 + 2 - 3 * 4 / 5 % 6 // 7 ** 8 prefix+ 9 prefix- 10 abs 11 sign, 12.. compare.
const OpCase kOperatorCases[] = {
    // Rounding to DIGITS and the switch to exponential notation.
    {kSci9, "999999999", 1, "1", "1.00000000E+9"},
    {kSci9, "999999998", 1, "1", "999999999"},
    {kSci9, "1234567890", 1, "0", "1.23456789E+9"},
    {kSci9, "9999999995", 1, "0", "1E+10"},  // a carry out of the front leaves a single 1
    {kSci9, "1.50", 1, "1", "2.50"},
    {kSci9, " - 12.5E+2 ", 1, "0", "-1250"},
    {kSci9, "1E-19", 1, "0", "1E-19"},
    {kSci9, "0.0000001", 1, "0", "0.0000001"},
    {kSci9, "1E-18", 1, "0", "0.000000000000000001"},
    {kSci9, "-0", 1, "0", "0"},
    {kSci9, "-0.00", 9, "0", "0"},
    {kSci9, "+1.50", 8, "0", "1.50"},
    {kSci9, "abc", 1, "1", "error 41"},
    {kSci9, "1", 2, "", "error 41"},
    {kDigits(1), "15", 2, "0.0001", "2E+1"},
    {kDigits(3), "999", 1, "1", "1.00E+3"},
    {kEng3, "12345", 1, "0", "12.3E+3"},
    {kEng3, "0.000012345", 1, "0", "12.3E-6"},
    {kDigits(3, 0, 2), "1E-10", 1, "0", "100E-12"},
    // Subtraction keeps what cancellation leaves.
    {kSci9, "10", 2, "9.99999999", "0.00000001"},
    {kSci9, "1", 2, "0.999999999", "0.000000001"},
    {kSci9, "1.000000001", 2, "1.000000002", "-0.000000001"},
    // Multiplication keeps trailing zeros; division strips them.
    {kSci9, "0.5", 3, "2", "1.0"},
    {kSci9, "123456789", 3, "10", "1.23456789E+9"},
    {kSci9, "1", 4, "3", "0.333333333"},
    {kSci9, "2", 4, "3", "0.666666667"},
    {kSci9, "10", 4, "4", "2.5"},
    {kSci9, "6", 4, "2", "3"},
    {kSci9, "1.0", 4, "1", "1"},
    {kSci9, "1", 4, "0", "error 42"},
    {kSci9, "0", 4, "5", "0"},
    // Integer division and remainder.
    {kSci9, "7", 5, "2", "3"},
    {kSci9, "7", 5, "-2", "-3"},
    {kSci9, "-7", 6, "2", "-1"},
    {kSci9, "7", 6, "0", "error 42"},
    {kSci9, "7", 5, "0", "error 42"},
    {kSci9, "7.50", 6, "2", "1.5"},
    {kSci9, "10.0", 6, "3", "1"},
    {kSci9, "3.6", 6, "1.3", "1"},
    {kSci9, "1", 6, "1E+20", "1"},
    {kSci9, "1E+20", 5, "3", "error 26"},
    {kDigits(5), "123456", 5, "1", "error 26"},
    {kDigits(5), "100000", 5, "2", "50000"},
    {kDigits(5), "1234567", 6, "1000", "560"},  // the operand is cut to DIGITS + 1 digits
    {kDigits(1), "3.6", 6, "1.3", "1"},
    // Powers.
    {kSci9, "2", 7, "-1", "0.5"},
    {kSci9, "2", 7, "-3", "0.125"},
    {kSci9, "0", 7, "0", "1"},
    {kSci9, "0", 7, "5", "0"},
    {kSci9, "2", 7, "0.5", "error 26"},
    {kSci9, "2", 7, "x", "error 41"},
    {kSci9, "0", 7, "-1", "error 42"},
    {kSci9, "-2", 7, "3", "-8"},
    {kSci9, "10", 7, "9", "1E+9"},  // a power strips trailing zeros
    {kSci9, "1.0", 7, "2", "1"},
    {kSci9, "2", 7, "1.0000000001", "2"},
    {kSci9, "10", 7, "999999999", "1E+999999999"},
    {kSci9, "100", 7, "999999999", "error 42"},
    {kDigits(1), "1.0", 7, "2", "1"},
    {kDigits(20), "2", 7, "64", "18446744073709551616"},
    {kDigits(20), "-3", 7, "41", "-36472996377170786403"},
    // Prefix operators, absolute value and sign.
    {kSci9, "-0.0", 9, "0", "0"},
    {kSci9, "1.50", 9, "0", "-1.50"},
    {kSci9, "-12.30", 10, "0", "12.30"},
    {kSci9, "-0.001", 11, "0", "-1"},
    {kSci9, "0.000", 11, "0", "0"},
    {kDigits(5), "123456", 8, "0", "1.2346E+5"},
    // Exponent limits: the shown exponent may reach ±999,999,999.
    {kSci9, "1E+999999999", 1, "0", "1E+999999999"},
    {kSci9, "1E-999999999", 1, "0", "1E-999999999"},
    {kSci9, "1E-999999999", 4, "10", "error 42"},
    {kSci9, "1E+999999999", 3, "10", "error 42"},
    {kSci9, "1E+999999999", 3, "1E+999999999", "error 42"},
    {kSci9, "9.9999999999E+999999999", 1, "0", "error 42"},
    {kSci9, "9E+999999999", 1, "9E+999999999", "error 42"},
    {kSci9, "1E-999999999", 2, "0.9E-999999999", "error 42"},
    // Numeric comparison, with FUZZ.
    {kSci9, "1.000000001", 12, "1.000000002", "0"},
    {kDigits(9, 1), "1.000000001", 12, "1.000000002", "1"},
    {kSci9, "1", 12, "1.0", "1"},
    {kSci9, " 1 ", 12, "1E0", "1"},
    {kSci9, "-0", 12, "0", "1"},
    {kSci9, "2", 14, "10", "0"},
    {kSci9, "-2", 15, "-1", "1"},
    {kSci9, "1E+5", 16, "99999", "1"},
    {kSci9, "1E-5", 17, "0", "0"},
    {kSci9, "1E+999999999", 14, "1E-999999999", "1"},
    // String comparison when either side is not a number, blanks at the ends ignored.
    {kSci9, "abc", 15, "abd ", "1"},
    {kSci9, " a", 12, "a  ", "1"},
    {kSci9, "a", 14, "a\x01", "1"},  // the shorter is padded with blanks
    {kSci9, "2", 14, "10a", "1"},
    {kSci9, "", 12, "  ", "1"},
    // Strict comparison: bytes exactly, a proper prefix the smaller.
    {kSci9, "1", 26, "1.0", "0"},
    {kSci9, "a", 26, "a ", "0"},
    {kSci9, "a", 27, "a ", "1"},
    {kSci9, "a", 37, "a ", "1"},
    {kSci9, "ab", 36, "a", "1"},
    {kSci9, "ab", 38, "ab", "1"},
    {kSci9, "ab", 40, "b", "0"},
    {kSci9, "\xe9", 36, "z", "1"},  // bytes compare unsigned
};

INSTANTIATE_TEST_SUITE_P(Table, Operators, testing::ValuesIn(kOperatorCases));

TEST(FastPath, IntegerFormsBeyondNineDigitsDoNotOverflow) {
    ValueDesc big, small;
    value_int(INT32_MAX, &big);
    value_int(INT32_MIN, &small);
    // The sum is 4294967294, beyond 32 bits, and is then rounded to nine digits.
    EXPECT_EQ(calc(1, big, big, kSci9), "4.29496729E+9");
    // The exact difference -4294967295 ends in a 5 as its tenth digit, which rounds away from zero
    // to ...730.
    EXPECT_EQ(calc(2, small, big, kSci9), "-4.29496730E+9");
    EXPECT_EQ(calc(3, small, small, kSci9), "4.61168602E+18");
    // 2147483648, the negation of INT32_MIN, has no 32-bit form, so the result must leave the
    // integer form.
    EXPECT_EQ(calc(9, small, IntZero, kSci9), "2.14748365E+9");
    EXPECT_EQ(calc(10, small, IntZero, kDigits(10)), "2147483648");
    // The quotient 2147483647 has ten digits, so it fails at DIGITS 9 and passes at DIGITS 10.
    EXPECT_EQ(calc(5, big, IntOne, kSci9), "error 26");
    EXPECT_EQ(calc(5, big, IntOne, kDigits(10)), "2147483647");
    EXPECT_EQ(calc(6, small, IntOne, kDigits(10)), "0");
    EXPECT_EQ(compare(14, "2147483647", "2147483646", kSci9), "1");
    int32_t n = 0;
    EXPECT_FALSE(num_whole(&big, &n));  // ten digits are not a whole number
}

TEST(FastPath, SmallResultsStayIntegersWithoutAllocating) {
    RunHeap* heap = run_heap_create();
    // The private heap makes the block count depend on this test alone. The previous heap is kept
    // so that it can be installed again at the end.
    RunHeap* previous = run_heap_install(heap);
    ValueDesc a, b, r;
    value_int(123456789, &a);
    value_set("876543210", 9, &b, true);  // 9 characters: an owned text
    // Counted after `b` is built, so the block of its own text is in both counts and only blocks
    // left by the arithmetic would show.
    size_t before = run_heap_live_blocks(heap);
    // Division (4) and power (7) are left out. All the other results stay within nine digits: the
    // sum is exactly 999999999, and the product is taken with 1 because a * b would have 18
    // digits.
    for (int kind : {1, 2, 3, 5, 6, 8, 9, 10, 11}) {
        arith_op(kind, kind == 3 ? &IntOne : &a, &b, &r, kSci9);
        EXPECT_TRUE(r.is_int()) << "kind " << kind;
    }
    EXPECT_EQ(run_heap_live_blocks(heap), before);
    // The text of `b` goes back while its own heap is still installed, before that heap is
    // destroyed.
    value_free(&b);
    run_heap_install(previous);
    run_heap_destroy(heap);
}

// A text value left unclassified: arithmetic cannot take a fast path for it.
ValueDesc raw_text(const std::string& s) {
    ValueDesc v;
    // value_new is told only the size, and the bytes are filled in afterwards, so no
    // classification of the text can have taken place.
    char* p = value_new(uint32_t(s.size()), &v);
    std::memcpy(p, s.data(), s.size());
    return v;
}

TEST(FastPath, AgreesWithTheDecimalPath) {
    // The same operands as integer forms (fast path) and as unclassified texts
    // (decimal path) must give the same text.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-40, 40);
    for (int i = 0; i < 3000; ++i) {
        // `x` is small in every third round, `y` in every second, and the kind cycles through
        // seven; as 3, 2 and 7 share no factor, every combination occurs within 42 rounds.
        int32_t x = i % 3 ? any(gen) : small(gen), y = i % 2 ? any(gen) : small(gen);
        int kind = 1 + i % 7;
        // Exponents are held to -10 through 10. Zero to a negative power and division by zero may
        // still occur, and then both paths must give the same error text.
        if (kind == 7) y = small(gen) / 4;
        ValueDesc vx, vy;
        value_int(x, &vx);
        value_int(y, &vy);
        ValueDesc tx = raw_text(std::to_string(x)), ty = raw_text(std::to_string(y));
        // A 32-bit integer can have ten digits, so 9 forces rounding while 10 and 12 hold every
        // operand whole.
        for (int digits : {9, 10, 12}) {
            NumericSettings s = kDigits(digits);
            ASSERT_EQ(calc(kind, vx, vy, s), calc(kind, tx, ty, s))
                << x << " op" << kind << " " << y << " at " << digits;
        }
    }
}

TEST(FastPath, ShortSumsProductsAndQuotientsAgreeWithTheDecimalPath) {
    // Every operator (prefix ones too) on numbers of up to 18 digits takes a
    // 64-bit path when the operands are classified; unclassified copies take
    // the decimal path.
    std::mt19937 gen(3);
    auto number = [&gen]() {
        std::string s = gen() % 3 ? "" : "-";
        int digits = 1 + int(gen() % 12);
        for (int k = 0; k < digits; ++k) s += char('0' + gen() % 10);
        if (gen() % 2) s.insert(s.size() - gen() % (s.size() - (s[0] == '-')), ".");
        if (gen() % 4 == 0) s += "E" + std::to_string(int(gen() % 25) - 12);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string x = number(), y = number();
        for (int digits : {1, 3, 9, 12, 17, 18, 20, 31}) {
            NumericSettings s = kDigits(digits, 0, uint8_t(1 + i % 2));
            int kind = 1 + i % 11;
            ASSERT_EQ(calc(kind, text_value(x), text_value(y), s),
                      calc(kind, raw_text(x), raw_text(y), s))
                << x << " op" << kind << " " << y << " at " << digits;
            // Comparisons, also of near and equal values, with and without FUZZ.
            NumericSettings f = kDigits(digits, digits > 2 ? i % 3 : 0);
            std::string z = i % 3 == 0 ? x : i % 3 == 1 ? x + (x.find('.') == x.npos ? ".0" : "0") : y;
            for (int op : {12, 14, 17})
                ASSERT_EQ(compare(op, text_value(x), text_value(z), f), compare(op, raw_text(x), raw_text(z), f))
                    << x << " op" << op << " " << z << " at " << digits << " fuzz " << f.fuzz;
        }
    }
}

TEST(FastPath, PowersAgreeWithTheDecimalPath) {
    // Whole powers of short numbers are taken step for step in 64/128 bits;
    // unclassified copies of the base take the decimal path. Bases near a
    // rounding carry (9.995, 0.9999) and exponents near the limit included.
    std::mt19937 gen(13);
    const char* edges[] = {"9.995", "0.9999", "-1.5", "1E+999999990", "1E-999999990", "99999999999999999"};
    for (int i = 0; i < 20000; ++i) {
        std::string x;
        if (i % 10 == 0) {
            x = edges[i / 10 % 6];
        } else {
            x = gen() % 3 ? "" : "-";
            int digits = 1 + int(gen() % 10);
            for (int k = 0; k < digits; ++k) x += char('0' + gen() % 10);
            if (gen() % 2) x.insert(x.size() - gen() % (x.size() - (x[0] == '-')), ".");
            if (gen() % 4 == 0) x += "E" + std::to_string(int(gen() % 25) - 12);
        }
        std::string n = std::to_string(int(gen() % 41) - 20);
        for (int digits : {1, 3, 9, 12, 15, 17, 18}) {
            NumericSettings s = kDigits(digits, 0, uint8_t(1 + i % 2));
            ASSERT_EQ(calc(7, text_value(x), text_value(n), s), calc(7, raw_text(x), raw_text(n), s))
                << x << " ** " << n << " at " << digits;
        }
    }
}

TEST(FastPath, ResultsUsedAsOperandsActAsTheirTexts) {
    // A result of the short path keeps its number's binary form behind its
    // text; taken as an operand (also borrowed, also at another DIGITS) it must
    // give what its text gives. Chains of operations, as loops make them.
    std::mt19937 gen(11);
    auto number = [&gen]() {
        std::string s = gen() % 4 ? "" : "-";
        int digits = 1 + int(gen() % 9);
        for (int k = 0; k < digits; ++k) s += char('1' + gen() % 9);
        if (gen() % 2) s.insert(s.size() - gen() % (s.size() - (s[0] == '-')), ".");
        if (gen() % 5 == 0) s += "E" + std::to_string(int(gen() % 31) - 15);
        return s;
    };
    for (int i = 0; i < 4000; ++i) {
        NumericSettings s = kDigits(i % 3 == 0 ? 9 : i % 3 == 1 ? 15 : 20, 0, uint8_t(1 + i / 3 % 2));
        ValueDesc acc = text_value(number());
        for (int step = 0; step < 6; ++step) {
            std::string y = number();
            int kind = 1 + int(gen() % 4);
            ValueDesc next, operand = text_value(y);
            try {
                arith_op(kind, &acc, &operand, &next, s);
            } catch (const RexxError&) {
                break;
            }
            std::string text = text_of(next);
            // Every operator, the decimal ones (%, //, **, prefix) reading the
            // binary form too; a power takes a small whole exponent.
            for (int use = 1; use <= 9; ++use) {
                NumericSettings t = use % 2 ? kDigits(s.digits == 9 ? 5 : s.digits == 15 ? 12 : 25) : s;
                ValueDesc borrowed = value_borrow(&next);
                std::string z = use == 7 ? std::to_string(int(gen() % 9) - 3) : y;
                ASSERT_EQ(calc(use, borrowed, text_value(z), t), calc(use, raw_text(text), raw_text(z), t))
                    << text << " op" << use << " " << z << " at " << t.digits;
                ASSERT_EQ(compare(14, borrowed, text_value(y), t), compare(14, raw_text(text), raw_text(y), t))
                    << text << " > " << y << " at " << t.digits;
            }
            // Two results compared from their binary forms, with and without FUZZ.
            std::string before = text_of(acc);
            for (int fuzz : {0, 1, 3}) {
                NumericSettings f = kDigits(s.digits, fuzz);
                for (int op : {12, 14, 17})
                    ASSERT_EQ(compare(op, value_borrow(&next), value_borrow(&acc), f),
                              compare(op, raw_text(text), raw_text(before), f))
                        << text << " op" << op << " " << before << " at " << f.digits << " fuzz " << fuzz;
            }
            acc = next;
        }
    }
}

TEST(FastPath, ResultsWrittenIntoTheTargetsStorageActAsTheirTexts) {
    // `x = x op y` may write the result into x's block while both operands
    // still borrow x's text; the result must be what fresh storage gives, and
    // the target must be left owning nothing when its block was taken.
    std::mt19937 gen(5);
    auto number = [&gen]() {
        std::string s = gen() % 4 ? "" : "-";
        int digits = 5 + int(gen() % 12);
        for (int k = 0; k < digits; ++k) s += char('0' + gen() % 10);
        if (gen() % 2) s.insert(s.size() - gen() % 5, ".");
        if (gen() % 5 == 0) s += "E" + std::to_string(int(gen() % 41) - 20);
        return s;
    };
    for (int i = 0; i < 6000; ++i) {
        NumericSettings s = kDigits(i % 3 == 0 ? 9 : i % 3 == 1 ? 15 : 20);
        // The target as read from text, or as an earlier result with its
        // binary form behind the text.
        ValueDesc target = text_value(number());
        if (i % 2) {
            ValueDesc sum;
            arith_op(1, &target, &IntOne, &sum, s);
            value_free(&target);
            target = sum;
        }
        if (target.is_int() || !(target.flags & VF_OWNED)) {
            value_free(&target);
            continue;
        }
        std::string x = text_of(target), y = i % 4 == 0 ? x : number();
        int kind = 1 + i % 6;
        std::string expected = calc(kind, raw_text(x), raw_text(y), s);
        ValueDesc left = value_borrow(&target);
        ValueDesc right = i % 4 == 0 ? value_borrow(&target) : text_value(y);
        std::string got;
        try {
            ValueDesc r;
            arith_op_into(kind, &left, &right, &r, s, &target);
            got = text_of(r);
            value_free(&r);
        } catch (const RexxError& e) {
            got = "error " + std::to_string(e.number);
        }
        ASSERT_EQ(got, expected) << x << " op" << kind << " " << y << " at " << s.digits;
        if (!(target.flags & VF_OWNED)) {
            EXPECT_EQ(target.length, 0u);
        }
        value_free(&target);
    }
}

TEST(FastPath, InlineNumbersActAsTheirCurrentText) {
    // A non-integer of up to four characters keeps its binary form in the
    // descriptor beside the characters. Whatever gives the descriptor other
    // characters must leave the arithmetic reading those: characters written
    // over it in place (which drops the classification), a longer result
    // with its form cut down to four characters, a copy, and a result made
    // inline at one DIGITS read at another.
    std::mt19937 gen(17);
    auto inline_number = [&gen]() {
        static const char* const kShapes[] = {"-1.5", ".25", "9.99", "0.05", "1E+3", "1E-9", "-.5", "7.",
                                              "0.0", "12.5", "-0.1", "1.E2", " 3.5", "3.5 ", "007", "1e99"};
        if (gen() % 2) return std::string(kShapes[gen() % 16]);
        std::string s = gen() % 3 ? "" : "-";
        int digits = 1 + int(gen() % (3 - s.size()));
        for (int k = 0; k < digits; ++k) s += char('0' + gen() % 10);
        s.insert(s.size() - gen() % (s.size() - (s[0] == '-')), ".");
        return s;
    };
    for (int i = 0; i < 6000; ++i) {
        std::string x = inline_number(), y = inline_number(), z = inline_number();
        ASSERT_LE(x.size(), kInlineLength);
        constexpr int32_t kPrecisions[] = {1, 2, 3, 4, 9};
        NumericSettings s = kDigits(kPrecisions[i % 5], 0, uint8_t(1 + i % 2));
        int kind = 1 + i % 11;
        std::string expected = calc(kind, raw_text(y), raw_text(z), s);

        ValueDesc over = text_value(x);
        std::memcpy(over.payload.chars, y.data(), y.size());
        over.length = uint32_t(y.size());
        over.flags &= uint8_t(~(VF_CLASSIFIED | VF_WHOLE | VF_NUMBER));
        value_classify(&over);
        ASSERT_EQ(calc(kind, over, text_value(z), s), expected) << "'" << x << "' overwritten by '" << y << "'";

        // A long result of the short path cut to y's length, y's characters
        // written over the cut text first (truncation keeps the bytes).
        ValueDesc longer, operand = text_value("1234.5678");
        arith_op(3, &operand, &IntOne, &longer, kDigits(12));
        ASSERT_TRUE(longer.flags & VF_SHORT);
        std::memcpy(longer.payload.text, y.data(), y.size());
        value_truncate(&longer, uint32_t(y.size()));
        value_classify(&longer);
        ASSERT_EQ(calc(kind, longer, text_value(z), s), expected) << "'" << y << "' cut from a longer result";
        value_free(&longer);

        ValueDesc copy;
        ValueDesc original = text_value(y);
        value_copy(&original, &copy);
        ASSERT_EQ(calc(kind, value_borrow(&copy), text_value(z), s), expected) << "a copy of '" << y << "'";

        // Results laid out inline, used again at another DIGITS and FORM.
        ValueDesc made, right = text_value(z);
        try {
            arith_op(1 + i % 4, &original, &right, &made, s);
        } catch (const RexxError&) {
            continue;
        }
        std::string text = text_of(made);
        NumericSettings t = kDigits(i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 9, 0, uint8_t(2 - i % 2));
        ASSERT_EQ(calc(kind, made, text_value(z), t), calc(kind, raw_text(text), raw_text(z), t))
            << "'" << text << "' op" << kind << " '" << z << "' at " << t.digits;
        ASSERT_EQ(compare(14, made, text_value(z), t), compare(14, raw_text(text), raw_text(z), t))
            << "'" << text << "' > '" << z << "' at " << t.digits;
        value_free(&made);
    }
}

TEST(NumberSyntax, AgreesWithParsing) {
    struct Case {
        const char* text;
        bool number;
    } cases[] = {
        {"12", true},         {" - 12.5E+2 ", true}, {".5", true},       {"5.", true},
        {"1e-3", true},       {"\t7\t", true},       {"1E123456789", true}, {"+ 5", true},
        {"", false},          {".", false},          {"1E", false},      {"E5", false},
        {"1E1234567890", false}, {"1.2.3", false},   {"- ", false},      {"1 2", false},
        {"1E+", false},       {"0x10", false},       {"1e 5", false},    {"--1", false},
        {"+", false},         {"-.", false},         {"5-", false},      {"1..2", false},
        {".5.", false},       {"+.5", true},         {"-0.", true},      {"12345678901234567890.5", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_is_number(c.text), c.number) << "'" << c.text << "'";
        std::string r = calc(1, c.text, "0", kSci9);
        EXPECT_EQ(r != "error 41", c.number) << "'" << c.text << "' gave " << r;
    }
}

// The value is rounded to nine digits first and tested afterwards. 1.0000000001 becomes 1 and is
// whole; 12345678.9 has just nine digits, keeps its fraction and is not; 9999999995 rounds up to
// 1E+10, which is too large.
TEST(WholeNumbers, RoundAtNineDigits) {
    struct Case {
        const char* text;
        bool whole;
        int32_t value;
    } cases[] = {
        {"12", true, 12},         {"-7.000", true, -7},   {"1.0000000001", true, 1},
        {"1E+3", true, 1000},     {"999999999", true, 999999999}, {"0.00", true, 0},
        {"1000000000", false, 0}, {"1.5", false, 0},      {"x", false, 0},
        {"9999999995", false, 0}, {"12345678.9", false, 0}, {" 3 ", true, 3},
    };
    for (const Case& c : cases) {
        int32_t n = -1;
        ValueDesc v = text_value(c.text);
        EXPECT_EQ(num_whole(&v, &n), c.whole) << c.text;
        // The output is compared only on success; the test asks nothing of `n` when the text is
        // not a whole number.
        if (c.whole) {
            EXPECT_EQ(n, c.value) << c.text;
        }
    }
}

// Kept at namespace scope because the sink receives only the line and its length and has no
// argument through which to reach a test's locals.
std::string captured;
void capture(const char* line, size_t length) { captured.assign(line, length); }

TEST(NumericDigits, LimitIsOneMillion) {
    arith_prepare(1'000'000);
    EXPECT_EQ(calc(4, "1", "3", kDigits(1'000'000)), "0." + std::string(1'000'000, '3'));
    MessageSink old = set_message_sink(capture);
    captured.clear();
    // Stays 0 if the call throws nothing, so a limit that is not enforced fails the check for
    // error 5.
    int error = 0;
    try {
        arith_prepare(1'000'001);
    } catch (const RexxError& e) {
        error = e.number;
    }
    // Placed after the catch, so the old sink returns whether or not RexxError was thrown.
    set_message_sink(old);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(captured, "Memory full: implementation limit");
}

// Decimal product of two digit strings, digit by digit.
std::string reference_product(const std::string& a, const std::string& b) {
    // A product has at most as many digits as both factors together. Cells collect plain sums
    // first and carries are settled later: for 25 * 4 they hold 0, 8, 20.
    std::vector<int> r(a.size() + b.size(), 0);
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;) r[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    // Runs from the right so that each carry reaches a cell before that cell is reduced: 0, 8, 20
    // becomes 0, 10, 0 and then 1, 0, 0. The first cell needs no reduction, because the product
    // can't have more digits than there are cells.
    for (size_t k = r.size(); k-- > 1;) {
        r[k - 1] += r[k] / 10;
        r[k] %= 10;
    }
    std::string s;
    for (int d : r)
        if (!(s.empty() && d == 0)) s += char('0' + d);
    // Leading zeros were skipped above, so a zero product arrives here as an empty text.
    return s.empty() ? "0" : s;
}

std::string random_digits(std::mt19937& gen, size_t n) {
    // The first digit is never 0, so the number has exactly `n` digits and its text matches what
    // arithmetic returns.
    std::string s(1, char('1' + gen() % 9));
    while (s.size() < n) s += char('0' + gen() % 10);
    return s;
}

TEST(LargeNumbers, ProductsAndQuotientsAreExact) {
    // Sizes cover one limb, schoolbook and the Karatsuba range; the quotient
    // identities exercise long division with multi-limb divisors.
    std::mt19937 gen(11);
    // The largest product has 1400 + 1300 = 2700 digits, so at 3000 nothing is rounded and texts
    // can be compared exactly.
    NumericSettings s = kDigits(3000);
    for (size_t na : {5u, 40u, 200u, 700u, 1400u}) {
        for (size_t nb : {1u, 9u, 10u, 150u, 650u, 1300u}) {
            std::string a = random_digits(gen, na), b = random_digits(gen, nb);
            std::string product = calc(3, a, b, s);
            ASSERT_EQ(product, reference_product(a, b)) << na << "x" << nb;
            EXPECT_EQ(calc(4, product, b, s), a);
            EXPECT_EQ(calc(5, product, a, s), b);
            // With one digit fewer than `b`, `r` is smaller than `b`, which makes `a` the whole
            // quotient and `r` the remainder of a * b + r.
            std::string r = random_digits(gen, nb > 1 ? nb - 1 : 1);
            // A one-digit `r` could equal or exceed a one-digit `b`, so the remainder is 0 here.
            if (nb == 1) r = "0";
            std::string dividend = calc(1, product, r, s);
            EXPECT_EQ(calc(5, dividend, b, s), a) << na << "/" << nb;
            EXPECT_EQ(calc(6, dividend, b, s), r) << na << "/" << nb;
        }
    }
}

TEST(LargeNumbers, PowerAtHighPrecision) {
    std::string r = calc(7, "2", "10000", kDigits(1000));
    EXPECT_EQ(r.substr(0, 40), "1.99506311688075838488374216268358508382");
    // 2**10000 has 3011 digits, hence the exponent 3010 after rounding to 1000 digits.
    EXPECT_EQ(r.substr(r.size() - 6), "E+3010");
    // 2**-1074 at 800 digits is exact: 5**1074 (751 digits) / 10**1074.
    std::string five = calc(7, "5", "1074", kDigits(800));
    ASSERT_EQ(five.size(), 751u);
    // The 751 digits must fill 1074 decimal places, which leaves 1074 - 751 = 323 zeros after the
    // point. That is under twice 800 places, so the result is written without an exponent.
    EXPECT_EQ(calc(7, "2", "-1074", kDigits(800)), "0." + std::string(323, '0') + five);
}

}  // namespace
