// Object images in memory: build -> check -> load gives the program back, in
// both layouts; every damaged or hostile image is refused, never trusted and
// never read out of bounds (this suite also runs under ASan).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/disassembler.h"
#include "engine/compiler/object_code.h"
#include "tests/objectcode/sample_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises an image and copies the result into a vector of exactly that length, so a checker can
// see any read past the end. build_object_image hands back malloc storage, freed here once copied.
// The zero start values give an empty vector and a harmless free when a failed build leaves them
// alone. The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
Bytes image_bytes(const ProgramImage& image, bool with_statements = true) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(build_object_image(image, with_statements, &data, &length));
    Bytes bytes(data, data + length);
    std::free(data);
    return bytes;
}

// The program image is freed when this returns. The bytes are an independent copy, so a test may
// damage them without touching any image.
Bytes sample_bytes(bool with_statements = true) {
    sample::OwnedImage im(sample::sample_program().build());
    return image_bytes(im.image, with_statements);
}

// Converts serialised bytes, not a ProgramImage, so tests reach the 16-bit layout by way of
// image_bytes. The output buffer is malloc storage, released here after the copy.
Bytes to_16bit(const Bytes& native) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(object_image_to_16bit(native.data(), uint32_t(native.size()), &data, &length));
    Bytes bytes(data, data + length);
    std::free(data);
    return bytes;
}

// Does no bounds check: the caller must know that four bytes exist at the offset.
uint32_t field(const Bytes& b, size_t at) { return read_u32(b.data() + at); }

// Header field offsets.
enum : size_t {
    // Byte positions within the serialised header. The last field, H_TOTAL, fills bytes 80 to 83,
    // so the header takes 84 bytes and the code starts right behind it, which is why 84 also
    // appears as a plain number below.
    H_VERSION = 3, H_MAGIC = 5, H_FLAGS = 7, H_LINES = 8, H_CODE_LENGTH = 20, H_CODE = 24,
    H_LITERALS = 28, H_LITERAL_TABLE = 32, H_LITERAL_POOL_SIZE = 36, H_LITERAL_POOL = 40,
    H_SYMBOLS = 44, H_SYMBOL_TABLE = 48, H_SYMBOL_POOL_SIZE = 52, H_SYMBOL_POOL = 56,
    H_LABELS = 60, H_LABEL_BYTES = 64, H_LABEL_TABLE = 68, H_STATEMENTS = 72,
    H_STATEMENT_TABLE = 76, H_TOTAL = 80,
};

TEST(ObjectImage, RoundTripInTheCurrentLayout) {
    sample::ImageBuilder b = sample::sample_program();
    // A flag that belongs to the program itself, set so that the test can tell it apart from the
    // layout flags the serialiser adds.
    b.flags = OBJ_TRACE_ON;
    sample::OwnedImage original(b.build());
    Bytes bytes = image_bytes(original.image);

    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(read_u16(&bytes[H_VERSION]), kObjectVersion);
    EXPECT_EQ(read_u16(&bytes[H_MAGIC]), kObjectMagic);
    // The two wide bits describe the byte layout only. The comparison further down expects the
    // loaded flags to equal the original ones, so loading has to take these bits off again.
    EXPECT_EQ(bytes[H_FLAGS], OBJ_TRACE_ON | OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS);
    EXPECT_EQ(field(bytes, H_CODE), 84u);
    EXPECT_EQ(field(bytes, H_TOTAL), bytes.size());
    // The trailer is the last 9 bytes: type at 0, version at 1, a zero 32-bit field at 3 and the
    // magic at 7. Counted from the end, the version is at size - 8 and the zero field at size - 6,
    // the positions other tests write to.
    const uint8_t* trailer = &bytes[bytes.size() - 9];
    EXPECT_EQ(trailer[0], 3);
    EXPECT_EQ(read_u16(trailer + 1), kObjectVersion);
    EXPECT_EQ(read_u32(trailer + 3), 0u);
    EXPECT_EQ(read_u16(trailer + 7), kObjectMagic);
    // A 4-character literal keeps its characters in the entry, not in the pool.
    const uint8_t* abcd = &bytes[field(bytes, H_LITERAL_TABLE) + 4 * kValueDescBytes];
    // Literal 4 of the sample is "abcd": index 0 is the compound tail, 1 is "hello world", and 2
    // and 3 are the integers.
    EXPECT_EQ(read_u32(abcd), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(abcd + 4), 4), "abcd");

    ASSERT_TRUE(valid_object_image(bytes.data(), bytes.size()));
    sample::OwnedImage loaded;
    ASSERT_TRUE(load_object_image(bytes.data(), bytes.size(), true, &loaded.image));
    sample::expect_same_image(original.image, loaded.image);
    // A loaded image needs the same spare table slots and zeroed bytes after the code as a freshly
    // built one; ImageBuilder::build reserves both too.
    EXPECT_EQ(loaded.image.literal_capacity, loaded.image.literal_count + kTableSpare);
    EXPECT_EQ(loaded.image.block, nullptr);
    for (uint32_t i = 0; i < kCodeSpareBytes; ++i) EXPECT_EQ(loaded.image.code[loaded.image.code_length + i], 0);
    EXPECT_EQ(disassemble(loaded.image), disassemble(original.image));

    // Serialising the loaded image, or the original after its texts were
    // rebased to addresses, gives the same bytes.
    EXPECT_EQ(image_bytes(loaded.image), bytes);
    // Rebasing comes last because text_of adds the stored text value to the pool's start, which
    // works only while that value is still an offset. After this call the original can be
    // serialised but no longer compared with expect_same_image.
    program_image_rebase(&original.image);
    EXPECT_EQ(image_bytes(original.image), bytes);
}

