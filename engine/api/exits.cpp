// System exits, console routing, the halt check point and the halt and trace
// requests.
//
// The halt request of RexxSetHalt is one atomic flag: setting it takes no
// lock and never waits, so a host may call it from any thread at any moment,
// even from a signal handler or while a program holds the engine lock for a
// long time. The program that reaches the next halt test takes the request.
// A program sleeping in a wait for a halt waits on a futex word the request
// bumps and wakes: two more atomic operations and one system call, still safe
// in a signal handler.
//
// RexxSetTrace acts on a running program's records and therefore waits for
// the engine lock, which a running program gives up at its halt check points
// and call-outs. The program it acts on is the calling thread's own (when
// the call comes from a handler of that program), else the one that passed a
// check point last, else any running one.
#include "engine/api/exits.h"
#include "engine/api/workbench_messages.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/api/commands.h"
#include "engine/api/console.h"
#include "engine/api/export.h"
#include "engine/api/registration.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/run_context.h"
#include "engine/runtime/trace.h"

static_assert(kExitUserAreaBytes == kUserAreaBytes);
static_assert(kExitSlots == RXNOOFEXITS);

std::atomic<bool> halt_request{false};
// Thread id of the program that passed a halt check point last.
std::atomic<uint32_t> last_check_thread{0};

