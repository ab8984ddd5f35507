// The per-run cache of compiled INTERPRET texts: lookup by text and table
// state, admission on a text's second use, eviction of the least recently
// used entry not in use, and the copies of the literals and symbols each
// entry appends to the image's tables.
//
// The cache's own records come from the process heap (malloc): when there is
// none, a compilation is simply not kept. The long texts of appended entries
// live in the run's value heap, as the compiler made them.
#include "engine/runtime/interpret_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

namespace {

constexpr int kErrorMemoryFull = 5;
// Bits of InterpretKey::options. Each option needs a bit of its own, because matches compares the
// whole byte and code compiled under other options must not be found.
constexpr uint8_t kKeyStatementTable = 0x01;
constexpr uint8_t kKeyTraceCode = 0x02;

// Only these values have a separate text behind payload.text. Integers and texts of up to
// kInlineLength bytes own nothing that would need releasing.
bool long_text(const ValueDesc& v) { return !(v.flags & VF_INT) && v.length > kInlineLength; }

// Spreads every input bit over the whole word, so the low bits pick a chain.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
}

// The mask works as a remainder only because the number of chains is a power of two: a hash ending
// in 0x1234 gives 0x34, chain 52 of 128. seen_set takes its bits from the upper half, so texts
// that share a chain need not share a set.
uint32_t bucket_of(uint64_t hash) { return uint32_t(hash) & (kInterpretCacheBuckets - 1); }
uint32_t seen_set(uint64_t hash) { return uint32_t(hash >> 32) & (kInterpretSeenSets - 1); }

// An equal hash is no proof, so every part of the key is compared. The length test must come
// before memcmp, which would otherwise read past the shorter text.
bool matches(const CachedInterpret& e, const InterpretKey& key) {
    return e.hash == key.hash && e.tables == key.tables && e.first_line == key.first_line &&
           e.options == key.options && e.text_length == key.text.size() &&
           std::memcmp(e.text, key.text.data(), key.text.size()) == 0;
}

// Walks the links themselves rather than the entries, so the head of a chain needs no special
// case. The slot must be on its chain, as the loop has no test for the end mark -1.
void unlink(InterpretCache* cache, int32_t slot) {
    int32_t* link = &cache->buckets[bucket_of(cache->slots[slot]->hash)];
    while (*link != slot) link = &cache->slots[*link]->next;
    *link = cache->slots[slot]->next;
}

void release_entry(CachedInterpret* e) {
    // The long texts go before the arrays, since the descriptors in those arrays hold the only
    // pointers used to reach them.
    for (uint32_t i = 0; i < e->literal_count; ++i)
        if (long_text(e->literals[i])) value_release(e->literals[i].payload.text);
    for (uint32_t i = 0; i < e->symbol_count; ++i)
        if (e->symbols[i].name.length > kInlineLength) value_release(e->symbols[i].name.payload.text);
    std::free(e->literals);
    std::free(e->symbols);
    interpret_code_free(&e->code);
    std::free(e->text);
    std::free(e);
}

void drop_slot(InterpretCache* cache, int32_t slot) {
    CachedInterpret* e = cache->slots[slot];
    // Must come before the slot is cleared: unlink reads the entry's hash and next through
    // cache->slots.
    unlink(cache, slot);
    cache->bytes -= e->bytes;
    --cache->entries;
    cache->slots[slot] = nullptr;
    release_entry(e);
}

// Drops the least recently used entry not in use; false when every entry is.
bool drop_oldest(InterpretCache* cache) {
    int32_t oldest = -1;
    for (int32_t i = 0; i < int32_t(kInterpretCacheEntries); ++i) {
        const CachedInterpret* e = cache->slots[i];
        // last_use values come from a clock advanced before each stamp, so no two entries tie.
        // Entries with users are skipped because active blocks still run their code.
        if (e && e->users == 0 && (oldest < 0 || e->last_use < cache->slots[oldest]->last_use)) oldest = i;
    }
    if (oldest < 0) return false;
    drop_slot(cache, oldest);
    return true;
}