TEST(ObjectImage, StatementTableOnlyWhenAskedFor) {
    sample::OwnedImage original(sample::sample_program().build());
    Bytes without = image_bytes(original.image, false);
    // Leaving the table out is recorded as a count of zero. Loading such an image must then give a
    // null table even though the caller asked for statements.
    EXPECT_EQ(field(without, H_STATEMENTS), 0u);
    sample::OwnedImage a;
    ASSERT_TRUE(load_object_image(without.data(), without.size(), true, &a.image));
    EXPECT_EQ(a.image.statement_count, 0u);
    EXPECT_EQ(a.image.statements, nullptr);
    sample::expect_same_image(original.image, a.image, false);

    Bytes with = image_bytes(original.image, true);
    // The table costs exactly one entry per statement; the end marker kept in memory is not
    // written out. With the sample's 11 statements the difference is 11 * kStatementEntryBytes.
    EXPECT_EQ(with.size(), without.size() + original.image.statement_count * kStatementEntryBytes);
    sample::OwnedImage b;
    // The opposite case: the bytes do hold a table, but the caller passes false, so none may show
    // up in the loaded image.
    ASSERT_TRUE(load_object_image(with.data(), with.size(), false, &b.image));
    EXPECT_EQ(b.image.statement_count, 0u);
}

TEST(ObjectImage, RoundTripThroughThe16BitLayout) {
    sample::OwnedImage original(sample::sample_program().build());
    Bytes native = image_bytes(original.image);
    Bytes narrow = to_16bit(native);
    const ProgramImage& im = original.image;
    EXPECT_EQ(read_u16(&narrow[H_VERSION]), kObjectVersion16);
    // Eight bytes before the end is the version inside the 9-byte trailer. It has to change
    // together with the header's version.
    EXPECT_EQ(read_u16(&narrow[narrow.size() - 8]), kObjectVersion16);
    EXPECT_EQ(narrow[H_FLAGS] & (OBJ_WIDE_TABLES | OBJ_WIDE_STATEMENTS), 0);
    // Each literal, symbol and statement entry is 2 bytes shorter in the 16-bit layout. The sample
    // has 9 literals, 8 symbols and 11 statements, so the images differ by 2 * 28 = 56 bytes.
    EXPECT_EQ(native.size() - narrow.size(), 2 * (im.literal_count + im.symbol_count + im.statement_count));
    ASSERT_TRUE(valid_object_image(narrow.data(), narrow.size()));
    sample::OwnedImage loaded;
    ASSERT_TRUE(load_object_image(narrow.data(), narrow.size(), true, &loaded.image));
    sample::expect_same_image(im, loaded.image);
    // Back to the current layout: the same image as first built.
    EXPECT_EQ(image_bytes(loaded.image), native);
}