namespace {

constexpr int kErrorIncorrectCall = 40;
constexpr int kErrorNotFound = 43;
constexpr int kErrorSystemService = 48;
constexpr char kDebugPrompt[] = "? ";
constexpr char kTraceSetting[] = "?R";  // what RexxSetTrace applies
constexpr LONG kNoProgram = -1;         // RexxSetTrace: nothing runs
constexpr LONG kNullArgument = 1003;
constexpr int kMemoryCharsIn = 70;       // memory-full code: the CHARIN exit buffer
constexpr int kKindOperatingSystem = 6;  // MemoryKindNames

// Trap states and modes of ConditionTrap.
constexpr uint8_t kTrapOff = 0;
constexpr uint8_t kTrapOn = 1;
constexpr uint8_t kModeSignal = 2;

// Bumped by every halt request after the flag is set; the futex word of
// halt_wait_until's sleepers.
std::atomic<uint32_t> halt_wake{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(halt_wake) == sizeof(uint32_t));

uint32_t* futex_word() { return reinterpret_cast<uint32_t*>(&halt_wake); }

RexxExitHandler* handler_for(int code) {
    const TaskBlock* t = current_task;
    return t ? t->exits[code].handler : nullptr;
}

// Calls a handler with the engine lock given up (the lock's hooks save and
// restore the current pointers). An exception a host lets out of its
// handler is taken as the handler's failure.
int32_t call_handler(RexxExitHandler* handler, int code, int subfunction, void* parm) {
    LONG r;
    {
        platform::CallOutGuard out(engine_lock());
        try {
            r = handler(code, subfunction, static_cast<PEXIT>(parm));
        } catch (...) {
            r = RXEXIT_RAISE_ERROR;
        }
    }
    return int32_t(r);
}

// Calls the current run's handler for code, when there is one. True when it
// handled the request; error 48 when it failed.
bool call_exit(int code, int subfunction, void* parm) {
    RexxExitHandler* handler = handler_for(code);
    if (!handler) return false;
    int32_t r = call_handler(handler, code, subfunction, parm);
    if (r == RXEXIT_RAISE_ERROR) raise_error(kErrorSystemService);
    return r == RXEXIT_HANDLED;
}

bool within(const char* p, const char* buffer, size_t capacity) {
    auto at = reinterpret_cast<uintptr_t>(p);
    auto start = reinterpret_cast<uintptr_t>(buffer);
    return at >= start && at - start < capacity;
}

// The text a callee left in an RXSTRING that was preset to buffer (capacity
// bytes): read within the buffer when it points into it, else taken from
// the callee's own storage, which is freed here. Null gives the empty text
// and false.
bool take_returned_text(RXSTRING* s, const char* buffer, size_t capacity, std::string* out) {
    out->clear();
    if (!s->strptr) return false;
    if (within(s->strptr, buffer, capacity)) {
        size_t room = capacity - size_t(s->strptr - buffer);
        out->assign(s->strptr, s->strlength < room ? s->strlength : room);
    } else {
        out->assign(s->strptr, s->strlength > kMaxTextLength ? kMaxTextLength : s->strlength);
        RexxFreeMemory(s->strptr);
    }
    s->strptr = nullptr;
    s->strlength = 0;
    return true;
}

// Frees storage a callee put in place of the buffer while declining.
void drop_returned_text(RXSTRING* s, const char* buffer, size_t capacity) {
    if (s->strptr && !within(s->strptr, buffer, capacity)) RexxFreeMemory(s->strptr);
    s->strptr = nullptr;
}

// An RXSTRING over a text the handler only reads; never a null pointer.
RXSTRING text_string(std::string_view text) {
    static char empty[1] = {0};
    return {text.size(), text.empty() ? empty : const_cast<char*>(text.data())};
}

// A read exit with an engine buffer of capacity bytes. True with the line
// when handled.
bool read_exit(int subfunction, size_t capacity, std::string* line) {
    if (!handler_for(RXSIO)) return false;
    std::unique_ptr<char[]> buffer(new char[capacity]());  // zeroed: nothing stale is read
    RXSIOTRD_PARM p{};
    p.rxsiotrd_retc = {capacity, buffer.get()};
    bool handled;
    try {
        handled = call_exit(RXSIO, subfunction, &p);
    } catch (...) {
        drop_returned_text(&p.rxsiotrd_retc, buffer.get(), capacity);
        throw;
    }
    if (!handled) {
        drop_returned_text(&p.rxsiotrd_retc, buffer.get(), capacity);
        return false;
    }
    take_returned_text(&p.rxsiotrd_retc, buffer.get(), capacity, line);
    return true;
}

bool write_exit(int subfunction, std::string_view text) {
    if (!handler_for(RXSIO)) return false;
    RXSIOSAY_PARM p{};
    p.rxsio_string = text_string(text);
    return call_exit(RXSIO, subfunction, &p);
}

void console_line(std::string_view text) {
    console_write(text.data(), int32_t(text.size() > INT32_MAX ? INT32_MAX : text.size()), 0);
    console_write("\n", 1, 0);
}

bool console_line_in(std::string* line) {
    platform::CallOutGuard out(engine_lock());
    return console_read_line(line);
}

// Whether a halt taken now ends the run: neither a HALT trap nor a SIGNAL
// ON SYNTAX takes the error it becomes. Mirrors how the interpreter delivers
// a halt.
bool halt_ends_run(const RunContext* ctx) {
    if (!ctx) return true;
    const Activation* a = ctx->current;
    bool typed_input = a && (a->state_bits & TSTATE_DEBUG_INPUT);
    if ((ctx->state & RUN_EXECUTING) && a && !typed_input && a->traps[COND_HALT].state != kTrapOff)
        return false;
    if (!a || typed_input) return true;
    const ConditionTrap& syntax = a->traps[COND_SYNTAX];
    return !(syntax.state == kTrapOn && syntax.mode == kModeSignal);
}

TaskBlock* innermost(TaskBlock* t) {
    while (t && t->inner) t = t->inner;
    return t;
}

// The program RexxSetTrace acts on (see the file comment), or null.
TaskBlock* trace_target() {
    uint32_t self = task_thread_id();
    uint32_t last = last_check_thread.load(std::memory_order_relaxed);
    TaskEntry* chosen = nullptr;
    for (TaskEntry* e = task_table_head(); e; e = e->next) {
        if (e->running != 1 || !e->task) continue;
        if (e->thread_id == self) {
            chosen = e;
            break;
        }
        if (!chosen || e->thread_id == last) chosen = e;
    }
    return chosen ? innermost(chosen->task) : nullptr;
}

}  // namespace

