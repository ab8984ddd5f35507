// A hand-assembled program image for the byte-code and object-code tests: a
// small builder that lays out code, literals, symbols, labels and statements
// the way the compiler leaves them (long texts as pool offsets), a sample
// program that uses every operand shape, and a comparison of two images.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/program_image.h"

namespace sample {

// Collects the parts of a program in growing containers, and build() copies them into an image.
// The order of calls matters: literals and symbols are numbered as they are added, while label()
// and statement() record the current code offset and so must come just before the instruction they
// refer to. Because build() only copies, a test can adjust the public fields first, such as flags
// or one statement's columns.
struct ImageBuilder {
    std::vector<uint8_t> code{0};  // offset 0 is never executed
    std::vector<ValueDesc> literals;
    std::string literal_pool;
    std::vector<SymbolEntry> symbols;
    std::string symbol_pool;
    // Packed records of a length byte, a 32-bit code offset and the name without a terminator.
    // "SUB" at offset 85 takes 1 + 4 + 3 = 8 bytes.
    std::vector<uint8_t> labels;
    uint32_t label_count = 0;
    std::vector<StatementEntry> statements;
    // The highest line given to statement(), whatever the order of the calls.
    uint32_t source_lines = 0;
    uint8_t flags = 0;

    // Short texts are kept in the descriptor itself; longer ones go to the given pool, which is
    // symbol_pool for names and literal_pool for the rest.
    static ValueDesc text(std::string_view s, std::string* pool) {
        ValueDesc v{};
        v.length = uint32_t(s.size());
        v.flags = VF_CLASSIFIED;
        if (s.size() <= kInlineLength) {
            std::memcpy(v.payload.chars, s.data(), s.size());
        } else {
            // The pointer field holds an offset, not an address. It is taken before the append,
            // while the pool's size is still the place where this text will start: after the
            // 6-byte tail, "hello world" gets offset 6.
            v.payload.text = reinterpret_cast<char*>(uintptr_t(pool->size()));
            pool->append(s);
        }
        return v;
    }
    // Equal texts are not merged, so each call makes a new entry. The index is cut to 16 bits, the
    // width of a literal operand.
    uint16_t literal(std::string_view s) {
        literals.push_back(text(s, &literal_pool));
        return uint16_t(literals.size() - 1);
    }
    // The length stays zero because the value is in the payload; text_of and expect_same_value
    // test VF_INT before they look at any text.
    uint16_t integer(int32_t n) {
        ValueDesc v{};
        v.flags = VF_INT | VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;
        v.payload.integer = n;
        literals.push_back(v);
        return uint16_t(literals.size() - 1);
    }
    uint16_t symbol(std::string_view name, uint8_t kind = SYM_SIMPLE, uint16_t tail = kNoTailLiteral) {
        SymbolEntry s{};
        s.name = text(name, &symbol_pool);
        s.kind = kind;
        // A tail index given for any other kind is ignored, so only compound symbols refer to a
        // literal.
        s.tail_literal = kind == SYM_COMPOUND ? tail : kNoTailLiteral;
        symbols.push_back(s);
        return uint16_t(symbols.size() - 1);
    }
    // A compound symbol's tail descriptor literal from (part type, index) pairs.
    uint16_t tail(std::initializer_list<std::pair<uint8_t, uint16_t>> parts) {
        std::string d;
        for (auto [type, index] : parts) {
            d.push_back(char(type));
            // Low byte first, three bytes per part. The parts STEM_A (5) and I (4) become type, 5,
            // 0, type, 4, 0.
            d.push_back(char(index & 0xFF));
            d.push_back(char(index >> 8));
        }
        return literal(d);
    }
    // A PARSE template literal from u16 words.
    uint16_t parse_template(std::initializer_list<uint16_t> words) {
        std::string t;
        for (uint16_t w : words) {
            // Two bytes per word, low byte first, so the sample's 8 words make a 16-byte literal.
            t.push_back(char(w & 0xFF));
            t.push_back(char(w >> 8));
        }
        return literal(t);
    }

