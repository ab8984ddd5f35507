// Conditions and run-time errors: SIGNAL ON and CALL ON traps for ERROR,
// FAILURE, HALT, NOTREADY, NOVALUE and SYNTAX, delivery of pending CALL ON
// conditions at safe points, and the report of an error that ends a run (the
// "+++" traceback and the "Error n on line l of p: text" line).
//
// A SIGNAL transfer abandons the instruction that raised it: raise_condition
// throws ConditionTransfer after setting the new location, and the
// interpreter loop catches it and carries on there.
#pragma once

#include <cstdint>

#include "engine/runtime/run_context.h"

struct RunContext;

// Thrown by a SIGNAL-mode condition once the location is set.
struct ConditionTransfer {};

// The condition's name (ERROR .. SYNTAX); "" for another number.
const char* condition_name(int c);

// Raises condition c (COND_...) on the current level. Returns false when it is
// not taken (the trap is not on, or interactive-trace input is running). CALL
// mode: the condition becomes pending and true is returned. SIGNAL mode: does
// not return (ConditionTransfer). The description is copied.
bool raise_condition(RunContext* ctx, int c, const ValueDesc* description);

// Delivers the lowest pending CALL ON condition, if any: makes a handler level
// as an internal CALL does and sets the location to the handler.
void deliver_pending(RunContext* ctx);

// A halt request seen at a check point: error 4 unless HALT is trapped.
void raise_halt(RunContext* ctx);

// What the interpreter does with a RexxError caught in the loop. Returns true
// when SIGNAL ON SYNTAX took it (the location is set; carry on); otherwise the
// error has been reported, the run is marked finished and the levels are
// left for interpret to unwind.
bool handle_run_error(RunContext* ctx, int n);

// Writes the clause line "%6u tag text" for statement s of the current level
// (the source text from the clause's start to its end column, leading blanks
// removed, at most 250 characters; each further source line on its own line).
// Used for the "+++" traceback; the tracing module writes "*-*" lines with it.
// Lines of an error report (`error_report`) go where the error message goes;
// all others are trace output.
void trace_clause_line(RunContext* ctx, const StatementEntry* s, const char* tag, bool error_report = false);

// The description of the condition being handled at level a (CONDITION('D')).
const ValueDesc* condition_description(const Activation* a);
