// The entry points that run a program -- RexxStart, Rexx -- and RexxThread,
// which attaches and detaches threads; the library's process start and end.
//
// Each entry takes the engine lock for the whole call (the run gives it up
// only at its call-outs and halt check points), finds or makes the calling
// thread's task entry and hands the run to run_program with a fresh task
// block on its own stack. A RexxStart made from inside a handler of a running
// program on the same thread runs nested: its block is linked inside the
// innermost block of the thread. No exception crosses these functions, and
// nothing here ends the host process.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api/commands.h"
#include "engine/api/console.h"
#include "engine/api/exits.h"
#include "engine/api/export.h"
#include "engine/api/external_routines.h"
#include "engine/api/options.h"
#include "engine/api/task.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/object_code.h"
#include "engine/runtime/run_context.h"
#include "engine/runtime/run_driver.h"
#include "include/rexxsaa.h"
#include "platform/engine_lock.h"

namespace {

constexpr LONG kNoTaskEntry = -26;
constexpr LONG kAlreadyRunning = -27;
constexpr LONG kNotInitialised = -48;  // minus "Failure in system service"
constexpr int kRexxMaxWords = 16;      // Rexx() passes at most this many arguments
constexpr int32_t kStartPackageAtRexxStart = 2;  // InitORVternals: else only at the first external call

bool initialised = false;

__attribute__((constructor)) void process_attach() {
    engine_lock();
    set_message_sink(exit_message_line);
    // RexxAppendObjectToFile honours 16BitRxObject for hosts without a run too.
    set_16bit_object_setting_reader(sixteen_bit_object_setting);
    initialised = true;
}

__attribute__((destructor)) void process_detach() {
    // The console is the process's standard output: nothing to close, only
    // what is still buffered to send. The lock outlives the library's users.
    console_flush();
    initialised = false;
}

// The calling thread's entry, made when it has none; null (after the
// message) when no entry can be made.
TaskEntry* thread_entry() {
    uint32_t tid = task_thread_id();
    TaskEntry* entry = find_task_entry(tid);
    if (!entry) entry = create_task_entry(tid);
    if (!entry)
        emit_message("ORV601: RexxStart() Unable to Create Task Table Entry for current task.");
    return entry;
}

TaskBlock* innermost(TaskBlock* t) {
    while (t && t->inner) t = t->inner;
    return t;
}

// Marks the thread's entry as running an outermost program for the life of
// the claim; on release the thread's current pointers are cleared, so no
// later export reaches records of the finished run.
struct OutermostRun {
    TaskEntry* entry;
    OutermostRun(TaskEntry* e, TaskBlock* task) : entry(e) {
        entry->running = 1;
        entry->task = task;
    }
    ~OutermostRun() {
        entry->running = 0;
        entry->task = nullptr;
        clear_current_pointers();
        console_flush();
    }
};

// Links a nested run's block inside the innermost block of the thread for
// the life of the link, and makes that block current again afterwards.
struct NestedRun {
    TaskBlock* outer;
    NestedRun(TaskEntry* entry, TaskBlock* task) : outer(innermost(entry->task)) {
        if (!outer) return;
        task->trace_letters[0] = outer->trace_letters[0];
        task->trace_letters[1] = outer->trace_letters[1];
        task->outer = outer;
        task->start_flags |= TASK_NO_ARG_PROMPT;
        outer->inner = task;
    }
    ~NestedRun() {
        if (!outer) return;
        outer->inner = nullptr;
        current_task = outer;
        current_activation = outer->context ? outer->context->current : nullptr;
    }
};

LONG start_run(LONG ArgCount, PRXSTRING ArgList, PSZ ProgramName, PRXSTRING Instore, PSZ EnvName,
               LONG CallType, PRXSYSEXIT Exits, PSHORT ReturnCode, PRXSTRING Result) {
    EngineLockHold hold;
    if (!initialised) return kNotInitialised;
    OptionsCheckScope options_checked_once;
    TaskBlock task{};
    current_activation = nullptr;
    TaskEntry* entry = thread_entry();
    if (!entry) return kNoTaskEntry;
    int argc = ArgList && ArgCount > 0 ? int(ArgCount > INT32_MAX ? INT32_MAX : ArgCount) : 0;
    if (read_exec_option(OPTION_NO_AUTO_ARG_PROMPT) != 0) task.start_flags |= TASK_NO_ARG_PROMPT;
    if (read_exec_option(OPTION_INIT_INTERNALS) == kStartPackageAtRexxStart)
        defer_function_package();  // started by the first look at the registrations
    if (entry->running != 1) {
        OutermostRun claim(entry, &task);
        return run_program(argc, ArgList, ProgramName, Instore, EnvName, int(CallType), Exits,
                           ReturnCode, Result, &task);
    }
    NestedRun link(entry, &task);
    return run_program(argc, ArgList, ProgramName, Instore, EnvName, int(CallType), Exits,
                       ReturnCode, Result, &task);
}

}  // namespace

