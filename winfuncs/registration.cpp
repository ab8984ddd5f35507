// Registration: the table of every function name the package serves and the
// group entry serving it, FendelRexxRegister and InitORVternals.
//
// A group's names are registered here whether or not its source file is
// built yet: the engine then reports a call of one as a registered function
// whose procedure the module lacks (error 96), which is never a silent
// success. The event-log group is registered on every system here, as the
// event log is always present.
#include "winfuncs/registration.h"

#include <unistd.h>

#include <string>

#include "engine/api/package_registrations.h"
#include "platform/module_loader.h"
#include "platform/settings_store.h"
#include "winfuncs/package.h"

namespace fendel {

namespace {

constexpr APIRET kAlreadyRegistered = 10;

constexpr const char* kOrvaneEnvironment = package_registrations::kOrvane;
constexpr char kOrvaneEntry[] = "OrvaneEnviron";
constexpr const char* kGlobalvEnvironment = package_registrations::kGlobalv;
constexpr char kGlobalvEntry[] = "OrvanGlobalVars";
constexpr char kOrvaneEnvironSetting[] = "OrvaneEnviron";
constexpr const char* kCommandPackage = package_registrations::kCommandPackage;
constexpr const char* kCommandPackageEntry = package_registrations::kCommandPackageEntry;

using package_registrations::kBoxNames;
using package_registrations::kEventLogNames;
using package_registrations::kProcessNames;
using package_registrations::kRegistryNames;
using package_registrations::kTappinNames;
using package_registrations::kUtilityNames;

template <size_t N>
constexpr FunctionGroup group(const char* entry, const char* const (&names)[N]) {
    return {entry, names, N};
}

// Registration order: the process and keystroke functions, the utility
// group in table order, the boxes, the registry, the event log.
constexpr FunctionGroup kGroups[] = {
    group("OrvaneProcess", kProcessNames),   group("RxTappin", kTappinNames),
    group("RxWinUtilities", kUtilityNames),  group("OrvBoxFunctions", kBoxNames),
    group("RxRegistryFuncs", kRegistryNames), group("RxEventLogFuncs", kEventLogNames),
};

bool accepted(APIRET rc) { return rc == 0 || rc == kAlreadyRegistered; }

// The optional command package: registered when present, ignored when not.
// It is looked for beside the package only: a search of the system's
// library path for a package that is almost never there would cost every
// process start more than all of the registrations.
void probe_command_package() {
    for (const std::string& file : platform::map_module_candidates(kCommandPackage, platform::engine_directory())) {
        if (file.find('/') == std::string::npos || access(file.c_str(), F_OK) != 0) continue;
        platform::Module package = platform::Module::open_file(file);
        long (*entry)(void*) = nullptr;
        if (package && package.resolve(kCommandPackageEntry, &entry)) entry(nullptr);
        return;
    }
}

}  // namespace

GroupList function_groups() { return {kGroups, std::size(kGroups)}; }

const FunctionGroup* group_of(std::string_view name) {
    for (const FunctionGroup& g : kGroups)
        for (size_t i = 0; i < g.count; ++i)
            if (same_caseless(name, g.names[i])) return &g;
    return nullptr;
}

RegistrationCalls engine_registration_calls() {
    return {RexxRegisterSubcomDll, RexxRegisterFunctionDll, exec_option, probe_command_package};
}

bool register_package(const RegistrationCalls& calls) {
    char* module = const_cast<char*>(kModuleName);
    if (calls.read_option(kOrvaneEnvironSetting, 1) != 0 &&
        !accepted(calls.register_subcom(const_cast<char*>(kOrvaneEnvironment), module,
                                        const_cast<char*>(kOrvaneEntry), nullptr, RXSUBCOM_NONDROP)))
        return false;
    if (!accepted(calls.register_subcom(const_cast<char*>(kGlobalvEnvironment), module,
                                        const_cast<char*>(kGlobalvEntry), nullptr, RXSUBCOM_NONDROP)))
        return false;
    calls.probe_command_package();
    for (const FunctionGroup& g : kGroups)
        for (size_t i = 0; i < g.count; ++i)
            if (!accepted(calls.register_function(const_cast<char*>(g.names[i]), module, const_cast<char*>(g.entry))))
                return false;
    return true;
}

}  // namespace fendel

// The package starts inside the engine's first run, which has already waited
// for a store another process holds locked: its own few settings reads may
// wait only this long in all, then take their defaults.
constexpr int kStartSettingsWaitMillis = 250;

// The argument (the engine's module) is not used.
FENDEL_EXPORT ULONG FendelRexxRegister(void*) {
    try {
        platform::SettingsWaitLimit limit(kStartSettingsWaitMillis);
        return fendel::register_package(fendel::engine_registration_calls()) ? 0 : ULONG(-1);
    } catch (...) {
        return ULONG(-1);
    }
}

FENDEL_EXPORT ULONG InitORVternals() {
    try {
        platform::SettingsWaitLimit limit(kStartSettingsWaitMillis);
        return fendel::register_package(fendel::engine_registration_calls()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
