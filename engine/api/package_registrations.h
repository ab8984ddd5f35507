// The names the function package can register when it starts: its command
// environments and its functions, by group. The package registers from
// these tables; the engine reads them to start a deferred package only for
// a look the package could answer, so a run that never names one of them
// leaves the package unmapped.
//
// Besides its own names, the package probes an optional command package
// found beside it, which may register handlers and functions of any name:
// where that package is present, every name counts as one the function
// package could register.
#pragma once

#include <cstddef>

namespace package_registrations {

constexpr char kOrvane[] = "Orvane";    // registered unless the OrvaneEnviron setting is 0
constexpr char kGlobalv[] = "GLOBALV";
constexpr const char* kEnvironments[] = {kOrvane, kGlobalv};

// The function groups, each served by one exported entry, in registration
// order.
constexpr const char* kProcessNames[] = {"Spawn"};
constexpr const char* kTappinNames[] = {"WinTappin", "WinSetKeyWindow", "FindWindow"};
constexpr const char* kUtilityNames[] = {
    "GetProfile",     "SetProfile",      "Stack86Status",   "GetREXXFileName", "GetREXXDirectory", "WinMem",
    "WinVersion",     "WinSound",        "WinShellPrint",   "WinShellExecute", "WinShellFind",     "CopyToClipboard",
    "GetFromClipboard", "WinSendMessage", "WinPostMessage", "WinShowWindow",   "DosCopy",          "_Copy"};
constexpr const char* kBoxNames[] = {"MessageBox", "QuestionBox", "CancelBox", "PromptBox", "ChoiceBox"};
constexpr const char* kRegistryNames[] = {
    "RegistryConnect",     "RegistryOpenRoot",  "RegistryOpenKey",    "RegistryEnumSubKeys", "RegistryEnumValues",
    "RegistryQueryValue",  "RegistrySetValue",  "RegistryCreateKey",  "RegistryCurrentKey",  "RegistryCurrentKeyPath",
    "RegistryClose",       "RegistryFlush",     "ShowCurrentUser"};
constexpr const char* kEventLogNames[] = {
    "BackupEventLog",      "ClearEventLog",          "EventLogBackup",        "EventLogClear",
    "EventLogClose",       "EventLogDeregisterEventSource", "EventLogGetNumberOfRecords", "EventLogGetOldestRecord",
    "EventLogNotifyChange", "EventLogOpenBackup",    "EventLogOpen",          "EventLogRead",
    "EventLogRegisterEventSource", "EventLogReportEvent"};

struct NameList {
    const char* const* names;
    size_t count;
};
template <size_t N>
constexpr NameList list_of(const char* const (&names)[N]) {
    return {names, N};
}
constexpr NameList kFunctionLists[] = {list_of(kProcessNames), list_of(kTappinNames),  list_of(kUtilityNames),
                                       list_of(kBoxNames),     list_of(kRegistryNames), list_of(kEventLogNames)};

// The optional command package, looked for only in the function package's
// own directory, and its registration entry.
constexpr char kCommandPackage[] = "Hollin32.DLL";
constexpr char kCommandPackageEntry[] = "HollinRexxRegister";

}  // namespace package_registrations
