// Start-up registration from the Environments, ExternalFunctions and
// Register sections. Libraries are found through the engine's module-name
// mapping (platform/module_loader.h), so "Fendel" in Register loads the
// function package beside the engine. A self-registering library stays
// loaded only while its procedure runs: what it registers goes by module
// name into the engine's shared registration area.
#include "workbench/package_registration.h"

#include <dlfcn.h>

#include <cstdio>

#include "include/rexxsaa.h"
#include "platform/module_loader.h"
#include "platform/settings_store.h"
#include "workbench/settings.h"
#include "workbench/text_format.h"

namespace orvane {
namespace {

constexpr const char* kTitle = "Orvane";
constexpr const char* kKeyPrefix = "Software\\Zendrik\\Rexx\\";

// The user's answer to a fault: true goes on.
bool go_on(WorkbenchView* view, const std::string& text) {
    // Any answer other than Cancel goes on, so a caller only has to pass on false to end start-up.
    return view->message_box(BoxKind::Question, Buttons::OkCancel, text, kTitle) != Answer::Cancel;
}

// The words of a definition, split at blanks and commas.
std::vector<std::string> definition_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    // Runs of separators count as one, so no word is ever empty: in "Init, mylib" the first word
    // ends at the comma (4), the next search skips comma and blank to 6, and the result is "Init"
    // and "mylib".
    while (i < text.size()) {
        size_t start = text.find_first_not_of(" ,\t", i);
        // Trailing separators end up here; without the break, substr would throw on a start of
        // npos.
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(" ,\t", start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

using Registration = APIRET (*)(const std::string& name, const std::string& library, const std::string& procedure);

// Shared walk for both library sections; the caller passes only the engine call that differs. It
// returns false only when the user cancels, so a faulty entry that was waved on still counts as a
// completed step.
bool register_section(WorkbenchView* view, const char* section, Registration registration) {
    for (const std::string& name : section_value_names(section)) {
        // The cut to kDefinitionChars comes before the split, so a longer definition loses its
        // tail, even in the middle of a library name.
        std::string definition = read_text(section, name.c_str(), "").substr(0, kDefinitionChars);
        std::vector<std::string> words = definition_words(definition);
        std::string fault;
        if (words.empty()) {
            fault = format("ORV563: No definition in:\r\n\r\n[%s]\r\n%s=\r\n\r\nContinue?", section, name.c_str());
        } else if (words.size() < 2) {
            fault = format("ORV562: No DLL name in:\r\n\r\n[%s]\r\n%s=%s\r\n\r\nfor function `%s',\r\nContinue?", section,
                           name.c_str(), definition.c_str(), words[0].c_str());
        } else {
            // The definition gives the procedure first and the library second, the reverse of the
            // order Registration takes. Words after the second are ignored.
            APIRET rc = registration(name, words[1], words[0]);
            // A function that is already registered under this name is accepted without a box.
            if (rc != 0 && rc != RXFUNC_DEFINED)
                fault = format("ORV561: Registration() failed with RC = %u for\r\n[%s]\r\n%s=\r\nContinue?", unsigned(rc),
                               section, words[0].c_str());
        }
        // Cancel leaves the later entries untouched, while the entries registered before it stay
        // registered.
        if (!fault.empty() && !go_on(view, fault)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> section_value_names(const char* section) {
    std::vector<std::string> all;
    platform::SettingsKey key;
    // A section that can't be opened gives no names, so the registration steps have nothing to do
    // and succeed.
    if (platform::open_key(platform::Hive::CurrentUser, std::string(kKeyPrefix) + section, &key) !=
        platform::kErrorSuccess)
        return all;
    std::string name;
    // All names are gathered before any is used, so a change to the section during registration
    // can't shift the indexes.
    for (uint32_t i = 0; platform::enum_value(key, i, &name, nullptr) == platform::kErrorSuccess; ++i)
        all.push_back(name);
    std::vector<std::string> names;
    // Each name costs its length plus one for its ending zero, so 2047 characters remain for names
    // and their zeros.
    size_t left = kValueNameArea - 1;  // the empty name that ends the list
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->empty()) continue;
        // The first name that doesn't fit ends the list, even if a shorter one would follow: with
        // 12 left, a name of 11 characters still fits and one of 12 does not.
        if (it->size() + 1 > left) break;
        left -= it->size() + 1;
        names.push_back(*it);
    }
    return names;
}

bool register_environments(WorkbenchView* view) {
    return register_section(view, kEnvironmentsSection,
                            [](const std::string& name, const std::string& library, const std::string& procedure) {
                                // The engine takes non-const PSZ, hence the casts; the strings
                                // outlive the call. No user data is attached, and RXSUBCOM_NONDROP
                                // keeps other processes from dropping the environment.
                                return RexxRegisterSubcomDll(const_cast<PSZ>(name.c_str()),
                                                             const_cast<PSZ>(library.c_str()),
                                                             const_cast<PSZ>(procedure.c_str()), nullptr,
                                                             RXSUBCOM_NONDROP);
                            });
}

bool register_external_functions(WorkbenchView* view) {
    return register_section(view, kExternalFunctionsSection,
                            [](const std::string& name, const std::string& library, const std::string& procedure) {
                                return RexxRegisterFunctionDll(const_cast<PSZ>(name.c_str()),
                                                               const_cast<PSZ>(library.c_str()),
                                                               const_cast<PSZ>(procedure.c_str()));
                            });
}

bool register_packages(WorkbenchView* view) {
    using Procedure = ULONG (*)(void*);
    for (const std::string& name : section_value_names(kRegisterSection)) {
        // The value is a switch: zero, or no readable number, skips the entry silently. Fendel=1
        // loads "Fendel.DLL" and calls "FendelRexxRegister" in it.
        if (read_number(kRegisterSection, name.c_str(), 0) == 0) continue;
        const std::string file = name + ".DLL";
        std::string fault;
        platform::Module module = platform::load_module(file);
        Procedure procedure = nullptr;
        const std::string procedure_name = name + "RexxRegister";
        if (!module) {
            fault = format("ORV564: Can not find Self Registering DLL %s.", file.c_str());
        } else if (!module.resolve(procedure_name.c_str(), &procedure)) {
            fault = format("ORV565: Can not find Registration Procedure `%s' in Self Registering DLL %s.DLL.",
                           procedure_name.c_str(), name.c_str());
        } else {
            // The program's own module handle stands for the workbench's instance.
            void* instance = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
            // The procedure pointer is valid only while the module is loaded, so the call must
            // come before close().
            ULONG rc = procedure(instance);
            // Gives back the reference that dlopen took; the program itself stays loaded.
            if (instance) dlclose(instance);
            if (rc != 0)
                fault = format("ORV566: Non-zero return of %i from Registration Procedure `%s' in Self Registering DLL "
                               "%s.DLL.",
                               int(rc), procedure_name.c_str(), name.c_str());
        }
        // Reached on every path, before the box appears, so no library stays open while the user
        // decides. The fault text is already a separate string and needs nothing from the module.
        module.close();
        if (!fault.empty() && !go_on(view, fault)) return false;
    }
    return true;
}

}  // namespace orvane
