// The byte-code instruction set: opcode numbers, the instruction descriptor
// table shared by the compiler, the disassembler, the object-image validator
// and the interpreter, and the little-endian operand readers and writers.
//
// Byte code is a persistent format (saved object code): opcode numbers,
// instruction lengths, operand widths and descriptor bytes never change.
//
// Code layout: the byte at offset 0 is never executed; execution starts at
// offset 1. Each instruction is its opcode byte followed by its operands, all
// little-endian and unaligned. Code offsets (jump targets, label operands) are
// absolute offsets from the start of the code block.
//
// Invariant: every code block the engine runs is allocated with at least
// kCodeSpareBytes zero bytes after its last instruction, so read_u24 may load
// four bytes at the operand of the last instruction. Code that comes from
// outside (an object image still in its file buffer) has no such spare bytes;
// read it with read_u24_exact until it is copied into a code block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum Opcode : uint8_t {
    OP_PUSH_LIT = 1,
    OP_PUSH_VAR = 2,
    OP_PUSH_NULL = 3,
    OP_LOOP_PUSH = 4,
    OP_LOOP_POP = 5,
    OP_LOOP_VAR = 6,
    OP_LOOP_TO = 7,
    OP_LOOP_BY = 8,
    OP_LOOP_FOR = 9,
    OP_ASSIGN = 10,
    OP_LOOP_INIT = 11,
    OP_LOOP_STEP = 12,
    OP_LOOP_TEST = 13,
    OP_CALL_INTERNAL = 14,
    OP_FUNC_INTERNAL = 15,
    OP_CALL_EXTERNAL = 16,
    OP_FUNC_EXTERNAL = 17,
    OP_CALL_BUILTIN = 18,
    OP_FUNC_BUILTIN = 19,
    OP_RETURN = 20,
    OP_RETURN_VALUE = 21,
    OP_EXIT = 22,
    OP_EXIT_VALUE = 23,
    OP_END = 24,
    OP_JUMP = 25,
    OP_JUMP_FALSE = 26,
    OP_JUMP_TRUE = 27,
    OP_ADDRESS_SWAP = 28,
    OP_ADDRESS_SET = 29,
    OP_ADDRESS_COMMAND = 30,
    OP_COMMAND = 31,
    OP_PARSE = 32,
    OP_PARSE_UPPER = 33,
    OP_PARSE_ARG = 34,
    OP_PARSE_ARG_UPPER = 35,
    OP_PUSH_NUMERIC = 36,
    OP_PUSH_SOURCE = 37,
    OP_PUSH_VERSION = 38,
    OP_PUSH_LINEIN = 39,
    OP_UPPER = 40,
    OP_DROP = 41,
    OP_DROP_LIST = 42,
    OP_INTERPRET = 43,
    OP_INTERPRET_END = 44,
    OP_NOP = 45,
    OP_NUMERIC_DIGITS = 46,
    OP_NUMERIC_FORM = 47,
    OP_NUMERIC_FUZZ = 48,
    OP_OPTIONS = 49,
    OP_PROCEDURE = 50,
    OP_EXPOSE = 51,
    OP_EXPOSE_LIST = 52,
    OP_PUSH_QUEUE = 53,
    OP_QUEUE_QUEUE = 54,
    OP_PUSH_PULL = 55,
    OP_SAY = 56,
    OP_SIGNAL = 57,
    OP_SIGNAL_VALUE = 58,
    OP_COND_ON_NAME = 59,
    OP_COND_ON = 60,
    OP_COND_OFF = 61,
    OP_TRACE = 62,
    OP_RAISE = 63,
    // Arithmetic: pop two (OP_PLUS and OP_MINUS, prefix operators: one), push the result.
    OP_ADD = 64,
    OP_SUB = 65,
    OP_MUL = 66,
    OP_DIV = 67,
    OP_IDIV = 68,   // %
    OP_REM = 69,    // //
    OP_POWER = 70,  // **
    OP_PLUS = 71,   // prefix +
    OP_MINUS = 72,  // prefix -
    OP_ABS = 73,    // not produced by the compiler
    OP_NOT = 74,
    OP_AND = 75,
    OP_OR = 76,
    OP_XOR = 77,
    OP_CONCAT = 78,
    OP_CONCAT_BLANK = 79,
    // Comparisons: pop two, push IntOne or IntZero.
    OP_EQ = 80,            // =
    OP_STRICT_EQ = 81,     // ==
    OP_NE = 82,            // \=
    OP_STRICT_NE = 83,     // \==
    OP_GT = 84,            // >
    OP_LE = 85,            // <=
    OP_STRICT_GT = 86,     // >>
    OP_STRICT_LE = 87,     // <<=
    OP_LT = 88,            // <
    OP_GE = 89,            // >=
    OP_STRICT_LT = 90,     // <<
    OP_STRICT_GE = 91,     // >>=
    OP_LABEL = 92,
    OP_TRACE_RESULT = 93,
    OP_LOOP_BODY = 94,
    OP_TRACE_RESULT2 = 95,  // not produced by the compiler
    OP_SPARE = 96,          // not produced by the compiler
    // Concatenations whose result is the left operand of a further one: the
    // result gets room behind it, and a left operand that is a temporary with
    // room is appended to in place.
    OP_CONCAT_MORE = 97,
    OP_CONCAT_BLANK_MORE = 98,
    // A concatenation of the chain `v = v || ...` (u16 symbol: v): appends to
    // v's own storage while the chain holds v's current text, and with the
    // ASSIGN of v that ends the chain only sets v's new length.
    OP_APPEND = 99,
    OP_APPEND_BLANK = 100,
};