// Counts the entries from the two bases up to the image's present counts, which are those the
// compilation appended. The sum is stored in the entry, so that drop_slot takes off exactly what
// was added.
size_t entry_bytes(const InterpretKey& key, const InterpretCode& code, const ProgramImage& image,
                   uint32_t literal_base, uint32_t symbol_base) {
    size_t bytes = sizeof(CachedInterpret) + key.text.size();
    if (code.code) bytes += code.code_length + kCodeSpareBytes;
    if (code.statements) bytes += (code.statement_count + 1) * sizeof(StatementEntry);
    for (uint32_t i = literal_base; i < image.literal_count; ++i) {
        bytes += sizeof(ValueDesc);
        if (long_text(image.literals[i])) bytes += image.literals[i].length;
    }
    for (uint32_t i = symbol_base; i < image.symbol_count; ++i) {
        bytes += sizeof(SymbolEntry);
        if (image.symbols[i].name.length > kInlineLength) bytes += image.symbols[i].name.length;
    }
    return bytes;
}

}  // namespace

InterpretCache* interpret_cache_create() {
    auto* cache = static_cast<InterpretCache*>(engine_alloc(sizeof(InterpretCache)));
    std::memset(cache, 0, sizeof *cache);
    // Zero is a valid slot number, so empty chains need -1; for all other fields the zero fill is
    // already the empty state.
    for (int32_t& b : cache->buckets) b = -1;
    return cache;
}

void interpret_cache_destroy(InterpretCache* cache) {
    if (!cache) return;
    for (int32_t i = 0; i < int32_t(kInterpretCacheEntries); ++i)
        if (cache->slots[i]) release_entry(cache->slots[i]);
    delete cache->index;
    engine_free(cache);
}

const ImageIndex* interpret_cache_index(InterpretCache* cache, const ProgramImage& image, bool at_base) {
    // Away from the base the tables also hold entries appended by active blocks, which must not
    // get into the index. Once built, it is returned at any nesting depth.
    if (cache->index || !at_base) return cache->index;
    try {
        auto* index = new ImageIndex;
        try {
            image_index_build(index, image);
        } catch (const std::bad_alloc&) {
            // cache->index is still null here, so a later call at the base tries again.
            delete index;
            return nullptr;
        }
        cache->index = index;
    } catch (const std::bad_alloc&) {
        return nullptr;  // the tables are then searched as they stand
    }
    return cache->index;
}

InterpretKey interpret_key(const InterpretCache& cache, std::string_view text, uint32_t first_line,
                           const CompileOptions& options) {
    InterpretKey key;
    // Only a view: the caller's text must outlive the key. interpret_cache_store makes its own
    // copy.
    key.text = text;
    key.tables = cache.tables;
    key.first_line = first_line;
    key.options = uint8_t((options.statement_table ? kKeyStatementTable : 0) |
                          (options.trace_code ? kKeyTraceCode : 0));
    uint64_t h = text_hash(text);
    h ^= mix(key.tables * 0x9e3779b97f4a7c15u + (uint64_t(first_line) << 8) + key.options);
    h = mix(h);
    key.hash = h ? h : 1;  // 0 marks an empty place among the texts seen
    return key;
}

CachedInterpret* interpret_cache_find(InterpretCache* cache, const InterpretKey& key,
                                      const ProgramImage& image, bool* keep) {
    *keep = false;
    for (int32_t i = cache->buckets[bucket_of(key.hash)]; i >= 0; i = cache->slots[i]->next) {
        CachedInterpret* e = cache->slots[i];
        if (!matches(*e, key)) continue;
        // The state number gives the counts; a mismatch would be a fault of
        // the bookkeeping, and then the text is compiled afresh.
        if (image.literal_count != e->literal_base || image.symbol_count != e->symbol_base)
            return nullptr;
        e->last_use = ++cache->clock;
        return e;
    }
    uint32_t set = seen_set(key.hash);
    uint64_t* seen = cache->seen[set];
    for (uint32_t way = 0; way < kInterpretSeenWays; ++way) {
        // Only hashes are compared here. A chance match does no harm beyond keeping a text on its
        // first use.
        if (seen[way] == key.hash) {
            *keep = true;
            return nullptr;
        }
    }
    uint8_t& next = cache->seen_next[set];
    // Replacement goes round the set: after four new hashes, the fifth overwrites the first.
    seen[next] = key.hash;
    next = uint8_t((next + 1) % kInterpretSeenWays);
    return nullptr;
}