// ---- the exit table ---------------------------------------------------------------

void build_exit_table(const RXSYSEXIT* list, ExitSlot table[kExitSlots]) {
    for (int i = 0; i < kExitSlots; ++i) table[i] = ExitSlot{};
    if (!list) return;
    for (const RXSYSEXIT* x = list; x->sysexit_code != RXENDLST; ++x) {
        if (x->sysexit_code < 0 || x->sysexit_code >= kExitSlots || !x->sysexit_name) continue;
        RegistrationCopy found;
        if (!find_exit(x->sysexit_name, &found) || found.by_module || !found.entry_point) continue;
        ExitSlot& slot = table[x->sysexit_code];
        slot.handler = reinterpret_cast<RexxExitHandler*>(found.entry_point);
        std::memcpy(slot.user_area, found.user_area, sizeof slot.user_area);
    }
}

bool run_has_exit(int code) {
    return code >= 0 && code < kExitSlots && handler_for(code) != nullptr;
}

// ---- terminal I/O --------------------------------------------------------------------

void say_output(std::string_view text) {
    if (write_exit(RXSIOSAY, text)) return;
    console_line(text);
}

void trace_output(std::string_view line) {
    if (write_exit(RXSIOTRC, line)) return;
    console_line(line);
}

bool terminal_read(std::string* line) {
    if (read_exit(RXSIOTRD, kTerminalReadBytes, line)) return true;
    return console_line_in(line);
}

bool debug_read(std::string* line) {
    if (read_exit(RXSIODTR, kDebugReadBytes, line)) return true;
    console_write(kDebugPrompt, int32_t(sizeof kDebugPrompt - 1), 0);
    return console_line_in(line);
}

// ---- the default console stream ----------------------------------------------------

bool exit_stream_line_in(std::string* line) {
    return read_exit(RXSIOLIN, kStreamLineBytes, line);
}

bool exit_stream_line_out(std::string_view line) { return write_exit(RXSIOLOT, line); }

bool exit_stream_chars_in(uint64_t count, std::string* chars) {
    if (!handler_for(RXSIO) || count == 0) return false;
    if (count > kMaxTextLength) count = kMaxTextLength;
    // Not touched unless the handler writes into it, so a large count costs
    // address space only.
    char* buffer = static_cast<char*>(std::malloc(size_t(count)));
    if (!buffer) memory_full(kMemoryCharsIn, kKindOperatingSystem);
    std::unique_ptr<char, decltype(&std::free)> own(buffer, &std::free);
    RXSIOTRD_PARM p{};
    p.rxsiotrd_retc = {size_t(count), buffer};
    bool handled;
    try {
        handled = call_exit(RXSIO, RXSIOCIN, &p);
    } catch (...) {
        drop_returned_text(&p.rxsiotrd_retc, buffer, size_t(count));
        throw;
    }
    if (!handled) {
        drop_returned_text(&p.rxsiotrd_retc, buffer, size_t(count));
        return false;
    }
    // Own storage is taken whole so that an overlong answer is seen as such.
    bool own_storage = p.rxsiotrd_retc.strptr && !within(p.rxsiotrd_retc.strptr, buffer, size_t(count));
    ULONG claimed = p.rxsiotrd_retc.strlength;
    take_returned_text(&p.rxsiotrd_retc, buffer, size_t(count), chars);
    if ((own_storage ? chars->size() : claimed) > count) raise_error(kErrorSystemService);
    return true;
}

bool exit_stream_chars_out(std::string_view chars) { return write_exit(RXSIOCOT, chars); }

// ---- commands and functions ----------------------------------------------------------