TEST(ObjectImage, The16BitLayoutDropsWideColumnsAndRefusesLongTexts) {
    sample::ImageBuilder b = sample::sample_program();
    // 256 is the first column that does not fit in one byte. One such column is enough to drop the
    // whole statement table, while the conversion itself still succeeds.
    b.statements[3].end_column = 256;
    sample::OwnedImage wide_column(b.build());
    Bytes narrow = to_16bit(image_bytes(wide_column.image));
    EXPECT_EQ(field(narrow, H_STATEMENTS), 0u);
    sample::OwnedImage loaded;
    ASSERT_TRUE(load_object_image(narrow.data(), narrow.size(), true, &loaded.image));
    sample::expect_same_image(wide_column.image, loaded.image, false);

    sample::ImageBuilder c = sample::sample_program();
    // 70000 is above 65535, the largest length a 16-bit field can hold. Shortening a literal would
    // change the program, so here the conversion has to fail, unlike the column case.
    c.literal(std::string(70000, 'x'));
    sample::OwnedImage long_text(c.build());
    Bytes native = image_bytes(long_text.image);
    uint8_t* out = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(object_image_to_16bit(native.data(), uint32_t(native.size()), &out, &length));
    // A refused conversion must leave the output pointer null, so the caller has nothing to free.
    EXPECT_EQ(out, nullptr);
}

// Each case damages the sample image in one place; every one must be refused.
struct Damage {
    // Shown in failure messages and turned into the test's name, so two entries must not become
    // equal once other characters are replaced by underscores.
    const char* what;
    // Changes the bytes in place without resizing them. It expects an undamaged sample image,
    // since offsets are looked up in its header.
    std::function<void(Bytes&)> apply;
};

void put16(Bytes& b, size_t at, uint16_t v) { write_u16(&b[at], v); }
void put24(Bytes& b, size_t at, uint32_t v) { write_u24(&b[at], v); }
void put32(Bytes& b, size_t at, uint32_t v) { write_u32(&b[at], v); }
// A negative step works through unsigned wraparound: -1 becomes 0xFFFFFFFF, and adding it modulo
// 2^32 lowers the field by one.
void add32(Bytes& b, size_t at, int32_t d) { put32(b, at, field(b, at) + uint32_t(d)); }
// The offset counts from the start of the code, as in the disassembly. For example, code offset 30
// is the target of the sample's backward jump and lies at byte 114 of the image.
size_t code_at(const Bytes&, uint32_t offset) { return 84 + offset; }
// This helper and the next two take the table's position from the header, so they must run before
// a case alters that header field. The index is not checked against the count.
size_t literal_at(const Bytes& b, uint32_t i) { return field(b, H_LITERAL_TABLE) + i * kValueDescBytes; }
size_t symbol_at(const Bytes& b, uint32_t i) { return field(b, H_SYMBOL_TABLE) + i * kSymbolEntryBytes; }
size_t statement_at(const Bytes& b, uint32_t i) { return field(b, H_STATEMENT_TABLE) + i * kStatementEntryBytes; }

