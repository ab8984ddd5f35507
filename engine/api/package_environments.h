// The command environments the function package can register when it
// starts, shared by the package (which registers them) and the engine (which
// starts a deferred package only for a look-up the package could answer).
//
// Besides its own two, the package probes an optional command package found
// beside it, which may register handlers of any name: where that package is
// present, every environment counts as one the function package could
// register.
#pragma once

namespace package_environments {

constexpr char kOrvane[] = "Orvane";    // registered unless the OrvaneEnviron setting is 0
constexpr char kGlobalv[] = "GLOBALV";
constexpr const char* kAll[] = {kOrvane, kGlobalv};

// The optional command package, looked for only in the function package's
// own directory, and its registration entry.
constexpr char kCommandPackage[] = "Hollin32.DLL";
constexpr char kCommandPackageEntry[] = "HollinRexxRegister";

}  // namespace package_environments
