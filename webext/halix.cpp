// Halix: runs a REXX program inside a web server for every request mapped to
// this extension.
//
// The server calls HttpExtensionProc on its own worker threads, many at once.
// Each call attaches its thread to the engine, registers the request's
// handlers with it (entry-point registrations belong to the thread), runs the
// program the request's translated path names, and detaches the thread again
// on every way out. Handlers reach their request through the thread-local
// slot of request_context.h. The engine runs one program at a time; requests
// queue for it at the admission gate (run_gate.h), and everything that needs
// no engine (path check, body, program text) is done before they queue. The
// RXHLT exit registered here beats for the gate, halts a run that passes the
// server's time limit and ends one whose client has gone (error 48), so one
// looping or abandoned script never holds a worker or the engine for good.
//
// Programs are run from a cache of compiled images (program_cache.h): the
// first request compiles the file's text, later ones hand the kept image to
// the engine until the file changes.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "rexxsaa.h"
#include "webext/events.h"
#include "webext/isapi.h"
#include "webext/path_check.h"
#include "webext/program_cache.h"
#include "webext/request_args.h"
#include "webext/request_context.h"
#include "webext/run_gate.h"

#define HALIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace halix {
namespace {

constexpr DWORD kFirstVariableSize = 260;     // the size a first read of a variable offers
constexpr int kVariableReadAttempts = 4;      // a value may grow between two reads
constexpr size_t kCacheEntries = 128;
constexpr size_t kCacheBytes = size_t(32) << 20;
constexpr size_t kCacheableSource = size_t(4) << 20;  // larger files are read by the engine itself
constexpr size_t kBodyReadChunk = 64 * 1024;
constexpr unsigned kActiveRuns = 1;  // runs let into the engine while others are active
constexpr auto kRunSlice = std::chrono::milliseconds(20);
// Halt tests between two looks at the clock (for the time limit and the
// gate's beat). The engine tests every few clauses, so this is a few dozen
// clauses: microseconds for ordinary ones, well inside the gate's slice, and
// the time limit counts in seconds.
constexpr unsigned kHaltTestsPerClockRead = 8;
// Output to the client is gathered up to this size and sent in one write.
constexpr size_t kOutputFlushBytes = 16 * 1024;
constexpr char kDescription[] = "Halix - REXX Web Scripting.";
constexpr char kHeaderStatus[] = "200 OK";
constexpr char kHeaderText[] = "Content-Type: text/html\r\n\r\n";
constexpr char kTimeLimitVariable[] = "HALIX_TIME_LIMIT";  // seconds; 0 or absent: none

// Registration names; the engine wants writable texts.
char kInitExitName[] = "RXINI";
char kIoExitName[] = "RXSIO";
char kHaltExitName[] = "RXHLT";
char kSubcomName[] = "Http";

thread_local RequestSlot* t_request = nullptr;
bool g_loaded = false;  // process attach registered the server functions

RunGate& run_gate() {
    static RunGate gate(kActiveRuns, kRunSlice);
    return gate;
}

class GateHold {
public:
    explicit GateHold(RequestContext* context) : seat_(&context->seat) { run_gate().enter(seat_); }
    ~GateHold() { run_gate().leave(seat_); }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    RunGate::Seat* seat_;
};

ProgramCache& program_cache() {
    static ProgramCache cache(kCacheEntries, kCacheBytes);
    return cache;
}

void debug_output(std::string_view text) {
    std::string line(text);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- Engine attachment and the slot ------------------------------------------------------

// The calling thread's engine attachment; detached when the object ends, so
// every way out of a request detaches (which also drops the request's
// entry-point registrations).
class ThreadAttachment {
public:
    ThreadAttachment() : thread_(ULONG(gettid())) {
        LONG rc = RexxThread(thread_, 1);
        if (rc == -3) {  // an entry left by an earlier host call on this thread
            RexxThread(thread_, 0);
            rc = RexxThread(thread_, 1);
        }
        attached_ = rc == 0;
    }
    ~ThreadAttachment() {
        if (attached_) RexxThread(thread_, 0);
    }
    ThreadAttachment(const ThreadAttachment&) = delete;
    ThreadAttachment& operator=(const ThreadAttachment&) = delete;
    bool attached() const { return attached_; }

private:
    ULONG thread_;
    bool attached_ = false;
};

class SlotBinding {
public:
    explicit SlotBinding(RequestSlot* slot) { t_request = slot; }
    ~SlotBinding() { t_request = nullptr; }
    SlotBinding(const SlotBinding&) = delete;
    SlotBinding& operator=(const SlotBinding&) = delete;
};

// ---- Variables ---------------------------------------------------------------------------

// The request variables of a run, set together in one call of the variable
// pool once all are known. Names and values must outlive set_all().
class VariableBatch {
public:
    void add(const char* name, std::string_view value) {
        if (count_ == kMaxVariables) {
            overflow_ = true;
            return;
        }
        SHVBLOCK& block = blocks_[count_++];
        block = SHVBLOCK{};
        block.shvname.strptr = const_cast<char*>(name);
        block.shvname.strlength = std::strlen(name);
        block.shvvalue.strptr = const_cast<char*>(value.data());
        block.shvvalue.strlength = value.size();
        block.shvcode = RXSHV_SYSET;
    }
    bool set_all() {
        if (overflow_) return false;
        if (count_ == 0) return true;
        for (size_t i = 0; i + 1 < count_; ++i) blocks_[i].shvnext = &blocks_[i + 1];
        RexxVariablePool(blocks_);
        for (size_t i = 0; i < count_; ++i)
            if ((blocks_[i].shvret & ~RXSHV_NEWV) != 0) return false;
        return true;
    }

    static constexpr size_t kMaxVariables = 24;

private:
    SHVBLOCK blocks_[kMaxVariables];
    size_t count_ = 0;
    bool overflow_ = false;
};

// ---- Handlers ------------------------------------------------------------------------------

constexpr const char* kRequestVariables[] = {
    "QUERY_STRING", "REMOTE_ADDR", "REMOTE_HOST",     "REMOTE_USER",     "REQUEST_METHOD",
    "SCRIPT_NAME",  "SERVER_NAME", "SERVER_PORT",     "SERVER_PROTOCOL", "SERVER_SOFTWARE",
};
constexpr LONG kSetupFailed = 4;

LONG setup_failed() {
    debug_output("Assert Failed");
    return kSetupFailed;
}

// RXINI: the request's facts become variables, then the header goes out.
LONG init_exit(LONG exit_code, LONG, PEXIT) {
    RequestSlot* slot = t_request;
    if (exit_code != RXINI || !slot) return RXEXIT_NOT_HANDLED;
    EXTENSION_CONTROL_BLOCK* ecb = slot->ecb;
    constexpr size_t kRead = std::size(kRequestVariables);
    // Values read from the server, in the order of kRequestVariables, then
    // AUTH_TYPE, AUTH_PASSWORD and HTTP_ACCEPT.
    std::string values[kRead + 3];
    const size_t kAuthType = kRead, kPassword = kRead + 1, kAccept = kRead + 2;
    VariableBatch batch;
    DWORD error = 0;
    std::string_view remote_user;
    for (size_t i = 0; i < kRead; ++i) {
        if (!read_server_variable(ecb, kRequestVariables[i], &values[i], &error)) return setup_failed();
        batch.add(kRequestVariables[i], values[i]);
        if (std::strcmp(kRequestVariables[i], "REMOTE_USER") == 0) remote_user = values[i];
    }
    if (read_server_variable(ecb, "AUTH_TYPE", &values[kAuthType], &error)) {
        batch.add("AUTH_TYPE", values[kAuthType]);
        // The password is handed only once the server has checked it for a
        // user; it never goes into a log or an event.
        if (equal_ignoring_case(values[kAuthType], "Basic") && !remote_user.empty()) {
            if (!read_server_variable(ecb, "AUTH_PASSWORD", &values[kPassword], &error)) return setup_failed();
            batch.add("AUTH_PASS", values[kPassword]);
        }
    }
    std::string content_length;
    if (ecb->cbTotalBytes != 0) {
        content_length = std::to_string(ecb->cbTotalBytes);
        batch.add("CLIENT_DATA", request_body(slot->context));
        batch.add("Content_Length", content_length);
        batch.add("Content_Type", ecb->lpszContentType ? ecb->lpszContentType : "");
    }
    if (!read_server_variable(ecb, "HTTP_ACCEPT", &values[kAccept], &error)) return setup_failed();
    batch.add("HTTP_ACCEPT", values[kAccept]);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::string offset = std::to_string(long(local.tm_gmtoff));
    batch.add("GMT_Offset", offset);
    batch.add("Debug_Mode", "No");
    if (!batch.set_all()) return setup_failed();
    DWORD size = sizeof kHeaderStatus - 1;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>(kHeaderStatus), &size,
                               reinterpret_cast<LPDWORD>(const_cast<char*>(kHeaderText)));
    return RXEXIT_HANDLED;
}

// RXSIO: SAY output and the default output stream go to the client (gathered
// by write_client); reads get an empty line; trace output goes to the
// server's error log.
LONG io_exit(LONG exit_code, LONG subfunction, PEXIT parm) {
    RequestSlot* slot = t_request;
    if (exit_code != RXSIO || !slot) return RXEXIT_RAISE_ERROR;
    switch (subfunction) {
    case RXSIOSAY:
    case RXSIOLOT: {
        RXSTRING& text = reinterpret_cast<RXSIOSAY_PARM*>(parm)->rxsio_string;
        bool written = write_client(slot->context, text.strptr, RXSTRLEN(text)) && write_client(slot->context, "\n", 1);
        return written ? RXEXIT_HANDLED : RXEXIT_RAISE_ERROR;
    }
    case RXSIOCOT: {
        RXSTRING& text = reinterpret_cast<RXSIOSAY_PARM*>(parm)->rxsio_string;
        return write_client(slot->context, text.strptr, RXSTRLEN(text)) ? RXEXIT_HANDLED : RXEXIT_RAISE_ERROR;
    }
    case RXSIOTRC: {
        RXSTRING& text = reinterpret_cast<RXSIOTRC_PARM*>(parm)->rxsio_string;
        debug_output(std::string_view(text.strptr ? text.strptr : "", RXSTRLEN(text)));
        return RXEXIT_HANDLED;
    }
    case RXSIOTRD:
    case RXSIOLIN:
    case RXSIOCIN:
        reinterpret_cast<RXSIOTRD_PARM*>(parm)->rxsiotrd_retc.strlength = 0;
        return RXEXIT_HANDLED;
    case RXSIODTR: {
        RXSTRING& line = reinterpret_cast<RXSIODTR_PARM*>(parm)->rxsiodtr_retc;
        line.strptr = nullptr;
        line.strlength = 0;
        return RXEXIT_HANDLED;
    }
    default:
        return RXEXIT_HANDLED;
    }
}

// RXHLT: halts a run past its time limit; a run whose client has gone ends
// with error 48 at once. The clock is read at every kHaltTestsPerClockRead-th
// test only: the engine reaches this exit every few clauses, and a clock read
// costs more than most clauses.
LONG halt_exit(LONG exit_code, LONG subfunction, PEXIT parm) {
    RequestSlot* slot = t_request;
    if (exit_code != RXHLT || !slot) return RXEXIT_NOT_HANDLED;
    if (subfunction != RXHLTTST) return RXEXIT_HANDLED;
    RequestContext* context = slot->context;
    if (context->client_gone) return RXEXIT_RAISE_ERROR;
    if (++context->halt_tests % kHaltTestsPerClockRead != 0) return RXEXIT_HANDLED;
    RunGate::Clock::time_point now = RunGate::Clock::now();
    if (context->has_deadline && now >= context->deadline)
        reinterpret_cast<RXHLTTST_PARM*>(parm)->rxhlt_flags.rxfhhalt = 1;
    else
        run_gate().beat(&context->seat, now);
    return RXEXIT_HANDLED;
}

constexpr ULONG kNoCommandText = 1001;

// "Http": every command of a program is text for the client.
ULONG http_command(PRXSTRING command, PUSHORT flags, PRXSTRING retstr) {
    RequestSlot* slot = t_request;
    if (!command || !command->strptr || !slot) return kNoCommandText;
    if (retstr) retstr->strlength = 0;
    if (!write_client(slot->context, command->strptr, command->strlength)) {
        *flags = ERROR_BROKEN_PIPE;
        return 1;
    }
    *flags = 0;
    return 0;
}

// ---- The run -------------------------------------------------------------------------------

bool read_file(const std::string& path, size_t limit, std::string* text) {
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(path.c_str(), "rb"), &fclose);
    if (!file) return false;
    text->clear();
    char buffer[16384];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text->append(buffer, n);
        if (text->size() > limit) return false;
    }
    return !ferror(file.get());
}

