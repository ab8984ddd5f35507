// Initial state of the run-time records.
#include "engine/runtime/run_context.h"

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
