// Initial state of the run-time records.
#include "engine/runtime/run_context.h"

#include <sys/mman.h>
#include <unistd.h>

#include "engine/compiler/errors.h"

namespace {

constexpr size_t kValueStackBytes = sizeof(ValueDesc) * size_t(kValueStackSlots);
constexpr int kMemValueStack = 8;  // reported as general storage is

// The part of a value stack a thread keeps backed between its runs; pages
// past it are handed back when a run ends.
constexpr size_t kKeptStackBytes = 64 * 1024;

// One reserved stack kept per thread for its next run: a server thread that
// runs one program per request would otherwise map and unmap the reservation
// each time, and unmapping in a process of many threads interrupts every
// processor that runs one of them.
struct SpareValueStack {
    void* memory = nullptr;
    ~SpareValueStack() {
        if (memory) munmap(memory, kValueStackBytes);
    }
};
thread_local SpareValueStack spare_value_stack;

// Whether the run's stack went deeper than the kept part. The stack fills
// its slots in order from the top, so a run that went deeper backed the page
// just below the kept part; most runs never do, and then there is nothing to
// hand back (handing back the untouched rest still walks it in the kernel).
bool reached_below_kept_part(char* base) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* below = base + kValueStackBytes - kKeptStackBytes - page;
    unsigned char resident = 0;
    if (mincore(below, page, &resident) != 0) return true;
    return resident & 1;
}

}  // namespace

void value_stack_reserve(RunContext* ctx) {
    void* p = spare_value_stack.memory;
    spare_value_stack.memory = nullptr;
    if (!p) {
        // Untouched pages cost nothing: the kernel backs them on first use.
        p = mmap(nullptr, kValueStackBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) memory_full(kMemValueStack, 4);
        // Small pages: a huge page would be cleared whole at the first push.
        madvise(p, kValueStackBytes, MADV_NOHUGEPAGE);
    }
    ctx->stack_memory = static_cast<ValueDesc*>(p);
    ctx->stack_low = ctx->stack_memory;
    ctx->stack_top = ctx->stack_memory + kValueStackSlots;
}

void value_stack_release(RunContext* ctx) {
    if (!ctx->stack_memory) return;
    // The stack grows down from stack_top: the kept part is its top end.
    char* base = reinterpret_cast<char*>(ctx->stack_memory);
    if (!spare_value_stack.memory) {
        if (reached_below_kept_part(base)) madvise(base, kValueStackBytes - kKeptStackBytes, MADV_DONTNEED);
        spare_value_stack.memory = base;
    } else {
        munmap(base, kValueStackBytes);
    }
    ctx->stack_memory = ctx->stack_low = ctx->stack_top = nullptr;
}

constexpr uint8_t kTraceNormal = 0x04;

// The whole record is reset first, so fields not set afterwards start at zero: condition traps
// off, and caller, argument and variable-tree pointers null.
void activation_init_main(Activation* a, RunContext* context) {
    *a = Activation{};
    a->context = context;
    a->invocation = INVOKE_MAIN;
    a->digits = 9;
    a->form = FORM_SCIENTIFIC;
    a->fuzz = 0;
    a->trace_bits = kTraceNormal;
    a->address_current = NullValue;
    a->address_previous = NullValue;
    a->condition_description = NullValue;
}