// The program of a request, ready for RexxStart: a kept image when the
// file is unchanged, else the file's text, which the engine compiles and
// hands back as an image to keep.
struct PreparedProgram {
    RXSTRING instore[2] = {};
    std::shared_ptr<const CachedProgram> cached;
    std::shared_ptr<CachedProgram> fresh;
};

void prepare_program(const std::string& path, PreparedProgram* program) {
    FileStamp stamp;
    if (!stamp_file(path, &stamp)) return;  // the engine reports the file
    program->cached = program_cache().find(path, stamp);
    if (const CachedProgram* cached = program->cached.get()) {
        program->instore[0].strptr = const_cast<char*>(cached->source.data());
        program->instore[0].strlength = cached->source.size();
        program->instore[1].strptr = const_cast<char*>(cached->image.data());
        program->instore[1].strlength = cached->image.size();
    } else if (stamp.size > 0 && size_t(stamp.size) <= kCacheableSource) {
        auto fresh = std::make_shared<CachedProgram>();
        fresh->stamp = stamp;
        if (read_file(path, kCacheableSource, &fresh->source) && !fresh->source.empty()) {
            program->instore[0].strptr = fresh->source.data();
            program->instore[0].strlength = fresh->source.size();
            program->fresh = std::move(fresh);
        }
    }
}

