// The REXX functions through which a program talks to the server for its
// own request: HTTPWriteClient, HTTPReadClient, HTTPGetServerVariable,
// HTTPServerSupportFunction and HTTPTransmitFile, all served by RxToISAPI.
//
// They are module registrations ("Halix", "RxToISAPI"), so the engine finds
// them for every program of the process; each call finds its request through
// the thread-local slot, and a call with no request on its thread gets an
// error text. Failures come back as error texts with a normal return, so a
// program tests the result against "0"; only an unsupported support-function
// code makes the call fail (error 40 in the program).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "rexxsaa.h"
#include "webext/events.h"
#include "webext/isapi.h"
#include "webext/request_context.h"

#define HALIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace halix {
namespace {

enum FunctionCode : int {
    kReadClient = 1000,
    kWriteClient = 1100,
    kSupportFunction = 1200,
    kGetServerVariable = 1300,
    kTransmitFile = 1400,
};

struct ServerFunction {
    int code;
    const char* name;
    ULONG arg_counts[2];  // a call passes one of the two
};

constexpr ServerFunction kFunctions[] = {
    {kWriteClient, "HTTPWriteClient", {1, 1}},
    {kReadClient, "HTTPReadClient", {0, 0}},
    {kGetServerVariable, "HTTPGetServerVariable", {1, 1}},
    {kSupportFunction, "HTTPServerSupportFunction", {3, 2}},
    {kTransmitFile, "HTTPTransmitFile", {1, 1}},
};

char kModuleName[] = "Halix";
char kProcedureName[] = "RxToISAPI";
constexpr uint64_t kTransmitLimit = uint64_t(1) << 32;  // files of 4 GB and more are refused
constexpr ULONG kUnsupported = ULONG(-1);

// Puts text into the result, in the engine's buffer when it fits.
void set_result(PRXSTRING retstr, std::string_view text) {
    if (!retstr->strptr || text.size() > retstr->strlength) {
        char* memory = static_cast<char*>(RexxAllocateMemory(ULONG(text.size() ? text.size() : 1)));
        if (!memory) {
            retstr->strlength = 0;
            return;
        }
        retstr->strptr = memory;
    }
    if (!text.empty()) std::memcpy(retstr->strptr, text.data(), text.size());
    retstr->strlength = text.size();
}

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

const char kWriteFailed[] = "ISAPI WriteClient() failed.";

std::string write_client_text(RequestContext* context, const std::string& data) {
    return write_client(context, data.data(), data.size()) ? "0" : format("Error: %s", kWriteFailed);
}

std::string read_client(RequestContext* context, PRXSTRING retstr) {
    const std::string& body = request_body(context);
    size_t room = retstr->strptr ? retstr->strlength : RXAUTOBUFLEN;
    size_t count = std::min(room, body.size() - context->body_served);
    std::string piece = body.substr(context->body_served, count);
    context->body_served += count;
    return piece;
}

// The value, or the empty text when the server has none; the error text
// when it refuses the name.
std::string get_server_variable(EXTENSION_CONTROL_BLOCK* ecb, const std::string& name) {
    std::string value;
    DWORD error = 0;
    if (read_server_variable(ecb, name.c_str(), &value, &error)) return value;
    if (error == ERROR_NO_DATA) return {};
    return format("Error: GetServerVariable returned %ld.", long(error));
}

bool parse_code(const std::string& text, DWORD* code) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *code = DWORD(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// Returns false for an unsupported request code.
bool support_function(EXTENSION_CONTROL_BLOCK* ecb, const std::vector<std::string>& args, std::string* out) {
    DWORD code = 0;
    if (!parse_code(args[0], &code)) return false;
    DWORD size = 0;
    BOOL ok = FALSE;
    switch (code) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
    case HSE_REQ_SEND_URL:
        size = DWORD(args[1].size());
        ok = ecb->ServerSupportFunction(ecb->ConnID, code, const_cast<char*>(args[1].c_str()), &size, nullptr);
        break;
    case HSE_REQ_SEND_RESPONSE_HEADER:
        size = DWORD(args[1].size());
        ok = ecb->ServerSupportFunction(
            ecb->ConnID, code, const_cast<char*>(args[1].c_str()), &size,
            args.size() > 2 ? reinterpret_cast<LPDWORD>(const_cast<char*>(args[2].c_str())) : nullptr);
        break;
    case HSE_REQ_DONE_WITH_SESSION:
        ok = ecb->ServerSupportFunction(ecb->ConnID, code, nullptr, nullptr, nullptr);
        break;
    default:
        return false;
    }
    *out = ok ? "0" : format("Error: ServerSupportFunction returned %ld.", long(code));
    return true;
}

std::string transmit_file(RequestContext* context, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return format("Error: %s %s.", "ISAPI TransmitFile() open failed for", path.c_str());
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return format("Error: %s %u.", "ISAPI TransmitFile() failed, GetFileSize code", unsigned(errno ? errno : EINVAL));
    uint64_t size = uint64_t(st.st_size);
    if (size >= kTransmitLimit)
        return format("Error: %s %u.", "ISAPI TransmitFile() too large, larger than ", unsigned(size & 0xFFFFFFFFu));
    std::unique_ptr<char[]> data(new (std::nothrow) char[size ? size : 1]);
    if (!data) return format("Error: %s %u.", "ISAPI TransmitFile() VirtualAlloc() failed code", unsigned(ENOMEM));
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return format("Error: %s %u.", "ISAPI TransmitFile() ReadFile() failed code", unsigned(n < 0 ? errno : EIO));
        done += size_t(n);
    }
    return write_client(context, data.get(), size) ? "0" : format("Error: %s", kWriteFailed);
}

}  // namespace

