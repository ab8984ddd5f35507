// The built-in function table: the 174 names bound to codes 1 to 150 (the
// codes are stored in byte code and saved object code, so they never change),
// each code's argument signature, and call_builtin, which checks a call's
// arguments against the signature, fills the argument records and runs the
// handler.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/builtins/bif.h"
#include "engine/compiler/value.h"

constexpr int kBuiltinCodes = 150;
constexpr int kBuiltinNames = 174;
constexpr int kBuiltinNameMax = 255;  // longer names are never built-ins

// Argument kind bytes. Bit 0 set: the argument may be omitted.
enum : uint8_t {
    BIF_OPTIONAL = 0x01,
    BIF_INT = 0,      // whole number of any sign
    BIF_STR = 2,      // any string
    BIF_NUM = 4,      // a number
    BIF_NONNEG = 8,   // whole number >= 0
    BIF_POS = 24,     // whole number > 0
    BIF_PAD = 32,     // exactly one character
    BIF_OPT = 64,     // an option: first character, a letter, upper-cased
};

struct BuiltinName {
    const char* name;
    uint8_t code;
};

struct BuiltinEntry {
    const char* name;    // the primary name, for messages
    BifHandler handler;  // null: not built yet (calling it is error 43)
    uint8_t minimum;
    uint8_t maximum;     // above kBifPositions: no per-position kinds
    uint8_t kinds[kBifPositions];
};

extern const BuiltinName BuiltinNameTable[kBuiltinNames];

// The entry of code 1..kBuiltinCodes; null for any other code.
const BuiltinEntry* builtin_entry(int code);

// The code of a built-in name (exact comparison, upper case as the compiler
// presents symbols), or 0 when the name is not a built-in.
int builtin_lookup(std::string_view upper_name);

// Checks call.argc arguments (call.last set) against the entry's signature and
// fills call.arg[1..maximum] (none for MAX and MIN); any fault is error 40.
void builtin_check_arguments(const BuiltinEntry& entry, BifCall& call);

// Runs built-in `code` with `count` arguments, `last` pointing at the last one
// pushed (argument k at last[count - k]). `caller` is the calling level.
// Argument faults raise error 40 before the handler runs and leave *result
// untouched; otherwise *result receives the function's value. A text result
// is classified only where the function knows what it is (a word, a number);
// whatever uses it as a number classifies it then.
void call_builtin(int code, const ValueDesc* last, int count, ValueDesc* result,
                  Activation* caller);