// Runs the program with the request's arguments. Returns RexxStart's result.
LONG run_program(RequestContext* context, PreparedProgram* program) {
    std::vector<std::string_view> pieces = split_arguments(context->arguments);
    std::vector<RXSTRING> args(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        args[i].strptr = const_cast<char*>(pieces[i].data());
        args[i].strlength = pieces[i].size();
    }
    SHORT rc = 0;
    RXSTRING result = {};
    RXSTRING* instore = program->instore;
    LONG status = RexxStart(LONG(args.size()), args.empty() ? nullptr : args.data(),
                            const_cast<char*>(context->program_path.c_str()), instore, context->environment,
                            RXCOMMAND, context->exits, &rc, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (program->fresh && instore[1].strptr) {
        // The image exists once the text compiled, whatever the run did then.
        program->fresh->image.assign(instore[1].strptr, instore[1].strlength);
        program_cache().store(context->program_path, std::move(program->fresh));
        RexxFreeMemory(instore[1].strptr);
    }
    return status;
}

// Registers the request's exits and command handler; 0, or the event to
// report (the failing exit's name is left in the context).
uint32_t register_handlers(RequestContext* context, RequestSlot** user_area) {
    PUCHAR area = reinterpret_cast<PUCHAR>(user_area);
    auto ok = [](APIRET rc) { return rc == RXEXIT_OK || rc == RXEXIT_DUP; };
    struct Exit {
        char* name;
        PFN handler;
    };
    if (!ok(RexxRegisterExitExe(kInitExitName, reinterpret_cast<PFN>(&init_exit), area))) {
        context->failed_exit = kInitExitName;
        return kEventExitRegister;
    }
    if (!ok(RexxRegisterSubcomExe(kSubcomName, reinterpret_cast<PFN>(&http_command), area)))
        return kEventSubcomRegister;
    const Exit exits[] = {{kIoExitName, reinterpret_cast<PFN>(&io_exit)},
                          {kHaltExitName, reinterpret_cast<PFN>(&halt_exit)}};
    for (const Exit& exit : exits) {
        if (!ok(RexxRegisterExitExe(exit.name, exit.handler, area))) {
            context->failed_exit = exit.name;
            return kEventExitRegister;
        }
    }
    return 0;
}

// The time limit the server sets for this request, in seconds; 0 for none.
unsigned long time_limit(EXTENSION_CONTROL_BLOCK* ecb) {
    std::string value;
    DWORD error = 0;
    if (!read_server_variable(ecb, kTimeLimitVariable, &value, &error) || value.empty()) return 0;
    char* end = nullptr;
    unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
    return end && *end == '\0' ? seconds : 0;
}

// The function registrations live in a store a server's other processes
// share: a process that finds them dropped (another one ended) makes them
// again. Looking costs a locked walk of the store, so it is done at most
// once a second.
void ensure_server_functions() {
    static std::atomic<int64_t> last_check{0};
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
    int64_t last = last_check.load(std::memory_order_relaxed);
    if (now == last || !last_check.compare_exchange_strong(last, now)) return;
    if (RexxQueryFunction(const_cast<char*>("HTTPWRITECLIENT")) != RXFUNC_OK) register_server_functions();
}

// One request, from attaching the thread to detaching it. The status code
// is left in the control block; the result is HttpExtensionProc's.
DWORD serve_request(EXTENSION_CONTROL_BLOCK* ecb, RequestContext* context) {
    // What needs no engine is done before the request joins the queue for
    // it, where slow work (the body comes from the network) would hold
    // others up.
    DWORD error = 0;
    std::string root;
    if (!read_server_variable(ecb, "PATH_TRANSLATED", &context->program_path, &error) ||
        !read_server_variable(ecb, "DOCUMENT_ROOT", &root, &error) ||
        check_program_path_in(resolved_root(root), context->program_path) != PathVerdict::Inside) {
        report_event(kEventPathRefused, {context->program_path, root});
        ecb->dwHttpStatusCode = 403;
        return HSE_STATUS_ERROR;
    }
    if (strcasecmp(ecb->lpszMethod ? ecb->lpszMethod : "", "get") == 0)
        context->arguments = ecb->lpszQueryString ? ecb->lpszQueryString : "";
    else
        context->arguments = request_body(context);
    if (ecb->cbTotalBytes != 0) request_body(context);
    unsigned long seconds = time_limit(ecb);
    PreparedProgram program;
    prepare_program(context->program_path, &program);

    // The engine part. Its failures are reported once the gate is left:
    // writing an event may wait for the disk.
    LONG status = 0;
    uint32_t failure = 0;
    {
        GateHold admitted(context);
        ensure_server_functions();
        ThreadAttachment attachment;
        if (!attachment.attached()) {
            failure = kEventNoContext;
        } else {
            RequestSlot slot{context, ecb};
            SlotBinding binding(&slot);
            RequestSlot* user_area = &slot;
            failure = register_handlers(context, &user_area);
            if (!failure) {
                if (seconds) {
                    context->has_deadline = true;
                    context->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
                }
                status = run_program(context, &program);
                if (status != 0) failure = kEventRunFailed;
            }
        }
    }
    switch (failure) {
    case 0:
        return HSE_STATUS_SUCCESS;
    case kEventRunFailed:
        report_event(kEventRunFailed, {context->program_path, std::to_string(status)});
        break;
    case kEventExitRegister:
        report_event(kEventExitRegister, {context->failed_exit});
        break;
    case kEventSubcomRegister:
        report_event(kEventSubcomRegister, {kSubcomName});
        break;
    default:
        report_event(failure);
        break;
    }
    return HSE_STATUS_ERROR;
}

}  // namespace

