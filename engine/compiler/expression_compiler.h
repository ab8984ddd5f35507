// The expression compiler's entry for assignments; compile_expr and
// compile_call (compiler_state.h) are the others.
#pragma once

#include <cstdint>

struct CompilerState;

// compile_expr for the expression of an assignment to symbol `target`: the
// concatenations of `target = target || ...` become appends to the target.
void compile_assigned_expr(CompilerState& cs, int first, int end, uint8_t trace_op, int target);
