// Conditions and the report of run-time errors.
//
// A trap lives on its level (Activation::traps, copied to called routines).
// CALL mode makes a condition pending in the run context; the interpreter
// delivers it at the next safe point as an internal CALL whose result is
// discarded. SIGNAL mode fires once: the trap goes off, the level is unwound
// and control moves to the handler label at once.
//
// An error that nothing traps is reported here: the "+++" traceback of every
// level, innermost first, then the error line. Errors raised while handling an
// error are handled again a bounded number of times; past that the run ends
// with error 156, never the process.
#include "engine/runtime/conditions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/host_services.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/messages.h"
#include "engine/runtime/trace.h"
#include "engine/runtime/variables.h"

namespace {

constexpr uint8_t kTrapOff = 0;
constexpr uint8_t kTrapOn = 1;
constexpr uint8_t kTrapDelayed = 2;
constexpr uint8_t kTrapPending = 3;
constexpr uint8_t kModeCall = 1;
constexpr uint8_t kModeSignal = 2;
constexpr uint8_t kStateDebugInput = 0x04;  // Activation::state_bits
constexpr uint16_t kSymbolRC = 0;
constexpr uint16_t kSymbolSigl = 2;
constexpr int kErrorRecursionLimit = 4;
constexpr int kErrorRecursion = 156;
constexpr int kInterpretationError = 49;
constexpr size_t kClauseTextMax = 250;   // characters of a clause in a trace line
constexpr size_t kClausePrefixMax = 32;  // its line number and tag

const char* const ConditionNames[kConditionCount + 1] = {
    "", "ERROR", "FAILURE", "HALT", "NOTREADY", "NOVALUE", "SYNTAX",
};

// Own copy of a description; an absent one becomes the empty string so that a
// pending slot always shows that it holds something.
void copy_description(const ValueDesc* description, ValueDesc* out) {
    if (!description || description->is_absent()) {
        value_set("", 0, out, true);
        return;
    }
    value_copy(description, out);
}

// The first line of the clause at `location` of the current level.
uint32_t line_at(RunContext* ctx, uint32_t location) {
    uint32_t saved = ctx->location;
    ctx->location = location;
    uint32_t line = current_line(ctx);
    ctx->location = saved;
    return line;
}

void assign_sigl(RunContext* ctx, uint32_t line) {
    if (ctx->image->statement_count == 0) return;
    var_assign_int(ctx->current, *ctx->image, kSymbolSigl, int32_t(line));
}

// The line of source `text` numbered `n` (1-based), without its line end.
std::string_view source_line(std::string_view text, uint32_t n) {
    size_t pos = 0;
    for (uint32_t i = 1; i < n; ++i) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) return {};
        pos = nl + 1;
    }
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

const char* condition_name(int c) { return c >= 1 && c <= kConditionCount ? ConditionNames[c] : ""; }

const ValueDesc* condition_description(const Activation* a) { return &a->condition_description; }

namespace {

// "+++" lines of an error report go with its message; all others are trace
// output.
void clause_line_out(const char* line, size_t length, bool error_report) {
    if (error_report)
        emit_line(line, length);
    else
        host_trace_line({line, length});
}

}  // namespace

// Built in a fixed buffer: the traceback of an error report must not need
// storage, which may be what ran out.
void trace_clause_line(RunContext* ctx, const StatementEntry* s, const char* tag, bool error_report) {
    uint32_t text_first_line;
    std::string_view source = statement_source(ctx, s, &text_first_line);
    char out[kClausePrefixMax + kClauseTextMax];
    int printed = std::snprintf(out, kClausePrefixMax, "%6u %s ", unsigned(s->first_line), tag);
    size_t plen = printed < 0 ? 0 : size_t(printed);
    if (plen >= kClausePrefixMax) plen = kClausePrefixMax - 1;
    size_t used = plen;
    size_t budget = kClauseTextMax;
    bool first = true;
    if (source.empty() || s->first_line == 0) {
        clause_line_out(out, used, error_report);
        return;
    }
    for (uint32_t n = s->first_line; n <= s->last_line && budget > 0; ++n) {
        std::string_view line = n >= text_first_line ? source_line(source, n - text_first_line + 1)
                                                     : std::string_view{};
        size_t from = n == s->first_line ? s->start_column : 0;
        size_t to = n == s->last_line && s->end_column >= from ? s->end_column : line.size();
        if (from > line.size()) from = line.size();
        if (to > line.size()) to = line.size();
        std::string_view part = line.substr(from, to - from);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        if (part.size() > budget) part = part.substr(0, budget);
        budget -= part.size();
        if (!first) {
            std::memset(out, ' ', plen);
            used = plen;
        }
        for (char c : part) {
            auto u = static_cast<unsigned char>(c);
            out[used++] = c == '\t' ? ' ' : (u < 32 || u == 127) ? '?' : c;
        }
        clause_line_out(out, used, error_report);
        first = false;
    }
    if (first) clause_line_out(out, used, error_report);
}

