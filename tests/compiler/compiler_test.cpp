// The clause and expression compilers, checked by the byte code they emit
// (as disassembly listings), the errors they raise, and the tables they build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/disassembler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

// Shared by the whole file: collect() fills it while a MessageCapture is alive, and the capture's
// constructor empties it. Compiled and RunningImage make captures of their own, so building one of
// them wipes what an earlier compilation reported.
std::vector<std::string> messages;

void collect(const char* line, size_t length) { messages.emplace_back(line, length); }

// Captures the message lines of a compilation.
struct MessageCapture {
    // The initializer installs collect() and keeps the sink it replaced, which the destructor puts
    // back; captures can therefore nest. The lines stay in messages after the capture has gone.
    MessageSink previous = set_message_sink(collect);
    MessageCapture() { messages.clear(); }
    ~MessageCapture() { set_message_sink(previous); }
};

constexpr CompileOptions kPlain{false, false};
constexpr CompileOptions kTraced{true, true};

// Owns the image of one compilation and frees it at the end. The image has content to look at when
// error is 0, so check error before reading it.
struct Compiled {
    ProgramImage image{};
    int error = 0;
    Compiled(const std::string& source, const CompileOptions& options = kPlain) {
        MessageCapture capture;
        error = compile_program(source.data(), source.size(), "prog", &image, options);
    }
    ~Compiled() { program_image_free(&image); }
    std::string listing() const { return error ? "error " + std::to_string(error) : disassemble(image); }
};

std::string listing(const std::string& source) { return Compiled(source).listing(); }
int error_of(const std::string& source) { return Compiled(source).error; }

// Expected listings match to the last character, trailing line feed included. Code starts at
// offset 1. $ marks a symbol index, and a program's first name is $3 because RC, RESULT and SIGL
// take 0 to 2; # marks a literal index, and equal literals share one. Offsets follow from the
// instruction sizes: 3 bytes with an index, 4 for a jump, 5 for an external call with its argument
// count.
struct ListingCase {
    const char* source;
    const char* expected;
};

class Listings : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listings, Match) { EXPECT_EQ(listing(GetParam().source), GetParam().expected) << GetParam().source; }

