// Postra: REXX functions for mail, over the Simple MAPI library loaded at
// run time by its module name "MAPI32.DLL".
//
// Every function goes through RxToMapi, which looks the called name up in
// one table. The MAPI session, the library and the current message id are
// process-wide and shared by every program of the process; one package lock
// serialises all of it, so a call never sees another call's half-done state.
// While a session is open the package holds a reference to its own library,
// because the engine loads and frees a module function's library around each
// call, which would otherwise drop the session with the library.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "include/rexxsaa.h"
#include "mail/mapi/mapi.h"
#include "platform/module_loader.h"

namespace {

constexpr const char* kMapiModule = "MAPI32.DLL";
constexpr const char* kPackageModule = "Postra";
constexpr const char* kEntryName = "RxToMapi";
constexpr const char* kDefaultStem = "NewMail";
// Arguments beyond these are not looked at.
constexpr size_t kMaxArguments = 7;
constexpr size_t kMessageIdSize = 64;
constexpr size_t kSeedSize = 64;
// Recipient records of the send buffer: to, then two carbon copies.
constexpr size_t kSendRecipients = 3;

enum Operation {
    OP_LOGON = 1050,
    OP_LOGOFF = 1100,
    OP_SEND = 2050,
    OP_SEND_DOCUMENTS = 2100,
    OP_FIND = 3030,
    OP_FIND_FIRST = 3040,
    OP_FIND_NEXT = 3050,
    OP_READ = 3100,
    OP_DELETE = 3150,
};

struct FunctionEntry {
    const char* name;
    Operation operation;
};

constexpr FunctionEntry kFunctions[] = {
    {"MailLogon", OP_LOGON},
    {"MailLogoff", OP_LOGOFF},
    {"MailSend", OP_SEND},
    {"MailSendMail", OP_SEND},
    {"MailSendDocuments", OP_SEND_DOCUMENTS},
    {"MailFind", OP_FIND},
    {"MailFindFirst", OP_FIND_FIRST},
    {"MailFindNext", OP_FIND_NEXT},
    {"MailRead", OP_READ},
    {"MailReadMail", OP_READ},
    {"MailDelete", OP_DELETE},
    {"MailDeleteMail", OP_DELETE},
};

constexpr const char* kUnknownFunction = "Unknown MAPI Function Name.";
constexpr const char* kNoSessionToLogoff = "Attempt to Logoff with no active MAPI session";
constexpr const char* kFindNeedsLogon = "Must MapiLogon() before MapiFind()";
constexpr const char* kUnknownRecipient = "Unknown Recipient";
constexpr const char* kAmbiguousRecipient = "Ambiguous Recipient";
constexpr const char* kNoMoreMessages = "No More Messages";
constexpr const char* kReadNeedsId = "Read requires a message ID, use MAPIfind";
constexpr const char* kDeleteNeedsId = "Delete requires a message ID, use MAPIfind";

struct MapiEntries {
    LPMAPILOGON logon;
    LPMAPILOGOFF logoff;
    LPMAPISENDMAIL send_mail;
    LPMAPISENDDOCUMENTS send_documents;
    LPMAPIFINDNEXT find_next;
    LPMAPIREADMAIL read_mail;
    LPMAPISAVEMAIL save_mail;
    LPMAPIDELETEMAIL delete_mail;
    LPMAPIFREEBUFFER free_buffer;
    LPMAPIADDRESS address;
    LPMAPIDETAILS details;
    LPMAPIRESOLVENAME resolve_name;
};

// The process-wide state; every field is read and written under package_lock.
struct PackageState {
    platform::Module mapi_library;
    MapiEntries mapi{};
    LHANDLE session = 0;
    // dlopen handle of this library, held while a session is open. A plain
    // handle, not a Module: at process exit this record is destroyed from
    // inside the library, which must not unload itself there.
    void* own_library = nullptr;
    char current_id[kMessageIdSize + 1] = {};
    char seed[kSeedSize] = {};
    MapiMessage send_message{};
    MapiRecipDesc send_recipients[kSendRecipients]{};
};

std::mutex package_lock;
PackageState state;

using Arguments = std::vector<std::optional<std::string>>;

const char* arg_text(const Arguments& args, size_t i) {
    return i < args.size() && args[i] ? args[i]->c_str() : nullptr;
}

std::string mapi_error(const char* call, unsigned long code) {
    char text[96];
    snprintf(text, sizeof text, "Error: Mapi%s returned %lu.", call, code);
    return text;
}

bool load_mapi() {
    if (state.mapi_library) return true;
    platform::Module library = platform::load_module(kMapiModule);
    MapiEntries e{};
    bool all = library && library.resolve("MAPILogon", &e.logon) && library.resolve("MAPILogoff", &e.logoff) &&
               library.resolve("MAPISendMail", &e.send_mail) &&
               library.resolve("MAPISendDocuments", &e.send_documents) &&
               library.resolve("MAPIFindNext", &e.find_next) && library.resolve("MAPIReadMail", &e.read_mail) &&
               library.resolve("MAPISaveMail", &e.save_mail) && library.resolve("MAPIDeleteMail", &e.delete_mail) &&
               library.resolve("MAPIFreeBuffer", &e.free_buffer) && library.resolve("MAPIAddress", &e.address) &&
               library.resolve("MAPIDetails", &e.details) && library.resolve("MAPIResolveName", &e.resolve_name);
    if (!all) return false;
    state.mapi_library = std::move(library);
    state.mapi = e;
    return true;
}

void unload_mapi() {
    state.mapi = MapiEntries{};
    state.mapi_library.close();
}

// Everything of a session goes: the session, the library and its entry
// points, the hold on this library, and the message id and seed, so that
// nothing of an old session is used by a later one.
void end_session() {
    state.session = 0;
    unload_mapi();
    if (state.own_library) dlclose(state.own_library);
    state.own_library = nullptr;
    state.current_id[0] = '\0';
    memset(state.seed, 0, sizeof state.seed);
}

void* open_own_library() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&open_own_library), &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL);
}

