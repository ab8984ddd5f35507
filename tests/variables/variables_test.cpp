// Variables: stems and their defaults, compound derivation, PROCEDURE scopes
// and the symbol cache across them, EXPOSE and DROP with their list forms,
// name-based access and the variable walk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "engine/compiler/errors.h"
#include "tests/variables/test_program.h"

namespace {

class Variables : public ::testing::Test {
protected:
    HeapScope heap;
    TestProgram p;
    RunContext ctx{};
    Activation main_level{};

    void SetUp() override { activation_init_main(&main_level, &ctx); }

    Fetched get(const std::string& name, Activation* a = nullptr) { return fetch(a ? a : &main_level, p, name); }
    void set(const std::string& name, const std::string& text, Activation* a = nullptr) {
        assign(a ? a : &main_level, p, name, text);
    }
    // A routine with PROCEDURE, as the interpreter would run it.
    void enter_procedure(Activation* callee, Activation* caller) {
        enter_routine(callee, caller);
        var_procedure(callee);
    }
};

int error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const RexxError& e) {
        return e.number;
    }
    return 0;
}

TEST_F(Variables, StemDefaultShowsThroughUntilTheStemIsDropped) {
    EXPECT_EQ(get("A.7").text, "A.7");
    set("A.", "0");
    Fetched seven = get("A.7");
    EXPECT_TRUE(seven.has_value);
    EXPECT_EQ(seven.text, "0");

    set("A.7", "x");
    EXPECT_EQ(get("A.7").text, "x");
    set("A.", "new");  // assigning the stem discards every tail
    EXPECT_EQ(get("A.7").text, "new");

    var_drop(&main_level, p.image(), p.symbol("A."));
    Fetched dropped = get("A.7");
    EXPECT_FALSE(dropped.has_value);
    EXPECT_EQ(dropped.text, "A.7");
    EXPECT_FALSE(get("A.").has_value);
    EXPECT_EQ(get("A.").text, "A.");
}

TEST_F(Variables, CompoundNamesAreDerivedFromTheTailVariables) {
    set("I", "2");
    set("A.I", "x");
    EXPECT_EQ(get("A.2").text, "x");  // the same variable by a constant tail
    set("J", "lower");
    EXPECT_EQ(get("A.J").text, "A.lower");  // substituted values keep their case
    EXPECT_EQ(get("A.K").text, "A.K");      // an unset part stands for itself

    // Integer values substitute their digits; empty parts and constants as written.
    var_assign_int(&main_level, p.image(), p.symbol("N"), -45);
    set("B.N..3", "v");
    DerivedName d;
    ValueDesc v;
    direct_name("B.-45..3", 8, &d);
    EXPECT_TRUE(var_get_by_name(&main_level, d, &v, false));
    EXPECT_EQ(text_of(v), "v");
    EXPECT_FALSE(get("B.N.3").has_value);

    // More than ten parts: derived from the text instead of a descriptor.
    set("C.I.I.I.I.I.I.I.I.I.I.I", "deep");
    EXPECT_EQ(get("C.2.2.2.2.2.2.2.2.2.2.2").text, "deep");

    // A derived name longer than the 250 of names given as text.
    set("LONG", std::string(600, 'z'));
    set("A.LONG", "long");
    EXPECT_EQ(get("A.LONG").text, "long");
}

TEST_F(Variables, AssigningAVariableItsOwnBorrowedValueKeepsTheText) {
    std::string text(40, 'q');
    set("X", text);
    ValueDesc v;
    ASSERT_TRUE(var_fetch(&main_level, p.image(), p.symbol("X"), &v, true));
    EXPECT_TRUE(v.flags & VF_BORROWED);
    var_assign(&main_level, p.image(), p.symbol("X"), &v);
    EXPECT_EQ(get("X").text, text);
    // A shorter text reuses the storage; a text read from that storage too.
    set("X", std::string(30, 'r'));
    EXPECT_EQ(get("X").text, std::string(30, 'r'));
}

