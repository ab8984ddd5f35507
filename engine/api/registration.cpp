// Registration exports and look-ups, and the calls of registered subcommand
// handlers and external functions.
//
// A null name, module or procedure never reaches a comparison: the register
// calls answer 1003 for any null they need, and the query, drop and call
// exports answer 1003 for a null name. Optional outputs (Flag, UserArea,
// Retc, RetCode) are written only when given. No exception leaves an export.
#include "engine/api/registration.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/export.h"
#include "engine/api/external_routines.h"
#include "engine/api/task.h"
#include "platform/module_loader.h"

namespace {

// ---- Thread lists ------------------------------------------------------------------

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Compares byte by byte, folding only ASCII letters, so 8-bit characters must match exactly. The
// loop stops at the end of the shorter name, and the final test is true only if both ended there:
// "Cmd" against "CMDX" agrees for three letters, then compares NUL with 'X' and fails. Neither
// pointer may be null.
bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper_ascii(*a) != upper_ascii(*b)) return false;
    return *a == *b;
}

// A null module name and an empty one both mean that the caller named no module.
bool has_text(const char* s) { return s && *s; }

// Used when the caller of a function passes no queue name. It is a fixed text, not the thread's
// current queue.
constexpr const char* kSessionQueue = "SESSION";  // the queue a function is told of by default

// Gives the address of the list's head pointer, so a caller can put a record in front or unlink
// the first one through it. Callers dereference the result unchecked, so the kind must have been
// validated before it gets here.
RegistrationRecord** thread_list(TaskEntry* entry, RegistrationKind kind) {
    switch (kind) {
    case REG_SUBCOM: return &entry->subcoms;
    case REG_EXIT: return &entry->exits;
    case REG_FUNCTION: return &entry->functions;
    }
    return nullptr;
}

// Searches only the calling thread's list. New records go in at the head, so the search runs from
// newest to oldest. The record found still belongs to the list and may be used only until it is
// dropped.
RegistrationRecord* find_in_thread(const char* name, RegistrationKind kind) {
    uint32_t self = task_thread_id();
    TaskEntry* entry = find_task_entry(self);
    if (!entry) return nullptr;
    for (RegistrationRecord* r = *thread_list(entry, kind); r; r = r->next)
        if (r->thread_id == self && same_name(r->name, name)) return r;
    return nullptr;
}

void free_list(RegistrationRecord* r) {
    while (r) {
        // The link is read first because it lies in the block about to be freed.
        RegistrationRecord* next = r->next;
        std::free(r);
        r = next;
    }
}

// The task table's hook for an entry that goes away with its thread.
void free_thread_lists(TaskEntry* entry) {
    free_list(entry->subcoms);
    free_list(entry->exits);
    free_list(entry->functions);
    // The entry itself is not freed here, so its heads are cleared to keep them from pointing at
    // freed records.
    entry->subcoms = entry->exits = entry->functions = nullptr;
}

// The variable exists for its initializer: the comma expression installs the hook during static
// initialization and then yields true.
[[maybe_unused]] const bool release_installed = (set_registration_release(free_thread_lists), true);

// A record and its name in one block, so one free releases both.
RegistrationRecord* new_record(const char* name, PFN entry_point, const uint8_t* user_area) {
    size_t length = std::strlen(name);
    // The zeroed block leaves the user area all zero when none is given, and the drop authority at
    // zero. For the name "ABC" it has room for the record plus four bytes, the last for the NUL.
    auto* r = static_cast<RegistrationRecord*>(std::calloc(1, sizeof(RegistrationRecord) + length + 1));
    if (!r) return nullptr;
    // The name starts right behind the record, so it must never be freed or replaced on its own.
    r->name = reinterpret_cast<char*>(r + 1);
    std::memcpy(r->name, name, length + 1);
    if (user_area) std::memcpy(r->user_area, user_area, kUserAreaBytes);
    r->entry_point = entry_point;
    r->process_id = uint32_t(getpid());
    r->thread_id = task_thread_id();
    return r;
}

