// Object code: building, checking, loading and converting object images, and
// finding, reading and writing them behind a program's source text.
//
// Every reader goes through parse_image, which decodes the header and every
// table of an image and checks each against the image and the others before
// anything is used, so that a hostile or truncated image is refused and never
// read out of bounds. All integers are read and written byte by byte,
// little-endian; no record is copied as a struct.
#include "engine/compiler/object_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "engine/api/export.h"
#include "engine/api/task.h"
#include "engine/builtins/builtin_table.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/program_image.h"
#include "engine/compiler/value.h"
#include "include/rexxsaa.h"

namespace {

// Entry sizes of the two layouts.
constexpr uint32_t kLiteralWide = 10, kLiteralNarrow = 8;
constexpr uint32_t kSymbolWide = 16, kSymbolNarrow = 14;
constexpr uint32_t kStatementWide = 13, kStatementNarrow = 11;

constexpr uint8_t kHeaderType = 1;
constexpr uint8_t kTrailerType = 3;
constexpr uint32_t kNoTailLiteral16 = 0xFFFFFFFF;  // "no tail descriptor" in a 16-bit symbol entry

constexpr int kConditions = 6;     // ERROR .. SYNTAX
constexpr int kMaxErrorNumber = 99;

// Items of a compiled PARSE template: u16 kind, u16 operand, u16 target count,
// then that many u16 symbol indices (kNoTarget for a "." placeholder). The
// operand of a pattern or column is a literal index, of a "(name)" form a
// symbol index.
constexpr uint16_t kTemplateStringPattern = 1;  // 3, 4, 5: columns
constexpr uint16_t kTemplateVariablePattern = 2;
constexpr uint16_t kTemplateEnd = 9;
constexpr uint16_t kNoTarget = 0xFFFF;

struct ObjectHeader {
    uint8_t type;
    uint16_t reserved;
    uint16_t version;
    uint16_t magic;
    uint8_t flags;
    uint32_t source_lines;
    uint8_t reserved2[8];
    uint32_t code_length, code_offset;
    uint32_t literal_count, literal_offset, literal_pool_size, literal_pool_offset;
    uint32_t symbol_count, symbol_offset, symbol_pool_size, symbol_pool_offset;
    uint32_t label_count, label_bytes, label_offset;
    uint32_t statement_count, statement_offset;
    uint32_t total;
};

void header_read(const uint8_t* p, ObjectHeader* h) {
    h->type = p[0];
    h->reserved = read_u16(p + 1);
    h->version = read_u16(p + 3);
    h->magic = read_u16(p + 5);
    h->flags = p[7];
    h->source_lines = read_u32(p + 8);
    std::memcpy(h->reserved2, p + 12, 8);
    uint32_t* fields[] = {&h->code_length,   &h->code_offset,       &h->literal_count,
                          &h->literal_offset, &h->literal_pool_size, &h->literal_pool_offset,
                          &h->symbol_count,  &h->symbol_offset,     &h->symbol_pool_size,
                          &h->symbol_pool_offset, &h->label_count,  &h->label_bytes,
                          &h->label_offset,  &h->statement_count,   &h->statement_offset,
                          &h->total};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = read_u32(p + 20 + 4 * i);
}

void header_write(const ObjectHeader& h, uint8_t* p) {
    p[0] = h.type;
    write_u16(p + 1, h.reserved);
    write_u16(p + 3, h.version);
    write_u16(p + 5, h.magic);
    p[7] = h.flags;
    write_u32(p + 8, h.source_lines);
    std::memcpy(p + 12, h.reserved2, 8);
    const uint32_t fields[] = {h.code_length,   h.code_offset,       h.literal_count,
                               h.literal_offset, h.literal_pool_size, h.literal_pool_offset,
                               h.symbol_count,  h.symbol_offset,     h.symbol_pool_size,
                               h.symbol_pool_offset, h.label_count,  h.label_bytes,
                               h.label_offset,  h.statement_count,   h.statement_offset,
                               h.total};
    for (size_t i = 0; i < std::size(fields); ++i) write_u32(p + 20 + 4 * i, fields[i]);
}

void trailer_write(uint8_t* p, uint16_t version, uint32_t size_field) {
    p[0] = kTrailerType;
    write_u16(p + 1, version);
    write_u32(p + 3, size_field);
    write_u16(p + 7, kObjectMagic);
}

struct EntrySizes {
    uint32_t literal, symbol, statement;
};

EntrySizes entry_sizes(uint8_t flags) {
    return {flags & OBJ_WIDE_TABLES ? kLiteralWide : kLiteralNarrow,
            flags & OBJ_WIDE_TABLES ? kSymbolWide : kSymbolNarrow,
            flags & OBJ_WIDE_STATEMENTS ? kStatementWide : kStatementNarrow};
}

// Places the sections one after another from the counts and sizes in h and
// sets the offsets and the total. False when the image would not fit the
// 32-bit size field.
bool plan_sections(ObjectHeader* h) {
    EntrySizes sizes = entry_sizes(h->flags);
    uint64_t at = kObjectHeaderBytes;
    uint64_t offsets[6];
    const uint64_t lengths[6] = {h->code_length,
                                 uint64_t(h->literal_count) * sizes.literal,
                                 h->literal_pool_size,
                                 uint64_t(h->symbol_count) * sizes.symbol,
                                 h->symbol_pool_size,
                                 h->label_bytes};
    for (int i = 0; i < 6; ++i) {
        offsets[i] = at;
        at += lengths[i];
    }
    uint64_t statements = at;
    at += uint64_t(h->statement_count) * sizes.statement + kObjectTrailerBytes;
    if (at >= kObjectTooLarge) return false;
    h->code_offset = uint32_t(offsets[0]);
    h->literal_offset = uint32_t(offsets[1]);
    h->literal_pool_offset = uint32_t(offsets[2]);
    h->symbol_offset = uint32_t(offsets[3]);
    h->symbol_pool_offset = uint32_t(offsets[4]);
    h->label_offset = uint32_t(offsets[5]);
    h->statement_offset = uint32_t(statements);
    h->total = uint32_t(at);
    return true;
}

// A 16-bit literal entry (u8 flags, u8 spare, u16 length, u32 payload) in the
// current 10-byte form, so that value_read decodes both.
void widen_literal(const uint8_t in[kLiteralNarrow], uint8_t out[kLiteralWide]) {
    write_u32(out, read_u16(in + 2));
    std::memcpy(out + 4, in + 4, 4);
    out[8] = in[0];
    out[9] = 0;
}

// The reverse; false when the length does not fit 16 bits. An integer form's
// length carries no meaning and is written as 0.
bool narrow_literal(const uint8_t in[kLiteralWide], uint8_t out[kLiteralNarrow]) {
    uint32_t length = read_u32(in);
    uint8_t flags = in[8];
    if (flags & VF_INT)
        length = 0;
    else if (length > 0xFFFF)
        return false;
    out[0] = flags;
    out[1] = 0;
    write_u16(out + 2, uint16_t(length));
    std::memcpy(out + 4, in + 4, 4);
    return true;
}

// A decoded image: the header, every table entry, and pointers into the
// image's own bytes for the code, pools and labels. Long texts of literals
// and symbols hold their pool offsets in the payload.
struct ParsedImage {
    ObjectHeader header;
    const uint8_t* code;
    const char* literal_pool;
    const char* symbol_pool;
    const uint8_t* labels;
    std::vector<ValueDesc> literals;
    std::vector<SymbolEntry> symbols;
    std::vector<StatementEntry> statements;
};

uint32_t payload_offset(const ValueDesc& v) {
    return uint32_t(reinterpret_cast<uintptr_t>(v.payload.text));
}

void set_payload_offset(ValueDesc* v, uint32_t offset) {
    v->payload.text = reinterpret_cast<char*>(uintptr_t(offset));
}

bool long_text(const ValueDesc& v) { return !(v.flags & VF_INT) && v.length > kInlineLength; }

// The bytes of literal i (empty for an integer form).
std::string_view literal_bytes(const ParsedImage& im, uint32_t i) {
    const ValueDesc& v = im.literals[i];
    if (v.flags & VF_INT) return {};
    if (v.length <= kInlineLength) return {v.payload.chars, v.length};
    return {im.literal_pool + payload_offset(v), v.length};
}

// The arithmetic trusts a literal's classification flags and the range of
// its integer form, so an image must carry exactly what the engine itself
// would give the literal: an integer form of at most nine digits with the
// flags of one, or a text with the classification of its characters.
bool literal_flags_sound(const ParsedImage& im, uint32_t i) {
    const ValueDesc& v = im.literals[i];
    constexpr uint8_t kClassBits = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
    if (v.flags & VF_INT) {
        int32_t n = v.payload.integer;
        return v.flags == kClassBits && n >= -999'999'999 && n <= 999'999'999;
    }
    if (v.flags & ~kClassBits) return false;
    if (!(v.flags & VF_CLASSIFIED)) return true;  // classified when first used
    std::string_view text = literal_bytes(im, i);
    ValueDesc probe;
    value_set(text.data(), uint32_t(text.size()), &probe, false);
    return (probe.flags & kClassBits) == v.flags;
}

bool decode_literals(const uint8_t* data, ParsedImage* im, bool wide) {
    const ObjectHeader& h = im->header;
    const uint8_t* p = data + h.literal_offset;
    im->literals.resize(h.literal_count);
    for (uint32_t i = 0; i < h.literal_count; ++i) {
        uint8_t entry[kLiteralWide];
        if (wide) {
            std::memcpy(entry, p, kLiteralWide);
            p += kLiteralWide;
        } else {
            widen_literal(p, entry);
            p += kLiteralNarrow;
        }
        ValueDesc& v = im->literals[i];
        uint32_t offset;
        value_read(entry, &v, &offset);
        if (long_text(v)) {
            if (v.length > kMaxTextLength || uint64_t(offset) + v.length > h.literal_pool_size)
                return false;
            set_payload_offset(&v, offset);
        }
        if (!literal_flags_sound(*im, i)) return false;
        number_attach_form(&v);  // as a compiled literal has it
    }
    return true;
}

bool decode_symbols(const uint8_t* data, ParsedImage* im, bool wide) {
    const ObjectHeader& h = im->header;
    const uint8_t* p = data + h.symbol_offset;
    im->symbols.resize(h.symbol_count);
    for (uint32_t i = 0; i < h.symbol_count; ++i) {
        uint8_t entry[kSymbolWide] = {};
        if (wide) {
            std::memcpy(entry, p, kSymbolWide);
            p += kSymbolWide;
        } else {
            widen_literal(p, entry);
            entry[10] = p[8];
            uint32_t tail = read_u32(p + 10);
            if (tail == kNoTailLiteral16) tail = kNoTailLiteral;
            if (p[8] == SYM_COMPOUND && tail > 0xFFFF) return false;
            write_u16(entry + 12, uint16_t(tail));
            p += kSymbolNarrow;
        }
        SymbolEntry& s = im->symbols[i];
        uint32_t offset;
        symbol_read(entry, &s, &offset);
        const ValueDesc& name = s.name;
        if (s.kind < SYM_SIMPLE || s.kind > SYM_STEM) return false;
        if ((name.flags & VF_INT) || name.length == 0) return false;
        if (name.length > kInlineLength) {
            if (name.length > kMaxTextLength || uint64_t(offset) + name.length > h.symbol_pool_size)
                return false;
            set_payload_offset(&s.name, offset);
        }
    }
    return true;
}

// A compound symbol's tail descriptor: 2 to kMaxTailParts 3-byte parts, the
// stem first, then variable parts naming simple symbols and constant parts
// naming literals.
bool valid_tail(const ParsedImage& im, uint16_t literal) {
    if (literal == kNoTailLiteral) return true;
    if (literal >= im.literals.size()) return false;
    std::string_view d = literal_bytes(im, literal);
    if (im.literals[literal].flags & VF_INT) return false;
    size_t parts = d.size() / 3;
    if (d.size() % 3 != 0 || parts < 2 || parts > size_t(kMaxTailParts)) return false;
    for (size_t i = 0; i < parts; ++i) {
        const uint8_t* part = reinterpret_cast<const uint8_t*>(d.data()) + 3 * i;
        uint16_t index = read_u16(part + 1);
        if (part[0] == kTailPartVariable) {
            if (index >= im.symbols.size()) return false;
            uint8_t want = i == 0 ? SYM_STEM : SYM_SIMPLE;
            if (im.symbols[index].kind != want) return false;
        } else if (part[0] == kTailPartConstant && i > 0) {
            if (index >= im.literals.size()) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool valid_template(const ParsedImage& im, uint32_t literal) {
    if (literal >= im.literals.size() || (im.literals[literal].flags & VF_INT)) return false;
    std::string_view t = literal_bytes(im, literal);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
    size_t words = t.size() / 2;
    if (t.size() % 2 != 0 || words == 0) return false;
    size_t w = 0;
    uint16_t kind = 0;
    // A mode item may come first: known mode bits, no targets.
    if (words >= 3 && read_u16(p) == kTemplateMode) {
        uint16_t mode = read_u16(p + 2);
        if ((mode & ~(PARSE_MODE_LOWER | PARSE_MODE_CASELESS)) || mode == 0 || read_u16(p + 4) != 0) return false;
        w = 3;
    }
    while (w < words) {
        if (words - w < 3) return false;
        kind = read_u16(p + 2 * w);
        uint16_t operand = read_u16(p + 2 * w + 2);
        uint16_t targets = read_u16(p + 2 * w + 4);
        w += 3;
        if (kind < kTemplateStringPattern || kind > kTemplateEnd) return false;
        // Patterns and columns name a literal; "(name)" forms name a symbol.
        bool names_symbol = kind == kTemplateVariablePattern || (kind >= 6 && kind <= 8);
        if (names_symbol && operand >= im.symbols.size()) return false;
        if (!names_symbol && kind != kTemplateEnd && operand >= im.literals.size()) return false;
        if (words - w < targets) return false;
        for (uint16_t k = 0; k < targets; ++k, ++w) {
            uint16_t target = read_u16(p + 2 * w);
            if (target != kNoTarget && target >= im.symbols.size()) return false;
        }
    }
    return kind == kTemplateEnd;
}

// ---- the value stack of the code ----------------------------------------------------

// What an instruction does to the values of its clause on the value stack,
// and where execution goes after it. Loop frames are not counted: the
// interpreter keeps them below the clause's values and checks them by the
// level's DO depth.
enum StackFlow : uint8_t {
    FLOW_NEXT,    // the next instruction
    FLOW_BRANCH,  // the next instruction or the code offset operand
    FLOW_JUMP,    // only the code offset operand
    FLOW_ENTER,   // the next instruction; the label operand starts a routine level or a trap
    FLOW_SIGNAL,  // only the label operand, with the level's clause values dropped
    FLOW_STOP,    // nowhere in this level (return, exit, an error)
};

struct StackEffect {
    uint32_t pops;
    uint32_t pushes;
    StackFlow flow;
    uint32_t target_at;  // where the code offset lies among the operands, for the flows with one
};

StackEffect stack_effect(uint8_t op, const uint8_t* p) {
    switch (op) {
    case OP_PUSH_LIT: case OP_PUSH_VAR: case OP_PUSH_NULL: case OP_PUSH_NUMERIC:
    case OP_PUSH_SOURCE: case OP_PUSH_VERSION: case OP_PUSH_LINEIN: case OP_PUSH_PULL:
        return {0, 1, FLOW_NEXT, 0};
    case OP_LOOP_TO: case OP_LOOP_BY: case OP_LOOP_FOR: case OP_LOOP_INIT: case OP_ASSIGN:
    case OP_ADDRESS_SET: case OP_COMMAND: case OP_PARSE: case OP_PARSE_UPPER: case OP_INTERPRET:
    case OP_NUMERIC_DIGITS: case OP_NUMERIC_FORM: case OP_NUMERIC_FUZZ: case OP_OPTIONS:
    case OP_PUSH_QUEUE: case OP_QUEUE_QUEUE: case OP_SAY: case OP_TRACE:
        return {1, 0, FLOW_NEXT, 0};
    case OP_ADDRESS_COMMAND:
        return {2, 0, FLOW_NEXT, 0};
    case OP_LOOP_TEST:
        return {0, 0, FLOW_BRANCH, 0};
    case OP_JUMP:
        return {0, 0, FLOW_JUMP, 0};
    case OP_JUMP_FALSE: case OP_JUMP_TRUE:
        return {1, 0, FLOW_BRANCH, 0};
    case OP_CALL_INTERNAL:
        return {p[0], 0, FLOW_ENTER, 1};
    case OP_FUNC_INTERNAL:
        return {p[0], 1, FLOW_ENTER, 1};
    case OP_CALL_EXTERNAL: case OP_CALL_BUILTIN:
        return {p[0], 0, FLOW_NEXT, 0};
    case OP_FUNC_EXTERNAL: case OP_FUNC_BUILTIN:
        return {p[0], 1, FLOW_NEXT, 0};
    case OP_COND_ON_NAME:
        return {0, 0, FLOW_ENTER, 2};
    case OP_RETURN: case OP_EXIT: case OP_END: case OP_RAISE:
        return {0, 0, FLOW_STOP, 0};
    case OP_RETURN_VALUE: case OP_EXIT_VALUE: case OP_SIGNAL_VALUE:
        return {1, 0, FLOW_STOP, 0};
    case OP_SIGNAL:
        return {0, 0, FLOW_SIGNAL, 0};
    case OP_PLUS: case OP_MINUS: case OP_ABS: case OP_NOT:
    case OP_TRACE_RESULT: case OP_TRACE_RESULT2:
        return {1, 1, FLOW_NEXT, 0};
    default:
        if ((op >= OP_ADD && op <= OP_STRICT_GE) || (op >= OP_CONCAT_MORE && op <= OP_APPEND_BLANK))
            return {2, 1, FLOW_NEXT, 0};  // binary operators
        return {0, 0, FLOW_NEXT, 0};
    }
}

// Follows the number of clause values on the value stack through every path
// of the code, as a verifier of stack machine code does: each instruction
// must be reached with the same number by every path, never pop more than
// there are, and never fall off the end of the code. The program's start and
// every label (a routine, a SIGNAL or trap target) begin with none. Loop
// frames are pushed and popped with no clause values above them, and an
// INTERPRET leaves none below its text, so the frames the interpreter counts
// by DO depth are exactly where it looks for them. Code that passes cannot
// make the interpreter read below the values it pushed.
bool stack_balanced(const ParsedImage& im) {
    constexpr uint16_t kUnreached = 0xFFFF;
    const uint32_t length = im.header.code_length;
    const uint8_t* code = im.code;
    std::vector<uint16_t> depth(length, kUnreached);
    std::vector<uint32_t> work;
    auto reach = [&](uint32_t at, uint32_t d) {
        if (d >= kUnreached) return false;
        if (depth[at] == kUnreached) {
            depth[at] = uint16_t(d);
            work.push_back(at);
            return true;
        }
        return depth[at] == d;
    };
    if (!reach(1, 0)) return false;
    const ObjectHeader& h = im.header;
    for (uint32_t pos = 0; pos < h.label_bytes; pos += kLabelHeaderBytes + im.labels[pos])
        if (!reach(read_u32(im.labels + pos + 1), 0)) return false;
    while (!work.empty()) {
        uint32_t at = work.back();
        work.pop_back();
        uint8_t op = code[at];
        const uint8_t* p = code + at + 1;
        uint32_t d = depth[at];
        StackEffect e = stack_effect(op, p);
        if (d < e.pops) return false;
        if ((op == OP_LOOP_PUSH || op == OP_LOOP_POP) && d != 0) return false;
        if (op == OP_INTERPRET && d != 1) return false;
        if (op == OP_INTERPRET_END) return false;  // only INTERPRET code ends so
        uint32_t after = d - e.pops + e.pushes;
        uint32_t next = at + kOpcodeInfo[op].length;
        bool falls_through = e.flow == FLOW_NEXT || e.flow == FLOW_BRANCH || e.flow == FLOW_ENTER;
        if (falls_through && (next >= length || !reach(next, after))) return false;
        if (e.flow == FLOW_BRANCH || e.flow == FLOW_JUMP) {
            if (!reach(read_u24_exact(p + e.target_at), after)) return false;
        } else if (e.flow == FLOW_ENTER || e.flow == FLOW_SIGNAL) {
            if (!reach(read_u24_exact(p + e.target_at), 0)) return false;
        }
    }
    return true;
}

// Walks the byte code by the descriptor table, checking each opcode and
// operand, then that every code offset an instruction or a label names is the
// start of an instruction.
bool valid_code(const ParsedImage& im) {
    const uint32_t length = im.header.code_length;
    const uint8_t* code = im.code;
    std::vector<uint8_t> starts(length, 0);
    std::vector<uint32_t> targets;
    std::vector<uint8_t> template_ok(im.literals.size(), 0);
    const size_t literals = im.literals.size(), symbols = im.symbols.size();
    for (uint32_t at = 1; at < length;) {
        uint8_t op = code[at];
        if (!opcode_valid(op)) return false;
        const OpcodeInfo& info = kOpcodeInfo[op];
        if (info.length > length - at) return false;
        starts[at] = 1;
        const uint8_t* p = code + at + 1;
        switch (info.operands) {
        case OPS_NONE:
            break;
        case OPS_LITERAL:
            if (read_u16(p) >= literals) return false;
            break;
        case OPS_SYMBOL:
            if (read_u16(p) >= symbols) return false;
            break;
        case OPS_TEMPLATE: {
            uint16_t t = read_u16(p);
            if (t >= literals) return false;
            if (!template_ok[t]) {
                if (!valid_template(im, t)) return false;
                template_ok[t] = 1;
            }
            break;
        }
        case OPS_ERROR:
            if (read_u16(p) < 1 || read_u16(p) > kMaxErrorNumber) return false;
            break;
        case OPS_TARGET:
        case OPS_LABEL:
            targets.push_back(read_u24_exact(p));
            break;
        case OPS_ARGC_LABEL:
            targets.push_back(read_u24_exact(p + 1));
            break;
        case OPS_ARGC_LITERAL:
            if (read_u24_exact(p + 1) >= literals) return false;
            break;
        case OPS_ARGC_BUILTIN: {
            uint32_t code_number = read_u24_exact(p + 1);
            if (code_number < 1 || code_number > uint32_t(kBuiltinCodes)) return false;
            break;
        }
        case OPS_COND_MODE_LABEL:
            targets.push_back(read_u24_exact(p + 2));
            [[fallthrough]];
        case OPS_COND_MODE:
            if (p[0] < 1 || p[0] > kConditions || p[1] < 1 || p[1] > 2) return false;
            break;
        default:
            return false;
        }
        at += info.length;
    }
    // Labels: records packed exactly into the table, each at an instruction.
    const ObjectHeader& h = im.header;
    uint32_t count = 0;
    for (uint32_t pos = 0; pos < h.label_bytes; ++count) {
        if (h.label_bytes - pos < kLabelHeaderBytes) return false;
        uint8_t name_length = im.labels[pos];
        if (name_length == 0 || h.label_bytes - pos - kLabelHeaderBytes < name_length) return false;
        targets.push_back(read_u32(im.labels + pos + 1));
        pos += kLabelHeaderBytes + name_length;
    }
    if (count != h.label_count) return false;
    for (uint32_t t : targets)
        if (t >= length || !starts[t]) return false;
    return stack_balanced(im);
}

bool decode_statements(const uint8_t* data, ParsedImage* im, bool wide) {
    const ObjectHeader& h = im->header;
    const uint8_t* p = data + h.statement_offset;
    im->statements.resize(h.statement_count);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < h.statement_count; ++i) {
        StatementEntry& s = im->statements[i];
        if (wide) {
            statement_read(p, &s);
            p += kStatementWide;
        } else {
            s.first_line = read_u16(p);
            s.last_line = read_u16(p + 2);
            s.start_column = p[4];
            s.end_column = p[5];
            s.offset = read_u32(p + 6);
            s.kind = p[10];
            p += kStatementNarrow;
        }
        // statement_at searches by offset: the entries must be in order.
        if (s.offset > h.code_length || s.offset < previous) return false;
        previous = s.offset;
    }
    return true;
}

bool parse_image(const uint8_t* data, size_t length, ParsedImage* im) {
    if (!data || length < kObjectMinBytes || length >= kObjectTooLarge) return false;
    ObjectHeader& h = im->header;
    header_read(data, &h);
    static constexpr uint8_t kZeros[8] = {};
    if (h.type != kHeaderType || h.reserved != 0 || h.magic != kObjectMagic) return false;
    if (h.version < kObjectVersionMin || h.version > kObjectVersionMax) return false;
    if (std::memcmp(h.reserved2, kZeros, 8) != 0 || h.total != length) return false;

    const uint8_t* trailer = data + length - kObjectTrailerBytes;
    uint32_t size_field = read_u32(trailer + 3);
    if (trailer[0] != kTrailerType || read_u16(trailer + 1) != h.version ||
        read_u16(trailer + 7) != kObjectMagic)
        return false;
    if (size_field != 0 && size_field != uint32_t(0u - uint32_t(length))) return false;

    // The sections must lie exactly where the counts and sizes put them.
    if (h.code_length < 2 || h.code_length > kMaxCodeLength) return false;
    ObjectHeader planned = h;
    if (!plan_sections(&planned)) return false;
    if (planned.code_offset != h.code_offset || planned.literal_offset != h.literal_offset ||
        planned.literal_pool_offset != h.literal_pool_offset ||
        planned.symbol_offset != h.symbol_offset ||
        planned.symbol_pool_offset != h.symbol_pool_offset ||
        planned.label_offset != h.label_offset ||
        planned.statement_offset != h.statement_offset || planned.total != h.total)
        return false;

    im->code = data + h.code_offset;
    im->literal_pool = reinterpret_cast<const char*>(data + h.literal_pool_offset);
    im->symbol_pool = reinterpret_cast<const char*>(data + h.symbol_pool_offset);
    im->labels = data + h.label_offset;
    return decode_literals(data, im, h.flags & OBJ_WIDE_TABLES) &&
           decode_symbols(data, im, h.flags & OBJ_WIDE_TABLES) &&
           decode_statements(data, im, h.flags & OBJ_WIDE_STATEMENTS) &&
           [&] {
               for (const SymbolEntry& s : im->symbols)
                   if (s.kind == SYM_COMPOUND && !valid_tail(*im, s.tail_literal)) return false;
               return true;
           }() &&
           valid_code(*im);
}

// Where a long text lies in its pool. The payload holds the pool offset (as
// the compiler leaves it) or, after program_image_rebase, an address inside
// the pool.
bool pool_offset_of(const ValueDesc& v, const char* pool, uint32_t pool_size, uint32_t* offset) {
    uintptr_t p = reinterpret_cast<uintptr_t>(v.payload.text);
    uintptr_t base = reinterpret_cast<uintptr_t>(pool);
    if (pool && p >= base && p - base <= pool_size && v.length <= pool_size - (p - base)) {
        *offset = uint32_t(p - base);
        return true;
    }
    if (p <= pool_size && v.length <= pool_size - p) {
        *offset = uint32_t(p);
        return true;
    }
    return false;
}

void* alloc_or_null(size_t n) { return std::malloc(n ? n : 1); }

// Writes all of buf at pos, retrying short writes.
bool write_at(int fd, const uint8_t* buf, size_t n, off_t pos) {
    while (n > 0) {
        ssize_t w = pwrite(fd, buf, n, pos);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        buf += w;
        n -= size_t(w);
        pos += w;
    }
    return true;
}

bool read_at(int fd, uint8_t* buf, size_t n, off_t pos) {
    while (n > 0) {
        ssize_t r = pread(fd, buf, n, pos);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        buf += r;
        n -= size_t(r);
        pos += r;
    }
    return true;
}

bool file_size(int fd, off_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = st.st_size;
    return true;
}

enum ReadStatus { READ_OK, READ_TOO_LARGE, READ_BAD, READ_FAILED };

ReadStatus read_object(int fd, uint32_t offset, uint8_t** data, uint32_t* length) {
    *data = nullptr;
    *length = 0;
    off_t size;
    if (!file_size(fd, &size) || offset < kObjectMinBytes || offset > uint64_t(size))
        return READ_FAILED;
    off_t start = size - off_t(offset);
    uint8_t header[kObjectHeaderBytes];
    if (!read_at(fd, header, sizeof header, start)) return READ_FAILED;
    uint32_t total = read_u32(header + 80);
    if (total == kObjectTooLarge) return READ_TOO_LARGE;
    if (total != offset) return READ_BAD;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(offset));
    if (!buf) return READ_FAILED;
    if (!read_at(fd, buf, offset, start)) {
        std::free(buf);
        return READ_FAILED;
    }
    if (!valid_object_image(buf, offset)) {
        std::free(buf);
        return READ_BAD;
    }
    *data = buf;
    *length = offset;
    return READ_OK;
}

std::atomic<ObjectSettingReader> setting_reader{nullptr};

}  // namespace

bool valid_object_image(const uint8_t* data, size_t length) {
    ParsedImage im;
    return parse_image(data, length, &im);
}

bool build_object_image(const ProgramImage& image, bool with_statements, uint8_t** data,
                        uint32_t* length) {
    *data = nullptr;
    *length = 0;
    bool statements = with_statements && image.statement_count > 0 && image.statements;
    ObjectHeader h{};
    h.type = kHeaderType;
    h.version = kObjectVersion;
    h.magic = kObjectMagic;
    h.flags = uint8_t(image.flags | OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS);
    h.source_lines = image.source_lines;
    h.code_length = image.code_length;
    h.literal_count = image.literal_count;
    h.literal_pool_size = image.literal_pool_size;
    h.symbol_count = image.symbol_count;
    h.symbol_pool_size = image.symbol_pool_size;
    h.label_count = image.label_count;
    h.label_bytes = image.label_bytes;
    h.statement_count = statements ? image.statement_count : 0;
    if (!plan_sections(&h)) return false;

    uint8_t* out = static_cast<uint8_t*>(std::malloc(h.total));
    if (!out) return false;
    header_write(h, out);
    if (h.code_length) std::memcpy(out + h.code_offset, image.code, h.code_length);
    uint8_t* p = out + h.literal_offset;
    for (uint32_t i = 0; i < h.literal_count; ++i, p += kLiteralWide) {
        const ValueDesc& v = image.literals[i];
        uint32_t offset = 0;
        if (long_text(v) && !pool_offset_of(v, image.literal_pool, image.literal_pool_size, &offset)) {
            std::free(out);
            return false;
        }
        value_write(&v, offset, p);
    }
    if (h.literal_pool_size) std::memcpy(out + h.literal_pool_offset, image.literal_pool, h.literal_pool_size);
    p = out + h.symbol_offset;
    for (uint32_t i = 0; i < h.symbol_count; ++i, p += kSymbolWide) {
        const SymbolEntry& s = image.symbols[i];
        uint32_t offset = 0;
        if (s.name.length > kInlineLength &&
            !pool_offset_of(s.name, image.symbol_pool, image.symbol_pool_size, &offset)) {
            std::free(out);
            return false;
        }
        symbol_write(s, offset, p);
    }
    if (h.symbol_pool_size) std::memcpy(out + h.symbol_pool_offset, image.symbol_pool, h.symbol_pool_size);
    if (h.label_bytes) std::memcpy(out + h.label_offset, image.labels, h.label_bytes);
    p = out + h.statement_offset;
    for (uint32_t i = 0; i < h.statement_count; ++i, p += kStatementWide)
        statement_write(image.statements[i], p);
    trailer_write(out + h.total - kObjectTrailerBytes, kObjectVersion, 0);
    *data = out;
    *length = h.total;
    return true;
}

namespace {

// A host that keeps its program's image (a server's program cache) hands
// the same bytes to every run, and checking them is most of a load. So a
// thread keeps a copy of an image it was given twice at one address, decoded
// and checked, and a later image of the same bytes is loaded from that copy
// after one comparison. One image of at most kCheckedImageBytes per thread.
constexpr size_t kCheckedImageBytes = 64 * 1024;

struct CheckedImage {
    const uint8_t* seen = nullptr;  // where the thread's last image was
    size_t seen_length = 0;
    bool valid = false;             // bytes and parsed hold a checked image
    std::vector<uint8_t> bytes;
    ParsedImage parsed;             // pointing into bytes
};
thread_local CheckedImage checked_image;

// The decoded image, from the thread's checked copy when the bytes are the
// same, else from scratch; null for an image that fails the checks.
const ParsedImage* parse_or_reuse(const uint8_t* data, size_t length, ParsedImage* scratch) {
    CheckedImage& c = checked_image;
    if (c.valid && c.bytes.size() == length && std::memcmp(c.bytes.data(), data, length) == 0)
        return &c.parsed;
    bool again = data == c.seen && length == c.seen_length;
    c.seen = data;
    c.seen_length = length;
    if (again && length <= kCheckedImageBytes) {
        c.valid = false;
        try {
            c.bytes.assign(data, data + length);
            if (parse_image(c.bytes.data(), length, &c.parsed)) {
                c.valid = true;
                return &c.parsed;
            }
            return nullptr;
        } catch (const std::bad_alloc&) {
            // Then checked as an image nobody keeps.
        }
    }
    return parse_image(data, length, scratch) ? scratch : nullptr;
}

}  // namespace

bool load_object_image(const uint8_t* data, size_t length, bool with_statements,
                       ProgramImage* out) {
    ParsedImage scratch;
    const ParsedImage* parsed = parse_or_reuse(data, length, &scratch);
    if (!parsed) return false;
    const ParsedImage& im = *parsed;
    const ObjectHeader& h = im.header;

    // Counts are bounded by the image size, so the sizes below cannot overflow.
    ProgramImage image{};
    image.code_length = h.code_length;
    image.code = static_cast<uint8_t*>(std::calloc(h.code_length + kCodeSpareBytes, 1));
    image.literal_capacity = h.literal_count + kTableSpare;
    image.literals = static_cast<ValueDesc*>(table_alloc(image.literal_capacity, sizeof(ValueDesc)));
    image.literal_pool = static_cast<char*>(alloc_or_null(h.literal_pool_size));
    image.symbol_capacity = h.symbol_count + kTableSpare;
    image.symbols = static_cast<SymbolEntry*>(table_alloc(image.symbol_capacity, sizeof(SymbolEntry)));
    image.symbol_pool = static_cast<char*>(alloc_or_null(h.symbol_pool_size));
    image.labels = static_cast<uint8_t*>(alloc_or_null(h.label_bytes));
    bool statements = with_statements && h.statement_count > 0;
    if (statements)
        image.statements = static_cast<StatementEntry*>(
            std::calloc(size_t(h.statement_count) + 1, sizeof(StatementEntry)));
    if (!image.code || !image.literals || !image.literal_pool || !image.symbols ||
        !image.symbol_pool || !image.labels || (statements && !image.statements)) {
        program_image_free(&image);
        memory_full(0, 0);
    }

    std::memcpy(image.code, im.code, h.code_length);
    image.literal_count = h.literal_count;
    std::copy(im.literals.begin(), im.literals.end(), image.literals);
    image.literal_pool_size = h.literal_pool_size;
    std::memcpy(image.literal_pool, im.literal_pool, h.literal_pool_size);
    image.symbol_count = h.symbol_count;
    std::copy(im.symbols.begin(), im.symbols.end(), image.symbols);
    image.symbol_pool_size = h.symbol_pool_size;
    std::memcpy(image.symbol_pool, im.symbol_pool, h.symbol_pool_size);
    image.label_count = h.label_count;
    image.label_bytes = h.label_bytes;
    std::memcpy(image.labels, im.labels, h.label_bytes);
    if (statements) {
        image.statement_count = h.statement_count;
        std::copy(im.statements.begin(), im.statements.end(), image.statements);
        image.statements[h.statement_count] = StatementEntry{};
        image.statements[h.statement_count].offset = kStatementEnd;
    }
    image.source_lines = h.source_lines;
    image.flags = uint8_t(h.flags & ~(OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS));
    *out = image;
    return true;
}

bool object_image_to_16bit(const uint8_t* data, uint32_t length, uint8_t** out,
                           uint32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    ParsedImage im;
    if (!parse_image(data, length, &im)) return false;
    const ObjectHeader& in = im.header;
    if ((in.flags & (OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS)) != (OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS))
        return false;

    // A statement table with a column that does not fit a byte is left out.
    bool statements = in.statement_count > 0;
    for (const StatementEntry& s : im.statements)
        if (s.start_column > 0xFF || s.end_column > 0xFF) statements = false;

    ObjectHeader h = in;
    h.version = kObjectVersion16;
    h.flags = uint8_t(in.flags & ~(OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS));
    h.statement_count = statements ? in.statement_count : 0;
    if (!plan_sections(&h)) return false;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(h.total));
    if (!buf) return false;
    header_write(h, buf);
    std::memcpy(buf + h.code_offset, im.code, h.code_length);