// An assigned text carries the class the full classification gives it,
// whichever way the assignment stores it (inline, in the old block, in a new
// one): digits only with no sign or leading zero up to nine of them are
// whole, anything else is left to the full scan.
TEST_F(Variables, AssignedTextsAreClassifiedAsTheFullScanClassifiesThem) {
    const char* texts[] = {"", "0", "7", "00", "07", "10", "999", "9999", "-1", "+1", "1.5", " 12", "12 ",
                           "1e3", "1:", "1/", "12345", "1234567", "12345678", "123456789", "1234567890",
                           "0123456", "12345.6", "1234567a", "a1234567", "\xb1\xb2\xb3", "12\xb3" "4", "4.625",
                           "99999999", "100000000", "12.", ".5", "-", "-0", "-05", "--1", "-1a", "-999", "-1000",
                           "-12345", "-123456789", "-1234567890", "- 1"};
    // Each text goes in after a short, a medium and a long value, so every
    // way of storing it is taken.
    const std::string before[] = {"ab", "abcdefghij", std::string(40, 'z')};
    for (const std::string& old : before) {
        for (const char* text : texts) {
            set("X", old);
            set("X", text);
            ValueDesc v;
            ASSERT_TRUE(var_fetch(&main_level, p.image(), p.symbol("X"), &v, true));
            ValueDesc ref;
            value_set(text, uint32_t(std::strlen(text)), &ref, true);
            constexpr uint8_t kClass = VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
            EXPECT_EQ(v.flags & kClass, ref.flags & kClass) << '"' << text << "\" after \"" << old << '"';
            EXPECT_EQ(text_of(v), text);
            value_free(&ref);
        }
    }
}

TEST_F(Variables, ProcedureIsolatesAndTheCallersCacheSurvives) {
    set("X", "main");
    EXPECT_EQ(get("X").text, "main");  // cached at level 0

    Activation p1;
    enter_procedure(&p1, &main_level);
    EXPECT_EQ(p1.level, 1u);
    EXPECT_FALSE(get("X", &p1).has_value);
    set("X", "p1", &p1);
    EXPECT_EQ(get("X", &p1).text, "p1");
    var_leave_level(&p1);
    EXPECT_EQ(get("X").text, "main");

    // A second routine at the same level number must not see the first one's
    // (freed) variable through the cache.
    Activation p2;
    enter_procedure(&p2, &main_level);
    EXPECT_FALSE(get("X", &p2).has_value);
    var_leave_level(&p2);
    EXPECT_EQ(get("X").text, "main");
}

TEST_F(Variables, CachesMadeBelowAProcedureByAPlainCallAreRestoredToo) {
    // main -> P (PROCEDURE) -> Q (no PROCEDURE, shares P's trees): Q caches Y
    // at P's level number; leaving P must undo that.
    Activation proc, plain;
    enter_procedure(&proc, &main_level);
    enter_routine(&plain, &proc);
    set("Y", "in q", &plain);
    EXPECT_EQ(get("Y", &plain).text, "in q");
    var_leave_level(&plain);
    EXPECT_EQ(get("Y", &proc).text, "in q");  // a plain call's variables stay with its caller
    var_leave_level(&proc);

    Activation again;
    enter_procedure(&again, &main_level);
    EXPECT_FALSE(get("Y", &again).has_value);
    var_leave_level(&again);
}

TEST_F(Variables, RestoreListsForgetSymbolsTheImageDropped) {
    // An INTERPRET block appended T9, which a procedure level cached over the
    // main level's entry; the block ended and its slot now holds U9.
    uint16_t k = p.symbol("T9");
    set("T9", "main t9");
    Activation proc;
    enter_procedure(&proc, &main_level);
    set("T9", "proc t9", &proc);
    ProgramImage& image = p.image();
    var_forget_symbols(&proc, &image.symbols[k], &image.symbols[k + 1]);
    SymbolEntry& slot = image.symbols[k];
    slot = SymbolEntry{};
    value_set("U9", 2, &slot.name, false);
    slot.kind = SYM_SIMPLE;
    var_assign_text(&proc, image, k, "proc u9", 7);
    var_leave_level(&proc);
    // Leaving the level must not bring T9's entry back into U9's slot.
    ValueDesc v;
    EXPECT_FALSE(var_fetch(&main_level, image, k, &v, true)) << v.view();
}