// Fills the caller's copy so that the call routines work without the list record, which may be
// dropped meanwhile.
void copy_thread_record(const RegistrationRecord& r, RegistrationKind kind, RegistrationCopy* out) {
    out->kind = kind;
    // Tells the call routines to use entry_point directly. Module and procedure are cleared below
    // so that a reused copy keeps nothing from an earlier look-up.
    out->by_module = false;
    out->entry_point = r.entry_point;
    std::memcpy(out->user_area, r.user_area, kUserAreaBytes);
    out->drop_authority = r.drop_authority;
    out->process_id = r.process_id;
    out->thread_id = r.thread_id;
    out->name = r.name;
    out->module.clear();
    out->procedure.clear();
}

void copy_area_record(const AreaRecord& r, RegistrationKind kind, RegistrationCopy* out) {
    out->kind = kind;
    out->by_module = true;
    // A module registration has no address yet; the call routines load the module and find the
    // procedure each time they are used.
    out->entry_point = nullptr;
    std::memcpy(out->user_area, r.user_area, kUserAreaBytes);
    out->drop_authority = r.drop_authority;
    out->process_id = r.process_id;
    out->thread_id = r.thread_id;
    out->name = r.name;
    out->module = r.module;
    out->procedure = r.procedure;
}

// ---- Registering ---------------------------------------------------------------------

// The function package registers functions and subcommand handlers only:
// a look at an exit need not start it, nor a look at a function or
// subcommand handler of a name it cannot register.
void package_registrations_due(const char* name, RegistrationKind kind) {
    if (kind == REG_FUNCTION) start_deferred_package_for_function(name);
    if (kind == REG_SUBCOM) start_deferred_package_for_environment(name);
}

// The caller supplies the code for running out of memory, because functions and the other two
// kinds report it differently. Every area result other than success or a duplicate is turned into
// that code.
uint32_t register_by_module(const char* name, const char* module, const char* procedure,
                            const uint8_t* user_area, uint32_t drop_authority,
                            RegistrationKind kind, uint32_t no_memory) {
    // Comes before area_register, so that what the package registers is already there when
    // duplicates are judged.
    package_registrations_due(name, kind);
    switch (area_register(name, module, procedure, user_area, drop_authority, kind,
                          uint32_t(getpid()), task_thread_id())) {
    case AREA_OK: return REG_OK;
    case AREA_DUPLICATE: return REG_DUPLICATE;
    default: return no_memory;
    }
}

// Does not look for duplicates: both exports that use it do so first, under the same hold of the
// engine lock.
uint32_t register_by_entry(const char* name, PFN entry_point, const uint8_t* user_area,
                           RegistrationKind kind, uint32_t no_memory) {
    // The record is made before the task entry, so running out of memory here does not leave a
    // new, empty entry behind.
    RegistrationRecord* r = new_record(name, entry_point, user_area);
    if (!r) return no_memory;
    uint32_t self = task_thread_id();
    TaskEntry* entry = find_task_entry(self);
    if (!entry) entry = create_task_entry(self);
    if (!entry) {
        // No list owns the record yet, so it has to be freed here.
        std::free(r);
        return no_memory;
    }
    RegistrationRecord** list = thread_list(entry, kind);
    // The old head must be saved in the record before the head is overwritten, or the rest of the
    // list would be lost.
    r->next = *list;
    *list = r;
    return REG_OK;
}

uint32_t query(const char* name, const char* module, RegistrationKind kind, USHORT* flag,
               uint8_t* user_area) {
    // Cleared before any check, so the flag reads 0 on every failure, a null name included. The
    // user area is written only when a registration is found, and must then have room for
    // kUserAreaBytes.
    if (flag) *flag = 0;
    if (!name) return REG_NULL_ARGUMENT;
    RegistrationCopy found;
    if (!lookup_registration(name, module, kind, &found)) return REG_NOT_REGISTERED;
    if (user_area) std::memcpy(user_area, found.user_area, kUserAreaBytes);
    if (flag) *flag = 1;
    return REG_OK;
}

// ---- Calling ---------------------------------------------------------------------------

// The procedure's address under its name as registered, upper-cased or
// lower-cased, tried in that order.
void* find_procedure(const platform::Module& module, const std::string& procedure) {
    if (procedure.empty()) return nullptr;
    if (void* p = module.symbol(procedure.c_str())) return p;
    std::string name = procedure;
    for (char& c : name) c = upper_ascii(c);
    if (void* p = module.symbol(name.c_str())) return p;
    // Works on the copy already in upper case, which gives the same result as lowering the
    // original name.
    for (char& c : name) c = lower_ascii(c);
    return module.symbol(name.c_str());
}