RequestSlot* current_request() { return t_request; }

bool read_server_variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name, std::string* value, DWORD* error) {
    // Read straight into the value, at the first size and then at the size
    // the server asks for.
    DWORD size = kFirstVariableSize;
    for (int attempt = 0; attempt < kVariableReadAttempts; ++attempt) {
        value->resize(size ? size : 1);
        DWORD got = DWORD(value->size());
        errno = 0;
        if (ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), value->data(), &got)) {
            size_t length = got > value->size() ? value->size() : got;
            if (length > 0 && (*value)[length - 1] == '\0') --length;
            value->resize(length);
            return true;
        }
        *error = DWORD(errno);
        bool grow = *error == ERROR_INSUFFICIENT_BUFFER && got > value->size();
        value->clear();
        if (*error == ERROR_NO_DATA) return true;  // a variable the request has no value for
        if (!grow) return false;
        size = got;
    }
    value->clear();
    return false;
}

const std::string& request_body(RequestContext* context) {
    if (context->body_loaded) return context->body;
    context->body_loaded = true;
    EXTENSION_CONTROL_BLOCK* ecb = context->ecb;
    DWORD available = ecb->cbAvailable < ecb->cbTotalBytes ? ecb->cbAvailable : ecb->cbTotalBytes;
    if (ecb->lpbData && available) context->body.assign(reinterpret_cast<char*>(ecb->lpbData), available);
    std::vector<char> chunk(kBodyReadChunk);
    while (context->body.size() < ecb->cbTotalBytes) {
        DWORD want = DWORD(std::min<size_t>(chunk.size(), ecb->cbTotalBytes - context->body.size()));
        if (!ecb->ReadClient(ecb->ConnID, chunk.data(), &want) || want == 0) break;
        context->body.append(chunk.data(), want);
    }
    return context->body;
}

