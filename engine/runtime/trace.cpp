// Tracing and interactive debug.
//
// A clause is traced when another clause becomes current at a clause
// boundary and the level's setting selects it; its "*-*" line then records it
// as the level's traced clause. In interactive mode that makes a pause due:
// at the first boundary outside the traced clause (or at the program's end)
// the user is asked what to do. The pause comes before the next clause is
// traced, so that clause's line follows the user's answer.
//
// Typed input runs as an INTERPRET block on the paused level with the level
// marked as running typed input: nothing is traced, conditions are not
// raised and RC is left alone. When the block ends, execution is back at the
// paused point with the pause still due, so the user is asked again; a TRACE
// instruction among the input ends the pause instead. An error in the input
// is reported here and also leads back to the same pause.
#include "engine/runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/task.h"
#include "engine/builtins/arithmetic.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/keywords.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/messages.h"
#include "platform/environment.h"

namespace {

// State bits that describe the current clause only.
constexpr uint8_t kClauseState = TSTATE_TRACED | TSTATE_SUPPRESSED;

constexpr char kBanner[] = "       +++ Interactive trace. 'Trace off' to end debug.";

// ---- output --------------------------------------------------------------------

// Trace lines show control characters other than line feed as "?", tabs as
// blanks.
void append_shown(std::string* out, std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\t') out->push_back(' ');
        else if ((u < 32 && c != '\n') || u == 127) out->push_back('?');
        else out->push_back(c);
    }
}

// Whether the level's trace lines are withheld: "$" is on, typed input is
// running, or a negative skip count swallows them.
bool withheld(const Activation* a) {
    return a->trace_skip < 0 ||
           (a->state_bits & (TSTATE_DISCARD | TSTATE_DEBUG_INPUT | TSTATE_SUPPRESSED));
}

void report_debug_error(int n) {
    std::string_view text = error_text(n);
    char line[kMessageBytes];
    int length = std::snprintf(line, sizeof line, "      +++ Interactive trace. Error %d: %.*s", n,
                               int(text.size()), text.data());
    if (length < 0) length = 0;
    host_trace_line({line, size_t(length) < sizeof line ? size_t(length) : sizeof line - 1});
}

// ---- settings ------------------------------------------------------------------

// Interactive mode shows source lines and stops at clauses: it needs both.
bool interactive_possible(const Activation* a) {
    const RunContext* ctx = a->context;
    return ctx && ctx->image && ctx->image->statement_count && ctx->setup &&
           !run_setup(ctx).source.empty();
}

bool trace_compiled(const Activation* a) {
    const RunContext* ctx = a->context;
    return ctx && ctx->image && (ctx->image->flags & 0x80);
}

// ---- clauses -------------------------------------------------------------------

// Writes the "*-*" line of clause s, entered at `entry`, unless a negative
// skip count swallows it. Returns whether the clause counts as traced.
bool write_clause(RunContext* ctx, const StatementEntry* s, uint32_t entry) {
    Activation* a = ctx->current;
    if (run_setup(ctx).source.empty()) return false;
    if (a->trace_skip < 0) {
        ++a->trace_skip;
        a->state_bits |= TSTATE_SUPPRESSED;
        return false;
    }
    if (!(a->state_bits & TSTATE_DISCARD)) trace_clause_line(ctx, s, "*-*");
    a->state_bits |= TSTATE_TRACED;
    a->traced_statement = s;
    a->traced_location = entry;
    if (a->state_bits & TSTATE_INTERACTIVE) a->state_bits |= TSTATE_PAUSE_DUE;
    return true;
}

// Whether the setting traces clause s, reached at location `loc` of `code`.
bool selects(const Activation* a, const StatementEntry* s, const uint8_t* code, uint32_t loc) {
    bool at_first = loc == s->offset;
    // A loop's later passes come back into its DO, and its exit lands in the
    // END after the back jump that was traced: neither is the clause anew.
    if (!at_first && (s->kind == CLAUSE_DO || s->kind == CLAUSE_END)) return false;
    // ELSE, WHEN and OTHERWISE begin with the jump that ends the branch
    // before them; running that jump is still the earlier branch.
    if (at_first && code[loc] == OP_JUMP &&
        (s->kind == CLAUSE_ELSE || s->kind == CLAUSE_WHEN || s->kind == CLAUSE_OTHERWISE))
        return false;
    if ((a->trace_bits & TRACE_LABELS) && code[loc] != OP_LABEL) return false;
    if ((a->trace_bits & TRACE_COMMANDS) && s->kind != CLAUSE_COMMAND &&
        s->kind != CLAUSE_ADDRESS_COMMAND)
        return false;
    return true;
}

bool no_pause_after(uint8_t kind) {
    switch (kind) {
    case CLAUSE_CALL:
    case CLAUSE_ELSE:
    case CLAUSE_END:
    case CLAUSE_EXIT:
    case CLAUSE_OTHERWISE:
    case CLAUSE_RETURN:
    case CLAUSE_SIGNAL:
    case CLAUSE_THEN:
        return true;
    default:
        return false;
    }
}