// A text that is a whole number (blanks around, an optional sign, at most 18
// digits).
bool whole_number(const char* text, size_t length, int64_t* out) {
    size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    while (length > i && text[length - 1] == ' ') --length;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The first test catches empty text, blanks alone and a sign without digits. Eighteen digits
    // give at most 999999999999999999, which fits in int64_t, so the sum below cannot overflow;
    // leading zeros count towards the eighteen.
    if (i == length || length - i > 18) return false;
    int64_t n = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    *out = negative ? -n : n;
    return true;
}

}  // namespace

// ---- Look-ups ----------------------------------------------------------------------------

bool lookup_registration(const char* name, const char* module, RegistrationKind kind,
                         RegistrationCopy* out) {
    // The cast turns a negative kind into a large number, so one comparison refuses both ends of
    // the range. This keeps thread_list from returning the null that find_in_thread would
    // dereference.
    if (!name || unsigned(kind) >= unsigned(kRegistrationKinds)) return false;
    package_registrations_due(name, kind);
    // Entry-point records carry no module, so they are searched only when the caller names none,
    // and then they hide a module registration of the same name. With a module named, the look-up
    // goes straight to the area.
    if (!has_text(module)) {
        if (RegistrationRecord* r = find_in_thread(name, kind)) {
            // A null out asks only whether the name is registered.
            if (out) copy_thread_record(*r, kind, out);
            return true;
        }
    }
    AreaRecord record;
    if (area_lookup(name, module, kind, &record) != AREA_OK) return false;
    if (out) copy_area_record(record, kind, out);
    return true;
}

// Searches in the same order as lookup_registration and removes one registration per call. If a
// name has both an entry-point and a module registration, dropping it without a module removes the
// first and uncovers the second; another drop removes that one.
uint32_t drop_registration(const char* name, const char* module, RegistrationKind kind) {
    if (!name || unsigned(kind) >= unsigned(kRegistrationKinds)) return REG_NOT_REGISTERED;
    package_registrations_due(name, kind);
    if (!has_text(module)) {
        uint32_t self = task_thread_id();
        if (TaskEntry* entry = find_task_entry(self)) {
            // The link is the address of the pointer that leads to the record, so the head needs
            // no special case. With A, B, C in the list and B to go, link is the address of A's
            // next, which is then set to C.
            for (RegistrationRecord** link = thread_list(entry, kind); *link; link = &(*link)->next) {
                RegistrationRecord* r = *link;
                if (!same_name(r->name, name)) continue;
                *link = r->next;
                std::free(r);
                // The task entry goes only when its last registration is gone and it is not marked
                // as running. The loop must not continue after this, since link may point into the
                // removed entry.
                if (!entry->subcoms && !entry->exits && !entry->functions && !entry->running)
                    remove_task_entry(self, false);
                return REG_OK;
            }
        }
    }
    return area_drop(name, module, kind) == AREA_OK ? REG_OK : REG_NOT_REGISTERED;
}

// ---- Calls -------------------------------------------------------------------------------

void clamp_callee_result(PRXSTRING result, const char* buffer, ULONG capacity) {
    // A callee that kept the buffer it was given may report more than fits: with a capacity of 256
    // and a reported length of 300, the length becomes 256, so later reads stay inside the buffer.
    // If the callee put in a buffer of its own, its length is taken as reported, because the
    // capacity says nothing about that block.
    if (!result) return;
    if (!result->strptr)
        result->strlength = 0;
    else if (result->strptr == buffer && result->strlength > capacity)
        result->strlength = capacity;
}