namespace {

bool send_to_client(RequestContext* context, const void* data, size_t length) {
    EXTENSION_CONTROL_BLOCK* ecb = context->ecb;
    DWORD bytes = DWORD(length);
    if (!ecb->WriteClient(ecb->ConnID, const_cast<void*>(data), &bytes, HSE_IO_SYNC)) {
        context->client_gone = true;
        return false;
    }
    return true;
}

}  // namespace

bool write_client(RequestContext* context, const void* data, size_t length) {
    if (context->client_gone) return false;
    if (length == 0) return true;
    std::string& pending = context->output;
    if (pending.size() + length < kOutputFlushBytes) {
        if (pending.capacity() < kOutputFlushBytes) pending.reserve(kOutputFlushBytes);
        pending.append(static_cast<const char*>(data), length);
        return true;
    }
    // Large pieces go out as they are, after what was gathered before them.
    if (!flush_client(context)) return false;
    if (length >= kOutputFlushBytes) return send_to_client(context, data, length);
    pending.append(static_cast<const char*>(data), length);
    return true;
}

bool flush_client(RequestContext* context) {
    if (context->client_gone) return false;
    if (context->output.empty()) return true;
    bool sent = send_to_client(context, context->output.data(), context->output.size());
    context->output.clear();
    return sent;
}

}  // namespace halix

