// ADDRESS, ARG, CONDITION and TRACE: read (TRACE also sets) the calling
// level's record.
#include "engine/builtins/bif_program.h"

#include "engine/compiler/errors.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/run_context.h"
#include "engine/runtime/trace.h"

void bif_address(BifCall& call) {
    const ValueDesc& env = call.activation->address_current;
    if (env.is_absent()) bif_result_text(call, "");
    else bif_result_view(call, env.view());
}

// Without arguments the answer is the argument count, and positions left empty in the call are
// part of it. With a number n the answer is argument n itself, or with E or O whether it exists.
void bif_arg(BifCall& call) {
    const Activation* a = call.activation;
    const BifArg& n = call.arg[1];
    const BifArg& option = call.arg[2];
    if (n.omitted) {
        if (!option.omitted) raise_error_because(40, "ARG argument 2 needs argument 1");
        bif_result_int(call, int32_t(a->argc));
        return;
    }
    // Argument k of the level is args[argc - k] (the stack layout of a call).
    const ValueDesc* v = uint32_t(n.whole) <= a->argc ? &a->args[a->argc - uint32_t(n.whole)] : nullptr;
    // An argument counts as missing both when n lies past the last one and when its position was
    // left empty in the call. Either way the value is the empty string, E gives 0 and O gives 1.
    bool exists = v && !v->is_absent();
    switch (option.option) {
    case ' ':
        if (!exists) {
            bif_result_text(call, "");
        } else if (v->is_int()) {
            bif_result_int(call, v->payload.integer);  // stays in integer form
        } else {
            bif_result_view(call, v->view());
        }
        return;
    case 'E': bif_result_int(call, exists ? 1 : 0); return;
    case 'O': bif_result_int(call, exists ? 0 : 1); return;
    default: bif_bad_argument(call, 2, "one of E, O");
    }
}

void bif_condition(BifCall& call) {
    const Activation* a = call.activation;
    char option = call.arg[1].option;
    if (option != ' ' && option != 'C' && option != 'D' && option != 'I' && option != 'S')
        bif_bad_argument(call, 1, "one of C, D, I, S");
    int c = a->handled_condition;
    // The option is checked before this test, so a wrong option is an error even when no condition
    // is being handled.
    if (c < 1 || c > kConditionCount) {
        bif_result_text(call, "");
        return;
    }
    switch (option) {
    case 'C':
        bif_result_text(call, condition_name(c));
        return;
    case 'D': {
        const ValueDesc* d = condition_description(a);
        if (d->is_absent()) {
            bif_result_text(call, "");
        } else {
            char digits[12];
            bif_result_view(call, value_text_into(d, digits));
        }
        return;
    }
    case 'S': {
        // This is the state of the trap at the moment of the call, read from the level's trap
        // table.
        uint8_t state = a->traps[c].state;
        bif_result_text(call, state == 0 ? "OFF" : state == 1 ? "ON" : "DELAY");
        return;
    }
    default:
        bif_result_text(call, a->handled_mode == 1 ? "CALL" : "SIGNAL");
        return;
    }
}

void bif_trace(BifCall& call) {
    Activation* a = call.activation;
    char old[4];
    // The old setting has to be copied out before trace_apply changes the level, since it is what
    // the function returns.
    int length = trace_setting_text(a, old);
    const BifArg& setting = call.arg[1];
    // An empty setting is refused here, before trace_apply sees it. An omitted one just asks for
    // the current setting.
    if (!setting.omitted && (setting.length == 0 || !trace_apply(a, setting.view()))) raise_error(40);
    bif_result_bytes(call, old, uint32_t(length));
}