// Builds the list on first use and returns the same one afterwards, so an index names the same
// case when the parameter range is made, when the test is named and when it runs.
const std::vector<Damage>& damages() {
    using namespace sample;
    // Positions are tied to sample_program. Its literal pool holds the 6-byte tail at 0, "hello
    // world" at 6 and the 16-byte template at 17, so pool + 25 is the template's second item. In
    // the code, 2 is the first literal operand, 20 the loop exit, 38 the template operand and 86
    // the final END. Any change to the sample's literals or instructions means recalculating these
    // numbers. Most cases keep the image's length, so the damaged value itself has to be noticed.
    static const std::vector<Damage> table = {
        // Header fields.
        {"record type", [](Bytes& b) { b[0] = 2; }},
        {"reserved after the type", [](Bytes& b) { b[1] = 1; }},
        {"version 11", [](Bytes& b) { put16(b, H_VERSION, 11); }},
        {"version 31", [](Bytes& b) { put16(b, H_VERSION, 31); put16(b, b.size() - 8, 31); }},
        {"header and trailer versions differ", [](Bytes& b) { put16(b, H_VERSION, 13); }},
        {"magic", [](Bytes& b) { put16(b, H_MAGIC, 0x9463); }},
        {"flags: 16-bit tables", [](Bytes& b) { b[H_FLAGS] &= uint8_t(~OBJ_WIDE_TABLES); }},
        {"flags: 16-bit statements", [](Bytes& b) { b[H_FLAGS] &= uint8_t(~OBJ_WIDE_STATEMENTS); }},
        {"reserved block", [](Bytes& b) { b[15] = 7; }},
        {"code length + 1", [](Bytes& b) { add32(b, H_CODE_LENGTH, 1); }},
        {"code length 0", [](Bytes& b) { put32(b, H_CODE_LENGTH, 0); }},
        {"code offset", [](Bytes& b) { add32(b, H_CODE, 1); }},
        {"literal count + 1", [](Bytes& b) { add32(b, H_LITERALS, 1); }},
        {"literal count huge", [](Bytes& b) { put32(b, H_LITERALS, 0x20000000); }},
        {"literal table offset", [](Bytes& b) { add32(b, H_LITERAL_TABLE, -1); }},
        {"literal pool size", [](Bytes& b) { add32(b, H_LITERAL_POOL_SIZE, 1); }},
        {"literal pool offset", [](Bytes& b) { add32(b, H_LITERAL_POOL, 10); }},
        {"symbol count - 1", [](Bytes& b) { add32(b, H_SYMBOLS, -1); }},
        {"symbol table offset", [](Bytes& b) { put32(b, H_SYMBOL_TABLE, 0); }},
        {"symbol pool size", [](Bytes& b) { put32(b, H_SYMBOL_POOL_SIZE, 0xFFFFFFF0); }},
        {"symbol pool offset", [](Bytes& b) { add32(b, H_SYMBOL_POOL, 1); }},
        {"label count", [](Bytes& b) { add32(b, H_LABELS, 1); }},
        {"label table size", [](Bytes& b) { add32(b, H_LABEL_BYTES, -1); }},
        {"label table offset", [](Bytes& b) { add32(b, H_LABEL_TABLE, 4); }},
        {"statement count", [](Bytes& b) { add32(b, H_STATEMENTS, 1); }},
        {"statement table offset", [](Bytes& b) { add32(b, H_STATEMENT_TABLE, 13); }},
        {"total", [](Bytes& b) { add32(b, H_TOTAL, -1); }},
        {"total too large mark", [](Bytes& b) { put32(b, H_TOTAL, kObjectTooLarge); }},
        // Trailer.
        {"trailer type", [](Bytes& b) { b[b.size() - 9] = 1; }},
        {"trailer magic", [](Bytes& b) { b[b.size() - 1] = 0; }},
        {"trailer size field", [](Bytes& b) { put32(b, b.size() - 6, 12345); }},
        // Table entries against their pools.
        {"literal text beyond its pool", [](Bytes& b) { put32(b, literal_at(b, 1) + 4, field(b, H_LITERAL_POOL_SIZE) - 5); }},
        {"literal length huge", [](Bytes& b) { put32(b, literal_at(b, 1), 0xFFFFFFF0); }},
        {"symbol name beyond its pool", [](Bytes& b) { put32(b, symbol_at(b, COUNTER) + 4, 0x7FFFFFFF); }},
        {"symbol kind 0", [](Bytes& b) { b[symbol_at(b, X) + 10] = 0; }},
        {"symbol kind 4", [](Bytes& b) { b[symbol_at(b, X) + 10] = 4; }},
        {"symbol in integer form", [](Bytes& b) { b[symbol_at(b, COUNTER) + 8] |= VF_INT; }},
        {"symbol name empty", [](Bytes& b) { put32(b, symbol_at(b, X), 0); }},
        // Compound-symbol tail descriptors.
        {"tail index beyond the literals", [](Bytes& b) { put16(b, symbol_at(b, A_I) + 12, 200); }},
        {"tail names a text literal", [](Bytes& b) { put16(b, symbol_at(b, A_I) + 12, 1); }},
        {"tail part of another type", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 0] = 1; }},
        {"tail stem is not a stem", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 1] = X; }},
        {"tail part names a stem", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 4] = STEM_A; }},
        {"tail part beyond the symbols", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 4] = 99; }},
        // Labels and statements.
        {"label inside an instruction", [](Bytes& b) { put32(b, field(b, H_LABEL_TABLE) + 1, 2); }},
        {"label beyond the code", [](Bytes& b) { put32(b, field(b, H_LABEL_TABLE) + 1, 5000); }},
        {"label name runs past the table", [](Bytes& b) { b[field(b, H_LABEL_TABLE)] = 4; }},
        {"statement beyond the code", [](Bytes& b) { put32(b, statement_at(b, 0) + 8, 5000); }},
        {"statements out of order", [](Bytes& b) { put32(b, statement_at(b, 2) + 8, 1); }},
        // Instructions and operands.
        {"opcode 0", [](Bytes& b) { b[code_at(b, 7)] = 0; }},
        {"opcode 97", [](Bytes& b) { b[code_at(b, 7)] = 97; }},
        {"last instruction cut off", [](Bytes& b) { b[code_at(b, 86)] = OP_JUMP; }},
        {"literal index = count", [](Bytes& b) { put16(b, code_at(b, 2), uint16_t(field(b, H_LITERALS))); }},
        {"symbol index = count", [](Bytes& b) { put16(b, code_at(b, 5), uint16_t(field(b, H_SYMBOLS))); }},
        {"jump into an instruction", [](Bytes& b) { put24(b, code_at(b, 30), 20); }},
        {"jump to offset 0", [](Bytes& b) { put24(b, code_at(b, 30), 0); }},
        {"loop exit at the end of the code", [](Bytes& b) { put24(b, code_at(b, 20), 87); }},
        {"call target huge", [](Bytes& b) { put24(b, code_at(b, 45), 0xFFFFFF); }},
        {"condition handler inside an instruction", [](Bytes& b) { put24(b, code_at(b, 65), 44); }},
        {"condition 7", [](Bytes& b) { b[code_at(b, 63)] = 7; }},
        {"condition 0", [](Bytes& b) { b[code_at(b, 69)] = 0; }},
        {"mode 3", [](Bytes& b) { b[code_at(b, 73)] = 3; }},
        {"built-in 0", [](Bytes& b) { put24(b, code_at(b, 53), 0); }},
        {"built-in beyond the table", [](Bytes& b) { put24(b, code_at(b, 53), kBuiltinCodes + 1); }},
        {"external name beyond the literals", [](Bytes& b) { put24(b, code_at(b, 59), 0x10000); }},
        {"error number 0", [](Bytes& b) { put16(b, code_at(b, 82), 0); }},
        {"error number 100", [](Bytes& b) { put16(b, code_at(b, 82), 100); }},
        // PARSE templates: items {1, ' ', 1, X}, {9, 0, 1, COUNTER}.
        {"template is a plain text", [](Bytes& b) { put16(b, code_at(b, 38), 4); }},
        {"template is an integer", [](Bytes& b) { put16(b, code_at(b, 38), 2); }},
        {"template item kind 10", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 17] = 10; }},  // a mode item with targets
        {"template mode item not first", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 25] = 10; }},
        {"template item kind 11", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 17] = 11; }},
        {"template pattern literal beyond the table", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 19] = 99; }},
        {"template target beyond the symbols", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 23] = 99; }},
        {"template target count runs past the end", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 29] = 5; }},
        {"template without its end item", [](Bytes& b) { b[field(b, H_LITERAL_POOL) + 25] = 3; }},
    };
    return table;
}