// ---- pauses --------------------------------------------------------------------

// Debug input: the run's I/O exit, else the prompt and one line from the
// console, read with the engine lock given up. False at end of input.
bool read_debug_line(std::string* line) { return debug_read(line); }

enum PauseOutcome { PAUSE_CONTINUE, PAUSE_MOVED };

// The pause after the level's traced clause. PAUSE_MOVED: the location was
// set (the clause re-runs, or typed input starts); else execution goes on.
PauseOutcome pause(RunContext* ctx) {
    Activation* a = ctx->current;
    const StatementEntry* t = a->traced_statement;
    a->state_bits &= uint8_t(~TSTATE_PAUSE_DUE);
    if (!t || no_pause_after(t->kind) || run_setup(ctx).source.empty()) return PAUSE_CONTINUE;
    if (a->trace_skip > 0) {
        --a->trace_skip;
        return PAUSE_CONTINUE;
    }
    if (a->trace_skip < 0) return PAUSE_CONTINUE;
    if (a->state_bits & TSTATE_BANNER) {
        host_trace_line(kBanner);
        for (Activation* l = a; l; l = l->caller) l->state_bits &= uint8_t(~TSTATE_BANNER);
    }
    for (;;) {
        std::string line;
        if (!read_debug_line(&line)) {
            // No one is left to answer: run on without pausing.
            a->state_bits &= uint8_t(~TSTATE_INTERACTIVE);
            return PAUSE_CONTINUE;
        }
        if (line.empty()) return PAUSE_CONTINUE;
        if (line == "=") {
            if (t->kind == CLAUSE_ITERATE || t->kind == CLAUSE_LEAVE || t->kind == CLAUSE_PROCEDURE)
                continue;
            undo_clause_effects(ctx, t);
            ctx->location = a->traced_location;
            a->statement = t;
            a->state_bits &= uint8_t(~kClauseState);
            write_clause(ctx, t, a->traced_location);
            return PAUSE_MOVED;
        }
        a->state_bits |= TSTATE_PAUSE_DUE;  // asked again once the input has run
        try {
            begin_debug_input(ctx, line);
            return PAUSE_MOVED;
        } catch (const RexxError& e) {
            a->state_bits &= uint8_t(~TSTATE_PAUSE_DUE);
            report_debug_error(e.number);
        }
    }
}

}  // namespace

// ---- settings --------------------------------------------------------------------