CachedInterpret* interpret_cache_store(InterpretCache* cache, const InterpretKey& key, int error,
                                       InterpretCode* code, const ProgramImage& image,
                                       uint32_t literal_base, uint32_t symbol_base) {
    if (error == kErrorMemoryFull) return nullptr;
    size_t bytes = entry_bytes(key, *code, image, literal_base, symbol_base);
    // The limit is 1048576 / 16 = 65536 bytes. Testing it before the eviction loop means that an
    // oversized text displaces nothing.
    if (bytes > kMaxCachedInterpretBytes) return nullptr;
    // Room may take several evictions: with 1000000 bytes held, a 60000-byte entry exceeds
    // 1048576, so the oldest idle entries go until it fits.
    while (cache->entries >= kInterpretCacheEntries || cache->bytes + bytes > kInterpretCacheBytes)
        if (!drop_oldest(cache)) return nullptr;

    uint32_t literals = image.literal_count - literal_base;
    uint32_t symbols = image.symbol_count - symbol_base;
    auto* e = static_cast<CachedInterpret*>(std::calloc(1, sizeof(CachedInterpret)));
    // malloc(0) may return null, which would look like a failure for an empty text.
    char* text = static_cast<char*>(std::malloc(key.text.size() ? key.text.size() : 1));
    auto* literal_copies =
        literals ? static_cast<ValueDesc*>(std::malloc(literals * sizeof(ValueDesc))) : nullptr;
    auto* symbol_copies =
        symbols ? static_cast<SymbolEntry*>(std::malloc(symbols * sizeof(SymbolEntry))) : nullptr;
    // Nothing has changed hands yet, so on failure only these four blocks are freed and the caller
    // still owns the code and the long texts.
    if (!e || !text || (literals && !literal_copies) || (symbols && !symbol_copies)) {
        std::free(e);
        std::free(text);
        std::free(literal_copies);
        std::free(symbol_copies);
        return nullptr;
    }
    std::memcpy(text, key.text.data(), key.text.size());
    // Copies descriptors, not the long texts they point to. From here on the entry is the owner
    // and the image's descriptors merely share those texts.
    if (literals) std::memcpy(literal_copies, image.literals + literal_base, literals * sizeof(ValueDesc));
    for (uint32_t i = 0; i < symbols; ++i) {
        symbol_copies[i] = image.symbols[symbol_base + i];
        // The lookup state a symbol picked up must not be brought back by a later restore, so the
        // copy starts without it.
        symbol_copies[i].cached = nullptr;
        symbol_copies[i].cache_level = 0;
    }

    e->text = text;
    e->text_length = uint32_t(key.text.size());
    e->tables = key.tables;
    e->first_line = key.first_line;
    e->options = key.options;
    e->hash = key.hash;
    e->error = error;
    e->code = *code;
    *code = InterpretCode{};
    e->literal_base = literal_base;
    e->symbol_base = symbol_base;
    e->literal_count = literals;
    e->symbol_count = symbols;
    e->literals = literal_copies;
    e->symbols = symbol_copies;
    // A block that appends nothing leaves the state as it was. Otherwise, with last_tables at 4,
    // the entry gets 5 and keeps it, so texts interpreted inside it can be found again on its next
    // run.
    e->tables_after = literals || symbols ? ++cache->last_tables : key.tables;
    e->last_use = ++cache->clock;
    e->bytes = bytes;

    int32_t slot = 0;
    while (cache->slots[slot]) ++slot;  // a free one exists: made above
    cache->slots[slot] = e;
    uint32_t b = bucket_of(key.hash);
    e->next = cache->buckets[b];
    cache->buckets[b] = slot;
    ++cache->entries;
    cache->bytes += bytes;
    return e;
}

// The image's counts must equal the entry's bases, as interpret_cache_find has checked. The long
// texts remain the entry's, so it must not be dropped while the image uses them.
void interpret_cache_restore(const CachedInterpret& entry, ProgramImage* image) {
    if (entry.literal_count)
        std::memcpy(image->literals + entry.literal_base, entry.literals, entry.literal_count * sizeof(ValueDesc));
    if (entry.symbol_count)
        std::memcpy(image->symbols + entry.symbol_base, entry.symbols, entry.symbol_count * sizeof(SymbolEntry));
    // With a base of 40 and 3 literals, places 40 to 42 are filled and the count becomes 43.
    image->literal_count = entry.literal_base + entry.literal_count;
    image->symbol_count = entry.symbol_base + entry.symbol_count;
}