// The return value tells only whether the handler could be called; what the handler itself
// returned goes to *handler_result, which is not written on failure. The retstr pointer must not
// be null.
uint32_t call_subcom_handler(const RegistrationCopy& handler, PRXSTRING command, USHORT* flags,
                             PRXSTRING retstr, ULONG* handler_result) {
    // Declared outside the branch that loads it, so that the module stays loaded until the handler
    // has returned and its result has been dealt with.
    platform::Module module;
    void* address = reinterpret_cast<void*>(handler.entry_point);
    if (handler.by_module) {
        module = platform::load_module(handler.module);
        if (!module) return REG_NO_MODULE;
        address = find_procedure(module, handler.procedure);
        if (!address) return REG_NO_PROCEDURE;  // the module is freed on the way out
    }
    if (!address) return REG_NO_PROCEDURE;
    auto* routine = reinterpret_cast<RexxSubcomHandler*>(address);
    // Both values are saved before the call because the handler may overwrite the pointer and the
    // length in retstr.
    const char* buffer = retstr->strptr;
    ULONG capacity = retstr->strlength;
    ULONG rc;
    {
        // The inner braces end the guard as soon as the handler returns, before its result is
        // examined.
        platform::CallOutGuard out(engine_lock());
        rc = routine(command, flags, retstr);
    }
    clamp_callee_result(retstr, buffer, capacity);
    if (handler_result) *handler_result = rc;
    return REG_OK;
}

// Works like call_subcom_handler but with other failure codes: a module that cannot be loaded
// gives REG_FUNCTION_NO_MODULE, and a missing procedure or address gives REG_NO_MODULE. The result
// pointer must not be null.
uint32_t call_registered_function(const RegistrationCopy& function, const char* name, ULONG argc,
                                  PRXSTRING args, const char* queue, PRXSTRING result,
                                  ULONG* function_result) {
    platform::Module module;
    void* address = reinterpret_cast<void*>(function.entry_point);
    if (function.by_module) {
        module = platform::load_module(function.module);
        if (!module) return REG_FUNCTION_NO_MODULE;
        address = find_procedure(module, function.procedure);
        if (!address) return REG_NO_MODULE;  // the module is freed on the way out
    }
    if (!address) return REG_NO_MODULE;
    auto* routine = reinterpret_cast<RexxFunctionHandler*>(address);
    const char* buffer = result->strptr;
    ULONG capacity = result->strlength;
    ULONG rc;
    {
        platform::CallOutGuard out(engine_lock());
        // The function is told the name in the caller's spelling, not as registered, so one
        // routine registered under several names can tell which was called.
        rc = routine(reinterpret_cast<PUCHAR>(const_cast<char*>(name)), argc, args,
                     const_cast<PSZ>(queue ? queue : kSessionQueue), result);
    }
    clamp_callee_result(result, buffer, capacity);
    if (function_result) *function_result = rc;
    return REG_OK;
}

// ---- Exports -------------------------------------------------------------------------------

