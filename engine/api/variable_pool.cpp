// RexxVariablePool: carries out a chain of SHVBLOCK requests against the
// current routine level of the innermost run of the calling thread.
//
// The call comes from inside a call-out of that run, so the engine lock is
// taken again for it; the thread's current task and Activation are pointed
// at the innermost run for the call and put back afterwards, and that run's
// value heap serves the values made meanwhile. An engine error (memory
// exhaustion) abandons the list at the block it hit and answers -2; nothing
// reaches the running program.
#include "engine/api/variable_pool.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/api/export.h"
#include "engine/api/task.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/run_context.h"
#include "engine/runtime/variables.h"

namespace {

constexpr uint8_t kCombinedMask = 0x3F;  // RXSHV_BADF stays in the block
constexpr const char* kQueueName = "SESSION";

TaskBlock* innermost(TaskBlock* t) {
    while (t->inner) t = t->inner;
    return t;
}

// Puts the thread's current pointers and value heap back when the call ends.
struct CurrentRun {
    TaskBlock* saved_task = current_task;
    Activation* saved_activation = current_activation;
    RunHeap* saved_heap = nullptr;
    bool heap_installed = false;
    CurrentRun(TaskBlock* task, Activation* a) {
        current_task = task;
        current_activation = a;
        if (task->heap) {
            saved_heap = run_heap_install(task->heap);
            heap_installed = true;
        }
    }
    ~CurrentRun() {
        if (heap_installed) run_heap_install(saved_heap);
        current_task = saved_task;
        current_activation = saved_activation;
    }
    CurrentRun(const CurrentRun&) = delete;
    CurrentRun& operator=(const CurrentRun&) = delete;
};

// Values on the run's stack that borrow a variable's text get their own
// copy first, so changing the variable cannot change them.
void own_stack_values(RunContext* ctx) {
    ValueDesc* end = ctx->stack_memory + kValueStackSlots;
    for (ValueDesc* v = ctx->stack_top; v && v < end; ++v)
        if (v->flags & VF_BORROWED) value_own(v);
}

// Hands a text to the caller: into its buffer (cut to the buffer's size,
// strlength left alone), or into new memory when the pointer is null.
// *length gets the number of characters handed over.
void give_text(RXSTRING* to, std::string_view text, ULONG* length, UCHAR* ret) {
    if (to->strptr) {
        size_t n = text.size();
        if (n > to->strlength) {
            n = to->strlength;
            *ret |= RXSHV_TRUNC;
        }
        std::memcpy(to->strptr, text.data(), n);
        *length = ULONG(n);
        return;
    }
    size_t size = text.empty() ? 1 : text.size();
    auto* p = static_cast<char*>(RexxAllocateMemory(ULONG(size)));
    if (!p) {
        *ret |= RXSHV_MEMFL;
        return;
    }
    std::memcpy(p, text.data(), text.size());
    to->strptr = p;
    to->strlength = ULONG(size);
    *length = ULONG(text.size());
}

void give_value(RXSTRING* to, const ValueDesc& v, ULONG* length, UCHAR* ret) {
    char digits[12];
    give_text(to, value_text_into(&v, digits), length, ret);
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }


// RXSHV_PRIV: the facts of the run by private name.
void private_request(SHVBLOCK* b, RunContext* ctx, Activation* a) {
    size_t length = b->shvname.strptr ? b->shvname.strlength : 0;
    if (!b->shvname.strptr || length >= kPrivateNameLimit) {
        b->shvret |= RXSHV_BADF;
        return;
    }
    char name[kPrivateNameLimit];
    for (size_t i = 0; i < length; ++i) name[i] = upper_ascii(b->shvname.strptr[i]);
    std::string_view key(name, length);
    std::string text;
    if (key == "PARM") {
        text = std::to_string(a->argc);
    } else if (key.substr(0, 5) == "PARM.") {
        std::string_view digits = key.substr(5);  // at most 14 characters
        bool number = !digits.empty();
        uint64_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') number = false;
            n = n * 10 + uint64_t(c - '0');
        }
        if (!number || n < 1) {
            b->shvret |= RXSHV_BADF;
            return;
        }
        // Argument k of a level is args[argc - k].
        if (n <= a->argc) {
            const ValueDesc& arg = a->args[a->argc - n];
            if (!arg.is_absent()) {
                char buf[12];
                text = value_text_into(&arg, buf);
            }
        }
    } else if (key == "QUENAME") {
        text = kQueueName;
    } else if (key == "SOURCE") {
        text = parse_source_text(ctx);
    } else if (key == "VERSION") {
        text = kParseVersionText;
    } else {
        b->shvret |= RXSHV_BADF;
        return;
    }
    give_text(&b->shvvalue, text, &b->shvvaluelen, &b->shvret);
}