constexpr uint8_t kFirstOpcode = 1;
constexpr uint8_t kLastOpcode = 100;

// What follows an opcode byte. The disassembler prints by it and the
// object-image validator checks each operand against it.
enum OperandShape : uint8_t {
    OPS_NONE,              // no operands
    OPS_LITERAL,           // u16 literal index
    OPS_SYMBOL,            // u16 symbol index
    OPS_TEMPLATE,          // u16 literal index of a PARSE template
    OPS_ERROR,             // u16 REXX error number
    OPS_TARGET,            // u24 code offset
    OPS_LABEL,             // u24 code offset of a label
    OPS_ARGC_LABEL,        // u8 argument count, u24 code offset of a label
    OPS_ARGC_LITERAL,      // u8 argument count, u24 literal index (routine name)
    OPS_ARGC_BUILTIN,      // u8 argument count, u24 built-in function number
    OPS_COND_MODE_LABEL,   // u8 condition, u8 mode, u24 code offset of a label
    OPS_COND_MODE,         // u8 condition, u8 mode
};

// One descriptor per opcode, indexed by opcode (entry 0 is the invalid
// opcode, length 0). `length` includes the opcode byte and is added to the
// location counter unless the instruction set the location itself. `kind` is
// the operator kind passed to the arithmetic and comparison routines (0 for
// opcodes outside 64..91 and the concatenations 97..100). `safe_point` is 1
// on the instructions that end a clause: pending CALL ON conditions are
// delivered after them.
struct OpcodeInfo {
    uint8_t length;
    uint8_t kind;
    uint8_t safe_point;
    const char* name;        // "PUSH_LIT": the opcode's name without OP_
    uint8_t operands;        // OperandShape
};

extern const OpcodeInfo kOpcodeInfo[kLastOpcode + 1];

inline bool opcode_valid(uint8_t op) { return op >= kFirstOpcode && op <= kLastOpcode; }

// Code size limits. A u24 code offset addresses up to 16 MiB; one INTERPRET
// string compiles to at most kMaxInterpretCode bytes.
constexpr uint32_t kMaxCodeLength = 0xFFFFFF;
constexpr uint32_t kMaxInterpretCode = 10'000;
constexpr uint32_t kCodeSpareBytes = 4;
constexpr uint32_t kU24Mask = 0xFFFFFF;

// Operand access. All operands are little-endian and unaligned.
inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Loads four bytes and masks to 24 bits: one load on the interpreter's hot
// path. Needs the code block's spare bytes (see the invariant above).
inline uint32_t read_u24(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v & kU24Mask;
}

// Reads exactly three bytes: for code without spare bytes behind it.
inline uint32_t read_u24_exact(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

inline uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A PARSE template (the literal operand of OP_PARSE...) may begin with one
// mode item: kind kTemplateMode, the mode bits as operand, no targets. A
// template without it matches as written and keeps the source's case (or
// upper-cases it, for the _UPPER opcodes).
constexpr uint16_t kTemplateMode = 10;
enum : uint16_t {
    PARSE_MODE_LOWER = 0x01,     // PARSE LOWER: each source lower-cased
    PARSE_MODE_CASELESS = 0x02,  // PARSE CASELESS: string patterns match in either case
};

inline void write_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void write_u24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

inline void write_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
