// The instruction descriptor table and the operand readers: the facts of the
// persistent byte-code format that an edit to the table could break.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/compiler/bytecode.h"

namespace {

// Operand bytes each shape carries after the opcode.
int operand_bytes(uint8_t shape) {
    switch (shape) {
    case OPS_NONE: return 0;
    case OPS_LITERAL: case OPS_SYMBOL: case OPS_TEMPLATE: case OPS_ERROR: case OPS_COND_MODE: return 2;
    case OPS_TARGET: case OPS_LABEL: return 3;
    case OPS_ARGC_LABEL: case OPS_ARGC_LITERAL: case OPS_ARGC_BUILTIN: return 4;
    case OPS_COND_MODE_LABEL: return 5;
    }
    return -1;
}

TEST(OpcodeTable, LengthsOfTheInstructionsWithOperands) {
    // Every opcode not listed here is one byte long.
    const std::map<int, int> longer = {
        {1, 3}, {2, 3}, {6, 3}, {10, 3}, {13, 4}, {14, 5}, {15, 5}, {16, 5}, {17, 5}, {18, 5},
        {19, 5}, {25, 4}, {26, 4}, {27, 4}, {32, 3}, {33, 3}, {34, 3}, {35, 3}, {40, 3}, {41, 3},
        {42, 3}, {51, 3}, {52, 3}, {57, 4}, {59, 6}, {60, 3}, {61, 3}, {63, 3}, {99, 3}, {100, 3}};
    for (int op = kFirstOpcode; op <= kLastOpcode; ++op) {
        auto it = longer.find(op);
        int want = it == longer.end() ? 1 : it->second;
        EXPECT_EQ(kOpcodeInfo[op].length, want) << "opcode " << op;
        EXPECT_EQ(kOpcodeInfo[op].length, 1 + operand_bytes(kOpcodeInfo[op].operands)) << "opcode " << op;
    }
    EXPECT_EQ(kOpcodeInfo[0].length, 0);
}

TEST(OpcodeTable, SafePointsAreTheClauseEndingInstructions) {
    const std::set<int> safe = {10, 14, 16, 18, 21, 23, 29, 30, 31, 32, 33, 44,
                                46, 47, 48, 49, 53, 54, 55, 56, 58, 62, 94, 95};
    for (int op = 0; op <= kLastOpcode; ++op)
        EXPECT_EQ(kOpcodeInfo[op].safe_point, safe.count(op) ? 1 : 0) << "opcode " << op;
}

TEST(OpcodeTable, OperatorKindsOfTheArithmeticAndComparisonGroups) {
    const std::map<int, int> kinds = {
        {64, 1},  {65, 2},  {66, 3},  {67, 4},  {68, 5},  {69, 6},  {70, 7},  {71, 8},
        {72, 9},  {73, 10}, {74, 20}, {75, 23}, {76, 24}, {77, 25}, {78, 21}, {79, 22},
        {80, 12}, {81, 26}, {82, 13}, {83, 27}, {84, 14}, {85, 17}, {86, 36}, {87, 38},
        {88, 15}, {89, 16}, {90, 37}, {91, 40}, {97, 21}, {98, 22}, {99, 21}, {100, 22}};
    for (int op = 0; op <= kLastOpcode; ++op) {
        auto it = kinds.find(op);
        EXPECT_EQ(kOpcodeInfo[op].kind, it == kinds.end() ? 0 : it->second) << "opcode " << op;
    }
}

TEST(OpcodeTable, NamesAreUniqueAndMatchTheEnumerators) {
    std::set<std::string> names;
    for (int op = kFirstOpcode; op <= kLastOpcode; ++op) {
        ASSERT_NE(kOpcodeInfo[op].name, nullptr);
        EXPECT_TRUE(names.insert(kOpcodeInfo[op].name).second) << kOpcodeInfo[op].name;
    }
    EXPECT_STREQ(kOpcodeInfo[OP_PUSH_LIT].name, "PUSH_LIT");
    EXPECT_STREQ(kOpcodeInfo[OP_COND_ON_NAME].name, "COND_ON_NAME");
    EXPECT_STREQ(kOpcodeInfo[OP_STRICT_GE].name, "STRICT_GE");
    EXPECT_STREQ(kOpcodeInfo[OP_SPARE].name, "SPARE");
    EXPECT_FALSE(opcode_valid(0));
    EXPECT_FALSE(opcode_valid(101));
}

TEST(Operands, LittleEndianAndTheFourByteReadMasksTo24Bits) {
    // A u24 at the very end of a code block, with the spare byte after it
    // holding a stray value: the 4-byte read must not see it.
    uint8_t code[8 + kCodeSpareBytes] = {};
    write_u24(code + 5, 0xABCDEF);
    code[8] = 0xFF;
    EXPECT_EQ(code[5], 0xEF);
    EXPECT_EQ(code[7], 0xAB);
    EXPECT_EQ(read_u24(code + 5), 0xABCDEFu);
    EXPECT_EQ(read_u24_exact(code + 5), 0xABCDEFu);
    write_u16(code, 0x1234);
    EXPECT_EQ(code[0], 0x34);
    EXPECT_EQ(read_u16(code), 0x1234);
    write_u24(code, kMaxCodeLength);
    EXPECT_EQ(read_u24_exact(code), kMaxCodeLength);
}

}  // namespace