bool set_trace(Activation* a, std::string_view setting) {
    uint8_t state = a->state_bits;
    uint8_t bits = a->trace_bits;
    size_t i = 0;
    for (; i < setting.size(); ++i) {
        char c = setting[i];
        if (c == '?') state = uint8_t((state ^ TSTATE_INTERACTIVE) | TSTATE_BANNER);
        else if (c == '!') state ^= TSTATE_INHIBIT;
        else if (c == '$') state ^= TSTATE_DISCARD;
        else break;
    }
    bool off = false;
    if (i < setting.size()) {
        char c = setting[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        switch (c) {
        case 'A': bits = TRACE_ALL; break;
        case 'C': bits = TRACE_COMMANDS; break;
        case 'E': bits = TRACE_ERRORS; break;
        case 'F':
        case 'N': bits = TRACE_NORMAL; break;
        case 'I': bits = TRACE_INTERMEDIATES; break;
        case 'L': bits = TRACE_LABELS; break;
        case 'O': bits = TRACE_OFF; off = true; break;
        case 'R': bits = TRACE_RESULTS; break;
        default: return false;
        }
    }
    // Typed input that turns tracing off is still typed input until it ends.
    if (off) state &= TSTATE_DEBUG_INPUT;
    if ((state & TSTATE_INTERACTIVE) && !interactive_possible(a)) return false;
    a->trace_bits = bits;
    a->state_bits = state;
    if (off) a->trace_skip = 0;
    if ((bits & (TRACE_RESULTS | TRACE_LABELS)) && !trace_compiled(a))
        emit_message("Error 173: /T option required for TRACE R or TRACE L");
    return true;
}

bool trace_apply(Activation* a, std::string_view setting) {
    if (setting.empty()) {
        a->trace_bits = TRACE_NORMAL;
        a->state_bits &= uint8_t(~TSTATE_INTERACTIVE);
        return true;
    }
    if (text_is_number(setting)) {
        ValueDesc v;
        value_set(setting.data(), uint32_t(setting.size()), &v, true);
        int32_t n;
        bool whole = num_whole(&v, &n);
        value_free(&v);
        if (!whole) return false;
        a->trace_skip = n;
        return true;
    }
    return set_trace(a, setting);
}

void trace_instruction(RunContext* ctx, const ValueDesc* value) {
    Activation* a = ctx->current;
    bool typed = a->state_bits & TSTATE_DEBUG_INPUT;
    // While the user debugs, only the user changes the setting.
    if ((a->state_bits & TSTATE_INTERACTIVE) && !typed) return;
    char digits[12];
    std::string_view setting = value->is_absent() ? std::string_view{} : value_text_into(value, digits);
    if (!trace_apply(a, setting)) raise_error(24);
    if (typed) a->state_bits &= uint8_t(~TSTATE_PAUSE_DUE);
}

int trace_setting_text(const Activation* a, char out[4]) {
    int n = 0;
    if (a->state_bits & TSTATE_INTERACTIVE) out[n++] = '?';
    if (a->state_bits & TSTATE_INHIBIT) out[n++] = '!';
    if (a->state_bits & TSTATE_DISCARD) out[n++] = '$';
    static const struct {
        char letter;
        uint8_t bits;
    } letters[] = {
        {'A', TRACE_ALL},    {'C', TRACE_COMMANDS},      {'E', TRACE_ERRORS},
        {'N', TRACE_NORMAL}, {'I', TRACE_INTERMEDIATES}, {'L', TRACE_LABELS},
        {'O', TRACE_OFF},    {'R', TRACE_RESULTS},
    };
    char letter = 'N';
    for (const auto& l : letters) {
        if (l.bits == a->trace_bits) {
            letter = l.letter;
            break;
        }
    }
    out[n++] = letter;
    return n;
}

void trace_initial(RunContext* ctx, const RunSetup& setup) {
    std::string_view setting = setup.trace;
    std::optional<std::string> env;
    if (setting.empty()) {
        // Read under the environment's lock: a host thread may be changing it.
        env = platform::get_environment("RXTRACE");
        if (!env) return;
        setting = *env;
    }
    set_trace(ctx->main, setting);  // a bad setting leaves the default
}

// ---- lines -----------------------------------------------------------------------

void trace_value(Activation* a, const char* tag, const char* text, uint32_t length) {
    if (withheld(a)) return;
    std::string line = "       ";
    line += tag;
    line += "   \"";
    append_shown(&line, {text, length < kTraceValueMax ? length : kTraceValueMax});
    line += '"';
    host_trace_line(line);
}

void trace_clause_boundary(RunContext* ctx) {
    Activation* a = ctx->current;
    if ((a->state_bits & TSTATE_DEBUG_INPUT) || ctx->image->statement_count == 0) return;
    const uint8_t* code = current_code(ctx);
    uint8_t op = code[ctx->location];

    constexpr uint8_t kPausing = TSTATE_PAUSE_DUE | TSTATE_INTERACTIVE;
    if ((a->state_bits & kPausing) == kPausing &&
        (op == OP_END || current_statement(ctx) != a->traced_statement)) {
        if (pause(ctx) == PAUSE_MOVED) return;
    }
    if (op == OP_END || !(a->trace_bits & kTraceClauseBits) || in_untabled_interpret(ctx)) return;

    const StatementEntry* s = current_statement(ctx);
    if (s == a->statement) return;
    a->statement = s;
    a->state_bits &= uint8_t(~(kClauseState | TSTATE_PAUSE_DUE));
    if (selects(a, s, code, ctx->location)) write_clause(ctx, s, ctx->location);
}

void trace_command(RunContext* ctx, std::string_view command, CommandOutcome outcome,
                   const ValueDesc* rc) {
    Activation* a = ctx->current;
    if (a->state_bits & TSTATE_DEBUG_INPUT) return;
    bool failure = outcome == COMMAND_FAILURE;
    if (a->traps[COND_ERROR].state != 0 || (failure && a->traps[COND_FAILURE].state != 0)) return;

    bool traced = (a->trace_bits & kTraceClauseBits) && (a->state_bits & TSTATE_TRACED);
    bool shows_it = a->trace_bits == TRACE_ERRORS || (a->trace_bits == TRACE_NORMAL && failure);
    if (shows_it && ctx->image->statement_count && !in_untabled_interpret(ctx)) {
        const StatementEntry* s = current_statement(ctx);
        a->statement = s;
        a->state_bits &= uint8_t(~kClauseState);
        if (write_clause(ctx, s, s->offset)) {
            traced = true;
            trace_value(a, ">>>", command.data(), uint32_t(command.size()));
        }
    }
    if (!traced && !(a->state_bits & TSTATE_PAUSE_DUE)) return;
    if (withheld(a)) return;
    char digits[12];
    std::string_view text = value_text_into(rc, digits);
    std::string line = "       +++ RC(";
    append_shown(&line, text.substr(0, kTraceRcMax));
    line += ") +++";
    host_trace_line(line);
}

bool trace_debug_input_error(RunContext* ctx, int n) {
    Activation* paused = ctx->current;
    while (paused && !(paused->state_bits & TSTATE_DEBUG_INPUT)) paused = paused->caller;
    if (!paused) return false;
    while (ctx->current != paused) {
        if (ctx->image->statement_count) trace_clause_line(ctx, current_statement(ctx), "+++");
        uint32_t back = ctx->current->return_location;
        leave_routine(ctx);
        // Inside the calling instruction: its clause is the caller's current one.
        ctx->location = back ? back - 1 : 0;
    }
    abandon_debug_input(ctx);
    report_debug_error(n);
    return true;
}
