// Registrations of subcommand handlers, exits and external functions: the
// SAA registration exports, their look-ups for the engine, and the calls of a
// registered handler or function.
//
// A registration by entry point (the ...Exe exports) is a heap record in a
// list of the registering thread's TaskEntry and is seen by that thread
// alone; a registration by module (the ...Dll exports) lives in the shared
// registration area (registration_area.h) and is seen by every thread of
// every process. A look-up without module name searches the thread's list
// first, then the area, newest first in both.
//
// Records handed to the engine are copies (RegistrationCopy): a registration
// dropped while a run still uses what it found leaves the run with its own
// copy, never with freed storage.
//
// A module is loaded for each call of a routine registered by module and
// freed again after it, on every path. Its procedure is looked for under the
// name as registered, then upper-cased, then lower-cased.
//
// Everything here except the exports requires the engine lock. The calls of
// handlers and functions give the lock up for the call itself (the current
// pointers are saved and put back around it).
#pragma once

#include <cstdint>
#include <string>

#include "engine/api/registration_area.h"
#include "include/rexxsaa.h"

// An entry-point registration: one record of a thread's list [kind]. The
// name is a heap copy owned by the record.
struct RegistrationRecord {
    RegistrationRecord* next;
    char* name;
    char* module;     // null: entry-point registrations have none
    char* procedure;  // null
    uint8_t user_area[kUserAreaBytes];  // zeroes for functions
    PFN entry_point;
    uint32_t reserved;
    uint32_t drop_authority;
    uint32_t process_id;
    uint32_t thread_id;
};

// What a look-up found, copied out of the thread's list or the area.
struct RegistrationCopy {
    uint8_t kind;             // RegistrationKind
    bool by_module;           // from the area: module and procedure are set
    PFN entry_point;          // by entry point: the routine
    uint8_t user_area[kUserAreaBytes];
    uint32_t drop_authority;
    uint32_t process_id;
    uint32_t thread_id;
    std::string name;
    std::string module;       // as stored, ".DLL" appended where it was
    std::string procedure;
};

// Result codes shared by the handler, exit and function calls.
enum : uint32_t {
    REG_OK = 0,
    REG_DUPLICATE = 10,
    REG_FUNCTION_NO_MEMORY = 20,
    REG_NOT_REGISTERED = 30,
    REG_FUNCTION_NO_MODULE = 40,   // RexxCallFunction: the module did not load
    REG_NO_MODULE = 50,            // handlers: the module did not load; functions: no procedure
    REG_NO_PROCEDURE = 127,        // handlers: the procedure is not in the module
    REG_NO_MEMORY = 1002,
    REG_NULL_ARGUMENT = 1003,
};

// The newest registration of `name` of this kind: first the calling thread's
// list when module is null or empty, then the area (module matching as
// area_lookup says). False when there is none.
bool lookup_registration(const char* name, const char* module, RegistrationKind kind,
                         RegistrationCopy* out);

// Drops a registration: from the calling thread's list when module is null or
// empty and the name is there, else from the area (the module text compared
// whole). REG_OK or REG_NOT_REGISTERED.
uint32_t drop_registration(const char* name, const char* module, RegistrationKind kind);

// Look-ups of the exit machinery and of command and external-routine
// dispatch: a registered exit, subcommand handler or function by name.
inline bool find_exit(const char* name, RegistrationCopy* out) {
    return lookup_registration(name, nullptr, REG_EXIT, out);
}
inline bool find_subcom_handler(const char* name, const char* module, RegistrationCopy* out) {
    return lookup_registration(name, module, REG_SUBCOM, out);
}
inline bool find_function(const char* name, RegistrationCopy* out) {
    return lookup_registration(name, nullptr, REG_FUNCTION, out);
}

// Calls a subcommand handler with (command, flags, retstr), none of them
// null. Returns REG_OK,
// REG_NO_MODULE or REG_NO_PROCEDURE (the handler was then not called).
// *handler_result receives what the handler returned. Afterwards retstr is
// sound: a text left in the buffer passed in is cut to that buffer's size
// (its strlength on entry), and a null text has length 0; a text the handler
// put in storage of its own belongs to the caller.
uint32_t call_subcom_handler(const RegistrationCopy& handler, PRXSTRING command, USHORT* flags,
                             PRXSTRING retstr, ULONG* handler_result);

// The condition a handler's flags raise: 0 none, RXSUBCOM_ERROR or
// RXSUBCOM_FAILURE. 2 is FAILURE; any other non-zero value is ERROR.
inline int subcom_condition(USHORT flags) {
    if (flags == 0) return 0;
    return flags == RXSUBCOM_FAILURE ? RXSUBCOM_FAILURE : RXSUBCOM_ERROR;
}

// Calls an external function with (name, argc, args, queue, result); a null
// queue is passed as "SESSION". Returns
// REG_OK, REG_FUNCTION_NO_MODULE or REG_NO_MODULE (no procedure; the function
// was then not called). *function_result receives what the function
// returned. result is made sound as for call_subcom_handler.
uint32_t call_registered_function(const RegistrationCopy& function, const char* name, ULONG argc,
                                  PRXSTRING args, const char* queue, PRXSTRING result,
                                  ULONG* function_result);

// Makes a clobbered result sound: `buffer` and `capacity` are the text and
// size the callee was given.
void clamp_callee_result(PRXSTRING result, const char* buffer, ULONG capacity);
