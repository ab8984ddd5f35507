// Registration of the routines that settings name, at start-up: command
// environments (section Environments) and external functions (section
// ExternalFunctions) in libraries, and self-registering libraries (section
// Register) whose own procedure registers everything.
//
// Each faulty entry is reported in an OK/Cancel box; OK goes on with the
// next entry, Cancel ends start-up (the step returns false).
#pragma once

#include <string>
#include <vector>

#include "workbench/workbench.h"

namespace orvane {

constexpr size_t kValueNameArea = 2048;  // value names of a section, each with its ending zero
constexpr size_t kDefinitionChars = 79;  // "procedure library" text of an entry

constexpr const char* kEnvironmentsSection = "Environments";
constexpr const char* kExternalFunctionsSection = "ExternalFunctions";
constexpr const char* kRegisterSection = "Register";

// The value names of a section, last to first, as many as the name area
// holds; empty when the section is missing.
std::vector<std::string> section_value_names(const char* section);

bool register_environments(WorkbenchView* view);
bool register_external_functions(WorkbenchView* view);
bool register_packages(WorkbenchView* view);

}  // namespace orvane