bool exit_command(std::string_view name, std::string_view module, std::string_view command,
                  ValueDesc* rc, uint16_t* condition) {
    RexxExitHandler* handler = handler_for(RXCMD);
    if (!handler) return false;
    std::string address(name), dll(module), text(command);  // NUL-terminated copies
    char buffer[RXAUTOBUFLEN] = {};
    RXCMDHST_PARM p{};
    p.rxcmd_address = reinterpret_cast<PUCHAR>(address.data());
    p.rxcmd_addressl = USHORT(address.size() > 0xFFFF ? 0xFFFF : address.size());
    if (!dll.empty()) {
        p.rxcmd_dll = reinterpret_cast<PUCHAR>(dll.data());
        p.rxcmd_dll_len = USHORT(dll.size() > 0xFFFF ? 0xFFFF : dll.size());
    }
    p.rxcmd_command = {text.size(), text.data()};
    p.rxcmd_retc = {sizeof buffer, buffer};
    int32_t r = call_handler(handler, RXCMD, RXCMDHST, &p);
    if (r != RXEXIT_HANDLED) {
        drop_returned_text(&p.rxcmd_retc, buffer, sizeof buffer);
        if (r == RXEXIT_RAISE_ERROR) raise_error(kErrorSystemService);
        return false;
    }
    std::string answer;
    if (take_returned_text(&p.rxcmd_retc, buffer, sizeof buffer, &answer))
        value_set(answer.data(), uint32_t(answer.size()), rc, true);
    else
        value_int(0, rc);
    *condition = p.rxcmd_flags.rxfcfail  ? COMMAND_CONDITION_FAILURE
                 : p.rxcmd_flags.rxfcerr ? COMMAND_CONDITION_ERROR
                                         : COMMAND_CONDITION_NONE;
    return true;
}

bool exit_function(std::string_view name, int argc, const RXSTRING* args, int call_kind,
                   ValueDesc* result) {
    RexxExitHandler* handler = handler_for(RXFNC);
    if (!handler) return false;
    std::string routine(name);
    char buffer[RXAUTOBUFLEN] = {};
    RXFNCCAL_PARM p{};
    p.rxfnc_flags.rxffsub = call_kind == RXSUBROUTINE ? 1 : 0;
    p.rxfnc_name = reinterpret_cast<PUCHAR>(routine.data());
    p.rxfnc_namel = USHORT(routine.size() > 0xFFFF ? 0xFFFF : routine.size());
    p.rxfnc_argc = USHORT(argc < 0 ? 0 : argc > 0xFFFF ? 0xFFFF : argc);
    p.rxfnc_argv = const_cast<PRXSTRING>(args);
    p.rxfnc_retc = {sizeof buffer, buffer};
    // The answer is a 16-bit number.
    int16_t r = int16_t(call_handler(handler, RXFNC, RXFNCCAL, &p));
    if (r != RXEXIT_HANDLED) {
        drop_returned_text(&p.rxfnc_retc, buffer, sizeof buffer);
        if (r == RXEXIT_RAISE_ERROR) raise_error(kErrorSystemService);
        return false;
    }
    std::string answer;
    bool has_text = take_returned_text(&p.rxfnc_retc, buffer, sizeof buffer, &answer);
    if (p.rxfnc_flags.rxffnfnd) raise_error(kErrorNotFound);
    if (p.rxfnc_flags.rxfferr) raise_error(kErrorIncorrectCall);
    if (has_text) value_set(answer.data(), uint32_t(answer.size()), result, true);
    return true;
}

// ---- halting --------------------------------------------------------------------------

namespace {

// The halt test proper, once something is pending: another thread waits for
// the lock, a request is there, or the run has a halt exit.
[[gnu::noinline]] bool halt_test(TaskBlock* t) {
    // Programs on other threads get their turn here, once this run has had
    // its slice; the fair lock hands it to the oldest waiter, and this run
    // waits behind it.
    if (engine_lock().has_waiters() && engine_lock().slice_spent()) {
        platform::CallOutGuard out(engine_lock());
    }
    // Read first, so that the check point writes the flag only when a
    // request is there to take.
    bool halt = halt_request.load(std::memory_order_relaxed) &&
                halt_request.exchange(false, std::memory_order_acq_rel);
    if (!halt) {
        if (RexxExitHandler* handler = t ? t->exits[RXHLT].handler : nullptr) {
            RXHLTTST_PARM p{};
            int32_t r = call_handler(handler, RXHLT, RXHLTTST, &p);
            if (r == RXEXIT_RAISE_ERROR) raise_error(kErrorSystemService);
            halt = p.rxhlt_flags.rxfhhalt != 0;
        }
    }
    if (!halt) return false;
    // What the program said before the halt is out before anything the halt
    // brings (a trap's output, the error message, the end of the process).
    console_flush();
    // A halt that ends the run is the end of execution: the end exit comes
    // before the halt is raised.
    if (t && halt_ends_run(t->context)) call_term_exit();
    return true;
}

}  // namespace

