// Engine values: inline and owned texts, the integer form, classification,
// truncation, the length limit and the persistent form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/compiler/value.h"

namespace {

// Checks engine values in their three forms, integer, inline text and owned text, and the moves
// between them. HeapScope installs a private heap for one test, and its count of live blocks shows
// when a value takes memory and when it gives it back. Texts of up to four bytes sit in the
// descriptor itself; longer ones take a block, so a HeapScope must be alive before one is made.
// Later tests cover the length limit, message cutting and the byte layout of the persistent form.
struct HeapScope {
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    ~HeapScope() {
        // The previous heap goes back first, so the installed heap is never one that has been
        // destroyed.
        run_heap_install(previous);
        run_heap_destroy(heap);
    }
    size_t live() const { return run_heap_live_blocks(heap); }
};

// A text of more than four bytes leaves the caller with a block to release by value_free. The last
// argument asks for classification, which the flag tests below rely on.
ValueDesc text_value(const std::string& s) {
    ValueDesc v;
    value_set(s.data(), uint32_t(s.size()), &v, true);
    return v;
}

TEST(Value, SmallIntegerBecomesInlineTextWithoutAllocation) {
    HeapScope heap;
    ValueDesc v;
    value_int(7, &v);
    const char* text = value_text(&v);
    EXPECT_EQ(std::string(text, v.length), "7");
    EXPECT_TRUE(v.is_inline());
    // value_text converts in place: the value is no longer an integer afterwards.
    EXPECT_FALSE(v.flags & (VF_INT | VF_OWNED));
    EXPECT_EQ(heap.live(), 0u);
}

TEST(Value, FiveDigitIntegerBecomesOwnedText) {
    HeapScope heap;
    ValueDesc v;
    value_int(12345, &v);
    const char* text = value_text(&v);
    EXPECT_EQ(std::string(text, v.length), "12345");
    EXPECT_TRUE(v.flags & VF_OWNED);
    EXPECT_EQ(heap.live(), 1u);
    value_free(&v);
    EXPECT_EQ(heap.live(), 0u);
}

// The text goes into the caller's buffer, so no heap is needed and the value stays an integer.
TEST(Value, TextIntoBufferKeepsTheIntegerForm) {
    ValueDesc v;
    // Written as a subtraction because 2147483648 does not fit an int. The text has 11 characters,
    // which fit the 12-byte buffer.
    value_int(-2147483647 - 1, &v);
    char buf[12];
    EXPECT_EQ(value_text_into(&v, buf), "-2147483648");
    EXPECT_TRUE(v.is_int());
}

TEST(Value, IntegerTextAtEveryDigitCountBoundary) {
    // Each side of every power of ten, both signs, and the 32-bit ends: the
    // digit count and the pairs written from the right must agree.
    std::vector<int64_t> cases = {0, 2147483647, -2147483648LL};
    for (int64_t p = 1; p <= 1'000'000'000; p *= 10)
        for (int64_t n : {p - 1, p, p + 1, 5 * p}) {
            cases.push_back(n);
            cases.push_back(-n);
        }
    for (int64_t n : cases) {
        if (n > INT32_MAX || n < INT32_MIN) continue;
        char buf[12];
        int length = int_to_text(int32_t(n), buf);
        EXPECT_EQ(std::string(buf, size_t(length)), std::to_string(n));
        EXPECT_EQ(buf[length], '\0') << n;
    }
}

struct WholeCase {
    const char* text;
    bool whole;
    bool number;
};

class Classification : public ::testing::TestWithParam<WholeCase> {};

TEST_P(Classification, SetsWholeAndNumberFlags) {
    HeapScope heap;
    const WholeCase& c = GetParam();
    ValueDesc v = text_value(c.text);
    // This flag says that the text was examined, so it is set for "abc" too.
    EXPECT_TRUE(v.flags & VF_CLASSIFIED);
    EXPECT_EQ(bool(v.flags & VF_WHOLE), c.whole) << c.text;
    EXPECT_EQ(bool(v.flags & VF_NUMBER), c.number) << c.text;
    value_free(&v);
}

INSTANTIATE_TEST_SUITE_P(Table, Classification,
                         ::testing::Values(WholeCase{"0", true, true}, WholeCase{"-5", true, true},
                                           WholeCase{"999999999", true, true},
                                           WholeCase{"007", false, true}, WholeCase{"-0", false, true},
                                           WholeCase{"1234567890", false, true},
                                           WholeCase{"+5", false, true}, WholeCase{" 12 ", false, true},
                                           WholeCase{"1.5E+3", false, true}, WholeCase{".5", false, true},
                                           WholeCase{"", false, false}, WholeCase{"abc", false, false},
                                           WholeCase{"1E", false, false}, WholeCase{".", false, false},
                                           WholeCase{"- 3", false, true}, WholeCase{"1 2", false, false},
                                           WholeCase{"-", false, false}, WholeCase{"+", false, false},
                                           WholeCase{"123a", false, false}, WholeCase{"12-", false, false},
                                           WholeCase{"--5", false, false}, WholeCase{"1.2.3", false, false},
                                           WholeCase{"5e3", false, true}, WholeCase{"5\t", false, true},
                                           WholeCase{"1.", false, true}, WholeCase{"$5", false, false}));

TEST(Value, WholeTextConvertsToIntegerForm) {
    HeapScope heap;
    ValueDesc v = text_value("-123456789");
    // Converts in place and releases the block that held the ten characters.
    value_to_int(&v);
    ASSERT_TRUE(v.is_int());
    EXPECT_EQ(v.payload.integer, -123456789);
    EXPECT_EQ(heap.live(), 0u);
}

TEST(Value, TruncationMovesTextInlineAndFreesIt) {
    HeapScope heap;
    ValueDesc v = text_value("abcdefghij");
    ASSERT_EQ(heap.live(), 1u);
    // Three bytes fit inline, so the text has to be copied into the descriptor before its block is
    // freed.
    value_truncate(&v, 3);
    EXPECT_TRUE(v.is_inline());
    EXPECT_EQ(std::string(v.view()), "abc");
    EXPECT_FALSE(v.flags & VF_OWNED);
    EXPECT_EQ(heap.live(), 0u);
}

// One-byte texts are inline, so no heap is installed here.
TEST(Value, LogicalValues) {
    EXPECT_TRUE(value_as_logical(&IntOne));
    EXPECT_FALSE(value_as_logical(&IntZero));
    ValueDesc one = text_value("1");
    EXPECT_TRUE(value_as_logical(&one));
    ValueDesc two = text_value("2");
    try {
        value_as_logical(&two);
        // Reached only if "2" was accepted as a logical value.
        FAIL() << "no error raised";
    } catch (const RexxError& e) {
        EXPECT_EQ(e.number, 34);
    }
}

std::string captured;
void capture(const char* line, size_t length) { captured.append(line, length).append("\n"); }

TEST(Value, OverLongTextIsMemoryFullThenError5) {
    captured.clear();
    MessageSink previous = set_message_sink(capture);
    ValueDesc v;
    int raised = 0;
    try {
        value_new(kMaxTextLength + 1, &v);
    } catch (const RexxError& e) {
        raised = e.number;
    }
    // Stands after the catch, so the old sink returns whether or not an error was raised.
    set_message_sink(previous);
    EXPECT_EQ(raised, 5);
    EXPECT_EQ(captured, "Memory full: implementation limit\n");
    EXPECT_EQ(text_length_add(kMaxTextLength, 1), kTextTooLong);
    // In 32 bits this sum would wrap to 0xFFFFFFFE; the result has to be the too-long mark
    // instead.
    EXPECT_EQ(text_length_add(0xFFFFFFFFu, 0xFFFFFFFFu), kTextTooLong);
}

TEST(Value, MessagesAreCutTo159Characters) {
    captured.clear();
    MessageSink previous = set_message_sink(capture);
    emit_message("%s", std::string(300, 'x').c_str());
    set_message_sink(previous);
    EXPECT_EQ(captured, std::string(159, 'x') + "\n");
}

TEST(ValuePersistent, LayoutsByteForByte) {
    HeapScope heap;
    uint8_t out[kValueDescBytes];

    ValueDesc four = text_value("ab\"c");
    // An inline text has no use for the offset, so 999 must not appear in the bytes.
    value_write(&four, 999, out);
    const uint8_t four_bytes[] = {4, 0, 0, 0, 'a', 'b', '"', 'c', 0x08, 0};
    EXPECT_EQ(std::memcmp(out, four_bytes, sizeof out), 0);

    ValueDesc number;
    value_int(-2, &number);
    value_write(&number, 0, out);
    // The length is 0 for an integer, and -2 is stored low byte first in two's complement.
    const uint8_t int_bytes[] = {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0};
    EXPECT_EQ(std::memcmp(out, int_bytes, sizeof out), 0);

    ValueDesc long_text = text_value("hello world");
    value_write(&long_text, 0x01020304, out);
    // The offset takes the place of the text, low byte first: 0x01020304 becomes 4, 3, 2, 1.
    const uint8_t long_bytes[] = {11, 0, 0, 0, 4, 3, 2, 1, 0x08, 0};
    EXPECT_EQ(std::memcmp(out, long_bytes, sizeof out), 0);

    ValueDesc back;
    uint32_t offset;
    // Reads the expected arrays and not the written buffer, so a mistake shared by writer and
    // reader would still show. The long text is checked by length and offset alone.
    value_read(long_bytes, &back, &offset);
    EXPECT_EQ(back.length, 11u);
    EXPECT_EQ(offset, 0x01020304u);
    value_read(four_bytes, &back, &offset);
    EXPECT_EQ(std::string(back.view()), "ab\"c");
    value_read(int_bytes, &back, &offset);
    EXPECT_TRUE(back.is_int());
    EXPECT_EQ(back.payload.integer, -2);
}

TEST(ValueHeap, DestroyReleasesEverythingLeft) {
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    for (int i = 0; i < 100; ++i) {
        // The value goes out of scope without value_free, and its block stays: a descriptor does
        // not release its text by itself. The count of 100 below depends on that.
        ValueDesc v = text_value("a longer text than four");
        (void)v;
    }
    EXPECT_EQ(run_heap_live_blocks(heap), 100u);
    run_heap_install(previous);
    run_heap_destroy(heap);  // leak checkers see nothing left
}

// Blocks of every size around the small/large boundary keep their bytes and
// at least their asked size through growth and shrinking, are freed into the
// heap that made them whichever heap is installed, and are reused.
TEST(ValueHeap, BlocksKeepTheirBytesAcrossSizesAndHeaps) {
    RunHeap* first = run_heap_create();
    RunHeap* second = run_heap_create();
    RunHeap* previous = run_heap_install(first);
    std::vector<char*> blocks;
    for (size_t size : {0, 1, 15, 16, 17, 120, 127, 128, 129, 200, 5000, 70000}) {
        auto* p = static_cast<char*>(value_alloc(size));
        EXPECT_GE(value_capacity(p), size);
        std::memset(p, int('a' + size % 26), size);
        char* grown = static_cast<char*>(value_realloc(p, size + 100));
        EXPECT_GE(value_capacity(grown), size + 100);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(grown[i], char('a' + size % 26)) << size;
        char* shrunk = static_cast<char*>(value_realloc(grown, size / 2));
        EXPECT_GE(value_capacity(shrunk), size / 2);
        for (size_t i = 0; i < size / 2; ++i) ASSERT_EQ(shrunk[i], char('a' + size % 26)) << size;
        blocks.push_back(shrunk);
    }
    EXPECT_EQ(run_heap_live_blocks(first), blocks.size());
    run_heap_install(second);
    for (char* p : blocks) value_release(p);
    EXPECT_EQ(run_heap_live_blocks(first), 0u);
    EXPECT_EQ(run_heap_live_blocks(second), 0u);
    run_heap_install(first);
    for (int i = 0; i < 20000; ++i) value_release(value_alloc(size_t(i % 300)));
    EXPECT_EQ(run_heap_live_blocks(first), 0u);
    run_heap_install(previous);
    run_heap_destroy(second);
    run_heap_destroy(first);
}

}  // namespace