using namespace halix;

// Process attach: the server functions are registered for every program of
// the process. A failure is reported, and GetExtensionVersion then refuses
// the load.
__attribute__((constructor)) static void halix_attach() {
    if (register_server_functions() != 0) {
        report_event(kEventPackageRegister, {"Halix"});
        return;
    }
    g_loaded = true;
}

HALIX_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
    if (!version || !g_loaded) return FALSE;
    version->dwExtensionVersion = HSE_MAKE_VERSION(1, 0);
    std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc, "%s", kDescription);
    return TRUE;
}

HALIX_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
    if (!ecb) return HSE_STATUS_ERROR;
    ecb->dwHttpStatusCode = 0;
    DWORD status = HSE_STATUS_ERROR;
    {
        std::unique_ptr<RequestContext> context(new (std::nothrow) RequestContext);
        if (!context) {
            report_event(kEventNoContext);
        } else {
            context->ecb = ecb;
            context->exits[0] = RXSYSEXIT{kInitExitName, RXINI};
            context->exits[1] = RXSYSEXIT{kIoExitName, RXSIO};
            context->exits[2] = RXSYSEXIT{kHaltExitName, RXHLT};
            context->exits[3] = RXSYSEXIT{nullptr, RXENDLST};
            status = serve_request(ecb, context.get());
            // What the program wrote and is still gathered goes out after it
            // has left the engine.
            flush_client(context.get());
        }
    }
    if (status == HSE_STATUS_SUCCESS) ecb->dwHttpStatusCode = 200;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_DONE_WITH_SESSION, nullptr, nullptr, nullptr);
    return status;
}