    // The offset of the next byte to be added, and at the end also the code length. It starts at 1
    // because of the byte placed at offset 0.
    uint32_t here() const { return uint32_t(code.size()); }
    void op(Opcode o) { code.push_back(o); }
    void u8(uint8_t v) { code.push_back(v); }
    void u16(uint16_t v) {
        // The address is taken after the resize, since growing the vector may move its storage.
        code.resize(code.size() + 2);
        write_u16(&code[code.size() - 2], v);
    }
    void u24(uint32_t v) {
        code.resize(code.size() + 3);
        write_u24(&code[code.size() - 3], v);
    }
    // Overwrites a 3-byte operand added earlier, for jumps whose target is not known yet. Pass the
    // operand's offset, taken from here() after the opcode, not the offset of the opcode.
    void patch_u24(uint32_t at, uint32_t v) { write_u24(&code[at], v); }
    void label(std::string_view name) {
        // One byte holds the length, so a name may have at most 255 characters.
        labels.push_back(uint8_t(name.size()));
        labels.resize(labels.size() + 4);
        write_u32(&labels[labels.size() - 4], here());
        labels.insert(labels.end(), name.begin(), name.end());
        ++label_count;
    }
    void statement(uint16_t line, uint16_t start_column = 1, uint16_t end_column = 10, uint8_t kind = 1) {
        // The same line serves as first and last line, so each statement made here covers a single
        // line.
        statements.push_back({line, line, start_column, end_column, here(), kind});
        if (line > source_lines) source_lines = line;
    }

    static void copy_bytes(void* to, const void* from, size_t n) {
        // An empty container may return a null pointer, which memcpy does not allow even for a
        // size of zero.
        if (n) std::memcpy(to, from, n);
    }