    const uint8_t* src = data + in.literal_offset;
    uint8_t* dst = buf + h.literal_offset;
    for (uint32_t i = 0; i < in.literal_count; ++i, src += kLiteralWide, dst += kLiteralNarrow) {
        if (!narrow_literal(src, dst)) {
            std::free(buf);
            return false;
        }
    }
    std::memcpy(buf + h.literal_pool_offset, im.literal_pool, h.literal_pool_size);

    src = data + in.symbol_offset;
    dst = buf + h.symbol_offset;
    for (uint32_t i = 0; i < in.symbol_count; ++i, src += kSymbolWide, dst += kSymbolNarrow) {
        if (!narrow_literal(src, dst)) {
            std::free(buf);
            return false;
        }
        dst[8] = src[10];
        dst[9] = 0;
        uint32_t tail = 0;
        if (src[10] == SYM_COMPOUND) {
            tail = read_u16(src + 12);
            if (tail == kNoTailLiteral) tail = kNoTailLiteral16;
        }
        write_u32(dst + 10, tail);
    }
    std::memcpy(buf + h.symbol_pool_offset, im.symbol_pool, h.symbol_pool_size);
    std::memcpy(buf + h.label_offset, im.labels, h.label_bytes);

    dst = buf + h.statement_offset;
    for (uint32_t i = 0; i < h.statement_count; ++i, dst += kStatementNarrow) {
        const StatementEntry& s = im.statements[i];
        write_u16(dst, s.first_line);
        write_u16(dst + 2, s.last_line);
        dst[4] = uint8_t(s.start_column);
        dst[5] = uint8_t(s.end_column);
        write_u32(dst + 6, s.offset);
        dst[10] = s.kind;
    }
    trailer_write(buf + h.total - kObjectTrailerBytes, kObjectVersion16, 0);
    *out = buf;
    *out_length = h.total;
    return true;
}