INSTANTIATE_TEST_SUITE_P(
    Compiler, Listings,
    ::testing::Values(
        // Prefix operators bind tighter than "**", and "**" is left to right:
        // -2**2 is 4 and 2**3**2 is 64.
        ListingCase{"x = -2**2; y = 2**3**2", R"(00001  PUSH_LIT       #0 2
00004  MINUS
00005  PUSH_LIT       #0 2
00008  POWER
00009  ASSIGN         $3 X
00012  PUSH_LIT       #0 2
00015  PUSH_LIT       #1 3
00018  POWER
00019  PUSH_LIT       #0 2
00022  POWER
00023  ASSIGN         $4 Y
00026  END
)"},
        // Precedence across the groups; blank and abuttal concatenation.
        ListingCase{"say a b'x' | c & d = e + f * g", R"(00001  PUSH_VAR       $3 A
00004  PUSH_VAR       $4 B
00007  CONCAT_BLANK_MORE
00008  PUSH_LIT       #0 'x'
00011  CONCAT
00012  PUSH_VAR       $5 C
00015  PUSH_VAR       $6 D
00018  PUSH_VAR       $7 E
00021  PUSH_VAR       $8 F
00024  PUSH_VAR       $9 G
00027  MUL
00028  ADD
00029  EQ
00030  AND
00031  OR
00032  SAY
00033  END
)"},
        // A blank before "(" is concatenation; (a)(b) is abuttal; \ is a prefix.
        ListingCase{"say f (a) (a)(b) (\\a)", R"(00001  PUSH_VAR       $3 F
00004  PUSH_VAR       $4 A
00007  CONCAT_BLANK_MORE
00008  PUSH_VAR       $4 A
00011  CONCAT_BLANK_MORE
00012  PUSH_VAR       $5 B
00015  CONCAT_MORE
00016  PUSH_VAR       $4 A
00019  NOT
00020  CONCAT_BLANK
00021  SAY
00022  END
)"},
        // A chain that starts with the target's value appends to it (also
        // in "||="), until another operator takes its value; a concatenation
        // whose result is concatenated to again is marked for room.
        ListingCase{"s = s'ab'j','; s ||= 'x' y; s = t s; s = s + 1 || s; s = f(s 'x') s 'y'", R"(00001  PUSH_VAR       $3 S
00004  PUSH_LIT       #0 'ab'
00007  APPEND         $3 S
00010  PUSH_VAR       $4 J
00013  APPEND         $3 S
00016  PUSH_LIT       #1 ','
00019  APPEND         $3 S
00022  ASSIGN         $3 S
00025  PUSH_VAR       $3 S
00028  PUSH_LIT       #2 'x'
00031  PUSH_VAR       $5 Y
00034  CONCAT_BLANK
00035  APPEND         $3 S
00038  ASSIGN         $3 S
00041  PUSH_VAR       $6 T
00044  PUSH_VAR       $3 S
00047  CONCAT_BLANK
00048  ASSIGN         $3 S
00051  PUSH_VAR       $3 S
00054  PUSH_LIT       #3 1
00057  ADD
00058  PUSH_VAR       $3 S
00061  CONCAT
00062  ASSIGN         $3 S
00065  PUSH_VAR       $3 S
00068  PUSH_LIT       #2 'x'
00071  APPEND_BLANK   $3 S
00074  FUNC_EXTERNAL  1 #5 'F'
00079  PUSH_VAR       $3 S
00082  CONCAT_BLANK_MORE
00083  PUSH_LIT       #4 'y'
00086  CONCAT_BLANK
00087  ASSIGN         $3 S
00090  END
)"},
        // Arguments left to right, omitted ones as PUSH_NULL; f(a,) has one.
        ListingCase{"say f(,b) f(a,) f()", R"(00001  PUSH_NULL
00002  PUSH_VAR       $3 B
00005  FUNC_EXTERNAL  2 #0 'F'
00010  PUSH_VAR       $4 A
00013  FUNC_EXTERNAL  1 #0 'F'
00018  CONCAT_BLANK_MORE
00019  FUNC_EXTERNAL  0 #0 'F'
00024  CONCAT_BLANK
00025  SAY
00026  END
)"},
        // The CALL of a name that is neither label nor built-in is external
        // and carries the name; a quoted name never reaches a label.
        ListingCase{"call nowhere 1, 2; call 'SUB'; x = 'LENGTH'(y); call sub\nsub: return", R"(00001  PUSH_LIT       #0 1
00004  PUSH_LIT       #1 2
00007  CALL_EXTERNAL  2 #3 'NOWHERE'
00012  CALL_EXTERNAL  0 #2 'SUB'
00017  PUSH_VAR       $4 Y
00020  FUNC_BUILTIN   1 bif 33 LENGTH
00025  ASSIGN         $3 X
00028  CALL_INTERNAL  0 -> 00033 SUB
SUB:
00033  RETURN
00034  END
)"},
        // IF / ELSE, with a null clause after THEN; ELSE binds to the inner IF.
        ListingCase{"if a then; else say 1\nif b then if c then nop; else nop", R"(00001  PUSH_VAR       $3 A
00004  JUMP_FALSE     -> 00012
00008  JUMP           -> 00016
00012  PUSH_LIT       #0 1
00015  SAY
00016  PUSH_VAR       $4 B
00019  JUMP_FALSE     -> 00036
00023  PUSH_VAR       $5 C
00026  JUMP_FALSE     -> 00035
00030  NOP
00031  JUMP           -> 00036
00035  NOP
00036  END
)"},
        // The controlled loop: the first pass skips the UNTIL test and the
        // step; phrases may come in any order.
        ListingCase{"do i = 1 for 2 to 3 until i; end", R"(00001  LOOP_PUSH
00002  LOOP_VAR       $3 I
00005  PUSH_LIT       #0 1
00008  PUSH_LIT       #1 2
00011  LOOP_FOR
00012  PUSH_LIT       #2 3
00015  LOOP_TO
00016  LOOP_INIT
00017  JUMP           -> 00029
00021  PUSH_VAR       $3 I
00024  JUMP_TRUE      -> 00038
00028  LOOP_STEP
00029  LOOP_TEST      -> 00038
00033  LOOP_BODY
00034  JUMP           -> 00021
00038  LOOP_POP
00039  END
)"},
        // WHILE after the test; LEAVE and ITERATE of the innermost loop.
        ListingCase{"do forever while a; do j = 1; leave; iterate; end; do 2; leave; end; end", R"(00001  LOOP_PUSH
00002  PUSH_NULL
00003  LOOP_FOR
00004  JUMP           -> 00009
00008  LOOP_STEP
00009  LOOP_TEST      -> 00080
00013  PUSH_VAR       $3 A
00016  JUMP_FALSE     -> 00080
00020  LOOP_BODY
00021  LOOP_PUSH
00022  LOOP_VAR       $4 J
00025  PUSH_LIT       #0 1
00028  LOOP_INIT
00029  JUMP           -> 00034
00033  LOOP_STEP
00034  LOOP_TEST      -> 00051
00038  LOOP_BODY
00039  JUMP           -> 00051
00043  JUMP           -> 00033
00047  JUMP           -> 00033
00051  LOOP_POP
00052  LOOP_PUSH
00053  PUSH_LIT       #1 2
00056  LOOP_FOR
00057  JUMP           -> 00062
00061  LOOP_STEP
00062  LOOP_TEST      -> 00075
00066  LOOP_BODY
00067  JUMP           -> 00075
00071  JUMP           -> 00061
00075  LOOP_POP
00076  JUMP           -> 00008
00080  LOOP_POP
00081  END
)"},
        // LEAVE and ITERATE by name pop the frames of the loops they leave.
        ListingCase{"do i = 1; do j = 1; do 3; leave i; iterate j; end; end; end", R"(00001  LOOP_PUSH
00002  LOOP_VAR       $3 I
00005  PUSH_LIT       #0 1
00008  LOOP_INIT
00009  JUMP           -> 00014
00013  LOOP_STEP
00014  LOOP_TEST      -> 00077
00018  LOOP_BODY
00019  LOOP_PUSH
00020  LOOP_VAR       $4 J
00023  PUSH_LIT       #0 1
00026  LOOP_INIT
00027  JUMP           -> 00032
00031  LOOP_STEP
00032  LOOP_TEST      -> 00072
00036  LOOP_BODY
00037  LOOP_PUSH
00038  PUSH_LIT       #1 3
00041  LOOP_FOR
00042  JUMP           -> 00047
00046  LOOP_STEP
00047  LOOP_TEST      -> 00067
00051  LOOP_BODY
00052  LOOP_POP
00053  LOOP_POP
00054  JUMP           -> 00077
00058  LOOP_POP
00059  JUMP           -> 00031
00063  JUMP           -> 00046
00067  LOOP_POP
00068  JUMP           -> 00031
00072  LOOP_POP
00073  JUMP           -> 00013
00077  LOOP_POP
00078  END
)"},
        // SELECT without OTHERWISE raises error 7 when no WHEN is true.
        ListingCase{"select; when a then nop; when b then say 1; end", R"(00001  PUSH_VAR       $3 A
00004  JUMP_FALSE     -> 00013
00008  NOP
00009  JUMP           -> 00031
00013  PUSH_VAR       $4 B
00016  JUMP_FALSE     -> 00028
00020  PUSH_LIT       #0 1
00023  SAY
00024  JUMP           -> 00031
00028  RAISE          7
00031  END
)"},
        ListingCase{"select; when a then nop; otherwise say 1; say 2; end", R"(00001  PUSH_VAR       $3 A
00004  JUMP_FALSE     -> 00013
00008  NOP
00009  JUMP           -> 00021
00013  PUSH_LIT       #0 1
00016  SAY
00017  PUSH_LIT       #1 2
00020  SAY
00021  END
)"},
        // Condition traps; SIGNAL to a label defined later.
        ListingCase{"signal on novalue name trap; call on error; call off halt; signal trap\ntrap: signal value x; signal (y)", R"(00001  COND_ON_NAME   5 2 -> 00017 TRAP
00007  COND_ON        1 1
00010  COND_OFF       3 1
00013  SIGNAL         -> 00017 TRAP
TRAP:
00017  PUSH_VAR       $3 X
00020  SIGNAL_VALUE
00021  PUSH_VAR       $4 Y
00024  SIGNAL_VALUE
00025  END
)"},
        ListingCase{"address; address cmd; address 'sh' 'ls' x; address value e; address (e)", R"(00001  ADDRESS_SWAP
00002  PUSH_LIT       #0 'CMD'
00005  ADDRESS_SET
00006  PUSH_LIT       #1 'sh'
00009  PUSH_LIT       #2 'ls'
00012  PUSH_VAR       $3 X
00015  CONCAT_BLANK
00016  ADDRESS_COMMAND
00017  PUSH_VAR       $4 E
00020  ADDRESS_SET
00021  PUSH_VAR       $4 E
00024  ADDRESS_SET
00025  END
)"},
        ListingCase{"numeric digits 12; numeric fuzz; numeric form engineering; numeric form value f; numeric form; trace ?r; trace 'o'; trace value t; trace -1; trace", R"(00001  PUSH_LIT       #0 12
00004  NUMERIC_DIGITS
00005  PUSH_NULL
00006  NUMERIC_FUZZ
00007  PUSH_LIT       #1 'ENGINEERING'
00010  NUMERIC_FORM
00011  PUSH_VAR       $3 F
00014  NUMERIC_FORM
00015  PUSH_NULL
00016  NUMERIC_FORM
00017  PUSH_LIT       #2 '?R'
00020  TRACE
00021  PUSH_LIT       #3 'o'
00024  TRACE
00025  PUSH_VAR       $4 T
00028  TRACE
00029  PUSH_LIT       #4 1
00032  MINUS
00033  TRACE
00034  PUSH_NULL
00035  TRACE
00036  END
)"},
        ListingCase{"drop a (b) c.; upper x y; p: procedure expose (l) m; push; queue q; interpret 'say 1'; options o; nop; exit 1; return", R"(00001  DROP           $3 A
00004  DROP_LIST      $4 B
00007  DROP           $5 C.
00010  UPPER          $6 X
00013  UPPER          $7 Y
P:
00016  PROCEDURE
00017  EXPOSE_LIST    $8 L
00020  EXPOSE         $9 M
00023  PUSH_NULL
00024  PUSH_QUEUE
00025  PUSH_VAR       $10 Q
00028  QUEUE_QUEUE
00029  PUSH_LIT       #0 'say 1'
00032  INTERPRET
00033  PUSH_VAR       $11 O
00036  OPTIONS
00037  NOP
00038  PUSH_LIT       #1 1
00041  EXIT_VALUE
00042  RETURN
00043  END
)"},
        // PARSE sources and templates (kind, operand, target count, targets).
        ListingCase{"parse upper arg a, b; pull c; parse var c d 3 e =(f) +2 -(g) . 'x'; parse value 1 with; parse source s; parse version v; parse numeric n; parse linein l; parse pull p; parse external x", R"(00001  PARSE_ARG_UPPER#0 '09 00 00 00 01 00 03 00 09 00 00 00 01 00 04 00'x
00004  PUSH_PULL
00005  PARSE_UPPER    #1 '09 00 00 00 01 00 05 00'x
00008  PUSH_VAR       $5 C
00011  PARSE          #5 '03 00 02 00 01 00 06 00 06 00 08 00 01 00 07 00 04 00 03 00 00 00 08 00 09 00 00 00 01 00 04 00 01 00 FF FF 09 00 00 00 00 00'x
00014  PUSH_LIT       #6 1
00017  PARSE          #7 '09 00 00 00 00 00'x
00020  PUSH_SOURCE
00021  PARSE          #8 '09 00 00 00 01 00 0A 00'x
00024  PUSH_VERSION
00025  PARSE          #9 '09 00 00 00 01 00 0B 00'x
00028  PUSH_NUMERIC
00029  PARSE          #10 '09 00 00 00 01 00 0C 00'x
00032  PUSH_LINEIN
00033  PARSE          #11 '09 00 00 00 01 00 0D 00'x
00036  PUSH_PULL
00037  PARSE          #12 '09 00 00 00 01 00 0E 00'x
00040  PUSH_LINEIN
00041  PARSE          #13 '09 00 00 00 01 00 0F 00'x
00044  END
)"}));

struct ErrorCase {
    const char* source;
    int error;
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, Raised) { EXPECT_EQ(error_of(GetParam().source), GetParam().error) << GetParam().source; }

// Cases that differ in one token show which check fires. After DO I = 1, END J is 10 for the wrong
// name, END I J is 21 for a word too many and END 'i' is 20 for a string where a symbol belongs.
// CALL ON NOVALUE is 25 while SIGNAL ON NOVALUE compiles, so the conditions allowed depend on the
// instruction. IF A without THEN is 18 when another clause follows; with THEN and nothing after
// it, it is 14. SELECT needs a WHEN: an OTHERWISE alone still gives 7.
INSTANTIATE_TEST_SUITE_P(
    Compiler, Errors,
    ::testing::Values(
        // Structure.
        ErrorCase{"if a then; else nop", 0}, ErrorCase{"if a\nsay 1", 18}, ErrorCase{"if a then", 14},
        ErrorCase{"else nop", 8}, ErrorCase{"then", 8}, ErrorCase{"if a then nop; else nop; else nop", 8},
        ErrorCase{"do; nop", 14}, ErrorCase{"end", 10}, ErrorCase{"do i = 1; end j", 10},
        ErrorCase{"do; end x", 10}, ErrorCase{"do i = 1; end i j", 21}, ErrorCase{"do i = 1; end 'i'", 20},
        ErrorCase{"select; end", 7}, ErrorCase{"select; say 1; end", 7}, ErrorCase{"select x", 21},
        ErrorCase{"when a then nop", 9}, ErrorCase{"otherwise", 9}, ErrorCase{"select; otherwise; end", 7},
        ErrorCase{"select; when a then nop; end x", 21}, ErrorCase{"if then nop", 34},
        ErrorCase{"select; when then nop; end", 34},
        // DO.
        ErrorCase{"do i = 1 to 3 by 1 to 4; end", 27}, ErrorCase{"do i = 1 for 2 to 3; end", 0},
        ErrorCase{"do i =; end", 27}, ErrorCase{"do i = 1 to; end", 27}, ErrorCase{"do while; end", 27},
        ErrorCase{"do while a until b; end", 27}, ErrorCase{"do forever x; end", 27},
        ErrorCase{"do i = 1 while a to 3; end", 27}, ErrorCase{"do 3 = 1; end", 31},
        ErrorCase{"do i == 1; end", 35},
        ErrorCase{"leave", 28}, ErrorCase{"do; leave; end", 28}, ErrorCase{"do i = 1; iterate j; end", 28},
        ErrorCase{"do i = 1; leave 'i'; end", 20}, ErrorCase{"do i = 1; leave i i; end", 21},
        // Keyword instructions.
        ErrorCase{"1 = 2", 31}, ErrorCase{".a = 2", 31}, ErrorCase{"call", 19}, ErrorCase{"call (x)", 19},
        ErrorCase{"call on syntax", 25}, ErrorCase{"call on novalue", 25}, ErrorCase{"call on bogus", 25},
        ErrorCase{"signal on novalue name trap\ntrap:", 0}, ErrorCase{"signal off error name x", 21},
        ErrorCase{"signal on error name", 20}, ErrorCase{"signal on error name a b", 21},
        ErrorCase{"signal on error bogus", 25}, ErrorCase{"signal", 19}, ErrorCase{"signal a b", 21},
        ErrorCase{"signal value", 33}, ErrorCase{"signal nowhere", 16}, ErrorCase{"signal on halt name h", 16},
        ErrorCase{"interpret", 33}, ErrorCase{"address value", 33}, ErrorCase{"nop x", 21},
        ErrorCase{"numeric", 20}, ErrorCase{"numeric bogus 1", 25}, ErrorCase{"numeric form a b", 21},
        ErrorCase{"trace a b", 21}, ErrorCase{"drop", 20}, ErrorCase{"drop 'a'", 20},
        ErrorCase{"drop (a", 46}, ErrorCase{"upper", 20}, ErrorCase{"upper a.", 32}, ErrorCase{"upper 1", 20},
        ErrorCase{"procedure x", 25}, ErrorCase{"procedure 'x'", 20}, ErrorCase{"parse", 20},
        ErrorCase{"parse bogus x", 25}, ErrorCase{"parse value x", 38}, ErrorCase{"parse var", 20},
        ErrorCase{"parse arg a + b", 38}, ErrorCase{"parse arg (a", 38}, ErrorCase{"parse arg a ; b", 0},
        ErrorCase{"parse arg 3x", 38}, ErrorCase{"parse arg a ==", 38}, ErrorCase{"arg a : b", 38},
        // Expressions.
        ErrorCase{"say a +", 35}, ErrorCase{"say (a", 36}, ErrorCase{"say a)", 37}, ErrorCase{"say a , b", 37},
        ErrorCase{"say ()", 35}, ErrorCase{"say f(a +, b)", 35}, ErrorCase{"say f(a", 36},
        ErrorCase{"say a : b", 35}, ErrorCase{"say a =< b", 35}, ErrorCase{"say * a", 35},
        ErrorCase{"say \\", 35}, ErrorCase{"x = a b +", 35}, ErrorCase{"say a \\ b", 35}));

TEST(Compiler, ControlStackHoldsNinetyNineEntries) {
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "do\n";
        for (int i = 0; i < n; ++i) s += "end\n";
        return s;
    };
    // The 99th open DO still fits and the 100th fails with error 11, although its END follows; the
    // limit counts blocks open together and not blocks in the program.
    EXPECT_EQ(error_of(nested(99)), 0);
    EXPECT_EQ(error_of(nested(100)), 11);
}

TEST(Compiler, CallArgumentsAreLimitedTo255) {
    auto call = [](int n) {
        // The text starts with one argument and the loop adds n - 1 more, so call(255) passes
        // exactly 255, the most that the one-byte count can hold.
        std::string s = "call f 0";
        for (int i = 1; i < n; ++i) s += ",0";
        return s;
    };
    Compiled ok(call(255));
    ASSERT_EQ(ok.error, 0);
    // The count byte of the call, the last instruction before END.
    uint32_t at = ok.image.code_length - 1 - 5;
    EXPECT_EQ(ok.image.code[at], OP_CALL_EXTERNAL);
    EXPECT_EQ(ok.image.code[at + 1], 255);
    EXPECT_EQ(error_of(call(256)), 40);
    // 255 commas make 255 arguments, not 256, because an omitted argument after the last comma
    // does not count, just as f(a,) passes one.
    EXPECT_EQ(error_of("x = f(" + std::string(255, ',') + ")"), 0);   // 255 omitted arguments
    EXPECT_EQ(error_of("x = f(" + std::string(256, ',') + ")"), 40);
}

TEST(Compiler, LabelsFirstDefinitionWinsAndForwardReferencesResolve) {
    // LATER is used twice before it is defined and once after, and all three uses must lead to
    // 00017. The second definition still has its RETURN 2 compiled, at 00021, but no call goes
    // there and it adds no entry to the label table.
    Compiled c("call later; x = later(1)\nlater: return 1\nlater: return 2\ny = later()");
    ASSERT_EQ(c.error, 0);
    EXPECT_EQ(c.listing(), R"(00001  CALL_INTERNAL  0 -> 00017 LATER
00006  PUSH_LIT       #0 1
00009  FUNC_INTERNAL  1 -> 00017 LATER
00014  ASSIGN         $3 X
LATER:
00017  PUSH_LIT       #0 1
00020  RETURN_VALUE
00021  PUSH_LIT       #1 2
00024  RETURN_VALUE
00025  FUNC_INTERNAL  0 -> 00017 LATER
00030  ASSIGN         $4 Y
00033  END
)");
    EXPECT_EQ(c.image.label_count, 1u);
}

TEST(Compiler, LabelsShadowBuiltinsOnlyForUnquotedNames) {
    int length = builtin_lookup("LENGTH");
    ASSERT_GT(length, 0);
    // The label stands after both calls, so LENGTH(Y) can be bound to 00023 only after the label
    // has been read; 'LENGTH'(Y) passes labels by and goes to the built-in.
    EXPECT_EQ(listing("x = length(y); z = 'LENGTH'(y)\nlength: return 0"), R"(00001  PUSH_VAR       $4 Y
00004  FUNC_INTERNAL  1 -> 00023 LENGTH
00009  ASSIGN         $3 X
00012  PUSH_VAR       $4 Y
00015  FUNC_BUILTIN   1 bif 33 LENGTH
00020  ASSIGN         $5 Z
LENGTH:
00023  PUSH_LIT       #0 0
00026  RETURN_VALUE
00027  END
)");
}

TEST(Compiler, ErrorsAreReportedWithLineAndSourceText) {
    ProgramImage image{};
    MessageCapture capture;
    std::string source = "say 1\nsay (2 +\nsay 3";
    EXPECT_EQ(compile_program(source.data(), source.size(), "demo.rex", &image, kPlain), 35);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error 35 on line 2 of demo.rex: Invalid expression");
    EXPECT_EQ(messages[1], "say (2 +");
    EXPECT_EQ(image.code, nullptr);

    // A missing SIGNAL target is reported on the line of its first use.
    messages.clear();
    source = "nop\nsignal gone\nsay 1\nsignal gone";
    EXPECT_EQ(compile_program(source.data(), source.size(), "demo.rex", &image, kPlain), 16);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error 16 on line 2 of demo.rex: Label not found");
    EXPECT_EQ(messages[1], "signal gone");

    // An over-long line is not shown.
    messages.clear();
    source = "nop\n" + std::string(1100, 'x');
    EXPECT_EQ(compile_program(source.data(), source.size(), "demo.rex", &image, kPlain), 51);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error 51 on line 2 of demo.rex: Line is longer than 1024 characters");
}

TEST(Compiler, EmptySourceIsErrorTwo) {
    EXPECT_EQ(error_of(""), 2);
    // Ctrl-Z as the first byte leaves nothing before the end of the source, which counts as empty,
    // while a lone line feed is a program with one blank line. The blank behind \x1A also ends the
    // C++ escape, which would take in a hex digit that followed directly.
    EXPECT_EQ(error_of("\x1A say 1"), 2);
    EXPECT_EQ(error_of("\n"), 0);
}

TEST(Compiler, SourceEndsAtCtrlZAndAFirstLineNamingItsProcessor) {
    // The first line is compared with an empty one, which keeps the clauses on the same lines. The
    // text behind Ctrl-Z would change the listing if it were read.
    EXPECT_EQ(listing("#!/usr/bin/env tamrin\nsay 1\x1A garbage [ ]"), listing("\nsay 1"));
    EXPECT_EQ(listing("extproc tamrin\nsay 1"), listing("\nsay 1"));
    EXPECT_NE(listing("nop\n#!x"), listing("nop\n"));  // only the first line
}

TEST(Compiler, ProgramsOver65535LinesAreErrorFiftyTwo) {
    std::string lines;
    for (int i = 0; i < 65535; ++i) lines += "nop\n";
    Compiled fits(lines);
    EXPECT_EQ(fits.error, 0);
    EXPECT_EQ(fits.image.source_lines, 65535u);
    EXPECT_EQ(error_of(lines + "nop"), 52);
}

TEST(Compiler, CodeGrowsPastTheOriginalLimit) {
    // About 200,000 bytes of code: the buffer grows instead of failing.
    std::string source;
    // A clause compiles to 10 bytes: 3 for PUSH_VAR, 3 for PUSH_LIT, 1 for ADD and 3 for ASSIGN,
    // so 20,000 of them make 200,000 bytes.
    for (int i = 0; i < 20000; ++i) source += "x = y + 1;\n";
    Compiled c(source);
    ASSERT_EQ(c.error, 0);
    EXPECT_GT(c.image.code_length, 65'520u * 2);
    EXPECT_EQ(c.image.code[c.image.code_length - 1], OP_END);
    // A backward jump from the far end reaches the start.
    Compiled loop("do forever\n" + source + "end");
    ASSERT_EQ(loop.error, 0);
    // From the end backwards lie END with one byte, LOOP_POP with one and the closing JUMP with
    // four. Its target is 8, the LOOP_STEP behind LOOP_PUSH, PUSH_NULL, LOOP_FOR and the first
    // JUMP. Offsets in this code go past what 16 bits can express, hence the three-byte operand.
    const uint8_t* back = loop.image.code + loop.image.code_length - 1 - 1 - 4;
    EXPECT_EQ(back[0], OP_JUMP);
    EXPECT_EQ(read_u24_exact(back + 1), 8u);
}

TEST(Compiler, TablesHoldSpecialSymbolsIntegersAndPooledTexts) {
    Compiled c("x.i.1 = 'a long text' 12 '007' 'ab'", kTraced);
    ASSERT_EQ(c.error, 0);
    const ProgramImage& im = c.image;
    ASSERT_GE(im.symbol_count, 3u);
    // Short names sit inside the descriptor itself. A longer one has an offset into symbol_pool in
    // the place of its text pointer, because this image has not been rebased; after
    // program_image_rebase() the sum would be wrong.
    auto name = [&im](uint32_t i) {
        const ValueDesc& n = im.symbols[i].name;
        if (n.length <= kInlineLength) return std::string(n.payload.chars, n.length);
        return std::string(im.symbol_pool + reinterpret_cast<uintptr_t>(n.payload.text), n.length);
    };
    EXPECT_EQ(name(0), "RC");
    EXPECT_EQ(name(1), "RESULT");
    EXPECT_EQ(name(2), "SIGL");
    // The spare entries behind the compiled ones are where INTERPRET appends its new literals and
    // symbols while the program runs.
    EXPECT_EQ(im.literal_capacity, im.literal_count + kTableSpare);
    EXPECT_EQ(im.symbol_capacity, im.symbol_count + kTableSpare);

    // The literals take different forms: 12 is stored as an integer, the eleven characters of 'a
    // long text' go to the pool, and '007' stays text but is marked as a number, since turning it
    // into an integer would lose the zeros.
    bool saw_integer = false, saw_pooled = false, saw_text_number = false;
    for (uint32_t i = 0; i < im.literal_count; ++i) {
        const ValueDesc& v = im.literals[i];
        if ((v.flags & VF_INT) && v.payload.integer == 12) saw_integer = true;
        if (v.length == 11 && !(v.flags & VF_INT)) {
            // Long texts hold their pool offset until the image is rebased.
            uintptr_t offset = reinterpret_cast<uintptr_t>(v.payload.text);
            ASSERT_LE(offset + v.length, im.literal_pool_size);
            EXPECT_EQ(std::string(im.literal_pool + offset, v.length), "a long text");
            saw_pooled = true;
        }
        if (v.length == 3 && v.view() == "007") saw_text_number = !(v.flags & VF_INT) && (v.flags & VF_NUMBER);
    }
    EXPECT_TRUE(saw_integer);
    EXPECT_TRUE(saw_pooled);
    EXPECT_TRUE(saw_text_number);

    // The compound symbol's tail descriptor: stem X., variable I, constant 1.
    const SymbolEntry* compound = nullptr;
    for (uint32_t i = 0; i < im.symbol_count; ++i)
        if (im.symbols[i].kind == SYM_COMPOUND) compound = &im.symbols[i];
    ASSERT_NE(compound, nullptr);
    // The descriptor is itself kept as a literal. X.I.1 has three parts of three bytes, a kind and
    // a two-byte index with the low byte first, which makes the length of 9.
    const ValueDesc& tail = im.literals[compound->tail_literal];
    ASSERT_EQ(tail.length, 9u);
    const auto* t = reinterpret_cast<const uint8_t*>(
        tail.length <= kInlineLength ? tail.payload.chars
                                     : im.literal_pool + reinterpret_cast<uintptr_t>(tail.payload.text));
    EXPECT_EQ(t[0], kTailPartVariable);
    EXPECT_EQ(name(t[1] | t[2] << 8), "X.");
    EXPECT_EQ(im.symbols[t[1] | t[2] << 8].kind, SYM_STEM);
    EXPECT_EQ(t[3], kTailPartVariable);
    EXPECT_EQ(t[6], kTailPartConstant);
    EXPECT_EQ(im.flags, 0x80);
}

TEST(Compiler, TailsOfMoreThanTenPartsAreNotDescribed) {
    Compiled ten("a.b.c.d.e.f.g.h.i.j = 1");
    Compiled eleven("a.b.c.d.e.f.g.h.i.j.k = 1");
    // The compound is read as the last entry of the symbol table. Its stem counts as a part: A.
    // with B to J makes ten, which still gets a descriptor, and K is the eleventh.
    auto tail_of_last = [](const ProgramImage& im) { return im.symbols[im.symbol_count - 1].tail_literal; };
    EXPECT_NE(tail_of_last(ten.image), kNoTailLiteral);
    EXPECT_EQ(tail_of_last(eleven.image), kNoTailLiteral);
}

TEST(Compiler, TraceOptionAddsResultTracesAndLabelMarks) {
    Compiled c("x = 1; call f a\nf: say arg(1)", kTraced);
    ASSERT_EQ(c.error, 0);
    // The value is traced between its computation and the instruction that takes it, for the
    // assignment as for SAY; the argument of CALL gets no result trace. The call leads to LABEL at
    // 00016 and not past it, so the mark is passed on a call as well as on falling into the label.
    EXPECT_EQ(c.listing(), R"(00001  PUSH_LIT       #0 1
00004  TRACE_RESULT
00005  ASSIGN         $3 X
00008  PUSH_VAR       $4 A
00011  CALL_INTERNAL  1 -> 00016 F
F:
00016  LABEL
00017  PUSH_LIT       #0 1
00020  FUNC_BUILTIN   1 bif 4 ARG
00025  TRACE_RESULT
00026  SAY
00027  END
)");
}

TEST(Compiler, StatementTableMapsClausesToLines) {
    Compiled c("say 1; x = 2\n\nif x then\n  say 'a',\n    'b'\naddress sh 'ls'", kTraced);
    ASSERT_EQ(c.error, 0);
    const ProgramImage& im = c.image;
    struct Row {
        uint16_t first, last, start;
        uint8_t kind;
    };
    std::vector<Row> expected = {{1, 1, 0, CLAUSE_SAY},  {1, 1, 7, CLAUSE_ASSIGNMENT},
                                 {3, 3, 0, CLAUSE_IF},   {3, 3, 5, CLAUSE_THEN},
                                 {4, 5, 2, CLAUSE_SAY},  {6, 6, 0, CLAUSE_ADDRESS_COMMAND}};
    ASSERT_EQ(im.statement_count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(im.statements[i].first_line, expected[i].first) << i;
        EXPECT_EQ(im.statements[i].last_line, expected[i].last) << i;
        EXPECT_EQ(im.statements[i].start_column, expected[i].start) << i;
        EXPECT_EQ(im.statements[i].kind, expected[i].kind) << i;
        if (i > 0) {
            EXPECT_GE(im.statements[i].offset, im.statements[i - 1].offset);
        }
    }
    EXPECT_EQ(im.statements[0].offset, 1u);
    // The table has one entry more than statement_count says, and it marks the end.
    EXPECT_EQ(im.statements[im.statement_count].offset, kStatementEnd);
    // The location of the second SAY's code maps to its clause.
    const StatementEntry* s = statement_at(im, im.statements[4].offset + 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->first_line, 4);
}

// INTERPRET: code against a running image.
struct RunningImage {
    // The order of these members matters: the heap is created and installed before the
    // constructor's body compiles and rebases the image, and previous keeps the heap that was in
    // place.
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    ProgramImage image{};
    explicit RunningImage(const std::string& source) {
        MessageCapture capture;
        EXPECT_EQ(compile_program(source.data(), source.size(), "prog", &image, kPlain), 0);
        program_image_rebase(&image);
    }
    ~RunningImage() {
        // The image goes while its heap is still installed; then the former heap returns, and the
        // private one is destroyed last, when it is no longer the current one.
        program_image_free(&image);
        run_heap_install(previous);
        run_heap_destroy(heap);
    }
    std::string listing(const InterpretCode& code) {
        // A shallow copy that swaps in the INTERPRET code but borrows the image's tables, so it
        // must not be freed. The labels are taken out because their offsets belong to the
        // program's code and would turn up in the wrong places of this listing; a call to SUB is
        // therefore shown as a bare offset.
        ProgramImage view = image;
        view.code = code.code;
        view.code_length = code.code_length;
        view.labels = nullptr;
        view.label_bytes = 0;
        return disassemble(view);
    }
};

TEST(Interpret, ReusesTheImagesEntriesAndAppendsNewOnes) {
    RunningImage run("x = 'a long text'; call sub\nsub: return");
    // The counts taken here mark where the entries of the INTERPRET text begin. 'a long text' and
    // X are found as #0 and $3 and reused; the three new literals are 'another long one', 'x' and
    // the name ELSEWHERE, and Y is the one new symbol. SUB resolves to 00012, an offset in the
    // program's code and not in the INTERPRET code.
    uint32_t literals = run.image.literal_count, symbols = run.image.symbol_count;
    InterpretCode code;
    ASSERT_EQ(compile_interpret("x = 'a long text' y 'another long one'; call sub; call length 'x'; "
                                "call elsewhere",
                                &run.image, kPlain, 7, &code),
              0);
    EXPECT_EQ(run.listing(code), R"(00001  PUSH_LIT       #0 'a long text'
00004  PUSH_VAR       $4 Y
00007  CONCAT_BLANK_MORE
00008  PUSH_LIT       #1 'another long one'
00011  CONCAT_BLANK
00012  ASSIGN         $3 X
00015  CALL_INTERNAL  0 -> 00012
00020  PUSH_LIT       #2 'x'
00023  CALL_BUILTIN   1 bif 33 LENGTH
00028  CALL_EXTERNAL  0 #3 'ELSEWHERE'
00033  INTERPRET_END
)");
    EXPECT_EQ(run.image.literal_count, literals + 3);
    EXPECT_EQ(run.image.symbol_count, symbols + 1);
    EXPECT_TRUE(run.image.literals[literals].flags & VF_BORROWED);
    interpret_code_free(&code);
}

TEST(Interpret, ErrorsLeaveTheTablesAsTheyWere) {
    RunningImage run("x = 1\nhere: nop");
    uint32_t literals = run.image.literal_count, symbols = run.image.symbol_count;
    InterpretCode code;
    MessageCapture capture;
    // By the time the trailing + fails, Y, ZZZ and 'new text' have been met, so entries made for
    // them must be withdrawn.
    EXPECT_EQ(compile_interpret("y = 'new text' + zzz +", &run.image, kPlain, 1, &code), 35);
    EXPECT_EQ(compile_interpret("signal nowhere", &run.image, kPlain, 1, &code), 16);
    EXPECT_EQ(compile_interpret("do", &run.image, kPlain, 1, &code), 14);
    EXPECT_EQ(run.image.literal_count, literals);
    EXPECT_EQ(run.image.symbol_count, symbols);
    EXPECT_TRUE(messages.empty());  // run-time errors: the interpreter reports them
    EXPECT_EQ(code.code, nullptr);

    // A known label is a valid target; labels in the text are not collected.
    ASSERT_EQ(compile_interpret("signal here; there: nop", &run.image, kPlain, 1, &code), 0);
    // HERE is still the only label. THERE, met in the INTERPRET text, must not join the table,
    // whose offsets refer to the program's code.
    EXPECT_EQ(run.image.label_count, 1u);
    interpret_code_free(&code);
}

TEST(Interpret, LimitsCodeAndSpareEntries) {
    RunningImage run("nop");
    InterpretCode code;
    MessageCapture capture;
    std::string big;
    // 1,700 clauses make 10,200 bytes, more than one INTERPRET block may hold, though a program of
    // 200,000 bytes compiles.
    for (int i = 0; i < 1700; ++i) big += "x=y;";  // 6 bytes each
    EXPECT_EQ(compile_interpret(big, &run.image, kPlain, 1, &code), 5);
    EXPECT_EQ(messages.at(0), "Memory full: object code");

    // The blocks active at once share kTableSpare new entries: blocks of
    // 2,000 new symbols each fit until the spare entries run out.
    const uint32_t before = run.image.symbol_count;
    int rc = 0, next = 0;
    messages.clear();
    // Freeing the code does not take the new symbols out of the table, so the count rises by 2,000
    // a round until a block no longer fits. The second condition ends the loop even if the limit
    // were not enforced.
    while (rc == 0 && run.image.symbol_count - before <= kTableSpare) {
        std::string block;
        for (int clause = 0; clause < 5; ++clause) {
            block += "drop";
            for (int k = 0; k < 400; ++k) block += " v" + std::to_string(next++);
            block += ";";
        }
        rc = compile_interpret(block, &run.image, kPlain, 1, &code);
        if (rc == 0) interpret_code_free(&code);
    }
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(messages.at(0), "Memory full: symbol");
    // Together these bounds show that the block that failed was withdrawn whole: the entries in
    // use stay within the spare room, and fewer than 2,000 were left, too few for one block.
    EXPECT_LE(run.image.symbol_count - before, kTableSpare);
    EXPECT_GT(run.image.symbol_count - before + 2000, kTableSpare);
    // Even with the symbol table almost full an empty text compiles, as it needs no entries. Code
    // starts at offset 1, so a lone INTERPRET_END gives a length of 2.
    EXPECT_EQ(compile_interpret("", &run.image, kPlain, 1, &code), 0);
    EXPECT_EQ(code.code_length, 2u);  // just INTERPRET_END
    interpret_code_free(&code);
}

TEST(Interpret, NothingOfOneCompilationReachesTheNext) {
    // One kept state compiles every text: an open DO, a pending THEN or
    // an unfinished clause of a failed text must not count for the next.
    RunningImage run("nop");
    InterpretCode code;
    MessageCapture capture;
    struct Step {
        const char* text;
        int error;
    };
    // The texts work in pairs: the second would be accepted or read differently if something of
    // the first were left. END alone must still be 10 after an open DO, ELSE 8 after a pending
    // THEN, and OTHERWISE 9 after an open SELECT. SAY 'ended' has to compile after an unclosed
    // string.
    for (const Step& step : {Step{"do i = 1 to 3", 14}, Step{"end", 10}, Step{"if 1 then", 14},
                             Step{"else nop", 8}, Step{"say 'unended", 6}, Step{"say 'ended'", 0},
                             Step{"select; when 1 then nop", 14}, Step{"otherwise nop", 9}}) {
        EXPECT_EQ(compile_interpret(step.text, &run.image, kTraced, 1, &code), step.error) << step.text;
        if (step.error == 0) {
            EXPECT_EQ(code.statement_count, 1u) << step.text;
            interpret_code_free(&code);
        }
    }
}

TEST(Interpret, LineFeedsSeparateClauses) {
    RunningImage run("nop");
    InterpretCode code;
    ASSERT_EQ(compile_interpret("say 1\nsay 2\n", &run.image, kTraced, 9, &code), 0);
    EXPECT_EQ(code.statement_count, 2u);
    EXPECT_EQ(code.statements[0].first_line, 9);  // numbered from the INTERPRET clause's line
    EXPECT_EQ(code.statements[1].first_line, 10);
    EXPECT_EQ(code.statements[2].offset, kStatementEnd);
    interpret_code_free(&code);
}

}  // namespace

namespace {

// Token soup from REXX's own vocabulary: every compilation ends in success or
// a REXX error number, never a crash (run under the sanitizer build too).
TEST(Compiler, ArbitraryClausesNeverCrash) {
    // Keywords and operators are mixed with half-open pieces such as a lone quote, a comment start
    // and a comma with a line feed, so that clauses break off in the middle and run over line
    // ends.
    static const char* const kWords[] = {
        "do", "end", "if", "then", "else", "select", "when", "otherwise", "call", "signal",
        "on", "off", "name", "error", "syntax", "parse", "arg", "value", "with", "var", "pull",
        "leave", "iterate", "to", "by", "for", "while", "until", "forever", "drop", "upper",
        "procedure", "expose", "numeric", "digits", "form", "trace", "address", "interpret",
        "return", "exit", "say", "x", "y.1", "a.b.c", "f", "lab", "1", ".", "'s'", "'41'x",
        "(", ")", ",", ";", ":", "=", "==", "+", "-", "*", "**", "\\", "||", "&", "|", "<=",
        "/*", "*/", "\n", " ", "'", ",\n"};
    // The fixed seed makes a failing round repeatable. The product wraps at 32 bits by the rules
    // for unsigned arithmetic, and the value is taken from the upper bits because the low bits of
    // such a generator repeat after short cycles; the result lies between 0 and 32,767.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    RunningImage run("lab: nop");
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        int words = 1 + int(next() % 24);
        for (int w = 0; w < words; ++w) {
            source += kWords[next() % std::size(kWords)];
            if (next() % 3) source += ' ';
        }
        Compiled c(source);
        EXPECT_GE(c.error, 0);
        EXPECT_LE(c.error, 99) << source;
        InterpretCode code;
        // Taken before the compilation, these counts mark the first entries the text may add. A
        // failed text takes its entries back itself, so the cleanup below runs on success alone.
        uint32_t literals = run.image.literal_count, symbols = run.image.symbol_count;
        int rc = compile_interpret(source, &run.image, kTraced, 1, &code);
        EXPECT_LE(rc, 99) << source;
        if (rc == 0) {
            interpret_code_free(&code);
            // Drop what the text appended, as the interpreter does when the
            // INTERPRET block ends.
            for (uint32_t i = literals; i < run.image.literal_count; ++i) {
                ValueDesc& v = run.image.literals[i];
                // Integers and short texts live inside the descriptor and hold no reference;
                // releasing them would treat their bytes as a pointer.
                if (!(v.flags & VF_INT) && v.length > kInlineLength) value_release(v.payload.text);
            }
            for (uint32_t i = symbols; i < run.image.symbol_count; ++i) {
                ValueDesc& v = run.image.symbols[i].name;
                if (v.length > kInlineLength) value_release(v.payload.text);
            }
            // The counts go back after the releases, since they tell which entries are new.
            // Without this the rounds would use up the spare entries, and later texts would fail
            // for lack of room instead of being tested.
            run.image.literal_count = literals;
            run.image.symbol_count = symbols;
        }
    }
}

}  // namespace
