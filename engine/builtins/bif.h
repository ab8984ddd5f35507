// The calling convention of built-in function handlers: the argument record
// call_builtin fills for each of the first six positions, the call record a
// handler receives, and the routines a handler uses to set its result.
//
// call_builtin has checked every argument against the code's signature before
// the handler runs, so a handler reads `whole`, `size`, `pad` and `option`
// without checking them again. MAX and MIN, which take more than six, read
// every argument with BifCall::argument and have no records. The result is
// preset to the integer 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/compiler/value.h"

struct Activation;

constexpr int kBifPositions = 6;              // positions with an argument record
constexpr int32_t kBifSizeLimit = 500'000'001;  // `size` never exceeds this

struct BifArg {
    ValueDesc value;     // the argument as passed (borrowed); VF_ABSENT when omitted
    const char* text;    // its characters (an integer is converted into `digits`,
                         // except for kind num, which is read by its value only)
    uint32_t length;
    int32_t whole;       // kinds nonneg, pos, int: the whole-number value
    int32_t size;        // `whole` limited to kBifSizeLimit, for lengths and counts
    char pad;            // kind pad: the character; a blank when omitted
    char option;         // kind opt: the first character in upper case; a blank when omitted
    uint8_t omitted;     // 1 when not given or given as an empty position
    char digits[12];     // text buffer for an integer argument

    std::string_view view() const { return {text, length}; }
};

struct BifCall {
    ValueDesc* result;       // the result slot; preset to IntZero
    int code;                // the built-in code being run (shared handlers branch on it)
    int argc;                // the number of argument positions passed
    const ValueDesc* last;   // the last argument on the value stack (see argument())
    Activation* activation;  // the calling level: NUMERIC settings, arguments, traps
    BifArg arg[kBifPositions + 1];  // arg[1] .. arg[maximum of the entry]; arg[0] and the rest unset

    // Argument k, 1 <= k <= argc, as passed; an omitted one is VF_ABSENT. The
    // stack grows downward, so the first argument is the deepest.
    const ValueDesc& argument(int k) const { return last[argc - k]; }
};

using BifHandler = void (*)(BifCall& call);

// Result routines. Each replaces the preset result; the text is owned by the
// result value.
char* bif_result_alloc(BifCall& call, uint32_t length);  // caller fills the characters
void bif_result_bytes(BifCall& call, const char* data, uint32_t length);
void bif_result_text(BifCall& call, const char* text);   // null gives the empty string
inline void bif_result_view(BifCall& call, std::string_view text) {
    bif_result_bytes(call, text.data(), uint32_t(text.size()));
}
void bif_result_int(BifCall& call, int32_t n);
// A fixed word of the function's own ("VAR", "CHAR"), starting with a letter:
// marked as no number, so nothing scans it again.
void bif_result_word(BifCall& call, std::string_view word);

// Error 40 with the reason line "<FUNCTION> argument k must be <rule>; found
// "<value>"" for argument k (1..6) of the call.
[[noreturn]] void bif_bad_argument(const BifCall& call, int k, const char* rule);