TAMRIN_EXPORT APIRET APIENTRY RegisterDllScb(PSZ Name, PSZ ModuleName, PSZ ProcedureName,
                                             PUCHAR UserArea, ULONG DropAuth, ULONG Kind) {
    // Kind is a plain number from the caller, so it is bounded before it is cast to
    // RegistrationKind. UserArea is optional and is not checked.
    if (!Name || !ModuleName || !ProcedureName || Kind > REG_EXIT) return REG_NULL_ARGUMENT;
    try {
        // Taken inside the try block, so an exception releases the lock by unwinding before the
        // handler turns it into a return code.
        EngineLockHold hold;
        return register_by_module(Name, ModuleName, ProcedureName, UserArea, uint32_t(DropAuth),
                                  RegistrationKind(Kind), REG_NO_MEMORY);
    } catch (...) {
        return REG_NO_MEMORY;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RegisterExeScb(PSZ Name, PFN EntryPoint, PUCHAR UserArea,
                                             ULONG Kind) {
    if (!Name || !EntryPoint || Kind > REG_EXIT) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        // Only another entry-point registration blocks one: a module handler of
        // the same name may stand beside it.
        if (find_in_thread(Name, RegistrationKind(Kind))) return REG_DUPLICATE;
        // No drop authority is passed on this path; the record keeps the zero that new_record
        // gives it.
        return register_by_entry(Name, EntryPoint, UserArea, RegistrationKind(Kind), REG_NO_MEMORY);
    } catch (...) {
        return REG_NO_MEMORY;
    }
}

// The null checks, the lock and the catching of exceptions are all left to RegisterDllScb; the
// other three wrappers rely on the shared routines in the same way.
TAMRIN_EXPORT APIRET APIENTRY RexxRegisterSubcomDll(PSZ EnvName, PSZ ModuleName, PSZ ProcedureName,
                                                    PUCHAR UserArea, ULONG DropAuth) {
    return RegisterDllScb(EnvName, ModuleName, ProcedureName, UserArea, DropAuth, REG_SUBCOM);
}

TAMRIN_EXPORT APIRET APIENTRY RexxRegisterSubcomExe(PSZ EnvName, PFN EntryPoint, PUCHAR UserArea) {
    return RegisterExeScb(EnvName, EntryPoint, UserArea, REG_SUBCOM);
}

TAMRIN_EXPORT APIRET APIENTRY RexxRegisterExitDll(PSZ ExitName, PSZ ModuleName, PSZ ProcedureName,
                                                  PUCHAR UserArea, ULONG DropAuth) {
    return RegisterDllScb(ExitName, ModuleName, ProcedureName, UserArea, DropAuth, REG_EXIT);
}

TAMRIN_EXPORT APIRET APIENTRY RexxRegisterExitExe(PSZ ExitName, PFN EntryPoint, PUCHAR UserArea) {
    return RegisterExeScb(ExitName, EntryPoint, UserArea, REG_EXIT);
}

TAMRIN_EXPORT APIRET APIENTRY RexxQuerySubcom(PSZ EnvName, PSZ ModuleName, PUSHORT Flag,
                                              PUCHAR UserArea) {
    try {
        EngineLockHold hold;
        // The null check for the name is left to query, because query clears the flag first.
        return query(EnvName, ModuleName, REG_SUBCOM, Flag, UserArea);
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxQueryExit(PSZ ExitName, PSZ ModuleName, PUSHORT Flag,
                                            PUCHAR UserArea) {
    try {
        EngineLockHold hold;
        return query(ExitName, ModuleName, REG_EXIT, Flag, UserArea);
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

// With a module named, only the area is searched, and an entry-point handler of the same name
// stays registered.
TAMRIN_EXPORT APIRET APIENTRY RexxDeregisterSubcom(PSZ EnvName, PSZ ModuleName) {
    if (!EnvName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        return drop_registration(EnvName, ModuleName, REG_SUBCOM);
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxDeregisterExit(PSZ ExitName, PSZ ModuleName) {
    if (!ExitName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        return drop_registration(ExitName, ModuleName, REG_EXIT);
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

// Finds the handler, runs it, and reduces its outcome to the 16-bit Retc. If the handler cannot be
// reached, the status comes back and Retc is not written.
TAMRIN_EXPORT APIRET APIENTRY RexxExecuteSubcom(PSZ EnvName, PSZ ModuleName, PRXSTRING Command,
                                                PUSHORT Flags, PUSHORT Retc, PRXSTRING Retstr) {
    if (!EnvName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        RegistrationCopy handler;
        if (!lookup_registration(EnvName, ModuleName, REG_SUBCOM, &handler)) return REG_NOT_REGISTERED;
        // Stand-ins for what the caller left out, so the handler always gets
        // somewhere to write.
        RXSTRING empty_command = {0, const_cast<char*>("")};
        USHORT own_flags = 0;
        char own_buffer[RXAUTOBUFLEN] = {};
        // The length field doubles as the buffer's capacity on the way in, and call_subcom_handler
        // relies on that when it limits the result.
        RXSTRING own_retstr = {sizeof own_buffer, own_buffer};
        PRXSTRING command = Command ? Command : &empty_command;
        PUSHORT flags = Flags ? Flags : &own_flags;
        PRXSTRING retstr = Retstr ? Retstr : &own_retstr;
        ULONG rc = 0;
        uint32_t status = call_subcom_handler(handler, command, flags, retstr, &rc);
        if (status != REG_OK) return status;
        int64_t number;
        // The returned text counts only when the handler returned 0: the text "12" then makes the
        // code 12, while a nonzero return stands whatever the text says. Reading strlength bytes
        // relies on the length having been limited after the call.
        if (rc == 0 && retstr->strptr && whole_number(retstr->strptr, retstr->strlength, &number))
            rc = ULONG(number);
        // Only the low 16 bits survive: a text of "-1" arrives as 65535, and 70000 as 4464.
        if (Retc) *Retc = USHORT(rc & 0xFFFF);
        // A handler may replace the buffer with one of its own. Without a Retstr the caller never
        // sees that block, so it is released here; with one, the block passes to the caller.
        if (!Retstr && own_retstr.strptr != own_buffer) RexxFreeMemory(own_retstr.strptr);
        return REG_OK;
    } catch (...) {
        return REG_NO_MEMORY;
    }
}

// Checks that the handler could be called, without calling it. A handler registered by entry point
// needs no loading, so being registered is enough.
TAMRIN_EXPORT APIRET APIENTRY RexxLoadSubcom(PSZ EnvName, PSZ ModuleName) {
    if (!EnvName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        RegistrationCopy handler;
        if (!lookup_registration(EnvName, ModuleName, REG_SUBCOM, &handler)) return REG_NOT_REGISTERED;
        if (!handler.by_module) return REG_OK;
        // The module is held only for the length of this test; a later call loads it again for
        // itself.
        platform::Module module = platform::load_module(handler.module);
        if (!module) return REG_NO_MODULE;
        return find_procedure(module, handler.procedure) ? REG_OK : REG_NO_PROCEDURE;
    } catch (...) {
        return REG_NO_MEMORY;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxRegisterFunctionDll(PSZ FuncName, PSZ ModuleName,
                                                      PSZ ProcedureName) {
    if (!FuncName || !ModuleName || !ProcedureName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        // A function registration has no user area and no drop authority, hence the null and the
        // 0.
        return register_by_module(FuncName, ModuleName, ProcedureName, nullptr, 0, REG_FUNCTION,
                                  REG_FUNCTION_NO_MEMORY);
    } catch (...) {
        return REG_FUNCTION_NO_MEMORY;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxRegisterFunctionExe(PSZ FuncName, PFN EntryPoint) {
    if (!FuncName || !EntryPoint) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        // Stricter than RegisterExeScb: the full look-up is used, so a function registered by
        // module under this name blocks the entry point too.
        if (lookup_registration(FuncName, nullptr, REG_FUNCTION, nullptr)) return REG_DUPLICATE;
        return register_by_entry(FuncName, EntryPoint, nullptr, REG_FUNCTION, REG_FUNCTION_NO_MEMORY);
    } catch (...) {
        return REG_FUNCTION_NO_MEMORY;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxQueryFunction(PSZ FuncName) {
    if (!FuncName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        return lookup_registration(FuncName, nullptr, REG_FUNCTION, nullptr) ? REG_OK
                                                                               : REG_NOT_REGISTERED;
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxDeregisterFunction(PSZ FuncName) {
    if (!FuncName) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        // Without a module, the calling thread's entry-point function is dropped ahead of a module
        // function of the same name.
        return drop_registration(FuncName, nullptr, REG_FUNCTION);
    } catch (...) {
        return REG_NOT_REGISTERED;
    }
}

TAMRIN_EXPORT APIRET APIENTRY RexxCallFunction(PSZ FuncName, ULONG ArgCount, PRXSTRING ArgList,
                                               PUSHORT RetCode, PRXSTRING Result, PSZ QueueName) {
    // A null ArgList is accepted only together with a count of 0.
    if (!FuncName || (ArgCount > 0 && !ArgList)) return REG_NULL_ARGUMENT;
    try {
        EngineLockHold hold;
        RegistrationCopy function;
        if (!lookup_registration(FuncName, nullptr, REG_FUNCTION, &function)) return REG_NOT_REGISTERED;
        char own_buffer[RXAUTOBUFLEN] = {};
        RXSTRING own_result = {sizeof own_buffer, own_buffer};
        PRXSTRING result = Result ? Result : &own_result;
        ULONG rc = 0;
        uint32_t status = call_registered_function(function, FuncName, ArgCount, ArgList,
                                                   QueueName, result, &rc);
        if (status != REG_OK) return status;
        // The function's own return code, cut to 16 bits. Unlike RexxExecuteSubcom, a number in
        // the result text does not change it.
        if (RetCode) *RetCode = USHORT(rc & 0xFFFF);
        // As in RexxExecuteSubcom, a block the function put in place of the local buffer is freed
        // here, since the caller asked for no result and cannot free it.
        if (!Result && own_result.strptr != own_buffer) RexxFreeMemory(own_result.strptr);
        return REG_OK;
    } catch (...) {
        return REG_FUNCTION_NO_MEMORY;
    }
}