bool halt_check_point() {
    // The common case -- no request, no halt exit, nobody waiting for the
    // lock -- returns after a few loads: the current task is read once and
    // the thread id comes from its block, not from thread-local storage.
    TaskBlock* t = current_task;
    if (!t) {
        last_check_thread.store(task_thread_id(), std::memory_order_relaxed);
        return halt_test(nullptr);
    }
    if (t->halt_suspended) return false;
    if (last_check_thread.load(std::memory_order_relaxed) != t->thread_id)
        last_check_thread.store(t->thread_id, std::memory_order_relaxed);
    if (t->exits[RXHLT].handler || halt_request.load(std::memory_order_relaxed) ||
        engine_lock().has_waiters())
        return halt_test(t);
    return false;
}

void halt_watch_start(HaltWatch* watch) {
    // A halt exit is asked at every check point, and a run outside a task
    // has no block to read: both take the full test each time.
    TaskBlock* t = current_task;
    *watch = HaltWatch{};
    if (!t || t->exits[RXHLT].handler) return;
    watch->lock = &engine_lock();
    watch->thread_id = t->thread_id;
}

bool halt_requested() { return halt_request.load(std::memory_order_acquire); }

bool halt_wait_until(const timespec& deadline) {
    for (;;) {
        // The word is read before the flag: a request that comes after the
        // test changes the word, and the wait returns at once.
        uint32_t seen = halt_wake.load(std::memory_order_acquire);
        if (halt_requested()) return true;
        long r = syscall(SYS_futex, futex_word(), FUTEX_WAIT_BITSET_PRIVATE, seen, &deadline, nullptr,
                         FUTEX_BITSET_MATCH_ANY);
        if (r == 0 || errno == EINTR || errno == EAGAIN) continue;  // woken, or the word changed
        // Timed out, or no futex to wait on: then a plain sleep to the deadline.
        if (errno != ETIMEDOUT)
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR && !halt_requested()) {
            }
        return halt_requested();
    }
}

// ---- start and end ----------------------------------------------------------------------

void call_init_exit() {
    TaskBlock* t = current_task;
    if (!t || !t->exits[RXINI].handler) return;
    uint8_t user_area[kExitUserAreaBytes];
    std::memcpy(user_area, t->exits[RXINI].user_area, sizeof user_area);
    if (call_handler(t->exits[RXINI].handler, RXINI, RXINIEXT, user_area) == RXEXIT_RAISE_ERROR)
        raise_error(kErrorSystemService);
}

void call_term_exit() {
    TaskBlock* t = current_task;
    if (!t || t->term_exit_done || !t->exits[RXTER].handler) return;
    t->term_exit_done = true;
    uint8_t user_area[kExitUserAreaBytes];
    std::memcpy(user_area, t->exits[RXTER].user_area, sizeof user_area);
    call_handler(t->exits[RXTER].handler, RXTER, RXTEREXT, user_area);  // result not looked at
}

// ---- exports ------------------------------------------------------------------------------

