// Engine storage: the general heap wrappers and the per-run value heap.
//
// The value heap is a list of blocks obtained from malloc, each with a small
// header linking it into its heap, so that single values can be freed at once
// (long loops that build and drop texts stay bounded) and whatever is left is
// released in one sweep when the run ends.
//
// Small blocks are what a run frees most (the texts of intermediate results),
// so a freed block of up to kLargestSpare bytes is kept, up to kSparesPerClass
// of each size class, and handed out again before malloc is asked. Class sizes
// are 16k + 8 bytes, which together with the header and malloc's own word fill
// malloc's 16-byte steps exactly, so rounding a request up to its class costs
// no memory. Kept blocks stay in their heap's list (its end frees them) but
// do not count as live. Sanitizer builds keep none, so every use after free
// is still seen.
#include "engine/compiler/storage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/compiler/errors.h"

struct BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    RunHeap* heap;
    size_t size;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSparesPerClass = 0;
#else
// Enough for a recursion some hundreds of levels deep to unwind and descend
// again (every level frees and then makes its variables) without malloc. The
// blocks a class keeps never exceed what it once had in use at one time.
constexpr size_t kSparesPerClass = 1024;
#endif
constexpr size_t kSpareClasses = 8;
constexpr size_t kLargestSpare = 16 * (kSpareClasses - 1) + 8;

struct SpareBlock {
    SpareBlock* next;
};

struct RunHeap {
    BlockHeader head;  // circular list sentinel
    size_t live;
    SpareBlock* spare[kSpareClasses];
    uint32_t spare_count[kSpareClasses];
};

namespace {

// The class of a request of up to kLargestSpare bytes, and its size.
inline size_t spare_class(size_t bytes) { return (bytes + 7) / 16; }
inline size_t class_size(size_t c) { return 16 * c + 8; }

thread_local RunHeap* current_heap = nullptr;

RunHeap& process_heap() {
    // Serves allocations made outside any run; never destroyed.
    static thread_local RunHeap* heap = run_heap_create();
    return *heap;
}

RunHeap& active_heap() { return current_heap ? *current_heap : process_heap(); }

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void link(RunHeap& heap, BlockHeader* h) {
    h->heap = &heap;
    h->next = heap.head.next;
    h->prev = &heap.head;
    heap.head.next->prev = h;
    heap.head.next = h;
    ++heap.live;
}

void unlink(BlockHeader* h) {
    h->prev->next = h->next;
    h->next->prev = h->prev;
    --h->heap->live;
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
    heap->head.heap = heap;
    heap->head.size = 0;
    heap->live = 0;
    for (size_t c = 0; c < kSpareClasses; ++c) {
        heap->spare[c] = nullptr;
        heap->spare_count[c] = 0;
    }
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
    std::free(heap);
}

RunHeap* run_heap_current() { return current_heap; }

RunHeap* run_heap_install(RunHeap* heap) {
    RunHeap* previous = current_heap;
    current_heap = heap;
    return previous;
}

void* run_heap_alloc(size_t bytes) {
    if (bytes <= kLargestSpare) {
        size_t c = spare_class(bytes);
        RunHeap& heap = active_heap();
        if (SpareBlock* b = heap.spare[c]) {
            heap.spare[c] = b->next;
            --heap.spare_count[c];
            ++heap.live;
            return b;
        }
        bytes = class_size(c);
    }
    BlockHeader* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    h->size = bytes;
    link(active_heap(), h);
    return h + 1;
}

void* run_heap_alloc_zeroed(size_t count, size_t size) {
    if (size && count > (SIZE_MAX - sizeof(BlockHeader)) / size) return nullptr;
    void* p = run_heap_alloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void run_heap_free(void* block) {
    if (!block) return;
    BlockHeader* h = header_of(block);
    if (h->size <= kLargestSpare && h->size == class_size(spare_class(h->size))) {
        RunHeap* heap = h->heap;
        size_t c = spare_class(h->size);
        if (heap->spare_count[c] < kSparesPerClass) {
            auto* b = static_cast<SpareBlock*>(block);
            b->next = heap->spare[c];
            heap->spare[c] = b;
            ++heap->spare_count[c];
            --heap->live;
            return;
        }
    }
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
    BlockHeader* h = header_of(p);
    RunHeap* heap = h->heap;
    unlink(h);
    BlockHeader* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!moved) {
        link(*heap, h);
        memory_full(59, 6);
    }
    moved->size = size;
    link(*heap, moved);
    return moved + 1;
}

void value_release(void* p) { run_heap_free(p); }

size_t value_capacity(const void* p) { return header_of(const_cast<void*>(p))->size; }
