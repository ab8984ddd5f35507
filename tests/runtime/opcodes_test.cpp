// Byte-code edge cases run on hand-made code: stack limits, loop registers,
// invalid opcodes.
#include "tests/runtime/run_helper.h"

namespace {

// Offset in the code block of the next byte appended to c.
uint32_t here(const std::vector<uint8_t>& c) { return uint32_t(c.size()) + 1; }

std::vector<uint8_t> pushes(int n) {
    std::vector<uint8_t> c;
    for (int i = 0; i < n; ++i) emit_op16(c, OP_PUSH_LIT, 0);
    return c;
}

constexpr int kUsableSlots = kValueStackSlots - 1;

TEST(Opcodes, ValueStackHoldsAllButOneSlot) {
    for (int n : {kUsableSlots, kUsableSlots + 1}) {
        std::vector<uint8_t> c = pushes(n);
        c.push_back(OP_EXIT);
        HandImage h(c, {"x"});
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, n > kUsableSlots ? 39 : 0) << n << " pushes";
        if (n > kUsableSlots) {
            EXPECT_NE(r.err.find("Error 39 in test.rex: Evaluation stack overflow"), std::string::npos)
                << r.err;
        }
    }
}

// A routine level opens a loop above its caller's values.
TEST(Opcodes, LoopPushNeedsFiveFreeSlots) {
    for (int n : {kUsableSlots - 5, kUsableSlots - 4}) {
        std::vector<uint8_t> c = pushes(n);
        c.push_back(OP_CALL_INTERNAL);
        c.push_back(0);
        emit_u24(c, here(c) + 4);
        c.push_back(OP_EXIT);
        c.push_back(OP_LOOP_PUSH);
        c.push_back(OP_LOOP_POP);
        c.push_back(OP_RETURN);
        HandImage h(c, {"x"});
        EXPECT_EQ(run_image(&h.image, "").rc, n > kUsableSlots - 5 ? 39 : 0) << n << " values below";
    }
}

// A loop frame ends only where it began: with a clause value left above it,
// the end of the loop is refused rather than read from the wrong slots.
TEST(Opcodes, LoopEndWithAValueAboveTheFrameIsAnInternalError) {
    std::vector<uint8_t> c;
    c.push_back(OP_LOOP_PUSH);
    emit_op16(c, OP_PUSH_LIT, 0);
    c.push_back(OP_LOOP_POP);
    c.push_back(OP_EXIT);
    HandImage h(c, {"x"});
    EXPECT_EQ(run_image(&h.image, "").rc, 49);
}

// DO FOR n: SAY 'x' ... END
std::vector<uint8_t> for_loop(uint16_t count_literal) {
    std::vector<uint8_t> c;
    c.push_back(OP_LOOP_PUSH);
    emit_op16(c, OP_PUSH_LIT, count_literal);
    c.push_back(OP_LOOP_FOR);
    uint32_t top = here(c);
    c.push_back(OP_LOOP_TEST);
    size_t exit_operand = c.size();
    emit_u24(c, 0);
    c.push_back(OP_LOOP_BODY);
    emit_op16(c, OP_PUSH_LIT, 0);
    c.push_back(OP_SAY);
    c.push_back(OP_JUMP);
    emit_u24(c, top);
    uint32_t exit = here(c);
    c[exit_operand] = uint8_t(exit);
    c[exit_operand + 1] = uint8_t(exit >> 8);
    c.push_back(OP_LOOP_POP);
    c.push_back(OP_EXIT);
    return c;
}

TEST(Opcodes, LoopForCountsPasses) {
    struct Case {
        const char* count;
        int rc;
        const char* out;
    } cases[] = {
        {"0", 0, ""},
        {"3", 0, "x\nx\nx\n"},
        {"-1", 26, ""},
        {"1.5", 26, ""},
    };
    for (const Case& k : cases) {
        HandImage h(for_loop(1), {"x", k.count});
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, k.rc) << k.count;
        EXPECT_EQ(r.out, k.out) << k.count;
    }
}

TEST(Opcodes, LoopInstructionsWithoutALoop) {
    std::vector<uint8_t> pop_only = {OP_LOOP_POP, OP_EXIT};
    std::vector<uint8_t> test_only = {OP_LOOP_TEST, 6, 0, 0, OP_EXIT};
    for (auto& c : {pop_only, test_only}) {
        HandImage h(c, {});
        EXPECT_EQ(run_image(&h.image, "").rc, 10);
    }
}

TEST(Opcodes, InvalidOpcodesAreInternalError5) {
    for (uint8_t op : {uint8_t(0), uint8_t(101), uint8_t(255)}) {
        HandImage h({op, OP_EXIT}, {});
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, 49) << int(op);
        EXPECT_NE(r.err.find("Internal REXX error 5"), std::string::npos) << r.err;
    }
}

