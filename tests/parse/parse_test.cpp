// PARSE templates: word splitting, string and variable patterns, absolute and
// relative positions, placeholders, several sources, upper-casing, NOVALUE
// and invalid positions.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/compiler/errors.h"
#include "tests/variables/test_program.h"

namespace {

using Assignments = std::vector<std::pair<std::string, std::string>>;

// Runs PARSE templates against source texts and compares the variables they leave behind with the
// expected ones. Each row of the table becomes one test: the fixture compiles the template to a
// literal index, lays the sources out as a stack, applies the template to the test's own
// activation, and the test reads the targets back with fetch. The special tests further down
// assign variables first, because their outcome depends on what the activation already holds.
struct Case {
    const char* name;
    std::vector<const char*> sources;  // argument 1 first
    const char* tmpl;
    Assignments expected;
    bool upper = false;
};

class Parse : public ::testing::TestWithParam<Case> {
protected:
    // Declared first, so it is constructed before the program and the activation and destroyed
    // after them.
    HeapScope heap;
    TestProgram p;
    RunContext ctx{};
    Activation level{};

    void SetUp() override { activation_init_main(&level, &ctx); }

    // A null entry in sources is an omitted argument. The outcome is returned unchecked and a
    // RexxError passes through, so the callers can test the failing cases too. After
    // PARSE_NOVALUE, name holds the variable that had no value.
    ParseOutcome run(const std::vector<const char*>& sources, const char* tmpl, bool upper, ValueDesc* name) {
        uint16_t literal = p.parse_template(tmpl);
        // Lay the sources out as on the value stack: argument 1 deepest.
        std::vector<ValueDesc> stack(sources.size());
        for (size_t k = 0; k < sources.size(); ++k) {
            // With three sources, k = 0 goes to stack[2] and k = 2 to stack[0], so argument 1 ends
            // up in the last element.
            ValueDesc& v = stack[sources.size() - 1 - k];
            if (sources[k])
                value_set(sources[k], uint32_t(strlen(sources[k])), &v, true);
            else
                v = NullValue;
        }
        return parse_apply(&level, p.image(), stack.data(), uint32_t(stack.size()), literal, upper, name);
    }
};

TEST_P(Parse, AssignsTheTargets) {
    const Case& c = GetParam();
    ValueDesc name;
    ASSERT_EQ(run(c.sources, c.tmpl, c.upper, &name), PARSE_DONE);
    for (const auto& [var, text] : c.expected) {
        Fetched f = fetch(&level, p, var);
        // Checked apart from the text, so a target that was never assigned fails even where the
        // expected text is empty.
        EXPECT_TRUE(f.has_value) << var;
        EXPECT_EQ(f.text, text) << var;
    }
}

// In PatternThenRelative the x matches at column 4 and +2 counts from there, so b takes columns 4
// and 5, the pattern included, and c starts at 6. In RelativeBackwards x takes columns 3 and 4,
// then -3 moves from 5 back to 2: a target before a backward move takes the rest ("ef"), and z
// starts again at column 2. In UpperDoesNotRaiseThePattern the source becomes AXB, so the
// lower-case pattern is not found and the first target takes everything.
INSTANTIATE_TEST_SUITE_P(
    Templates, Parse,
    ::testing::Values(
        Case{"PatternThenRelative", {"abcxdef"}, "a 'x' b +2 c", {{"A", "abc"}, {"B", "xd"}, {"C", "ef"}}},
        Case{"Words", {"  one  two "}, "w1 w2", {{"W1", "one"}, {"W2", " two "}}},
        Case{"WordsLastTakesRest", {"a b c d"}, "x y", {{"X", "a"}, {"Y", "b c d"}}},
        Case{"MoreTargetsThanWords", {"only"}, "x y z", {{"X", "only"}, {"Y", ""}, {"Z", ""}}},
        Case{"SingleTargetKeepsBlanks", {"  as is  "}, "all", {{"ALL", "  as is  "}}},
        Case{"Placeholder", {"skip keep rest"}, ". k .", {{"K", "keep"}}},
        Case{"AbsoluteStart", {"abc"}, "2 rest", {{"REST", "bc"}}},
        Case{"AbsoluteBeyondEnd", {"abc"}, "5 rest", {{"REST", ""}}},
        Case{"AbsoluteColumns", {"abcdefgh"}, "x 3 y =6 z", {{"X", "ab"}, {"Y", "cde"}, {"Z", "fgh"}}},
        Case{"AbsoluteBackwardsTakesRest", {"abcdef"}, "x 4 y 2 z", {{"X", "abc"}, {"Y", "def"}, {"Z", "bcdef"}}},
        Case{"AbsoluteAfterPattern", {"abcdef"}, "'cd' x 4 y", {{"X", "ef"}, {"Y", "def"}}},
        Case{"RelativeBackwards", {"abcdef"}, "3 x +2 y -3 z", {{"X", "cd"}, {"Y", "ef"}, {"Z", "bcdef"}}},
        Case{"RelativeZero", {"abc"}, "x +0 y", {{"X", "abc"}, {"Y", "abc"}}},
        Case{"PatternNotFound", {"abc"}, "x ';' y", {{"X", "abc"}, {"Y", ""}}},
        Case{"RepeatedPattern", {"a,b,c"}, "x ',' y ',' z", {{"X", "a"}, {"Y", "b"}, {"Z", "c"}}},
        Case{"Arguments", {"first arg", nullptr, "third"}, "a1 ., b, c", {{"A1", "first"}, {"B", ""}, {"C", "third"}}},
        Case{"MissingArgument", {"only"}, "a, b", {{"A", "only"}, {"B", ""}}},
        Case{"CompoundAndStemTargets", {"x y"}, "s.1 s.2", {{"S.1", "x"}, {"S.2", "y"}}},
        Case{"Upper", {"aXb"}, "x 'X' y", {{"X", "A"}, {"Y", "B"}}, true},
        Case{"UpperDoesNotRaiseThePattern", {"axb"}, "x 'x' y", {{"X", "AXB"}, {"Y", ""}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ParseSpecial : public Parse {};

TEST_F(ParseSpecial, VariablePatternsUseTheirValuesOrNames) {
    assign(&level, p, "SEP", "=");
    assign(&level, p, "THREE", "3");
    assign(&level, p, "TWO", "2");
    ValueDesc name;
    ASSERT_EQ(run({"key=value"}, "k (sep) v", false, &name), PARSE_DONE);
    EXPECT_EQ(fetch(&level, p, "V").text, "value");
    // The values 3 and 2 make this "=3 x +2 y": x covers columns 3 and 4, and y starts at column
    // 5.
    ASSERT_EQ(run({"abcdefgh"}, "=(three) x +(two) y", false, &name), PARSE_DONE);
    EXPECT_EQ(fetch(&level, p, "X").text, "cd");
    EXPECT_EQ(fetch(&level, p, "Y").text, "efgh");

    // Without a value the variable's name is the pattern ...
    ASSERT_EQ(run({"aNONEb"}, "x (none) y", false, &name), PARSE_DONE);
    EXPECT_EQ(fetch(&level, p, "Y").text, "b");
    // ... unless NOVALUE is trapped: parsing stops before the pattern's targets.
    level.traps[COND_NOVALUE].state = 1;
    // X still holds "a" from the parse above. A marker value shows that the stopped parse did not
    // assign it.
    assign(&level, p, "X", "before");
    ASSERT_EQ(run({"aNONEb"}, "x (none) y", false, &name), PARSE_NOVALUE);
    EXPECT_EQ(text_of(name), "NONE");
    EXPECT_EQ(fetch(&level, p, "X").text, "before");
}

TEST_F(ParseSpecial, ParsingAVariableIntoItselfUsesTheOriginalText) {
    assign(&level, p, "LINE", "first second third fourth");
    ValueDesc source;
    ASSERT_TRUE(var_fetch(&level, p.image(), p.symbol("LINE"), &source, true));
    ValueDesc name;
    // The source value was fetched before the parse. LINE is overwritten with "second" halfway
    // through, yet b must still come from the four words it held at the start.
    ASSERT_EQ(parse_apply(&level, p.image(), &source, 1, p.parse_template("a line b"), false, &name), PARSE_DONE);
    EXPECT_EQ(fetch(&level, p, "A").text, "first");
    EXPECT_EQ(fetch(&level, p, "LINE").text, "second");
    EXPECT_EQ(fetch(&level, p, "B").text, "third fourth");
}

TEST_F(ParseSpecial, PositionsMustBeWholeNumbers) {
    struct Bad {
        const char* value;
        int error;
    } cases[] = {{"-1", 26}, {"1.5", 26}, {"abc", 26}, {"", 26}};
    for (const Bad& c : cases) {
        assign(&level, p, "POS", c.value);
        ValueDesc name;
        // Stays 0 when nothing is thrown, so a position accepted by mistake shows up as 0 against
        // 26.
        int error = 0;
        try {
            run({"abcdef"}, "x =(pos) y", false, &name);
        } catch (const RexxError& e) {
            error = e.number;
        }
        EXPECT_EQ(error, c.error) << c.value;
    }
    // Numbers in other notations are accepted when they are whole.
    for (const char* ok : {" 3 ", "3.00", "0.3E1", "+3"}) {
        assign(&level, p, "POS", ok);
        ValueDesc name;
        ASSERT_EQ(run({"abcdef"}, "x =(pos) y", false, &name), PARSE_DONE) << ok;
        // Each notation has the value 3 (0.3E1 is 0.3 times 10), so y starts at the third column
        // of abcdef.
        EXPECT_EQ(fetch(&level, p, "Y").text, "cdef") << ok;
    }
}

}  // namespace
