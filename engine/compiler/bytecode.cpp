// The instruction descriptor table: length, operator kind, safe-point flag,
// name and operand shape of every opcode. A persistent format: see bytecode.h.
#include "engine/compiler/bytecode.h"

// Maps an opcode to its descriptor purely by row position, so a row inserted or dropped in the
// middle shifts every later opcode onto the wrong descriptor. A surplus row fails to compile, but
// a missing one compiles and leaves the last entry zeroed with a null name. Each length must equal
// one opcode byte plus the widths of its operand shape: COND_ON_NAME has u8, u8 and u24, so 1 + 1
// + 1 + 3 = 6. Kinds don't follow opcode order and may repeat: CONCAT, CONCAT_MORE and APPEND
// share 21. Row 0 has length 0, so a walk adding lengths would never move past it.
const OpcodeInfo kOpcodeInfo[kLastOpcode + 1] = {
    {0, 0, 0, "INVALID", OPS_NONE},
    {3, 0, 0, "PUSH_LIT", OPS_LITERAL},             // 1
    {3, 0, 0, "PUSH_VAR", OPS_SYMBOL},              // 2
    {1, 0, 0, "PUSH_NULL", OPS_NONE},               // 3
    {1, 0, 0, "LOOP_PUSH", OPS_NONE},               // 4
    {1, 0, 0, "LOOP_POP", OPS_NONE},                // 5
    {3, 0, 0, "LOOP_VAR", OPS_SYMBOL},              // 6
    {1, 0, 0, "LOOP_TO", OPS_NONE},                 // 7
    {1, 0, 0, "LOOP_BY", OPS_NONE},                 // 8
    {1, 0, 0, "LOOP_FOR", OPS_NONE},                // 9
    {3, 0, 1, "ASSIGN", OPS_SYMBOL},                // 10
    {1, 0, 0, "LOOP_INIT", OPS_NONE},               // 11
    {1, 0, 0, "LOOP_STEP", OPS_NONE},               // 12
    {4, 0, 0, "LOOP_TEST", OPS_TARGET},             // 13
    {5, 0, 1, "CALL_INTERNAL", OPS_ARGC_LABEL},     // 14
    {5, 0, 0, "FUNC_INTERNAL", OPS_ARGC_LABEL},     // 15
    {5, 0, 1, "CALL_EXTERNAL", OPS_ARGC_LITERAL},   // 16
    {5, 0, 0, "FUNC_EXTERNAL", OPS_ARGC_LITERAL},   // 17
    {5, 0, 1, "CALL_BUILTIN", OPS_ARGC_BUILTIN},    // 18
    {5, 0, 0, "FUNC_BUILTIN", OPS_ARGC_BUILTIN},    // 19
    {1, 0, 0, "RETURN", OPS_NONE},                  // 20
    {1, 0, 1, "RETURN_VALUE", OPS_NONE},            // 21
    {1, 0, 0, "EXIT", OPS_NONE},                    // 22
    {1, 0, 1, "EXIT_VALUE", OPS_NONE},              // 23
    {1, 0, 0, "END", OPS_NONE},                     // 24
    {4, 0, 0, "JUMP", OPS_TARGET},                  // 25
    {4, 0, 0, "JUMP_FALSE", OPS_TARGET},            // 26
    {4, 0, 0, "JUMP_TRUE", OPS_TARGET},             // 27
    {1, 0, 0, "ADDRESS_SWAP", OPS_NONE},            // 28
    {1, 0, 1, "ADDRESS_SET", OPS_NONE},             // 29
    {1, 0, 1, "ADDRESS_COMMAND", OPS_NONE},         // 30
    {1, 0, 1, "COMMAND", OPS_NONE},                 // 31
    {3, 0, 1, "PARSE", OPS_TEMPLATE},               // 32
    {3, 0, 1, "PARSE_UPPER", OPS_TEMPLATE},         // 33
    {3, 0, 0, "PARSE_ARG", OPS_TEMPLATE},           // 34
    {3, 0, 0, "PARSE_ARG_UPPER", OPS_TEMPLATE},     // 35
    {1, 0, 0, "PUSH_NUMERIC", OPS_NONE},            // 36
    {1, 0, 0, "PUSH_SOURCE", OPS_NONE},             // 37
    {1, 0, 0, "PUSH_VERSION", OPS_NONE},            // 38
    {1, 0, 0, "PUSH_LINEIN", OPS_NONE},             // 39
    {3, 0, 0, "UPPER", OPS_SYMBOL},                 // 40
    {3, 0, 0, "DROP", OPS_SYMBOL},                  // 41
    {3, 0, 0, "DROP_LIST", OPS_SYMBOL},             // 42
    {1, 0, 0, "INTERPRET", OPS_NONE},               // 43
    {1, 0, 1, "INTERPRET_END", OPS_NONE},           // 44
    {1, 0, 0, "NOP", OPS_NONE},                     // 45
    {1, 0, 1, "NUMERIC_DIGITS", OPS_NONE},          // 46
    {1, 0, 1, "NUMERIC_FORM", OPS_NONE},            // 47
    {1, 0, 1, "NUMERIC_FUZZ", OPS_NONE},            // 48
    {1, 0, 1, "OPTIONS", OPS_NONE},                 // 49
    {1, 0, 0, "PROCEDURE", OPS_NONE},               // 50
    {3, 0, 0, "EXPOSE", OPS_SYMBOL},                // 51
    {3, 0, 0, "EXPOSE_LIST", OPS_SYMBOL},           // 52
    {1, 0, 1, "PUSH_QUEUE", OPS_NONE},              // 53
    {1, 0, 1, "QUEUE_QUEUE", OPS_NONE},             // 54
    {1, 0, 1, "PUSH_PULL", OPS_NONE},               // 55
    {1, 0, 1, "SAY", OPS_NONE},                     // 56
    {4, 0, 0, "SIGNAL", OPS_LABEL},                 // 57
    {1, 0, 1, "SIGNAL_VALUE", OPS_NONE},            // 58
    {6, 0, 0, "COND_ON_NAME", OPS_COND_MODE_LABEL}, // 59
    {3, 0, 0, "COND_ON", OPS_COND_MODE},            // 60
    {3, 0, 0, "COND_OFF", OPS_COND_MODE},           // 61
    {1, 0, 1, "TRACE", OPS_NONE},                   // 62
    {3, 0, 0, "RAISE", OPS_ERROR},                  // 63
    {1, 1, 0, "ADD", OPS_NONE},                     // 64 +
    {1, 2, 0, "SUB", OPS_NONE},                     // 65 -
    {1, 3, 0, "MUL", OPS_NONE},                     // 66 *
    {1, 4, 0, "DIV", OPS_NONE},                     // 67 /
    {1, 5, 0, "IDIV", OPS_NONE},                    // 68 %
    {1, 6, 0, "REM", OPS_NONE},                     // 69 //
    {1, 7, 0, "POWER", OPS_NONE},                   // 70 **
    {1, 8, 0, "PLUS", OPS_NONE},                    // 71 prefix +
    {1, 9, 0, "MINUS", OPS_NONE},                   // 72 prefix -
    {1, 10, 0, "ABS", OPS_NONE},                    // 73
    {1, 20, 0, "NOT", OPS_NONE},                    // 74
    {1, 23, 0, "AND", OPS_NONE},                    // 75 &
    {1, 24, 0, "OR", OPS_NONE},                     // 76 |
    {1, 25, 0, "XOR", OPS_NONE},                    // 77 &&
    {1, 21, 0, "CONCAT", OPS_NONE},                 // 78
    {1, 22, 0, "CONCAT_BLANK", OPS_NONE},           // 79
    {1, 12, 0, "EQ", OPS_NONE},                     // 80 =
    {1, 26, 0, "STRICT_EQ", OPS_NONE},              // 81 ==
    {1, 13, 0, "NE", OPS_NONE},                     // 82 \=
    {1, 27, 0, "STRICT_NE", OPS_NONE},              // 83 \==
    {1, 14, 0, "GT", OPS_NONE},                     // 84 >
    {1, 17, 0, "LE", OPS_NONE},                     // 85 <=
    {1, 36, 0, "STRICT_GT", OPS_NONE},              // 86 >>
    {1, 38, 0, "STRICT_LE", OPS_NONE},              // 87 <<=
    {1, 15, 0, "LT", OPS_NONE},                     // 88 <
    {1, 16, 0, "GE", OPS_NONE},                     // 89 >=
    {1, 37, 0, "STRICT_LT", OPS_NONE},              // 90 <<
    {1, 40, 0, "STRICT_GE", OPS_NONE},              // 91 >>=
    {1, 0, 0, "LABEL", OPS_NONE},                   // 92
    {1, 0, 0, "TRACE_RESULT", OPS_NONE},            // 93
    {1, 0, 1, "LOOP_BODY", OPS_NONE},               // 94
    {1, 0, 1, "TRACE_RESULT2", OPS_NONE},           // 95
    {1, 0, 0, "SPARE", OPS_NONE},                   // 96
    {1, 21, 0, "CONCAT_MORE", OPS_NONE},            // 97
    {1, 22, 0, "CONCAT_BLANK_MORE", OPS_NONE},      // 98
    {3, 21, 0, "APPEND", OPS_SYMBOL},               // 99
    {3, 22, 0, "APPEND_BLANK", OPS_SYMBOL},         // 100
};
