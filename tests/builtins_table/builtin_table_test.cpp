// The built-in name table and the argument checks made before any handler runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/run_context.h"

namespace {

TEST(BuiltinLookup, NamesAliasesAndMisses) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"ABBREV", 1},   {"CENTER", 9},     {"CENTRE", 10},   {"MAX", 37},
        {"X2D", 67},     {"DOSCD", 78},     {"_CD", 78},      {"DOSENV", 88},
        {"GETENV", 88},  {"GETENVSIZE", 139}, {"_ISDIR", 147}, {"TRXVERSION", 148},
        {"length", 0},   {"", 0},           {"NOSUCH", 0},    {"SUBSTR ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(builtin_lookup(c.name), c.code) << c.name;
    EXPECT_EQ(builtin_lookup(std::string(300, 'A')), 0);
}

TEST(BuiltinLookup, EveryCodeHasANameAndEveryNameResolvesToItsOwnCode) {
    std::vector<int> names_per_code(kBuiltinCodes + 1, 0);
    for (const BuiltinName& n : BuiltinNameTable) {
        ASSERT_GE(n.code, 1);
        ASSERT_LE(n.code, kBuiltinCodes);
        ++names_per_code[n.code];
        EXPECT_EQ(builtin_lookup(n.name), n.code) << n.name;  // no name appears twice
    }
    for (int code = 1; code <= kBuiltinCodes; ++code) {
        EXPECT_GE(names_per_code[code], 1) << code;
        const BuiltinEntry* e = builtin_entry(code);
        ASSERT_NE(e, nullptr);
        // The minimum is the number of required positions.
        if (e->maximum <= kBifPositions) {
            int required = 0;
            for (int k = 0; k < e->maximum; ++k) required += !(e->kinds[k] & BIF_OPTIONAL);
            EXPECT_EQ(required, e->minimum) << e->name;
        }
    }
    EXPECT_EQ(builtin_entry(0), nullptr);
    EXPECT_EQ(builtin_entry(kBuiltinCodes + 1), nullptr);
}

// Arguments as the interpreter lays them out: argument 1 deepest.
struct Args {
    std::vector<ValueDesc> slots;  // slots[0] is the last argument
    explicit Args(std::initializer_list<const char*> texts) {
        for (const char* t : texts) {
            ValueDesc v;
            if (t) value_set(t, uint32_t(std::char_traits<char>::length(t)), &v, true);
            else v = NullValue;
            slots.insert(slots.begin(), v);
        }
    }
    const ValueDesc* last() const { return slots.empty() ? nullptr : slots.data(); }
    int count() const { return int(slots.size()); }
};

// Runs the checks of `name`; returns the error number (0 when accepted, after
// `inspect` has seen the filled records).
int check(const char* name, const Args& args, const std::function<void(BifCall&)>& inspect = {}) {
    const BuiltinEntry* entry = builtin_entry(builtin_lookup(name));
    EXPECT_NE(entry, nullptr) << name;
    BifCall call{};
    call.argc = args.count();
    call.last = args.last();
    try {
        builtin_check_arguments(*entry, call);
    } catch (const RexxError& e) {
        return e.number;
    }
    if (inspect) inspect(call);
    return 0;
}

struct CheckCase {
    const char* name;
    std::initializer_list<const char*> args;  // nullptr: an omitted position
    int error;
};