bool raise_condition(RunContext* ctx, int c, const ValueDesc* description) {
    Activation* a = ctx->current;
    if (!a || c < 1 || c > kConditionCount) return false;
    if (a->state_bits & kStateDebugInput) return false;
    ConditionTrap& t = a->traps[c];
    if (t.state != kTrapOn) return false;

    if (t.mode == kModeCall) {
        value_free(&ctx->pending[c]);
        copy_description(description, &ctx->pending[c]);
        t.state = kTrapPending;
        t.saved_location = ctx->location;
        ++ctx->pending_count;
        return true;
    }

    a->handled_condition = uint8_t(c);
    a->handled_mode = kModeSignal;
    value_free(&a->condition_description);
    copy_description(description, &a->condition_description);
    t.state = kTrapOff;
    uint32_t target = t.target ? t.target : label_offset(ctx, ConditionNames[c]);
    set_sigl(ctx);
    a->statement = nullptr;
    unwind_level(ctx);
    ctx->location = target;
    throw ConditionTransfer{};
}

void deliver_pending(RunContext* ctx) {
    Activation* a = ctx->current;
    int c = 1;
    for (; c <= kConditionCount; ++c)
        if (!ctx->pending[c].is_absent() && a->traps[c].state == kTrapPending) break;
    if (c > kConditionCount) {
        // What is left pending belongs to levels that have returned.
        for (int k = 1; k <= kConditionCount; ++k) {
            value_free(&ctx->pending[k]);
            ctx->pending[k] = NullValue;
        }
        ctx->pending_count = 0;
        return;
    }
    ConditionTrap& t = a->traps[c];
    t.state = kTrapOn;
    --ctx->pending_count;
    assign_sigl(ctx, line_at(ctx, t.saved_location));
    ValueDesc description = ctx->pending[c];
    ctx->pending[c] = NullValue;
    uint32_t target = t.target ? t.target : label_offset(ctx, ConditionNames[c]);
    t.state = kTrapDelayed;

    uint32_t back = ctx->location;
    Activation* h;
    try {
        h = enter_routine(ctx, INVOKE_SUBROUTINE, 0);
    } catch (const RexxError&) {
        // No room for the handler's level: the trap stays usable.
        value_free(&description);
        t.state = kTrapOn;
        throw;
    }
    h->return_location = back;
    h->level_bits |= LEVEL_DISCARD_RESULT;
    h->handled_condition = uint8_t(c);
    h->handled_mode = kModeCall;
    value_free(&h->condition_description);
    h->condition_description = description;
    ctx->location = target;
}

void raise_halt(RunContext* ctx) {
    Activation* a = ctx->current;
    if (!(ctx->state & RUN_EXECUTING) || !a || (a->state_bits & kStateDebugInput)) raise_error(4);
    ConditionTrap& t = a->traps[COND_HALT];
    if (t.state == kTrapOff) raise_error(4);
    if (t.state == kTrapOn) raise_condition(ctx, COND_HALT, nullptr);
    // Delayed or pending: the request has been taken already.
}

namespace {

// One attempt at handling error n; may raise again.
bool handle_once(RunContext* ctx, int n) {
    const RunSetup& setup = run_setup(ctx);
    std::string_view name = setup.program_name;
    Activation* a = ctx->current;
    if (!a) {
        emit_message("Error %d in REXX program: %.*s", n, int(error_text(n).size()), error_text(n).data());
        ctx->state |= RUN_FINISHED;
        ctx->return_code = int16_t(n);
        return false;
    }

    // Typed debug input that fails goes back to its pause, trapped or not.
    if (trace_debug_input_error(ctx, n)) return true;

    ConditionTrap& syntax = a->traps[COND_SYNTAX];
    if (n != kInterpretationError && syntax.state == kTrapOn && syntax.mode == kModeSignal &&
        !(a->state_bits & kStateDebugInput)) {
        var_assign_int(a, *ctx->image, kSymbolRC, n);
        ValueDesc description;
        value_int(n, &description);
        raise_condition(ctx, COND_SYNTAX, &description);
        return true;  // not reached: a SIGNAL trap transfers
    }

    std::string_view text = error_text(n);
    std::string reason = error_reason(n);  // before the traceback runs any code
    if (ctx->image->statement_count) {
        uint32_t line = current_line(ctx);
        for (;;) {
            trace_clause_line(ctx, current_statement(ctx), "+++", true);
            if (ctx->call_depth == 0) break;
            uint32_t back = ctx->current->return_location;
            leave_routine(ctx);
            // Inside the calling instruction: its clause is the caller's current one.
            ctx->location = back ? back - 1 : 0;
        }
        emit_message("Error %d on line %u of %.*s: %.*s", n, unsigned(line), int(name.size()),
                     name.data(), int(text.size()), text.data());
    } else {
        emit_message("Error %d in %.*s: %.*s", n, int(name.size()), name.data(), int(text.size()), text.data());
        if (debug_option()) emit_message("Location counter = %04x", unsigned(ctx->location));
    }
    if (!reason.empty()) emit_message("Error %d.1: %s", n, reason.c_str());
    ctx->state |= RUN_FINISHED;
    ctx->return_code = int16_t(n);
    return false;
}

}  // namespace

bool handle_run_error(RunContext* ctx, int n) {
    for (int attempt = 0;; ++attempt) {
        if (attempt == kErrorRecursionLimit) {
            emit_message("REXX Error %d: Recursion in error handler, interpreter terminating",
                         kErrorRecursion);
            ctx->state |= RUN_FINISHED;
            ctx->return_code = kErrorRecursion;
            return false;
        }
        try {
            return handle_once(ctx, n);
        } catch (const ConditionTransfer&) {
            return true;
        } catch (const RexxError& e) {
            n = e.number;
        }
    }
}