TAMRIN_EXPORT APIRET APIENTRY RexxSetHalt(LONG /*ProcessId*/, LONG /*ThreadId*/) {
    halt_request.store(true, std::memory_order_release);
    halt_wake.fetch_add(1, std::memory_order_release);
    int saved_errno = errno;  // a signal handler's caller keeps its errno
    syscall(SYS_futex, futex_word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    errno = saved_errno;
    return 0;
}

// Whether a halt request waits for a program to take it: for a terminal host's
// signal handler (a lock-free load, safe there), which ends the process on a
// second signal only while the first has not been taken.
extern "C" TAMRIN_EXPORT int TamrinHaltPending() {
    return halt_request.load(std::memory_order_acquire) ? 1 : 0;
}

TAMRIN_EXPORT APIRET APIENTRY RexxSetTrace(LONG /*ProcessId*/, LONG /*ThreadId*/) {
    EngineLockHold hold;
    TaskBlock* target = trace_target();
    Activation* a = target && target->context ? target->context->current : nullptr;
    if (!a) return APIRET(kNoProgram);
    // Acting for the target program: a warning the setting writes goes its way.
    TaskBlock* saved_task = current_task;
    Activation* saved_activation = current_activation;
    current_task = target;
    current_activation = a;
    bool accepted;
    try {
        // As the TRACE instruction, ignored while tracing is interactive
        // already (the "?" would toggle it off).
        accepted = (a->state_bits & TSTATE_INTERACTIVE) || trace_apply(a, kTraceSetting);
    } catch (...) {
        accepted = false;
    }
    current_task = saved_task;
    current_activation = saved_activation;
    return accepted ? 0 : 1;
}

TAMRIN_EXPORT LONG APIENTRY RexxStdOutput(PSZ Text) {
    if (!Text) return kNullArgument;
    EngineLockHold hold;
    try {
        say_output(Text);
    } catch (const RexxError& e) {
        return -LONG(e.number);
    } catch (...) {
        return -LONG(kErrorSystemService);
    }
    return 0;
}

TAMRIN_EXPORT LONG APIENTRY RexxStdInput(PCH Buffer, LONG BufferLength) {
    if (!Buffer || BufferLength < 0) return kNullArgument;
    EngineLockHold hold;
    size_t capacity = size_t(BufferLength);
    if (RexxExitHandler* handler = handler_for(RXSIO)) {
        RXSIOTRD_PARM p{};
        p.rxsiotrd_retc = {capacity, Buffer};
        int32_t r = call_handler(handler, RXSIO, RXSIOTRD, &p);
        if (r == RXEXIT_RAISE_ERROR) {
            drop_returned_text(&p.rxsiotrd_retc, Buffer, capacity);
            return -LONG(kErrorSystemService);
        }
        if (r == RXEXIT_HANDLED) {
            // The line ends up in Buffer, cut to its size, and its length is
            // the answer, as for a line read from the console.
            RXSTRING& s = p.rxsiotrd_retc;
            if (!s.strptr) return 0;
            if (within(s.strptr, Buffer, capacity)) {
                size_t room = capacity - size_t(s.strptr - Buffer);
                size_t n = s.strlength < room ? s.strlength : room;
                if (s.strptr != Buffer) std::memmove(Buffer, s.strptr, n);
                return LONG(n);
            }
            size_t n = s.strlength < capacity ? s.strlength : capacity;
            std::memcpy(Buffer, s.strptr, n);
            RexxFreeMemory(s.strptr);
            return LONG(n);
        }
        drop_returned_text(&p.rxsiotrd_retc, Buffer, capacity);
    }
    platform::CallOutGuard out(engine_lock());
    int32_t capped = BufferLength > INT32_MAX ? INT32_MAX : int32_t(BufferLength);
    return console_read(nullptr, Buffer, capped);
}

// Engine messages of a run with an I/O exit go to the exit as error output;
// a failing or declining exit leaves them on the console. Never raises: this
// is the path errors are reported on.
void exit_message_line(const char* line, size_t length) {
    notify_workbench_error(line, length);
    if (RexxExitHandler* handler = handler_for(RXSIO)) {
        RXSIOTRC_PARM p{};
        p.rxsio_string = text_string({line, length});
        if (call_handler(handler, RXSIO, RXSIOTRC, &p) == RXEXIT_HANDLED) return;
    }
    console_message_line(line, length);
}