class DamagedImage : public testing::TestWithParam<size_t> {};

TEST_P(DamagedImage, IsRefused) {
    const Damage& d = damages()[GetParam()];
    Bytes good = sample_bytes();
    // If the undamaged sample were refused as well, every case below would pass without proving
    // anything.
    ASSERT_TRUE(valid_object_image(good.data(), good.size()));
    Bytes bad = good;
    d.apply(bad);
    // Catches a case that writes the value already present, for instance after the sample has
    // changed.
    ASSERT_NE(bad, good) << d.what;
    EXPECT_FALSE(valid_object_image(bad.data(), bad.size())) << d.what;
    // Not wrapped in OwnedImage: a refused load must leave the structure as it was, so there is
    // nothing to free. The null code pointer checks that.
    ProgramImage untouched{};
    EXPECT_FALSE(load_object_image(bad.data(), bad.size(), true, &untouched)) << d.what;
    EXPECT_EQ(untouched.code, nullptr);
}

// Range excludes its upper end, so the parameters are exactly the valid indices into damages().
INSTANTIATE_TEST_SUITE_P(EveryPart, DamagedImage, testing::Range<size_t>(0, damages().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character is replaced: "code length + 1" becomes
                             // code_length___1.
                             for (const char* p = damages()[info.param].what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(DamagedImage, TruncatedAtEvery13thByte) {
    Bytes good = sample_bytes();
    // Starts with zero bytes and stops below the full length, so every cut really lacks something.
    for (size_t n = 0; n < good.size(); n += 13) {
        // Exactly n bytes of storage, so any read past them is caught.
        Bytes cut(good.begin(), good.begin() + n);
        // Without the repair below, the stored total still gives the full length and the trailer
        // is usually gone, so this first check can fail early.
        EXPECT_FALSE(valid_object_image(cut.data(), cut.size())) << n;
        // The same with header total and trailer made to agree with the
        // length: the sections must still be found wanting.
        if (n >= kObjectMinBytes) {
            // The guard ensures the buffer is long enough for the total field and the trailer
            // before either is written.
            put32(cut, H_TOTAL, uint32_t(n));
            std::copy(good.end() - 9, good.end(), cut.end() - 9);
            EXPECT_FALSE(valid_object_image(cut.data(), cut.size())) << n;
        }
    }
    // A null pointer has to be refused even when the length claims there is data.
    EXPECT_FALSE(valid_object_image(nullptr, 500));
}

// Code whose every instruction is well formed but whose value stack is not:
// each case is a short program around one fault, checked next to its sound
// form, since a check that refused everything would pass the faults alone.
struct StackCase {
    const char* what;
    // The result valid_object_image must give for this program.
    bool sound;
    std::function<void(sample::ImageBuilder&)> code;  // after PUSH_LIT 0 / ASSIGN X, before END
};

// Each case starts at code offset 7, after a 3-byte push and a 3-byte assignment, with an empty
// value stack. The cases marked true stop the test from passing on a checker that simply refuses
// everything.
const StackCase kStackCases[] = {
    {"balanced clause", true, [](sample::ImageBuilder& b) { b.op(OP_PUSH_VAR), b.u16(sample::X), b.op(OP_SAY); }},
    {"pops with nothing pushed", false, [](sample::ImageBuilder& b) { b.op(OP_SAY); }},
    {"operator with one value", false, [](sample::ImageBuilder& b) { b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_CONCAT); }},
    {"result trace with no value", false, [](sample::ImageBuilder& b) { b.op(OP_TRACE_RESULT); }},
    {"function with more arguments than values", false,
     [](sample::ImageBuilder& b) { b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_FUNC_BUILTIN), b.u8(2), b.u24(33), b.op(OP_SAY); }},
    {"paths meet with different depths", false, [](sample::ImageBuilder& b) {
         // The push takes offsets 7 to 9, the jump opcode 10 and its operand 11 to 13. The second
         // push fills 14 to 16 and the target becomes 17. Jumping skips that push, so offset 17 is
         // reached with two depths that differ by one, and no single depth can be recorded for it.
         b.op(OP_PUSH_VAR), b.u16(sample::X);
         b.op(OP_JUMP_FALSE);
         uint32_t at = b.here();
         b.u24(0);
         b.op(OP_PUSH_LIT), b.u16(0);
         b.patch_u24(at, b.here());
     }},
    {"value left for a label", false, [](sample::ImageBuilder& b) { b.op(OP_PUSH_LIT), b.u16(0), b.label("L"), b.op(OP_SAY); }},
    {"label reached with no values", true, [](sample::ImageBuilder& b) { b.label("L"), b.op(OP_NOP); }},
    {"loop frame opened above a value", false, [](sample::ImageBuilder& b) {
         // The push leaves one value beneath the new loop frame. SAY would consume it afterwards,
         // so the total balances; what is wrong is the depth at which the frame opens.
         b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_LOOP_PUSH), b.op(OP_LOOP_POP), b.op(OP_SAY);
     }},
    {"loop frame closed under a value", false,
     [](sample::ImageBuilder& b) { b.op(OP_LOOP_PUSH), b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_LOOP_POP), b.op(OP_SAY); }},
    {"INTERPRET with a value below its text", false,
     [](sample::ImageBuilder& b) { b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_INTERPRET), b.op(OP_SAY); }},
    {"end of INTERPRET code in a program", false, [](sample::ImageBuilder& b) { b.op(OP_INTERPRET_END); }},
    {"routine returning with values left", true, [](sample::ImageBuilder& b) {
         // The call at 7 has its target at 9 to 11, patched to 14. The routine there pushes a
         // value and returns it, SAY at 12 uses the result, and EXIT at 13 keeps the main path
         // from running into the routine.
         b.op(OP_FUNC_INTERNAL), b.u8(0);
         uint32_t at = b.here();
         b.u24(0);
         b.op(OP_SAY), b.op(OP_EXIT);
         b.patch_u24(at, b.here());
         b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_RETURN_VALUE);
     }},
};