bool engine_initialised() { return initialised; }

TAMRIN_EXPORT LONG APIENTRY RexxStart(LONG ArgCount, PRXSTRING ArgList, PSZ ProgramName,
                                      PRXSTRING Instore, PSZ EnvName, LONG CallType,
                                      PRXSYSEXIT Exits, PSHORT ReturnCode, PRXSTRING Result) {
    SHORT own_rc = 0;
    RXSTRING own_result = {0, nullptr};
    if (!ReturnCode) ReturnCode = &own_rc;
    bool keep_result = Result != nullptr;
    if (!Result) Result = &own_result;
    LONG rc;
    try {
        rc = start_run(ArgCount, ArgList, ProgramName, Instore, EnvName, CallType, Exits,
                       ReturnCode, Result);
    } catch (...) {
        rc = kRunNoContext;  // only a failing allocation outside the run gets here
    }
    if (!keep_result) std::free(own_result.strptr);
    return rc;
}

TAMRIN_EXPORT LONG APIENTRY Rexx(PSZ ProgramName, PSZ ArgString, PSZ EnvName,
                                 RexxSubcomHandler* Handler, PCH ResultBuf, LONG ResultBufLen) {
    if (ResultBuf && ResultBufLen > 0) ResultBuf[0] = '\0';
    try {
        // The words of the argument string, each an argument of its own.
        std::string words = ArgString ? ArgString : "";
        RXSTRING args[kRexxMaxWords];
        int argc = 0;
        size_t i = 0;
        while (argc < kRexxMaxWords) {
            i = words.find_first_not_of(' ', i);
            if (i == std::string::npos) break;
            size_t end = words.find(' ', i);
            if (end == std::string::npos) end = words.size();
            args[argc].strptr = words.data() + i;
            args[argc].strlength = end - i;
            ++argc;
            i = end;
        }

        EngineLockHold hold;
        if (!initialised) return kNotInitialised;
        OptionsCheckScope options_checked_once;
        TaskBlock task{};
        current_activation = nullptr;
        TaskEntry* entry = thread_entry();
        if (!entry) return kNoTaskEntry;
        if (entry->running == 1) return kAlreadyRunning;
        if (Handler && EnvName && *EnvName) {
            task.subcom_environment = EnvName;
            task.subcom_handler = Handler;
        }
        SHORT rc = 0;
        RXSTRING result = {0, nullptr};
        LONG r;
        {
            OutermostRun claim(entry, &task);
            r = run_program(argc, args, ProgramName, nullptr, EnvName, RXCOMMAND, nullptr, &rc,
                            &result, &task);
        }
        if (r == 0 && result.strptr && ResultBuf && ResultBufLen > 0) {
            size_t n = result.strlength;
            if (n > size_t(ResultBufLen - 1)) n = size_t(ResultBufLen - 1);
            std::memcpy(ResultBuf, result.strptr, n);
            ResultBuf[n] = '\0';
        }
        std::free(result.strptr);
        return r;
    } catch (...) {
        return kRunNoContext;
    }
}

TAMRIN_EXPORT LONG APIENTRY RexxThread(ULONG ThreadId, LONG Attach) {
    EngineLockHold hold;
    uint32_t self = task_thread_id();
    if (ThreadId != ULONG(self)) return -1;
    if (Attach) {
        if (!initialised) return -2;
        if (find_task_entry(self)) return -3;
        return create_task_entry(self) ? 0 : -1;
    }
    TaskEntry* entry = find_task_entry(self);
    // A thread running a program keeps its entry: the run still uses it.
    if (!entry || entry->running) return -1;
    if (remove_task_entry(self, true) == 0) {
        console_flush();
        release_handler_library();  // the last thread is gone
    }
    return 0;
}