    // A ProgramImage in malloc storage, as compile_program returns one.
    ProgramImage build() const {
        ProgramImage im{};
        im.code_length = here();
        // calloc zeroes the spare bytes behind the code too, which the round-trip test expects of
        // a loaded image as well.
        im.code = static_cast<uint8_t*>(std::calloc(im.code_length + kCodeSpareBytes, 1));
        copy_bytes(im.code, code.data(), code.size());
        im.literal_count = uint32_t(literals.size());
        // Tables are allocated for the capacity but filled only up to the count; the last
        // kTableSpare slots are room to grow.
        im.literal_capacity = im.literal_count + kTableSpare;
        im.literals = static_cast<ValueDesc*>(table_alloc(im.literal_capacity, sizeof(ValueDesc)));
        std::copy(literals.begin(), literals.end(), im.literals);
        im.literal_pool_size = uint32_t(literal_pool.size());
        // The extra byte keeps the request above zero when the pool is empty, as malloc(0) may
        // return null.
        im.literal_pool = static_cast<char*>(std::malloc(literal_pool.size() + 1));
        copy_bytes(im.literal_pool, literal_pool.data(), literal_pool.size());
        im.symbol_count = uint32_t(symbols.size());
        im.symbol_capacity = im.symbol_count + kTableSpare;
        im.symbols = static_cast<SymbolEntry*>(table_alloc(im.symbol_capacity, sizeof(SymbolEntry)));
        std::copy(symbols.begin(), symbols.end(), im.symbols);
        im.symbol_pool_size = uint32_t(symbol_pool.size());
        im.symbol_pool = static_cast<char*>(std::malloc(symbol_pool.size() + 1));
        copy_bytes(im.symbol_pool, symbol_pool.data(), symbol_pool.size());
        im.label_count = label_count;
        im.label_bytes = uint32_t(labels.size());
        im.labels = static_cast<uint8_t*>(std::malloc(labels.size() + 1));
        copy_bytes(im.labels, labels.data(), labels.size());
        // Without statements the pointer stays null and the count zero, the same state that
        // loading without a table gives.
        if (!statements.empty()) {
            im.statement_count = uint32_t(statements.size());
            im.statements = static_cast<StatementEntry*>(
                std::calloc(statements.size() + 1, sizeof(StatementEntry)));
            std::copy(statements.begin(), statements.end(), im.statements);
            // One entry beyond the count marks the end of the table. It is not part of
            // statement_count, but expect_same_image looks for it.
            im.statements[statements.size()].offset = kStatementEnd;
        }
        im.source_lines = source_lines;
        im.flags = flags;
        return im;
    }
};

// Frees the image when the test ends.
struct OwnedImage {
    ProgramImage image{};
    OwnedImage() = default;
    // Copies the structure, not the storage it points to, so this object now owns that storage.
    // The caller must not free it or wrap the same image twice.
    explicit OwnedImage(const ProgramImage& im) : image(im) {}
    ~OwnedImage() { program_image_free(&image); }
    // A copy would hold the same pointers, and both destructors would free them.
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
};

// Symbol indices of the sample program.
enum : uint16_t { RC, RESULT, SIGL, X, I, STEM_A, A_I, COUNTER };

// Every operand shape, a loop with a backward jump and a forward exit, a
// label, a compound symbol with its tail, a PARSE template, inline, pooled
// and integer literals. Offsets are fixed: the disassembler test lists them.
inline ImageBuilder sample_program() {
    ImageBuilder b;
    // Symbols must be added in the order of the enum above, because the code and the tests use its
    // values as indices.
    b.symbol("RC");
    b.symbol("RESULT");
    b.symbol("SIGL");
    b.symbol("X");
    b.symbol("I");
    b.symbol("A.", SYM_STEM);
    // Made before the symbol that needs its index, and before any other literal, so it is literal
    // 0 and starts the literal pool. The entries that follow get 1 to 8 in order.
    uint16_t tail = b.tail({{kTailPartVariable, STEM_A}, {kTailPartVariable, I}});
    b.symbol("A.I", SYM_COMPOUND, tail);
    b.symbol("COUNTER");
    uint16_t hello = b.literal("hello world");
    uint16_t one = b.integer(1);
    uint16_t three = b.integer(3);
    uint16_t abcd = b.literal("abcd");
    uint16_t blank = b.literal(" ");
    // Two items: kind 1 with the blank literal and one target, X; then the closing kind 9 with one
    // target, COUNTER. The damage tests change single words of this literal by position.
    uint16_t tmpl = b.parse_template({1, blank, 1, X, 9, 0, 1, COUNTER});
    uint16_t name = b.literal("Outside");
    uint16_t quote = b.literal("it's");

    b.statement(1);                      // x = 'hello world'
    b.op(OP_PUSH_LIT), b.u16(hello);
    b.op(OP_ASSIGN), b.u16(X);
    b.statement(2);                      // do i = 1 to 3
    b.op(OP_LOOP_PUSH);
    b.op(OP_PUSH_LIT), b.u16(one);
    b.op(OP_LOOP_INIT);
    b.op(OP_LOOP_VAR), b.u16(I);
    b.op(OP_PUSH_LIT), b.u16(three);
    b.op(OP_LOOP_TO);
    // This is offset 19. The jump at 29 returns here, and the loop exit, whose operand is at 20,
    // is patched to 33 once the body has been laid out.
    uint32_t top = b.here();
    b.op(OP_LOOP_TEST);
    uint32_t exit_operand = b.here();
    b.u24(0);
    b.op(OP_LOOP_BODY);
    b.statement(3);                      //   say a.i
    b.op(OP_PUSH_VAR), b.u16(A_I);
    b.op(OP_SAY);
    b.statement(4);                      // end
    b.op(OP_LOOP_STEP);
    b.op(OP_JUMP), b.u24(top);
    b.patch_u24(exit_operand, b.here());
    b.op(OP_LOOP_POP);
    b.statement(5);                      // parse value 'abcd' with x ' ' counter
    b.op(OP_PUSH_LIT), b.u16(abcd);
    b.op(OP_PARSE), b.u16(tmpl);
    b.statement(6);                      // call sub 'it''s'
    b.op(OP_PUSH_LIT), b.u16(quote);
    b.op(OP_CALL_INTERNAL), b.u8(1);
    // Offset 45, after the opcode at 43 and the argument count at 44. The zero stands in until the
    // routine's position is known.
    uint32_t call_operand = b.here();
    b.u24(0);
    b.statement(7);                      // say length(x)
    b.op(OP_PUSH_VAR), b.u16(X);
    b.op(OP_FUNC_BUILTIN), b.u8(1), b.u24(33);
    b.op(OP_SAY);
    b.statement(8);                      // call 'Outside'
    b.op(OP_CALL_EXTERNAL), b.u8(0), b.u24(name);
    b.statement(9);                      // signal on syntax name sub ...
    b.op(OP_COND_ON_NAME), b.u8(6), b.u8(2);
    uint32_t cond_operand = b.here();
    b.u24(0);
    b.op(OP_COND_ON), b.u8(1), b.u8(1);
    b.op(OP_COND_OFF), b.u8(1), b.u8(1);
    b.statement(10);                     // if x then exit 40
    b.op(OP_PUSH_VAR), b.u16(X);
    b.op(OP_JUMP_FALSE);
    uint32_t else_operand = b.here();
    // Patched to 84, the EXIT, so a false condition skips the 3-byte RAISE at 81.
    b.u24(0);
    b.op(OP_RAISE), b.u16(40);
    b.patch_u24(else_operand, b.here());
    b.op(OP_EXIT);
    b.label("SUB");
    b.statement(11);                     // sub: return
    // The call and the condition handler share one target, offset 85, which is also the label's
    // offset. Both are patched before RETURN is added, while here() still points to it. END
    // follows at 86, for a code length of 87.
    b.patch_u24(call_operand, b.here());
    b.patch_u24(cond_operand, b.here());
    b.op(OP_RETURN);
    b.op(OP_END);
    return b;
}

// The text of a literal or symbol name in an image whose long texts are pool
// offsets.
inline std::string_view text_of(const ValueDesc& v, const char* pool) {
    // An integer has no text of its own, so it gives an empty view instead of payload bytes read
    // as characters.
    if (v.flags & VF_INT) return {};
    if (v.length <= kInlineLength) return {v.payload.chars, v.length};
    // Valid only while the text field is an offset. After program_image_rebase it is an address,
    // and adding it to the pool would point elsewhere.
    return {pool + reinterpret_cast<uintptr_t>(v.payload.text), v.length};
}

inline void expect_same_value(const ValueDesc& a, const char* pool_a, const ValueDesc& b,
                              const char* pool_b, const std::string& what) {
    // The owned and borrowed bits tell how the storage is held, not what the value is, so they may
    // differ between a built and a loaded image.
    EXPECT_EQ(a.flags & ~(VF_OWNED | VF_BORROWED), b.flags & ~(VF_OWNED | VF_BORROWED)) << what;
    if (a.flags & VF_INT) {
        EXPECT_EQ(a.payload.integer, b.payload.integer) << what;
    } else {
        EXPECT_EQ(a.length, b.length) << what;
        EXPECT_EQ(text_of(a, pool_a), text_of(b, pool_b)) << what;
    }
}

// Compares everything a run uses. Statements only when both have a table.
inline void expect_same_image(const ProgramImage& a, const ProgramImage& b, bool statements = true) {
    // Lengths and counts use ASSERT because the following memcmp or loop runs over both images
    // with the first one's size; going on after a mismatch could read past the shorter one. The
    // ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(a.code_length, b.code_length);
    EXPECT_EQ(0, std::memcmp(a.code, b.code, a.code_length));
    ASSERT_EQ(a.literal_count, b.literal_count);
    for (uint32_t i = 0; i < a.literal_count; ++i)
        expect_same_value(a.literals[i], a.literal_pool, b.literals[i], b.literal_pool,
                          "literal " + std::to_string(i));
    ASSERT_EQ(a.symbol_count, b.symbol_count);
    for (uint32_t i = 0; i < a.symbol_count; ++i) {
        std::string what = "symbol " + std::to_string(i);
        expect_same_value(a.symbols[i].name, a.symbol_pool, b.symbols[i].name, b.symbol_pool, what);
        EXPECT_EQ(a.symbols[i].kind, b.symbols[i].kind) << what;
        // Only compound symbols have a meaningful tail index, so it is not compared for other
        // kinds.
        if (a.symbols[i].kind == SYM_COMPOUND) {
            EXPECT_EQ(a.symbols[i].tail_literal, b.symbols[i].tail_literal) << what;
        }
    }
    ASSERT_EQ(a.label_bytes, b.label_bytes);
    EXPECT_EQ(a.label_count, b.label_count);
    // An image without labels may have no storage here, so memcmp is called only when there are
    // bytes to compare.
    if (a.label_bytes) {
        EXPECT_EQ(0, std::memcmp(a.labels, b.labels, a.label_bytes));
    }
    EXPECT_EQ(a.source_lines, b.source_lines);
    EXPECT_EQ(a.flags, b.flags);
    if (!statements) return;
    ASSERT_EQ(a.statement_count, b.statement_count);
    for (uint32_t i = 0; i < a.statement_count; ++i) {
        const StatementEntry &x = a.statements[i], &y = b.statements[i];
        std::string what = "statement " + std::to_string(i);
        EXPECT_EQ(x.first_line, y.first_line) << what;
        EXPECT_EQ(x.last_line, y.last_line) << what;
        EXPECT_EQ(x.start_column, y.start_column) << what;
        EXPECT_EQ(x.end_column, y.end_column) << what;
        EXPECT_EQ(x.offset, y.offset) << what;
        EXPECT_EQ(x.kind, y.kind) << what;
    }
    // The end marker sits at the index equal to the count. It exists only when there is a table;
    // with no statements the pointer may be null.
    if (a.statement_count) {
        EXPECT_EQ(a.statements[a.statement_count].offset, kStatementEnd);
        EXPECT_EQ(b.statements[b.statement_count].offset, kStatementEnd);
    }
}

}  // namespace sample