std::string mail_logoff() {
    if (!state.session) return std::string("Warning: ") + kNoSessionToLogoff + ".";
    unsigned long code = state.mapi.logoff(state.session, 0, 0, 0);
    if (code != SUCCESS_SUCCESS) return mapi_error("Logoff", code);
    end_session();
    return "0";
}

std::string mail_logon(const Arguments& args) {
    // One session per process: a new logon ends the one before.
    if (state.session) {
        state.mapi.logoff(state.session, 0, 0, 0);
        end_session();
    }
    if (!load_mapi()) return mapi_error("MapiInit", 1);
    LHANDLE session = 0;
    unsigned long code = state.mapi.logon(0, const_cast<char*>(arg_text(args, 0)), const_cast<char*>(arg_text(args, 1)),
                                          MAPI_LOGON_UI | MAPI_NEW_SESSION, 0, &session);
    if (code != SUCCESS_SUCCESS) {
        unload_mapi();
        return mapi_error("Logon", code);
    }
    state.session = session;
    state.own_library = open_own_library();
    if (!state.own_library) {
        state.mapi.logoff(session, 0, 0, 0);
        end_session();
    }
    return "0";
}

// A call that needs no session of ours loads the library for itself when no
// session has it loaded, and lets it go again afterwards.
struct TransientLibrary {
    bool loaded_here = false;
    bool load() {
        if (state.mapi_library) return true;
        loaded_here = load_mapi();
        return loaded_here;
    }
    ~TransientLibrary() {
        if (loaded_here && !state.session) unload_mapi();
    }
};

std::string mail_send(const Arguments& args) {
    TransientLibrary library;
    if (!library.load()) return mapi_error("MapiInit", 1);
    const char* recipient = arg_text(args, 0);
    MapiMessage& m = state.send_message;
    m = MapiMessage{};
    for (MapiRecipDesc& r : state.send_recipients) r = MapiRecipDesc{};
    state.send_recipients[0].ulRecipClass = MAPI_TO;
    state.send_recipients[1].ulRecipClass = MAPI_CC;
    state.send_recipients[2].ulRecipClass = MAPI_CC;
    static char empty[] = "";
    state.send_recipients[0].lpszName = const_cast<char*>(recipient);
    state.send_recipients[0].lpszAddress = empty;
    m.nRecipCount = recipient ? 1 : 0;
    m.lpRecips = state.send_recipients;
    m.lpszSubject = const_cast<char*>(arg_text(args, 1));
    m.lpszNoteText = const_cast<char*>(arg_text(args, 2));
    FLAGS flags = (state.session ? 0 : MAPI_LOGON_UI) | (recipient ? 0 : MAPI_DIALOG);
    unsigned long code = state.mapi.send_mail(state.session, 0, &m, flags, 0);
    m = MapiMessage{};
    state.send_recipients[0] = MapiRecipDesc{};
    if (code == MAPI_E_UNKNOWN_RECIPIENT) return kUnknownRecipient;
    if (code == MAPI_E_AMBIGUOUS_RECIPIENT) return kAmbiguousRecipient;
    if (code != SUCCESS_SUCCESS) return mapi_error("Send", code);
    return "0";
}

