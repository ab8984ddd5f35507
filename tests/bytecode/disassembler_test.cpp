// The byte-code listing: every operand shape resolved against the tables,
// absolute jump targets, labels by name, and code that is cut off or holds a
// byte that is no opcode.
#include <gtest/gtest.h>

#include "engine/compiler/disassembler.h"
#include "tests/objectcode/sample_image.h"

namespace {

TEST(Disassembler, ListsEveryOperandShape) {
    sample::OwnedImage im(sample::sample_program().build());
    EXPECT_EQ(disassemble(im.image), R"(00001  PUSH_LIT       #1 'hello world'
00004  ASSIGN         $3 X
00007  LOOP_PUSH
00008  PUSH_LIT       #2 1
00011  LOOP_INIT
00012  LOOP_VAR       $4 I
00015  PUSH_LIT       #3 3
00018  LOOP_TO
00019  LOOP_TEST      -> 00033
00023  LOOP_BODY
00024  PUSH_VAR       $6 A.I
00027  SAY
00028  LOOP_STEP
00029  JUMP           -> 00019
00033  LOOP_POP
00034  PUSH_LIT       #4 'abcd'
00037  PARSE          #6 '01 00 05 00 01 00 03 00 09 00 00 00 01 00 07 00'x
00040  PUSH_LIT       #8 'it''s'
00043  CALL_INTERNAL  1 -> 00085 SUB
00048  PUSH_VAR       $3 X
00051  FUNC_BUILTIN   1 bif 33 LENGTH
00056  SAY
00057  CALL_EXTERNAL  0 #7 'Outside'
00062  COND_ON_NAME   6 2 -> 00085 SUB
00068  COND_ON        1 1
00071  COND_OFF       1 1
00074  PUSH_VAR       $3 X
00077  JUMP_FALSE     -> 00084
00081  RAISE          40
00084  EXIT
SUB:
00085  RETURN
00086  END
)");
    // Targets are absolute offsets: the backward jump at 29 stores 19.
    EXPECT_EQ(read_u24_exact(im.image.code + 30), 19u);
    EXPECT_EQ(read_u24_exact(im.image.code + 20), 33u);
}

TEST(Disassembler, BadBytesAndCutInstructionsDoNotStopTheListing) {
    sample::ImageBuilder b;
    b.literal("x");
    b.op(OP_NOP);
    b.u8(0);                           // not an opcode
    b.u8(200);                         // nor this
    b.op(OP_PUSH_LIT), b.u16(7);       // index beyond the table
    b.op(OP_JUMP), b.u8(1);            // cut off by the end of the code
    sample::OwnedImage im(b.build());
    EXPECT_EQ(disassemble(im.image), R"(00001  NOP
00002  ?? 00
00003  ?? C8
00004  PUSH_LIT       #7 <bad>
00007  ?? 19
00008  ?? 01
)");
    uint32_t next = 0;
    EXPECT_EQ(disassemble_one(im.image, 4, &next), "00004  PUSH_LIT       #7 <bad>");
    EXPECT_EQ(next, 7u);
}

}  // namespace
