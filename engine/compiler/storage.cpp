// Engine storage: the general heap wrappers and the per-run value heap.
//
// A run's value heap hands out two kinds of block, each with a tag right in
// front of it naming its heap and its usable size:
// - small blocks (up to kLargestSmall bytes, in classes of 16-byte steps) are
//   carved from slabs of kSlabBytes taken from malloc; a freed small block
//   goes on its class's free list and is handed out again first. These are
//   what a run makes and frees most (the texts of values and intermediate
//   results): a 13-character text costs 32 bytes, where a block of its own
//   from malloc, with the links below, cost 64.
// - large blocks come from malloc one by one with list links in front of
//   the tag, so that a long text freed goes straight back to malloc.
// Whatever is left is released in one sweep when the run ends: the large
// blocks' list, then the slabs. The heap keeps a freed small block for
// reuse by any later value of its class, so a run's small-block storage
// never exceeds what it once had in use at one time. Sanitizer builds take
// every block from malloc, so every use after free is still seen.
#include "engine/compiler/storage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/compiler/errors.h"

// In front of every block. A large block's size has kLargeBit set.
struct BlockTag {
    RunHeap* heap;
    size_t size;
};

// In front of a large block's tag.
struct BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    BlockTag tag;
};
static_assert(sizeof(BlockTag) % alignof(std::max_align_t) == 0);
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSmallBlocks = false;
#else
constexpr bool kSmallBlocks = true;
#endif
constexpr size_t kSmallClasses = 8;  // 16, 32, ... 128 bytes
constexpr size_t kLargestSmall = 16 * kSmallClasses;
constexpr size_t kSlabBytes = 16 * 1024;
constexpr size_t kLargeBit = size_t(1) << (sizeof(size_t) * 8 - 1);

struct FreeBlock {
    FreeBlock* next;
};

struct Slab {
    Slab* next;
    size_t pad;  // keeps the blocks behind it aligned
};
static_assert(sizeof(Slab) % alignof(std::max_align_t) == 0);

struct RunHeap {
    BlockHeader head;  // circular list sentinel of the large blocks
    size_t live;
    Slab* slabs;
    char* carve;      // the unused rest of the newest slab ...
    char* carve_end;  // ... up to here
    FreeBlock* free[kSmallClasses + 1];  // by class; class 0 is unused
};

namespace {

// The class of a request of up to kLargestSmall bytes, and its size.
inline size_t small_class(size_t bytes) { return bytes ? (bytes + 15) / 16 : 1; }
inline size_t class_size(size_t c) { return 16 * c; }

thread_local RunHeap* current_heap = nullptr;
// One slab kept from a run that ended, for the next run of the thread;
// given back when the thread ends.
struct KeptSlab {
    Slab* slab = nullptr;
    ~KeptSlab() { std::free(slab); }
};
thread_local KeptSlab kept;

RunHeap& process_heap() {
    // Serves allocations made outside any run; never destroyed.
    static thread_local RunHeap* heap = run_heap_create();
    return *heap;
}

RunHeap& active_heap() { return current_heap ? *current_heap : process_heap(); }

BlockTag* tag_of(const void* block) { return static_cast<BlockTag*>(const_cast<void*>(block)) - 1; }
BlockHeader* header_of(BlockTag* tag) { return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(tag) - offsetof(BlockHeader, tag)); }

void link(RunHeap& heap, BlockHeader* h) {
    h->tag.heap = &heap;
    h->next = heap.head.next;
    h->prev = &heap.head;
    heap.head.next->prev = h;
    heap.head.next = h;
}

void unlink(BlockHeader* h) {
    h->prev->next = h->next;
    h->next->prev = h->prev;
}

void* alloc_large(RunHeap& heap, size_t bytes) {
    if (bytes > (SIZE_MAX >> 1) - sizeof(BlockHeader)) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    h->tag.size = bytes | kLargeBit;
    link(heap, h);
    ++heap.live;
    return &h->tag + 1;
}

[[gnu::noinline]] bool add_slab(RunHeap& heap) {
    Slab* slab = kept.slab;
    if (slab) kept.slab = nullptr;
    else if (!(slab = static_cast<Slab*>(std::malloc(kSlabBytes)))) return false;
    slab->next = heap.slabs;
    heap.slabs = slab;
    heap.carve = reinterpret_cast<char*>(slab + 1);
    heap.carve_end = reinterpret_cast<char*>(slab) + kSlabBytes;
    return true;
}

