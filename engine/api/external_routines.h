// External routines: a CALL or function call of a name that is neither a
// label of the program nor a built-in.
//
// call_external_routine tries, in order: the run's function exit, a
// registered function (after starting the function package once per
// process, when the package could register the name), and a REXX program
// file, which runs nested on the same thread
// with its own task block, the caller's exits and the caller's initial
// ADDRESS environment.
//
// Program files: a name without an extension is tried with "." and the
// caller's initial environment name when that has at most 3 characters (else
// "REX"), then bare, then with ".CMD"; each of these lower-cased first, then
// as written. Every try looks in the calling program's directory, the current
// directory and then each PATH directory; a name with a "/" is taken as
// written. Names holding "?" or "*" are never found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiler/value.h"

// Call kinds; passed on as the CallType of a nested run.
enum : int {
    CALL_SUBROUTINE = 1,
    CALL_FUNCTION = 2,
};

// Calls the routine name with argc arguments, argument k (1-based) being
// last[argc - k] (an absent value is an omitted argument). Called with the
// engine lock held. *result receives the routine's value (owned) and is left
// as it was when the routine returned none. False when there is no routine
// of that name (the caller raises error 43). Raises error 40 when a
// registered function fails or a nested program ends with an error, 43 when
// the function package cannot start, 48 when the function exit fails, 96 or
// 97 when a registered function's module or procedure is missing.
bool call_external_routine(int argc, const ValueDesc* last, std::string_view name, int call_kind,
                           ValueDesc* result);

// Starts the function package once per process: loads "FENDEL.DLL" and calls
// its FendelRexxRegister. True when the package is ready or absent (a missing
// package is no error and is not tried again); false when its entry point is
// missing or its registration failed (after a message), in which case the
// next call tries again. Call with the engine lock released.
bool start_function_package();

// The start the default setting asks for at RexxStart, deferred: the package
// is only loaded when someone looks at the registrations it could make (a
// look-up, drop or registration of a function or subcommand handler of a
// name it can register, or an external call of such a name), so a run that
// never does so does not map the package at all. Whoever looks
// first starts it, so every look sees the package's registrations as if it
// had started at RexxStart. A failed deferred start is tried again at the
// next RexxStart, as an eager one would be.
void defer_function_package();
// Starts a deferred package now; nothing when none is deferred, or when
// called from within the package's own registration. Any thread, with or
// without the engine lock.
void start_deferred_package();
// The same for a look at the handlers of one command environment: the
// package is started only when it could register a handler of that name
// (package_registrations.h), so a command to any other environment leaves
// it unmapped. Its function registrations wait for the next look that can
// see them.
void start_deferred_package_for_environment(std::string_view name);
// The same for a look at a function: started only for a name the package
// could register.
void start_deferred_package_for_function(std::string_view name);
// Whether starting the package could register a handler, or a function,
// named name (package_registrations.h).
bool package_may_register_environment(std::string_view name);
bool package_may_register_function(std::string_view name);

// The program files to try for a routine name, in order (see above);
// environment is the caller's initial ADDRESS environment.
std::vector<std::string> program_file_candidates(std::string_view name,
                                                 std::string_view environment);

// Looks for one file name: never found with "?" or "*"; a name with "/" as
// written; else in caller_directory (when not empty), the current directory
// and each PATH directory. True with the file's absolute path in *path.
bool find_program_file(std::string_view file, std::string_view caller_directory,
                       std::string* path);