// One request of codes 0 to 5.
void variable_request(SHVBLOCK* b, Activation* a) {
    const char* name = b->shvname.strptr;
    size_t length = name ? b->shvname.strlength : 0;
    DerivedName d;
    bool direct = b->shvcode <= RXSHV_DROPV;
    uint8_t kind = direct ? direct_name(name, length, &d) : derive_name(a, name, length, &d);
    if (kind == NAME_INVALID) {
        b->shvret |= RXSHV_BADN;
        return;
    }
    switch (b->shvcode) {
    case RXSHV_SET:
    case RXSHV_SYSET: {
        const char* text = b->shvvalue.strptr ? b->shvvalue.strptr : "";
        size_t n = b->shvvalue.strptr ? b->shvvalue.strlength : 0;
        if (n > kMaxTextLength) raise_error(5);
        var_set_by_name(a, d, text, uint32_t(n));
        break;
    }
    case RXSHV_FETCH:
    case RXSHV_SYFET: {
        ValueDesc v;
        if (!var_get_by_name(a, d, &v, true)) b->shvret |= RXSHV_NEWV;
        give_value(&b->shvvalue, v, &b->shvvaluelen, &b->shvret);
        value_free(&v);
        break;
    }
    default:
        var_drop_by_name(a, d);
        break;
    }
}

void next_variable(SHVBLOCK* b, TaskBlock* task, Activation* a) {
    DerivedName name;
    ValueDesc value;
    if (!var_walk_next(&task->pool_walk, a, &name, &value)) {
        b->shvret |= RXSHV_LVAR;
        return;
    }
    give_text(&b->shvname, {name.text, name.length}, &b->shvnamelen, &b->shvret);
    give_value(&b->shvvalue, value, &b->shvvaluelen, &b->shvret);
}

APIRET process_list(SHVBLOCK* list, TaskBlock* task, RunContext* ctx) {
    Activation* a = ctx->current;
    // The walk belongs to one routine level; a request from another level
    // starts it again.
    if (task->pool_walk_level != a) {
        var_walk_reset(&task->pool_walk);
        task->pool_walk_level = a;
    }
    own_stack_values(ctx);
    APIRET combined = 0;
    for (SHVBLOCK* b = list; b; b = b->shvnext) {
        b->shvret = RXSHV_OK;
        if (b->shvcode != RXSHV_NEXTV) var_walk_reset(&task->pool_walk);
        switch (b->shvcode) {
        case RXSHV_SET:
        case RXSHV_FETCH:
        case RXSHV_DROPV:
        case RXSHV_SYSET:
        case RXSHV_SYFET:
        case RXSHV_SYDRO:
            variable_request(b, a);
            break;
        case RXSHV_NEXTV:
            next_variable(b, task, a);
            break;
        case RXSHV_PRIV:
            private_request(b, ctx, a);
            break;
        default:
            b->shvret |= RXSHV_BADF;
            break;
        }
        combined |= b->shvret & kCombinedMask;
    }
    return combined;
}

}  // namespace

void varpool_reset_walk(TaskBlock* task) {
    if (!task) return;
    var_walk_reset(&task->pool_walk);
    task->pool_walk_level = nullptr;
}

TAMRIN_EXPORT APIRET APIENTRY RexxVariablePool(PSHVBLOCK RequestList) {
    try {
        EngineLockHold hold;
        TaskEntry* entry = find_task_entry(task_thread_id());
        if (!entry || entry->running != 1 || !entry->task) return RXSHV_NOAVL;
        TaskBlock* task = innermost(entry->task);
        RunContext* ctx = task->context;
        if (!ctx || !ctx->current) return RXSHV_NOAVL;
        CurrentRun run(task, ctx->current);
        try {
            return process_list(RequestList, task, ctx);
        } catch (...) {
            return kVarPoolEngineError;
        }
    } catch (...) {
        return kVarPoolEngineError;
    }
}
