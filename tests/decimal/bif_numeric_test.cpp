// The numeric built-in functions, called through the dispatcher as a program
// would call them: results, argument errors, result-length limits and the
// RANDOM sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/builtins/arithmetic.h"
#include "engine/builtins/bif_numeric.h"
#include "engine/builtins/builtin_table.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/value.h"
#include "engine/runtime/run_context.h"

namespace {

using Arg = std::optional<std::string>;  // nullopt: an omitted argument
// Stands where a REXX call leaves nothing between two commas. It still takes up an argument
// position, so it counts towards the argument count that the function receives.
constexpr std::nullopt_t kOmitted = std::nullopt;

// The result value of NAME(args...) under the settings (errors propagate).
// The arguments come classified, as a program's values do, or, with
// `classified` false, as texts not yet looked at (no fast path takes them).
ValueDesc call_value(const char* name, const std::vector<Arg>& args, NumericSettings s,
                     bool classified = true) {
    Activation a;
    activation_init_main(&a, nullptr);
    a.digits = s.digits;
    a.fuzz = s.fuzz;
    a.form = s.form;
    // Argument k lies at last[count - k]: the stack grows downward.
    std::vector<ValueDesc> stack(args.size() + 1);
    int count = int(args.size());
    for (int k = 1; k <= count; ++k) {
        ValueDesc& v = stack[size_t(count - k)];
        const Arg& arg = args[size_t(k - 1)];
        if (arg && classified)
            value_set(arg->data(), uint32_t(arg->size()), &v, true);
        else if (arg)
            std::memcpy(value_new(uint32_t(arg->size()), &v), arg->data(), arg->size());
        else
            v = NullValue;
    }
    ValueDesc result = IntZero;
    call_builtin(builtin_lookup(name), stack.data(), count, &result, &a);
    return result;
}

// The result of NAME(args...) under the settings, or "error N".
std::string call(const char* name, const std::vector<Arg>& args,
                 NumericSettings s = kDefaultNumeric) {
    ValueDesc result;
    try {
        result = call_value(name, args, s);
    } catch (const RexxError& e) {
        return "error " + std::to_string(e.number);
    }
    if (result.is_int()) value_text(&result);
    return std::string(result.view());
}

struct BifCase {
    const char* name;
    std::vector<Arg> args;
    // In the order digits, fuzz, form: {9, 2, 1} makes FUZZ() give 2, and a form of 2 makes FORM()
    // give ENGINEERING.
    NumericSettings s;
    // A std::string and not a pointer, because some D2C results contain a zero byte, where a plain
    // literal would end.
    std::string expected;
};

// GoogleTest finds this function by its argument type and prints the call for a failed case. An
// omitted argument prints as nothing and an empty one as '', so MAX('1',,'2') can be told from
// MAX('1','','2').
void PrintTo(const BifCase& c, std::ostream* os) {
    *os << c.name << "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        *os << (i ? "," : "") << (c.args[i] ? "'" + *c.args[i] + "'" : std::string());
    *os << ") at DIGITS " << c.s.digits;
}

constexpr NumericSettings kNine = kDefaultNumeric;
// Twelve digits are just enough for 123456789012 and 549755813888. The value 1099511627775 has
// thirteen, so its case sets DIGITS 13 itself.
constexpr NumericSettings kTwelve{12, 0, 1};

class NumericBuiltins : public testing::TestWithParam<BifCase> {};

// Nothing resets the RANDOM sequence between cases, so a RANDOM row must have an answer that no
// draw can change: an argument error, or a range of one number such as 5 to 5.
TEST_P(NumericBuiltins, GiveTheResultOrError) {
    const BifCase& c = GetParam();
    EXPECT_EQ(call(c.name, c.args, c.s), c.expected);
}

const BifCase kCases[] = {
    {"ABS", {"-12.30"}, kNine, "12.30"},
    {"ABS", {"x"}, kNine, "error 40"},
    {"SIGN", {"-0.001"}, kNine, "-1"},
    {"SIGN", {"0.00"}, kNine, "0"},
    {"DIGITS", {}, kTwelve, "12"},
    {"FUZZ", {}, {9, 2, 1}, "2"},
    {"FORM", {}, {9, 0, 2}, "ENGINEERING"},
    {"FORM", {}, kNine, "SCIENTIFIC"},
    // FORMAT: places, rounding, exponents.
    {"FORMAT", {"3.14159", "2", "2"}, kNine, " 3.14"},
    {"FORMAT", {"12345.73", kOmitted, kOmitted, "2", "2"}, kNine, "1.234573E+04"},
    {"FORMAT", {"12345.6", kOmitted, kOmitted, "2", "3"}, kNine, "1.23456E+04"},
    {"FORMAT", {"-12.345", "4", "1"}, kNine, " -12.3"},
    {"FORMAT", {"-1", "1"}, kNine, "error 40"},
    {"FORMAT", {"-9.96", "2", "1"}, kNine, "error 40"},  // -10.0 needs three places
    {"FORMAT", {"1.23456789E+20", kOmitted, kOmitted, "1"}, kNine, "error 40"},
    {"FORMAT", {"0", kOmitted, "2"}, kNine, "0.00"},
    {"FORMAT", {"0.05", kOmitted, "1"}, kNine, "0.1"},
    {"FORMAT", {"0.04", kOmitted, "1"}, kNine, "0.0"},
    {"FORMAT", {"-0.001", kOmitted, "1"}, kNine, "0.0"},
    {"FORMAT", {"99.9", kOmitted, "0", kOmitted, "2"}, kNine, "1E+2"},  // rounding raised the exponent
    {"FORMAT", {"9.9999E10", kOmitted, "2"}, kNine, "1.00E+11"},
    {"FORMAT", {"1.5", kOmitted, kOmitted, "3"}, kNine, "1.5"},
    {"FORMAT", {"1.5E10", kOmitted, kOmitted, "3"}, kNine, "1.5E+010"},
    {"FORMAT", {"12345678", kOmitted, kOmitted, "0"}, kNine, "12345678"},
    {"FORMAT", {"1E5", kOmitted, kOmitted, "2", "1"}, kNine, "1E+05"},
    {"FORMAT", {"123456", kOmitted, kOmitted, kOmitted, "3"}, {9, 0, 2}, "123.456E+3"},
    {"FORMAT", {"1", "999999999"}, kNine, "error 5"},
    // No places: the text of a whole number, signed, whatever form it comes in.
    {"FORMAT", {"-12.5", kOmitted, "0"}, kNine, "-13"},
    {"FORMAT", {"-0.4", kOmitted, "0"}, kNine, "0"},
    {"FORMAT", {"999999999.4", kOmitted, "0"}, {12, 0, 1}, "999999999"},
    {"FORMAT", {"999999999.5", kOmitted, "0"}, {12, 0, 1}, "1000000000"},
    {"FORMAT", {"7.0", "3", "0"}, kNine, "  7"},
    {"FORMAT", {"1", kOmitted, "999999999"}, kNine, "error 5"},
    // TRUNC: cut, never rounded; a sign only in front of a non-zero digit.
    {"TRUNC", {"127.1", "3"}, kNine, "127.100"},
    {"TRUNC", {"12.789"}, kNine, "12"},
    {"TRUNC", {"-0.5"}, kNine, "0"},
    {"TRUNC", {"-0.05", "1"}, kNine, "0.0"},
    {"TRUNC", {"-0.05", "2"}, kNine, "-0.05"},
    {"TRUNC", {"-1.5"}, kNine, "-1"},
    {"TRUNC", {"1E12"}, kNine, "1000000000000"},
    {"TRUNC", {"0.9999999999", "2"}, kNine, "1.00"},  // rounded to DIGITS first
    {"TRUNC", {"1", "999999999"}, kNine, "error 5"},
    {"TRUNC", {"-123456789.9"}, kNine, "-123456790"},  // rounded to DIGITS first
    {"TRUNC", {"0.99999999999"}, kNine, "1"},
    {"TRUNC", {"999999999.7"}, {12, 0, 1}, "999999999"},
    {"TRUNC", {"9999999999.5"}, {12, 0, 1}, "9999999999"},
    {"TRUNC", {"1.5E-30"}, kNine, "0"},
    {"TRUNC", {"1E+1000001"}, kNine, "error 5"},
    // MAX and MIN: numeric comparison, the first of equals, the result plus 0.
    {"MAX", {"1", "12E1", "3"}, kNine, "120"},
    {"MAX", {"1", "1.0"}, kNine, "1"},
    {"MIN", {"3", "2.50", "2.5"}, kNine, "2.50"},
    {"MIN", {"-1E+3", "5"}, kNine, "-1000"},
    {"MAX", {"1", "a"}, kNine, "error 41"},
    {"MAX", {"a"}, kNine, "error 41"},
    {"MAX", {"1", kOmitted, "2"}, kNine, "error 40"},
    {"MAX", {}, kNine, "error 40"},
    {"MAX", {"1234567891", "0"}, kNine, "1.23456789E+9"},
    // D2X and D2C.
    {"D2X", {"-127", "4"}, kNine, "FF81"},
    {"D2X", {"-1", "4"}, kNine, "FFFF"},
    {"D2X", {"-129", "2"}, kNine, "7F"},
    {"D2X", {"255"}, kNine, "FF"},
    {"D2X", {"0"}, kNine, "0"},
    {"D2X", {"255", "0"}, kNine, ""},
    {"D2X", {"2.0"}, kNine, "2"},
    {"D2X", {"-1"}, kNine, "error 40"},
    {"D2X", {"1.5"}, kNine, "error 40"},
    {"D2X", {"1E+10"}, kNine, "error 40"},
    {"D2X", {"123456789012"}, kTwelve, "1CBE991A14"},
    {"D2X", {"1", "500000001"}, kNine, "error 5"},
    {"D2C", {"65"}, kNine, "A"},
    {"D2C", {"0"}, kNine, std::string(1, '\0')},
    {"D2C", {"256"}, kNine, std::string("\x01\x00", 2)},
    {"D2C", {"-1", "2"}, kNine, "\xFF\xFF"},
    {"D2C", {"1", "500000001"}, kNine, "error 5"},
    // C2D and X2D.
    {"C2D", {"\xFF\x81", "1"}, kNine, "-127"},
    {"C2D", {"\xFF", "1"}, kNine, "-1"},
    {"C2D", {"\xFF"}, kNine, "255"},
    {"C2D", {"\x81", "2"}, kNine, "129"},
    {"C2D", {"A"}, kNine, "65"},
    {"C2D", {""}, kNine, "0"},
    {"C2D", {"\xFF\xFF", "0"}, kNine, "0"},
    {"C2D", {"\xFF\xFF\xFF\xFF\xFF"}, kNine, "error 40"},
    {"C2D", {"\xFF\xFF\xFF\xFF\xFF"}, {13, 0, 1}, "1099511627775"},
    {"C2D", {std::string("\x80\0\0\0\0", 5), "5"}, kTwelve, "-549755813888"},
    {"X2D", {"81", "2"}, kNine, "-127"},
    {"X2D", {"FFF", "3"}, kNine, "-1"},
    {"X2D", {"7FF", "3"}, kNine, "2047"},
    {"X2D", {"81"}, kNine, "129"},
    {"X2D", {"F FF"}, kNine, "4095"},
    {"X2D", {"0"}, kNine, "0"},
    {"X2D", {""}, kNine, "0"},
    {"X2D", {"F F"}, kNine, "error 40"},
    {"X2D", {"G"}, kNine, "error 40"},
    // RANDOM argument rules.
    {"RANDOM", {"1", "100002"}, kNine, "error 40"},
    {"RANDOM", {"10", "5"}, kNine, "error 40"},
    {"RANDOM", {"5", "5"}, kNine, "5"},
};

// No name generator is given, so the cases are named by their index in the table; a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, NumericBuiltins, testing::ValuesIn(kCases));

TEST(Format, ResultsActAsTheirTexts) {
    // FORMAT's result comes classified (and a short one with its binary
    // form): it must be classified as its text is, and arithmetic on it, at
    // another DIGITS too, must give what its text gives.
    std::mt19937 gen(23);
    auto number = [&gen]() {
        std::string x = gen() % 3 ? "" : "-";
        int digits = 1 + int(gen() % 8);
        for (int k = 0; k < digits; ++k) x += char('0' + gen() % 10);
        if (gen() % 2) x.insert(x.size() - gen() % (x.size() - (x[0] == '-')), ".");
        if (gen() % 4 == 0) x += "E" + std::to_string(int(gen() % 21) - 10);
        return x;
    };
    auto maybe = [&gen](int bound) -> Arg {
        if (gen() % 2) return kOmitted;
        return std::to_string(gen() % uint32_t(bound));
    };
    constexpr uint8_t kClassBits = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    for (int i = 0; i < 4000; ++i) {
        std::string x = number();
        NumericSettings s{int32_t(3 + i % 7), 0, uint8_t(1 + i % 2)};
        std::vector<Arg> args{x, maybe(12), maybe(5), maybe(4), maybe(8)};
        ValueDesc r;
        try {
            r = call_value("FORMAT", args, s);
        } catch (const RexxError&) {
            continue;
        }
        if (r.is_int()) continue;
        std::string text(r.view());
        ValueDesc fresh;
        value_set(text.data(), uint32_t(text.size()), &fresh, true);
        ASSERT_EQ(r.flags & kClassBits, fresh.flags & kClassBits) << "FORMAT('" << x << "') gave '" << text << "'";
        // Left unclassified, the text takes the decimal path.
        ValueDesc raw;
        std::memcpy(value_new(uint32_t(text.size()), &raw), text.data(), text.size());
        for (int32_t digits : {2, 9}) {
            NumericSettings t{digits, 0, 1};
            ValueDesc tenth, a, b;
            value_set("0.1", 3, &tenth, true);
            arith_op(3, &r, &tenth, &a, t);
            arith_op(3, &raw, &tenth, &b, t);
            if (a.is_int()) value_text(&a);
            if (b.is_int()) value_text(&b);
            ASSERT_EQ(a.view(), b.view()) << "'" << text << "' * 0.1 at " << digits;
            value_free(&a);
            value_free(&b);
        }
        value_free(&raw);
        value_free(&fresh);
        value_free(&r);
    }
}

TEST(Format, ShortNumbersAgreeWithTheDecimalPath) {
    // FORMAT of a classified short number with the exponent arguments
    // omitted is laid out from its binary form; the same text unclassified
    // goes the decimal way. Rounding carries (9.995 to two places), results
    // rounding to zero, places past DIGITS and too small a `before` included.
    std::mt19937 gen(29);
    const char* edges[] = {"9.995", "-0.004", "0.5", "-999.95", "1E+8", "1.5E-7", "123456789.5", "-0.05"};
    auto text_of_result = [](const char* name, const std::vector<Arg>& args, NumericSettings s, bool classified) {
        try {
            ValueDesc r = call_value(name, args, s, classified);
            if (r.is_int()) value_text(&r);
            std::string t(r.view());
            value_free(&r);
            return t;
        } catch (const RexxError& e) {
            return "error " + std::to_string(e.number);
        }
    };
    for (int i = 0; i < 20000; ++i) {
        std::string x;
        if (i % 8 == 0) {
            x = edges[i / 8 % 8];
        } else {
            x = gen() % 3 ? "" : "-";
            int digits = 1 + int(gen() % 12);
            for (int k = 0; k < digits; ++k) x += char('0' + gen() % 10);
            if (gen() % 2) x.insert(x.size() - gen() % (x.size() - (x[0] == '-')), ".");
            if (gen() % 5 == 0) x += "E" + std::to_string(int(gen() % 17) - 8);
        }
        Arg before = gen() % 2 ? kOmitted : Arg(std::to_string(gen() % 14));
        Arg after = gen() % 4 == 0 ? kOmitted : Arg(std::to_string(gen() % 12));
        NumericSettings s{int32_t(1 + i % 13), 0, uint8_t(1 + i / 13 % 2)};
        std::vector<Arg> args{x, before, after};
        ASSERT_EQ(text_of_result("FORMAT", args, s, true), text_of_result("FORMAT", args, s, false))
            << "FORMAT('" << x << "', " << before.value_or("") << ", " << after.value_or("") << ") at "
            << s.digits;
    }
}

TEST(Random, SeededSequenceRepeats) {
    random_reset();
    // The third argument is the seed. The next two calls pass none and carry on the sequence, so
    // the three must stay in this order, with no other RANDOM call between them.
    EXPECT_EQ(call("RANDOM", {"0", "999", "0"}), "158");
    EXPECT_EQ(call("RANDOM", {"0", "999"}), "120");
    EXPECT_EQ(call("RANDOM", {"0", "999"}), "446");
    // The same seed starts the same sequence; an even seed is made odd.
    std::vector<std::string> first, second;
    for (const char* seed : {"12345", "12344"}) {
        // The first pass finds first empty and fills it; by the second pass it holds six numbers,
        // so second is filled.
        std::vector<std::string>& out = first.empty() ? first : second;
        // The call that sets the seed also returns a number, which is compared along with the five
        // that follow.
        out.push_back(call("RANDOM", {kOmitted, kOmitted, seed}));
        for (int i = 0; i < 5; ++i) out.push_back(call("RANDOM", {}));
    }
    EXPECT_EQ(first, second);
}

TEST(Random, OneArgumentIsTheMaximum) {
    random_reset();
    for (int i = 0; i < 200; ++i) {
        // An "error N" text would make stoi throw, so an unexpected argument error fails the test
        // too.
        int n = std::stoi(call("RANDOM", {"3"}));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 3);
    }
    for (int i = 0; i < 200; ++i) {
        // The omitted argument makes the count 2, so 998 is taken as the minimum. Passed alone it
        // would be the maximum, as 3 is in the loop above.
        int n = std::stoi(call("RANDOM", {"998", kOmitted}));  // min 998, max 999
        EXPECT_GE(n, 998);
        EXPECT_LE(n, 999);
    }
}

}  // namespace
