// Test support: calling a built-in function by name the way the interpreter
// does, through call_builtin, with its arguments on a little value stack.
#pragma once

#include <string>
#include <vector>

#include "engine/builtins/builtin_table.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/run_context.h"

namespace test_support {

struct Arg {
    const char* text;  // nullptr: omitted
    size_t length;
    Arg(const char* t) : text(t), length(t ? std::char_traits<char>::length(t) : 0) {}
    Arg(const char* t, size_t n) : text(t), length(n) {}
};

// Runs a built-in by name and gives its result text; errors come back as
// "error N".
inline std::string call_bif(const char* function, const std::vector<Arg>& args, Activation* level) {
    int code = builtin_lookup(function);
    if (code == 0) return "no such built-in";
    // The value stack grows downward: the first argument is the deepest
    // (highest) slot and `last` points at the lowest.
    size_t n = args.size();
    std::vector<ValueDesc> stack(n + 1);
    for (size_t i = 0; i < n; ++i) {
        ValueDesc* slot = &stack[n - 1 - i];
        if (args[i].text)
            value_set(args[i].text, uint32_t(args[i].length), slot, true);
        else
            *slot = NullValue;
    }
    ValueDesc result = IntZero;
    try {
        call_builtin(code, &stack[0], int(n), &result,
                     level);
    } catch (const RexxError& e) {
        return "error " + std::to_string(e.number);
    }
    value_text(&result);
    return std::string(result.view());
}


// A value heap and a main-level activation for the length of one test.
struct BifScope {
    RunHeap* heap = run_heap_create();
    RunHeap* previous = run_heap_install(heap);
    RunContext context{};
    Activation level;
    BifScope() { activation_init_main(&level, &context); }
    ~BifScope() {
        run_heap_install(previous);
        run_heap_destroy(heap);
    }
    std::string operator()(const char* function, const std::vector<Arg>& args) {
        return call_bif(function, args, &level);
    }
};

}  // namespace test_support