TEST_F(Variables, VariablesMadeBeforeProcedureBelongToTheCaller) {
    for (int i = 0; i < 20; ++i) set("V" + std::to_string(i), "main");  // a tree that will rotate
    Activation callee;
    enter_routine(&callee, &main_level);
    for (int i = 20; i < 40; ++i) set("V" + std::to_string(i), "early", &callee);
    var_procedure(&callee);
    EXPECT_FALSE(get("V30", &callee).has_value);
    EXPECT_EQ(error_of([&] { var_procedure(&callee); }), 17);
    var_leave_level(&callee);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(get("V" + std::to_string(i)).has_value) << i;
}

TEST_F(Variables, ExposeSharesSimpleStemAndCompoundVariables) {
    set("X", "1");
    set("A.1", "one");
    set("B.1", "b1");
    set("B.2", "b2");
    set("I", "2");

    Activation callee;
    enter_procedure(&callee, &main_level);
    auto expose = [&](const std::string& name) { var_expose(&callee, p.image(), p.symbol(name)); };
    expose("X");
    expose("A.");
    expose("I");
    expose("B.I");  // the tail uses the exposed I
    EXPECT_EQ(get("X", &callee).text, "1");
    EXPECT_EQ(get("A.1", &callee).text, "one");
    EXPECT_EQ(get("B.2", &callee).text, "b2");
    EXPECT_FALSE(get("B.1", &callee).has_value);

    set("X", "changed", &callee);
    set("A.5", "five", &callee);
    set("B.2", "new", &callee);
    set("B.1", "local", &callee);
    var_drop(&callee, p.image(), p.symbol("I"));  // drops the caller's I
    var_leave_level(&callee);

    EXPECT_EQ(get("X").text, "changed");
    EXPECT_EQ(get("A.5").text, "five");
    EXPECT_EQ(get("B.2").text, "new");
    EXPECT_EQ(get("B.1").text, "b1");
    EXPECT_FALSE(get("I").has_value);

    EXPECT_EQ(error_of([&] { var_expose(&main_level, p.image(), p.symbol("X")); }), 49);
}

TEST_F(Variables, AssigningAStemDropsExposedTailsInTheCaller) {
    set("A.1", "kept?");
    Activation callee;
    enter_procedure(&callee, &main_level);
    var_expose(&callee, p.image(), p.symbol("A.1"));
    set("A.", "default", &callee);  // the callee's own stem
    EXPECT_EQ(get("A.1", &callee).text, "default");
    var_leave_level(&callee);
    EXPECT_FALSE(get("A.1").has_value);
}

TEST_F(Variables, ListFormsDropAndExposeTheNamedVariables) {
    set("X", "1");
    set("Y", "2");
    set("LIST", "x  y");
    var_list(&main_level, "x  y", VAR_LIST_DROP);
    EXPECT_FALSE(get("X").has_value);
    EXPECT_FALSE(get("Y").has_value);
    EXPECT_TRUE(get("LIST").has_value);

    set("X", "1");
    set("K", "3");
    set("S.3", "s3");
    Activation callee;
    enter_procedure(&callee, &main_level);
    var_list(&callee, "x k s.k", VAR_LIST_EXPOSE);
    EXPECT_EQ(get("X", &callee).text, "1");
    EXPECT_EQ(get("S.3", &callee).text, "s3");
    EXPECT_EQ(error_of([&] { var_list(&callee, "x +y", VAR_LIST_EXPOSE); }), 20);
    EXPECT_EQ(error_of([&] { var_list(&callee, std::string(251, 'W'), VAR_LIST_DROP); }), 20);
    var_leave_level(&callee);
}

