// The package's registration: what FendelRexxRegister registers, in which
// order, through which engine calls.
#pragma once

#include <string_view>

#include "include/rexxsaa.h"

namespace fendel {

// One function group: the exported entry that serves it and its function
// names, in registration order.
struct FunctionGroup {
    const char* entry;
    const char* const* names;
    size_t count;
};

// The registration table, in registration order.
struct GroupList {
    const FunctionGroup* groups;
    size_t count;
};
GroupList function_groups();
// The group that registers name (compared without regard to case), or null.
const FunctionGroup* group_of(std::string_view name);

// The engine services registration uses: the two registration exports, the
// setting reader and the probe for the optional command package. Tests
// replace them with recording fakes.
struct RegistrationCalls {
    APIRET (*register_subcom)(PSZ environment, PSZ module, PSZ entry, PUCHAR user_area, ULONG drop_authority);
    APIRET (*register_function)(PSZ name, PSZ module, PSZ entry);
    long (*read_option)(std::string_view name, long fallback);
    void (*probe_command_package)();
};
RegistrationCalls engine_registration_calls();

// Registers the command environments (Orvane only when the setting
// OrvaneEnviron is non-zero, then GLOBALV), probes the command package, then
// registers every function of the table. A call answering anything but 0
// or 10 (already registered) stops registration: false. Registrations made
// before stay.
bool register_package(const RegistrationCalls& calls);

}  // namespace fendel