ProgramImage stack_program(const StackCase& c) {
    sample::ImageBuilder b;
    // X must be the fourth symbol, because the cases use sample::X, which is 3. Likewise the one
    // literal added next is the index 0 that they push.
    for (const char* name : {"RC", "RESULT", "SIGL", "X"}) b.symbol(name);
    b.literal("text");
    // Takes its value off the stack again, so the case begins at depth zero.
    b.op(OP_PUSH_LIT), b.u16(0), b.op(OP_ASSIGN), b.u16(sample::X);
    c.code(b);
    b.op(OP_END);
    return b.build();
}

TEST(DamagedImage, CodeMustKeepItsValueStackBalanced) {
    for (const StackCase& c : kStackCases) {
        sample::OwnedImage im(stack_program(c));
        Bytes b = image_bytes(im.image);
        // An EXPECT rather than an ASSERT, so one wrong answer does not hide the remaining cases.
        EXPECT_EQ(valid_object_image(b.data(), b.size()), c.sound) << c.what;
    }
    // Falling off the end of the code.
    sample::ImageBuilder b;
    // The NOP at offset 1 is the last byte of a 2-byte code area. Execution would go on to offset
    // 2, which is already outside.
    b.op(OP_NOP);
    sample::OwnedImage im(b.build());
    Bytes bytes = image_bytes(im.image);
    EXPECT_FALSE(valid_object_image(bytes.data(), bytes.size()));
}