TEST(Opcodes, InternalErrorsAreNotTrappedBySyntax) {
    // SIGNAL ON SYNTAX NAME 1 (the start), then an invalid opcode: error 49
    // ends the run instead of looping back into the handler.
    std::vector<uint8_t> c = {OP_COND_ON_NAME, COND_SYNTAX, 2, 1, 0, 0, 0, OP_EXIT};
    HandImage h(c, {});
    EXPECT_EQ(run_image(&h.image, "").rc, 49);
    // The same trap does take an ordinary error.
    std::vector<uint8_t> t = {OP_COND_ON_NAME, COND_SYNTAX, 2, 14, 0, 0};
    emit_op16(t, OP_RAISE, 41);    // offset 7
    emit_op16(t, OP_PUSH_LIT, 0);  // offset 10: not reached
    t.push_back(OP_SAY);
    emit_op16(t, OP_PUSH_LIT, 1);  // offset 14: the handler
    t.push_back(OP_SAY);
    t.push_back(OP_EXIT);
    HandImage ht(t, {"no", "handler"});
    RunOutcome r = run_image(&ht.image, "");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "handler\n");
}

TEST(Opcodes, JumpTargetsAreAbsolute) {
    // 1: JUMP 9; 5: PUSH 'no'; 8: SAY; 9: PUSH 'yes'; 12: SAY; 13: EXIT
    std::vector<uint8_t> c = {OP_JUMP, 9, 0, 0, OP_PUSH_LIT, 0, 0, OP_SAY,
                              OP_PUSH_LIT, 1, 0, OP_SAY, OP_EXIT};
    HandImage h(c, {"no", "yes"});
    RunOutcome r = run_image(&h.image, "");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "yes\n");
}

TEST(Opcodes, ExitValueAndRaise) {
    std::vector<uint8_t> c;
    emit_op16(c, OP_PUSH_LIT, 0);
    c.push_back(OP_EXIT_VALUE);
    HandImage h(c, {"abc"});
    EXPECT_EQ(run_image(&h.image, "").result, "abc");

    std::vector<uint8_t> r;
    emit_op16(r, OP_RAISE, 7);
    HandImage hr(r, {});
    RunOutcome o = run_image(&hr.image, "");
    EXPECT_EQ(o.rc, 7);
    EXPECT_EQ(o.result, "<none>");
}

// Prefix minus and plus on integer forms of any 32-bit value: beyond nine
// digits the result is rounded like any number, and the smallest value
// negates without overflow.
TEST(Opcodes, PrefixOperatorsOnWideIntegerForms) {
    struct Case {
        int32_t value;
        Opcode op;
        const char* digits;
        const char* out;
    } cases[] = {
        {INT32_MIN, OP_MINUS, "9", "2.14748365E+9\n"},
        {INT32_MIN, OP_MINUS, "10", "2147483648\n"},
        {INT32_MAX, OP_MINUS, "9", "-2.14748365E+9\n"},
        {INT32_MIN, OP_PLUS, "9", "-2.14748365E+9\n"},
        {-999999999, OP_MINUS, "9", "999999999\n"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> c;
        emit_op16(c, OP_PUSH_LIT, 1);
        c.push_back(OP_NUMERIC_DIGITS);
        emit_op16(c, OP_PUSH_LIT, 0);
        c.push_back(k.op);
        c.push_back(OP_SAY);
        c.push_back(OP_EXIT);
        HandImage h(c, {"0", k.digits});
        value_int(k.value, &h.literals[0]);
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, 0) << k.value << " " << r.err;
        EXPECT_EQ(r.out, k.out) << k.value << " at DIGITS " << k.digits;
    }
}

// Absent values (what an omitted argument pushes) as operands of the text
// operators read as empty texts.
TEST(Opcodes, AbsentOperandsOfTextOperatorsAreEmpty) {
    const std::pair<Opcode, const char*> cases[] = {
        {OP_CONCAT, "x"}, {OP_CONCAT_BLANK, " x"}, {OP_STRICT_EQ, "0"}, {OP_STRICT_LT, "1"}, {OP_EQ, "0"},
    };
    for (auto [op, shown] : cases) {
        std::vector<uint8_t> c;
        c.push_back(OP_PUSH_NULL);
        emit_op16(c, OP_PUSH_LIT, 0);
        c.push_back(op);
        c.push_back(OP_EXIT_VALUE);
        HandImage h(c, {"x"});
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, 0) << kOpcodeInfo[op].name << "\n" << r.err;
        EXPECT_EQ(r.result, shown) << kOpcodeInfo[op].name;
    }
}

// An image may hand no value to an instruction that takes a text (the
// compiler never does): it acts on the empty text.
TEST(Opcodes, AbsentTextsOfInstructionsAreEmpty) {
    for (Opcode op : {OP_INTERPRET, OP_SAY, OP_OPTIONS, OP_NUMERIC_FORM}) {
        std::vector<uint8_t> c;
        c.push_back(OP_PUSH_NULL);
        c.push_back(op);
        emit_op16(c, OP_PUSH_LIT, 0);
        c.push_back(OP_EXIT_VALUE);
        HandImage h(c, {"done"});
        RunOutcome r = run_image(&h.image, "");
        EXPECT_EQ(r.rc, 0) << kOpcodeInfo[op].name << "\n" << r.err;
        EXPECT_EQ(r.result, "done") << kOpcodeInfo[op].name;
    }
}

}  // namespace