std::string mail_send_documents(const Arguments& args) {
    TransientLibrary library;
    if (!library.load()) return mapi_error("MapiInit", 1);
    static char delimiter[] = ";";
    unsigned long code = state.mapi.send_documents(0, delimiter, const_cast<char*>(arg_text(args, 0)),
                                                   const_cast<char*>(arg_text(args, 1)), 0);
    if (code != SUCCESS_SUCCESS) return mapi_error("SendDocuments", code);
    return "0";
}

std::string mail_find(Operation operation) {
    if (!state.session) return std::string("Error: ") + kFindNeedsLogon + ".";
    if (operation == OP_FIND_FIRST || !state.current_id[0]) {
        memset(state.seed, 0, sizeof state.seed);
    } else {
        memset(state.seed, 0, sizeof state.seed);
        memcpy(state.seed, state.current_id, std::min(strlen(state.current_id), kSeedSize - 1));
    }
    char found[kMessageIdSize + 1] = {};
    unsigned long code = state.mapi.find_next(state.session, 0, nullptr, state.seed, 0, 0, found);
    if (code != SUCCESS_SUCCESS) {
        state.current_id[0] = '\0';
        return code == MAPI_E_NO_MESSAGES ? kNoMoreMessages : mapi_error("Find", code);
    }
    snprintf(state.current_id, sizeof state.current_id, "%s", found);
    return "0";
}

// The note text's lines: breaks at CR and LF, a run of them one break.
std::vector<std::string> note_lines(const char* text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    const char* p = text;
    while (*p) {
        size_t n = strcspn(p, "\r\n");
        if (n) lines.emplace_back(p, n);
        p += n;
        p += strspn(p, "\r\n");
    }
    return lines;
}

// Attachments of a read message were written to files for the reader; the
// package shows none of them, so it removes them again.
void remove_attachment_files(const MapiMessage& m) {
    std::string directory;
    for (ULONG i = 0; i < m.nFileCount; ++i) {
        const char* path = m.lpFiles[i].lpszPathName;
        if (!path) continue;
        unlink(path);
        const char* slash = strrchr(path, '/');
        if (slash) directory.assign(path, size_t(slash - path));
    }
    if (!directory.empty()) rmdir(directory.c_str());
}

// Sets the message's variables in one request list. Returns 0, or the
// variable pool's result when it failed as a whole.
ULONG set_message_variables(const char* stem_argument, const MapiMessage& m) {
    std::string stem = stem_argument && *stem_argument ? stem_argument : kDefaultStem;
    if (stem.back() != '.') stem += '.';
    std::vector<std::string> lines = note_lines(m.lpszNoteText);

    std::vector<std::pair<std::string, std::string>> values;
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    values.emplace_back(stem + "From", m.lpOriginator ? text(m.lpOriginator->lpszName) : "");
    values.emplace_back(stem + "To", m.nRecipCount && m.lpRecips ? text(m.lpRecips[0].lpszName) : "");
    values.emplace_back(stem + "Date", text(m.lpszDateReceived));
    values.emplace_back(stem + "Subject", text(m.lpszSubject));
    for (size_t i = 0; i < lines.size(); ++i)
        values.emplace_back(stem + "Text." + std::to_string(i + 1), lines[i]);
    values.emplace_back(stem + "Text.0", std::to_string(lines.size()));

    std::vector<SHVBLOCK> requests(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SHVBLOCK& r = requests[i];
        r = SHVBLOCK{};
        r.shvnext = i + 1 < values.size() ? &requests[i + 1] : nullptr;
        r.shvcode = RXSHV_SYSET;
        r.shvname.strptr = values[i].first.data();
        r.shvname.strlength = values[i].first.size();
        r.shvnamelen = values[i].first.size();
        r.shvvalue.strptr = values[i].second.data();
        r.shvvalue.strlength = values[i].second.size();
        r.shvvaluelen = values[i].second.size();
    }
    ULONG rc = RexxVariablePool(requests.data());
    return rc == 127 || LONG(rc) < 0 ? rc : 0;
}