ObjectSearch find_object_in_file(int fd, uint32_t* offset, bool check_version) {
    *offset = 0;
    off_t size;
    uint8_t trailer[kObjectTrailerBytes];
    if (!file_size(fd, &size) || size < off_t(kObjectMinBytes)) return OBJECT_NONE;
    bool read = read_at(fd, trailer, sizeof trailer, size - off_t(kObjectTrailerBytes));
    lseek(fd, 0, SEEK_SET);
    if (!read || read_u16(trailer + 7) != kObjectMagic) return OBJECT_NONE;
    // The trailer holds the negated image size; one that cannot name a header
    // inside this file does not locate an image.
    uint32_t image_size = 0u - read_u32(trailer + 3);
    if (image_size < kObjectMinBytes || image_size > uint64_t(size)) return OBJECT_NONE;
    *offset = image_size;
    uint16_t version = read_u16(trailer + 1);
    if (version < kObjectVersionMin || version > kObjectVersionMax) {
        if (check_version) emit_message(" Error 172: Object code from incompatible version of REXX ignored");
        return OBJECT_INCOMPATIBLE;
    }
    return OBJECT_FOUND;
}

bool load_object_from_file(int fd, uint32_t offset, uint8_t** data, uint32_t* length) {
    ReadStatus status = read_object(fd, offset, data, length);
    lseek(fd, 0, SEEK_SET);
    if (status == READ_TOO_LARGE) emit_message("Error 176: saved object code too large");
    if (status == READ_BAD) emit_message(" Error 172: Object code from incompatible version of REXX ignored");
    return status == READ_OK;
}

