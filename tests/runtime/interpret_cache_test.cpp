// The run's cache of compiled INTERPRET texts: admission on the second use,
// its bounds, and that an entry in use is never dropped.
#include "engine/runtime/interpret_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/storage.h"

namespace {

constexpr CompileOptions kPlain{false, false};

// A compiled, rebased program whose tables INTERPRET texts append to, and a
// cache for it, in a value heap of their own.
struct CacheFixture : testing::Test {
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    ProgramImage image{};
    InterpretCache* cache = nullptr;

    void SetUp() override {
        const std::string source = "x = 1";
        ASSERT_EQ(compile_program(source.data(), source.size(), "prog", &image, kPlain), 0);
        program_image_rebase(&image);
        cache = interpret_cache_create();
    }
    void TearDown() override {
        interpret_cache_destroy(cache);
        program_image_free(&image);
        run_heap_install(previous);
        run_heap_destroy(heap);
    }

    // Compiles text at the image's current counts and offers the result to
    // the cache, as the interpreter does on a text's second use; the
    // appended entries are then dropped again as when the block ends.
    CachedInterpret* compile_and_store(const std::string& text) {
        InterpretKey key = interpret_key(*cache, text, 0, kPlain);
        uint32_t literals = image.literal_count, symbols = image.symbol_count;
        InterpretCode code;
        int rc = compile_interpret(text, &image, kPlain, 1, &code);
        CachedInterpret* e = interpret_cache_store(cache, key, rc, &code, image, literals, symbols);
        if (!e) {
            interpret_code_free(&code);
            for (uint32_t i = literals; i < image.literal_count; ++i)
                if (!(image.literals[i].flags & VF_INT) && image.literals[i].length > kInlineLength)
                    value_release(image.literals[i].payload.text);
            for (uint32_t i = symbols; i < image.symbol_count; ++i)
                if (image.symbols[i].name.length > kInlineLength) value_release(image.symbols[i].name.payload.text);
        }
        image.literal_count = literals;
        image.symbol_count = symbols;
        return e;
    }

    CachedInterpret* find(const std::string& text, bool* keep) {
        return interpret_cache_find(cache, interpret_key(*cache, text, 0, kPlain), image, keep);
    }
};

TEST_F(CacheFixture, KeepsATextFromItsSecondUseAndRestoresItsEntries) {
    bool keep = true;
    EXPECT_EQ(find("y = 'a long literal' zz", &keep), nullptr);
    EXPECT_FALSE(keep);
    EXPECT_EQ(find("y = 'a long literal' zz", &keep), nullptr);
    EXPECT_TRUE(keep);
    CachedInterpret* stored = compile_and_store("y = 'a long literal' zz");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->literal_count, 1u);
    EXPECT_EQ(stored->symbol_count, 2u);  // Y and ZZ

    uint32_t literals = image.literal_count;
    ASSERT_EQ(find("y = 'a long literal' zz", &keep), stored);
    interpret_cache_restore(*stored, &image);
    ASSERT_EQ(image.literal_count, literals + 1);
    EXPECT_EQ(image.literals[literals].view(), "a long literal");
    EXPECT_EQ(image.symbols[image.symbol_count - 1].name.view(), "ZZ");
    image.literal_count = literals;
    image.symbol_count -= 2;

    // Another state of the tables is another key.
    cache->tables = 7;
    EXPECT_EQ(find("y = 'a long literal' zz", &keep), nullptr);
}

TEST_F(CacheFixture, ErrorsAreKeptExceptRunningOutOfStorage) {
    CachedInterpret* e = compile_and_store("y = 1 +");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error, 35);
    bool keep;
    EXPECT_EQ(find("y = 1 +", &keep), e);

    std::string big;
    for (int i = 0; i < 1700; ++i) big += "x=y;";  // more code than a block may hold: error 5
    EXPECT_EQ(compile_and_store(big), nullptr);
}

TEST_F(CacheFixture, BoundedAndNeverDropsAnEntryInUse) {
    CachedInterpret* held = compile_and_store("say 'held'");
    ASSERT_NE(held, nullptr);
    held->users = 1;
    for (int i = 0; i < 3 * int(kInterpretCacheEntries); ++i)
        ASSERT_NE(compile_and_store("v = 'text " + std::to_string(i) + "'"), nullptr);
    EXPECT_EQ(cache->entries, kInterpretCacheEntries);
    EXPECT_LE(cache->bytes, kInterpretCacheBytes);
    bool keep;
    EXPECT_EQ(find("say 'held'", &keep), held);
    EXPECT_EQ(find("v = 'text 0'", &keep), nullptr);  // the oldest went first

    // A text too large to keep, and no room when every entry is in use.
    std::string commented = "/*" + std::string(kMaxCachedInterpretBytes, 'x') + "*/ nop";
    InterpretCode code;
    ASSERT_EQ(compile_interpret(commented, &image, kPlain, 1, &code), 0);
    interpret_code_free(&code);
    EXPECT_EQ(compile_and_store(commented), nullptr);
    for (CachedInterpret* e : cache->slots) e->users = 1;
    EXPECT_EQ(compile_and_store("say 'no room'"), nullptr);
    EXPECT_EQ(find("say 'held'", &keep), held);
    for (CachedInterpret* e : cache->slots) e->users = 0;
}

}  // namespace