std::string mail_read(const Arguments& args, ULONG* result) {
    if (!state.current_id[0]) return kReadNeedsId;
    lpMapiMessage message = nullptr;
    unsigned long code = state.mapi.read_mail(state.session, 0, state.current_id, 0, 0, &message);
    if (code != SUCCESS_SUCCESS) return mapi_error("Read", code);
    remove_attachment_files(*message);
    *result = set_message_variables(arg_text(args, 0), *message);
    state.mapi.free_buffer(message);
    return "0";
}

std::string mail_delete() {
    if (!state.current_id[0]) return kDeleteNeedsId;
    unsigned long code = state.mapi.delete_mail(state.session, 0, state.current_id, 0, 0);
    if (code != SUCCESS_SUCCESS) return mapi_error("Delete", code);
    state.current_id[0] = '\0';
    return "0";
}

std::string run_operation(Operation operation, const Arguments& args, ULONG* result) {
    switch (operation) {
    case OP_LOGON: return mail_logon(args);
    case OP_LOGOFF: return mail_logoff();
    case OP_SEND: return mail_send(args);
    case OP_SEND_DOCUMENTS: return mail_send_documents(args);
    case OP_FIND:
    case OP_FIND_FIRST:
    case OP_FIND_NEXT: return mail_find(operation);
    case OP_READ: return mail_read(args, result);
    case OP_DELETE: return mail_delete();
    }
    return kUnknownFunction;
}

// Puts text into the engine's result buffer, or into new storage when the
// buffer is too small. False when there is no storage for it.
bool set_result(PRXSTRING result, const std::string& text) {
    if (!result) return true;
    if (!result->strptr || result->strlength < text.size()) {
        char* storage = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
        if (!storage) return false;
        result->strptr = storage;
    }
    memcpy(result->strptr, text.data(), text.size());
    result->strlength = text.size();
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ULONG RxToMapi(PUCHAR Name, ULONG ArgCount, PRXSTRING ArgList,
                                                      PSZ QueueName, PRXSTRING Retstr) {
    (void)QueueName;
    const FunctionEntry* entry = nullptr;
    for (const FunctionEntry& f : kFunctions)
        if (Name && strcasecmp(reinterpret_cast<const char*>(Name), f.name) == 0) entry = &f;
    if (!entry) return set_result(Retstr, kUnknownFunction) ? 0 : ULONG(-1);
    try {
        Arguments args;
        for (size_t i = 0; i < ArgCount && i < kMaxArguments; ++i) {
            if (ArgList[i].strptr) args.emplace_back(std::string(ArgList[i].strptr, ArgList[i].strlength));
            else args.emplace_back(std::nullopt);
        }
        ULONG result = 0;
        std::string text;
        {
            std::lock_guard<std::mutex> hold(package_lock);
            text = run_operation(entry->operation, args, &result);
        }
        // The copies may hold a password.
        for (std::optional<std::string>& a : args)
            if (a && !a->empty()) explicit_bzero(a->data(), a->size());
        if (!set_result(Retstr, text)) return ULONG(-1);
        return result;
    } catch (const std::bad_alloc&) {
        return ULONG(-1);
    }
}

__attribute__((visibility("default"))) ULONG PostraRexxRegister() {
    for (const FunctionEntry& f : kFunctions) {
        APIRET rc = RexxRegisterFunctionDll(const_cast<char*>(f.name), const_cast<char*>(kPackageModule),
                                            const_cast<char*>(kEntryName));
        if (rc != RXFUNC_OK && rc != RXFUNC_DEFINED) break;
    }
    return 0;
}

}  // extern "C"