TEST_F(Variables, NamesFromTextAreSymbolicOrDirect) {
    set("I", "7");
    set("A.7", "seven");
    DerivedName d;
    ASSERT_EQ(derive_name(&main_level, "a.i", 3, &d), NAME_COMPOUND);
    EXPECT_EQ(std::string(d.text, d.length), "A.7");
    ValueDesc v;
    EXPECT_TRUE(var_get_by_name(&main_level, d, &v, false));
    EXPECT_EQ(text_of(v), "seven");
    EXPECT_EQ(derive_name(&main_level, "a b", 3, &d), NAME_INVALID);
    EXPECT_EQ(derive_name(&main_level, "stem.", 5, &d), NAME_STEM);

    struct Case {
        const char* name;
        uint8_t kind;
    } cases[] = {{"ABC", NAME_SIMPLE}, {"A.", NAME_STEM}, {"A.low er", NAME_COMPOUND}, {"Abc", NAME_INVALID},
                 {"1A", NAME_INVALID}, {".A", NAME_INVALID}, {"", NAME_INVALID}};
    for (const Case& c : cases) EXPECT_EQ(direct_name(c.name, strlen(c.name), &d), c.kind) << c.name;

    // A direct tail is exact: no substitution, case kept.
    ASSERT_EQ(direct_name("A.i x", 5, &d), NAME_COMPOUND);
    var_set_by_name(&main_level, d, "direct", 6);
    EXPECT_TRUE(var_get_by_name(&main_level, d, &v, false));
    EXPECT_EQ(text_of(v), "direct");
    EXPECT_EQ(get("A.I").text, "seven");
    var_drop_by_name(&main_level, d);
    EXPECT_FALSE(var_get_by_name(&main_level, d, &v, false));
    EXPECT_EQ(text_of(v), "A.i x");
}

TEST_F(Variables, WalkReturnsEveryVariableWithAValueOnce) {
    set("X", "1");
    set("Y", "2");
    set("UNSET", "0");
    var_drop(&main_level, p.image(), p.symbol("UNSET"));
    set("A.", "d");
    set("A.1", "a1");
    set("B.KEY", "bk");
    DerivedName empty_tail;
    direct_name("B.", 2, &empty_tail);
    empty_tail.kind = NAME_COMPOUND;  // the empty tail of B.
    var_set_by_name(&main_level, empty_tail, "empty", 5);

    std::set<std::string> seen;
    VarWalk w;
    var_walk_reset(&w);
    DerivedName name;
    ValueDesc value;
    for (int steps = 0; var_walk_next(&w, &main_level, &name, &value); ++steps) {
        ASSERT_LT(steps, 20);
        EXPECT_TRUE(seen.insert(std::string(name.text, name.length) + "=" + text_of(value)).second);
        if (steps == 1) set("ADDED", "late");  // the walk survives changes between steps
    }
    EXPECT_EQ(seen, (std::set<std::string>{"X=1", "Y=2", "A.=d", "A.1=a1", "B.KEY=bk", "B.=empty", "ADDED=late"}));
    // Finished walks start over.
    EXPECT_TRUE(var_walk_next(&w, &main_level, &name, &value));
}

TEST_F(Variables, SortedNamesKeepTreesShallow) {
    // Names arriving in sorted order are the worst case for an unbalanced tree.
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        snprintf(name, sizeof name, "V%07d", i);
        DerivedName d;
        direct_name(name, strlen(name), &d);
        var_set_by_name(&main_level, d, "x", 1);
    }
    EXPECT_LE(main_level.simple_root->height, int(1.45 * std::log2(kCount)) + 2);
    EXPECT_EQ(get("V0054321").text, "x");
}