uint32_t append_object_to_file(int fd, const uint8_t* data, uint32_t length, bool sixteen_bit) {
    if (!valid_object_image(data, length)) return 0;
    off_t size;
    if (!file_size(fd, &size)) return 0;

    // Replace the image already behind the source when the trailer names a
    // header that really is one; otherwise append after a Ctrl-Z.
    off_t start = size;
    bool replace = false;
    uint32_t old_size = 0;
    if (find_object_in_file(fd, &old_size, false) != OBJECT_NONE) {
        uint8_t header[kObjectHeaderBytes];
        if (read_at(fd, header, sizeof header, size - off_t(old_size)) && header[0] == kHeaderType &&
            read_u16(header + 5) == kObjectMagic && read_u32(header + 80) == old_size) {
            start = size - off_t(old_size);
            replace = true;
        }
    }
    if (!replace) {
        uint8_t last = 0;
        if (size > 0 && !read_at(fd, &last, 1, size - 1)) return 0;
        if (size == 0 || last != kCtrlZ) {
            if (!write_at(fd, &kCtrlZ, 1, start)) return 0;
            ++start;
        }
    }

    uint8_t* image = nullptr;
    uint32_t image_length = 0;
    if (!sixteen_bit || !object_image_to_16bit(data, length, &image, &image_length)) {
        image = static_cast<uint8_t*>(std::malloc(length));
        if (!image) return 0;
        std::memcpy(image, data, length);
        image_length = length;
    }
    write_u32(image + image_length - kObjectTrailerBytes + 3, 0u - image_length);
    bool ok = write_at(fd, image, image_length, start) &&
              ftruncate(fd, start + off_t(image_length)) == 0;
    std::free(image);
    if (!ok) return 0;
    lseek(fd, start + off_t(image_length), SEEK_SET);
    return length;
}

