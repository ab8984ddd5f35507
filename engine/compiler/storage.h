// Engine storage: general allocation from the process heap, and the per-run
// value heap that holds every value text, literal pool and symbol pool of a
// run. The value heap is created on first use and released whole when the run
// ends (run_heap_destroy), so freeing single values is an optimisation.
// Allocation failures report "Memory full" and raise error 5.
#pragma once

#include <cstddef>
#include <cstdint>

void* engine_alloc(size_t size);
void engine_free(void* p);      // null is internal error 3
void engine_free_opt(void* p);  // null does nothing
char* engine_strdup(const char* s);
char* engine_strndup(const char* p, size_t n);

void* value_alloc(size_t size);
void* value_realloc(void* p, size_t size);
void value_release(void* p);
// The usable size of a block from value_alloc (at least what was asked).
size_t value_capacity(const void* p);

// The per-run heap behind value_alloc. Each run installs its own; with none
// installed a process-wide heap serves (tests and code outside any run).
struct RunHeap;
RunHeap* run_heap_create();
void run_heap_destroy(RunHeap* heap);
RunHeap* run_heap_current();
RunHeap* run_heap_install(RunHeap* heap);  // returns the previous one
void* run_heap_alloc(size_t bytes);
void* run_heap_alloc_zeroed(size_t count, size_t size);
void run_heap_free(void* block);
size_t run_heap_live_blocks(const RunHeap* heap);