TEST_F(Variables, NumericTailsAreOneVariableWhateverTheOrderTheyCameIn) {
    // A far index goes to the tree; filling up to it moves the array over it.
    set("A.1000", "far");
    uint16_t i_sym = p.symbol("I"), ai = p.symbol("A.I");
    for (int i = 0; i <= 1100; ++i) {
        var_assign_int(&main_level, p.image(), i_sym, i);
        if (i % 2 == 0) var_assign_int(&main_level, p.image(), ai, i);
    }
    EXPECT_EQ(get("A.1000").text, "1000");  // the same variable as the far one
    EXPECT_FALSE(get("A.999").has_value);
    set("A.007", "padded");  // not the plain form: another tail than A.7
    EXPECT_FALSE(get("A.7").has_value);
    set("A.-3", "negative");
    EXPECT_EQ(get("A.-3").text, "negative");

    VarWalk w;
    var_walk_reset(&w);
    DerivedName name;
    ValueDesc value;
    std::set<std::string> names;
    int steps = 0;
    while (var_walk_next(&w, &main_level, &name, &value)) {
        names.insert(std::string(name.text, name.length));
        ++steps;
    }
    EXPECT_EQ(steps, int(names.size()));  // nothing twice
    EXPECT_EQ(names.size(), 551u + 2u + 1u);  // even tails, A.007, A.-3, I
    var_drop(&main_level, p.image(), p.symbol("A."));
    EXPECT_FALSE(get("A.1000").has_value);
}

TEST_F(Variables, StringTailsStayDistinctAndTheWalkSurvivesGrowthAndDrop) {
    // Keys sharing their first 8 bytes, or differing in length only, and
    // enough of them to grow the table several times.
    constexpr int kCount = 3000;
    auto key = [](int i) {
        return "S.SAMEPFX" + std::to_string(i) + (i % 3 ? std::string(i % 17, 'z') : std::string());
    };
    for (int i = 0; i < kCount; ++i) set(key(i), "v" + std::to_string(i));
    for (int i = 0; i < kCount; i += 97) EXPECT_EQ(get(key(i)).text, "v" + std::to_string(i)) << key(i);
    EXPECT_FALSE(get("S.SAMEPFX").has_value);
    EXPECT_FALSE(get("S.SAMEPFX4zzz").has_value);  // a z less than the key of 4

    VarWalk w;
    var_walk_reset(&w);
    DerivedName name;
    ValueDesc value;
    std::set<std::string> seen;
    int steps = 0;
    while (var_walk_next(&w, &main_level, &name, &value)) {
        ASSERT_TRUE(seen.insert(std::string(name.text, name.length)).second) << name.text;
        // Tails made between steps grow the table under the walk's cursor.
        if (++steps % 10 == 0 && steps < 2000) set("S.LATE" + std::to_string(steps), "late");
    }
    EXPECT_EQ(seen.size(), size_t(kCount + 199));
    for (int i = 0; i < kCount; i += 101) EXPECT_TRUE(seen.count(key(i))) << key(i);

    // Dropping the stem in the middle of a walk ends its tails, nothing else.
    set("T.ONE", "1");
    var_walk_reset(&w);
    steps = 0;
    bool dropped = false;
    std::set<std::string> after;
    while (var_walk_next(&w, &main_level, &name, &value)) {
        ASSERT_LT(++steps, 2 * kCount + 400);
        if (dropped) after.insert(std::string(name.text, name.length));
        if (!dropped && std::string(name.text, name.length).rfind("S.", 0) == 0 && steps > 50) {
            var_drop(&main_level, p.image(), p.symbol("S."));
            dropped = true;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(after, (std::set<std::string>{"T.ONE"}));
}

TEST_F(Variables, UpperChangesTheValueInPlace) {
    set("X", "Mixed case text");
    ValueDesc name;
    EXPECT_TRUE(var_upper(&main_level, p.image(), p.symbol("X"), &name));
    EXPECT_EQ(get("X").text, "MIXED CASE TEXT");
    EXPECT_FALSE(var_upper(&main_level, p.image(), p.symbol("NONE"), &name));
    EXPECT_EQ(text_of(name), "NONE");
}

}  // namespace