void* alloc_in(RunHeap& heap, size_t bytes) {
    if (kSmallBlocks && bytes <= kLargestSmall) {
        size_t c = small_class(bytes);
        if (FreeBlock* b = heap.free[c]) {
            heap.free[c] = b->next;
            ++heap.live;
            return b;
        }
        size_t footprint = sizeof(BlockTag) + class_size(c);
        if (size_t(heap.carve_end - heap.carve) < footprint && !add_slab(heap)) return nullptr;
        auto* tag = reinterpret_cast<BlockTag*>(heap.carve);
        heap.carve += footprint;
        tag->heap = &heap;
        tag->size = class_size(c);
        ++heap.live;
        return tag + 1;
    }
    return alloc_large(heap, bytes);
}

}  // namespace

void* engine_alloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        if (debug_option()) emit_message("%zu bytes requested", size);
        memory_full(8, 4);
    }
    return p;
}

void engine_free(void* p) {
    if (!p) internal_error(3);
    std::free(p);
}

void engine_free_opt(void* p) { std::free(p); }

char* engine_strndup(const char* p, size_t n) {
    char* copy = static_cast<char*>(engine_alloc(n + 1));
    std::memcpy(copy, p, n);
    copy[n] = '\0';
    return copy;
}

char* engine_strdup(const char* s) { return engine_strndup(s, std::strlen(s)); }

RunHeap* run_heap_create() {
    RunHeap* heap = static_cast<RunHeap*>(std::malloc(sizeof(RunHeap)));
    if (!heap) return nullptr;
    heap->head.prev = heap->head.next = &heap->head;
    heap->head.tag.heap = heap;
    heap->head.tag.size = 0;
    heap->live = 0;
    heap->slabs = nullptr;
    heap->carve = heap->carve_end = nullptr;
    for (FreeBlock*& f : heap->free) f = nullptr;
    return heap;
}

void run_heap_destroy(RunHeap* heap) {
    if (!heap) return;
    if (current_heap == heap) current_heap = nullptr;
    BlockHeader* h = heap->head.next;
    while (h != &heap->head) {
        BlockHeader* next = h->next;
        std::free(h);
        h = next;
    }
    Slab* slab = heap->slabs;
    while (slab) {
        Slab* next = slab->next;
        if (!kept.slab) kept.slab = slab;
        else std::free(slab);
        slab = next;
    }
    std::free(heap);
}

RunHeap* run_heap_current() { return current_heap; }

RunHeap* run_heap_install(RunHeap* heap) {
    RunHeap* previous = current_heap;
    current_heap = heap;
    return previous;
}

void* run_heap_alloc(size_t bytes) { return alloc_in(active_heap(), bytes); }

void* run_heap_alloc_zeroed(size_t count, size_t size) {
    if (size && count > (SIZE_MAX >> 1) / size) return nullptr;
    void* p = run_heap_alloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void run_heap_free(void* block) {
    if (!block) return;
    BlockTag* tag = tag_of(block);
    RunHeap* heap = tag->heap;
    --heap->live;
    if (!(tag->size & kLargeBit)) {
        auto* b = static_cast<FreeBlock*>(block);
        size_t c = small_class(tag->size);
        b->next = heap->free[c];
        heap->free[c] = b;
        return;
    }
    BlockHeader* h = header_of(tag);
    unlink(h);
    std::free(h);
}

size_t run_heap_live_blocks(const RunHeap* heap) { return heap ? heap->live : 0; }

void* value_alloc(size_t size) {
    void* p = run_heap_alloc(size);
    if (!p) memory_full(59, 6);
    return p;
}

void* value_realloc(void* p, size_t size) {
    if (!p) return value_alloc(size);
    BlockTag* tag = tag_of(p);
    RunHeap* heap = tag->heap;
    if (!(tag->size & kLargeBit)) {
        // A small block moves: into its own heap, like the block it was.
        void* moved = alloc_in(*heap, size);
        if (!moved) memory_full(59, 6);
        std::memcpy(moved, p, tag->size < size ? tag->size : size);
        run_heap_free(p);
        return moved;
    }
    if (size > (SIZE_MAX >> 1) - sizeof(BlockHeader)) memory_full(59, 6);
    BlockHeader* h = header_of(tag);
    unlink(h);
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!moved) {
        link(*heap, h);
        memory_full(59, 6);
    }
    moved->tag.size = size | kLargeBit;
    link(*heap, moved);
    return &moved->tag + 1;
}

void value_release(void* p) { run_heap_free(p); }

size_t value_capacity(const void* p) { return tag_of(p)->size & ~kLargeBit; }