TEST(BuiltinArguments, SignatureChecks) {
    const CheckCase cases[] = {
        {"SUBSTR", {"abc"}, 40},                // second argument required
        {"SUBSTR", {"abc", "0"}, 40},           // must be positive
        {"SUBSTR", {"abc", "2.0"}, 0},          // a whole number written with a fraction of zeros
        {"SUBSTR", {"abc", "1.5"}, 40},
        {"SUBSTR", {"abc", "2", "-1"}, 40},     // nonneg
        {"SUBSTR", {"abc", "2", "0"}, 0},
        {"SUBSTR", {"abc", "1E1"}, 0},
        {"SUBSTR", {"abc", "1000000000"}, 40},  // ten digits is not a whole number
        {"SUBSTR", {"abc", "x"}, 40},
        {"SUBSTR", {nullptr, "1"}, 40},         // required position omitted
        {"LEFT", {"abc", "2", "xy"}, 40},       // pad of two characters
        {"LEFT", {"abc", "2", ""}, 40},
        {"LEFT", {"abc", "2", "*"}, 0},
        {"STRIP", {" a ", ""}, 40},             // empty option
        {"STRIP", {" a ", "trailing"}, 0},
        {"STRIP", {" a ", "1"}, 40},            // option must start with a letter
        {"COPIES", {"a", "1", "2"}, 40},        // three arguments, maximum two
        {"DATE", {""}, 40},
        {"DATE", {nullptr, nullptr, nullptr, nullptr}, 40},  // DATE(,,,): four positions
        {"DATE", {nullptr}, 0},
        {"DATE", {}, 0},
        {"ABS", {" -1.5e2 "}, 0},               // num: blanks and exponent allowed
        {"ABS", {"1..5"}, 40},
        {"WORDPOS", {"a", "b", "-3"}, 0},       // int: any sign
        {"WORDPOS", {"a", "b", "3.5"}, 40},
        {"ADDRESS", {"x"}, 40},
        {"DATECONV", {"x", "N"}, 0},
        {"DATECONV", {"x"}, 40},
    };
    for (const CheckCase& c : cases) {
        Args args(c.args);
        EXPECT_EQ(check(c.name, args), c.error) << c.name << " with " << args.count() << " arguments";
    }
}

TEST(BuiltinArguments, MaxAndMinCountOnly) {
    std::vector<std::string> texts(251, "1");
    Args many({});
    for (auto& t : texts) {
        ValueDesc v;
        value_set(t.data(), 1, &v, true);
        many.slots.push_back(v);
    }
    EXPECT_EQ(check("MAX", many), 40);
    many.slots.pop_back();
    EXPECT_EQ(check("MAX", many), 0);
    EXPECT_EQ(check("MIN", Args({})), 40);
    EXPECT_EQ(check("MIN", Args({"x"})), 0);  // the handler checks the numbers
}

TEST(BuiltinArguments, RecordsAreFilled) {
    int seen = 0;
    EXPECT_EQ(check("SUBSTR", Args({"hello", " 2.00 ", "900000000", "*"}), [&](BifCall& call) {
        EXPECT_EQ(call.arg[1].view(), "hello");
        EXPECT_EQ(call.arg[1].omitted, 0);
        EXPECT_EQ(call.arg[2].whole, 2);
        EXPECT_EQ(call.arg[3].whole, 900000000);
        EXPECT_EQ(call.arg[3].size, kBifSizeLimit);  // absurd lengths are capped, not wrapped
        EXPECT_EQ(call.arg[4].pad, '*');
        ++seen;
    }), 0);
    EXPECT_EQ(check("STRIP", Args({"x", "leading", nullptr}), [&](BifCall& call) {
        EXPECT_EQ(call.arg[2].option, 'L');
        EXPECT_EQ(call.arg[3].omitted, 1);
        EXPECT_EQ(call.arg[3].pad, ' ');
        EXPECT_EQ(call.arg[3].length, 0u);
        ++seen;
    }), 0);
    // An integer-form argument is given as its decimal text.
    ValueDesc n;
    value_int(-42, &n);
    Args three({"a", "b"});
    three.slots.insert(three.slots.begin(), n);
    EXPECT_EQ(check("WORDPOS", three, [&](BifCall& call) {
        EXPECT_EQ(call.arg[3].view(), "-42");
        EXPECT_EQ(call.arg[3].whole, -42);
        ++seen;
    }), 0);
    EXPECT_EQ(seen, 3);
}

}  // namespace