ULONG register_server_functions() {
    for (const ServerFunction& f : kFunctions) {
        APIRET rc = RexxRegisterFunctionDll(const_cast<char*>(f.name), kModuleName, kProcedureName);
        if (rc != RXFUNC_OK && rc != RXFUNC_DEFINED) {
            report_event(kEventFunctionRegister, {f.name, std::to_string(rc)});
            return rc;
        }
    }
    return 0;
}

}  // namespace halix

using namespace halix;

HALIX_EXPORT ULONG RxToISAPI(PUCHAR name, ULONG arg_count, PRXSTRING arg_list, PSZ, PRXSTRING retstr) {
    if (!retstr) return kUnsupported;
    const ServerFunction* function = nullptr;
    for (const ServerFunction& f : kFunctions)
        if (name && strcasecmp(reinterpret_cast<const char*>(name), f.name) == 0) function = &f;
    if (!function) {
        set_result(retstr, "Unknown ISAPI Function Name.");
        return 0;
    }
    if (arg_count != function->arg_counts[0] && arg_count != function->arg_counts[1]) {
        set_result(retstr, format("Error: ISAPI Function %s requires %i or %i Args, %i found.", function->name,
                                  int(function->arg_counts[0]), int(function->arg_counts[1]), int(arg_count)));
        return 0;
    }
    RequestSlot* slot = current_request();
    if (!slot) {
        set_result(retstr, format("Error: ISAPI Function %s called outside a request.", function->name));
        return 0;
    }
    // Private NUL-ended copies of the arguments (an omitted one is empty).
    std::vector<std::string> args;
    for (ULONG i = 0; i < arg_count; ++i)
        args.emplace_back(arg_list[i].strptr ? arg_list[i].strptr : "", RXSTRLEN(arg_list[i]));

    RequestContext* context = slot->context;
    switch (function->code) {
    case kReadClient:
        set_result(retstr, read_client(context, retstr));
        break;
    case kWriteClient:
        set_result(retstr, write_client_text(context, args[0]));
        break;
    case kGetServerVariable:
        set_result(retstr, get_server_variable(slot->ecb, args[0]));
        break;
    case kSupportFunction: {
        // A status or header must reach the server before the output after
        // which the program set it.
        flush_client(context);
        std::string out;
        if (!support_function(slot->ecb, args, &out)) {
            set_result(retstr, "0");
            return kUnsupported;
        }
        set_result(retstr, out);
        break;
    }
    case kTransmitFile:
        set_result(retstr, transmit_file(context, args[0]));
        break;
    }
    return 0;
}

HALIX_EXPORT ULONG HalixRexxRegister() { return register_server_functions(); }

// Process detach: the functions are dropped again.
__attribute__((destructor)) static void halix_detach() {
    for (const ServerFunction& f : kFunctions) {
        APIRET rc = RexxDeregisterFunction(const_cast<char*>(f.name));
        if (rc != RXFUNC_OK && rc != RXFUNC_DEFINED) break;
    }
}