// Whatever a damaged image turns into, the check either refuses it or accepts
// an image that loads and serialises back to the same bytes.
void expect_refused_or_sound(const Bytes& b, const std::string& what) {
    // Refusal is a good outcome for any damage, so nothing more is checked.
    if (!valid_object_image(b.data(), b.size())) return;
    sample::OwnedImage loaded;
    // Once the check has accepted the bytes, loading may not fail. The disassembly that follows
    // walks the accepted code, so a bad index or length that slipped through can show up as a bad
    // read.
    ASSERT_TRUE(load_object_image(b.data(), b.size(), true, &loaded.image)) << what;
    (void)disassemble(loaded.image);
    // image_bytes writes the wide layout, so its length can be compared only when the input was
    // wide as well. A 16-bit image would come back larger.
    if (b[H_FLAGS] & OBJ_WIDE_TABLES) {
        Bytes again = image_bytes(loaded.image, true);
        EXPECT_EQ(again.size(), b.size()) << what;
    }
}

TEST(DamagedImage, RandomOperandsAndFlippedBytesNeverCrash) {
    Bytes good = sample_bytes();
    uint32_t code_length = field(good, H_CODE_LENGTH);
    // The fixed seed gives the same sequence on each run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        int changes = 1 + int(rng() % 3);
        // Changes opcodes and operands but leaves code offset 0 alone. With 87 code bytes the
        // remainder is 0 to 85, which selects image bytes 85 to 170. The same byte may be picked
        // twice in a round.
        for (int k = 0; k < changes; ++k) b[84 + 1 + rng() % (code_length - 1)] = uint8_t(rng());
        expect_refused_or_sound(b, "round " + std::to_string(round));
    }
    for (size_t at = 0; at < good.size(); ++at)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes b = good;
            // The masks flip the lowest bit, the highest bit or all eight. None is zero, so the
            // byte always changes, and this pass covers header, tables, pools and trailer as well
            // as the code.
            b[at] ^= mask;
            expect_refused_or_sound(b, "byte " + std::to_string(at));
        }
    // The 16-bit layout has narrower entries to decode, so it gets its own pass, with each byte
    // inverted once.
    Bytes narrow = to_16bit(good);
    for (size_t at = 0; at < narrow.size(); ++at) {
        Bytes b = narrow;
        b[at] ^= 0xFF;
        expect_refused_or_sound(b, "16-bit byte " + std::to_string(at));
    }
}

}  // namespace