void set_16bit_object_setting_reader(ObjectSettingReader reader) { setting_reader.store(reader); }

TAMRIN_EXPORT ULONG APIENTRY RexxGetObjectFromFile(int FileHandle, PRXSTRING Image) {
    if (!Image) return 0;
    Image->strlength = 0;
    Image->strptr = nullptr;
    try {
        EngineLockHold hold;
        uint32_t offset = 0;
        ObjectSearch found = find_object_in_file(FileHandle, &offset, false);
        if (found == OBJECT_NONE) return 0;
        if (found == OBJECT_INCOMPATIBLE) return ULONG(offset) + 1;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        ReadStatus status = read_object(FileHandle, offset, &data, &length);
        lseek(FileHandle, 0, SEEK_SET);
        if (status == READ_BAD) return ULONG(offset) + 1;  // ignored as an incompatible image
        if (status != READ_OK) return 0;
        Image->strptr = reinterpret_cast<PCH>(data);
        Image->strlength = length;
        return ULONG(length) + 1;
    } catch (...) {
        return 0;
    }
}

TAMRIN_EXPORT ULONG APIENTRY RexxAppendObjectToFile(int FileHandle, PRXSTRING Image) {
    if (!Image || !Image->strptr || Image->strlength >= kObjectTooLarge) return 0;
    try {
        EngineLockHold hold;
        bool sixteen_bit = current_task && (current_task->options_c & OPT_16BIT_OBJECT);
        if (ObjectSettingReader reader = setting_reader.load()) sixteen_bit = sixteen_bit || reader();
        return append_object_to_file(FileHandle, reinterpret_cast<const uint8_t*>(Image->strptr),
                                     uint32_t(Image->strlength), sixteen_bit);
    } catch (...) {
        return 0;
    }
}
