// Helpers of the exit programs: one scripted exit handler registered under a
// name per exit code, runs of in-storage text with an exit list, and the
// console (standard output) of a run captured into a string.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "include/rexxsaa.h"

// How a read (or result) text is handed back.
enum class Give {
    InBuffer,     // copied into the engine's buffer
    OwnStorage,   // in RexxAllocateMemory storage of the handler's own
    NullPointer,  // a null pointer with a non-zero length
    Overlong,     // in the buffer, with a length far beyond it
};

// What the handler answers for one exit code and subfunction.
struct Answer {
    int code;
    int sub;
    LONG result;            // 0 handled, 1 not handled, -1 failure, or any other value
    std::string text = {};  // a read's line, a function's result, a command's RC
    unsigned flags = 0;     // RXFNC: 1 incorrect call, 2 not found; RXCMD: 1 failure, 2 error;
                            // RXHLT: 1 halt
    Give give = Give::InBuffer;
};

// The script of the handler for runs on this thread, and what it saw.
struct ExitScript {
    std::vector<Answer> answers;
    std::vector<std::string> log;  // one entry per call: "SAY:text", "TRD", "INI:userarea"...
    std::function<void(int code, int sub)> on_call;  // extra action, run first
    int halt_tests = 0;
};

inline thread_local ExitScript* script = nullptr;

inline const char* sub_name(int code, int sub) {
    switch (code) {
    case RXFNC: return "FNC";
    case RXCMD: return "CMD";
    case RXHLT: return "HLT";
    case RXINI: return "INI";
    case RXTER: return "TER";
    case RXSIO:
        switch (sub) {
        case RXSIOSAY: return "SAY";
        case RXSIOTRC: return "TRC";
        case RXSIOTRD: return "TRD";
        case RXSIODTR: return "DTR";
        case RXSIOLIN: return "LIN";
        case RXSIOLOT: return "LOT";
        case RXSIOCIN: return "CIN";
        case RXSIOCOT: return "COT";
        }
    }
    return "?";
}

// Hands text back through s as the answer asks.
inline void give_text(const Answer& a, RXSTRING* s) {
    switch (a.give) {
    case Give::InBuffer:
        std::memcpy(s->strptr, a.text.data(), a.text.size());
        s->strlength = a.text.size();
        break;
    case Give::OwnStorage: {
        auto* p = static_cast<char*>(RexxAllocateMemory(ULONG(a.text.size() + 1)));
        std::memcpy(p, a.text.data(), a.text.size());
        s->strptr = p;
        s->strlength = a.text.size();
        break;
    }
    case Give::NullPointer:
        s->strptr = nullptr;
        s->strlength = 77;
        break;
    case Give::Overlong:
        std::memcpy(s->strptr, a.text.data(), a.text.size());
        s->strlength = 1u << 30;
        break;
    }
}

inline std::string text_of(const RXSTRING& s) {
    return s.strptr ? std::string(s.strptr, s.strlength) : std::string();
}

inline LONG APIENTRY scripted_exit(LONG code, LONG sub, PEXIT parm) {
    ExitScript* sc = script;
    if (!sc) return RXEXIT_NOT_HANDLED;
    if (sc->on_call) sc->on_call(int(code), int(sub));
    std::string entry = sub_name(int(code), int(sub));
    const Answer* a = nullptr;
    for (const Answer& x : sc->answers)
        if (x.code == code && x.sub == sub) a = &x;
    switch (code) {
    case RXSIO:
        if (sub == RXSIOSAY || sub == RXSIOTRC || sub == RXSIOLOT || sub == RXSIOCOT) {
            entry += ":" + text_of(reinterpret_cast<RXSIOSAY_PARM*>(parm)->rxsio_string);
        } else if (a && a->result == RXEXIT_HANDLED) {
            auto* p = reinterpret_cast<RXSIOTRD_PARM*>(parm);
            if (sub == RXSIOCIN) entry += ":" + std::to_string(p->rxsiotrd_retc.strlength);
            give_text(*a, &p->rxsiotrd_retc);
        }
        break;
    case RXFNC: {
        auto* p = reinterpret_cast<RXFNCCAL_PARM*>(parm);
        entry += ":" + std::string(reinterpret_cast<char*>(p->rxfnc_name), p->rxfnc_namel);
        entry += p->rxfnc_flags.rxffsub ? "/sub" : "/fn";
        for (USHORT i = 0; i < p->rxfnc_argc; ++i) entry += "," + text_of(p->rxfnc_argv[i]);
        if (a) {
            p->rxfnc_flags.rxfferr = a->flags & 1;
            p->rxfnc_flags.rxffnfnd = (a->flags >> 1) & 1;
            if (int16_t(a->result) == RXEXIT_HANDLED) give_text(*a, &p->rxfnc_retc);  // 16 bits count
        }
        break;
    }
    case RXCMD: {
        auto* p = reinterpret_cast<RXCMDHST_PARM*>(parm);
        entry += ":" + std::string(reinterpret_cast<char*>(p->rxcmd_address), p->rxcmd_addressl);
        if (p->rxcmd_dll) entry += "." + std::string(reinterpret_cast<char*>(p->rxcmd_dll), p->rxcmd_dll_len);
        entry += ":" + text_of(p->rxcmd_command);
        if (a) {
            p->rxcmd_flags.rxfcfail = a->flags & 1;
            p->rxcmd_flags.rxfcerr = (a->flags >> 1) & 1;
            if (a->result == RXEXIT_HANDLED) give_text(*a, &p->rxcmd_retc);
        }
        break;
    }
    case RXHLT:
        ++sc->halt_tests;
        if (a) reinterpret_cast<RXHLTTST_PARM*>(parm)->rxhlt_flags.rxfhhalt = a->flags & 1;
        break;
    case RXINI:
    case RXTER:
        entry += ":" + std::string(reinterpret_cast<char*>(parm), 8);
        break;
    }
    if (code != RXHLT) sc->log.push_back(entry);
    return a ? a->result : RXEXIT_NOT_HANDLED;
}

// The names the scripted handler is registered under on the calling
// thread, one per exit code (registrations by entry point are per thread).
inline const char* exit_name(int code) {
    switch (code) {
    case RXFNC: return "T_FNC";
    case RXCMD: return "T_CMD";
    case RXMSQ: return "T_MSQ";
    case RXSIO: return "T_SIO";
    case RXHLT: return "T_HLT";
    case RXTRC: return "T_TRC";
    case RXINI: return "T_INI";
    case RXTER: return "T_TER";
    }
    return "T_NONE";
}

inline void register_exits() {
    static thread_local bool done = false;
    if (done) return;
    done = true;
    UCHAR user[8] = {'u', 's', 'e', 'r', 'a', 'r', 'e', 'a'};
    for (int code : {RXFNC, RXCMD, RXMSQ, RXSIO, RXHLT, RXTRC, RXINI, RXTER})
        RexxRegisterExitExe(const_cast<PSZ>(exit_name(code)), reinterpret_cast<PFN>(scripted_exit), user);
}

// An exit list naming the scripted handler for each code.
struct ExitList {
    std::vector<std::string> names;
    std::vector<RXSYSEXIT> list;
    explicit ExitList(const std::vector<int>& codes) {
        names.reserve(codes.size());
        for (int code : codes) {
            names.emplace_back(exit_name(code));
            list.push_back({names.back().data(), code});
        }
        list.push_back({nullptr, RXENDLST});
    }
    RXSYSEXIT* get() { return list.data(); }
};

struct RunResult {
    LONG rc = 0;
    std::string result;
    bool has_result = false;
};

// Runs text as an in-storage program named "test" with the exits given.
inline RunResult run_with_exits(const std::string& text, RXSYSEXIT* exits,
                                const char* env = nullptr) {
    std::string source = text;
    char name[] = "test";
    std::string environment = env ? env : "";
    RXSTRING instore[2] = {{source.size(), source.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT rc = 0;
    RunResult out;
    out.rc = RexxStart(0, nullptr, name, instore, env ? environment.data() : nullptr, RXCOMMAND,
                       exits, &rc, &result);
    if (result.strptr) {
        out.has_result = true;
        out.result.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

// Standard output (the console) sent to a file for the life of the object.
struct CapturedConsole {
    std::string path;
    int saved = -1;
    CapturedConsole() {
        char pattern[] = "/tmp/tamrin-exits-out-XXXXXX";
        int fd = mkstemp(pattern);
        path = pattern;
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    // Restores standard output and gives what was written to it.
    std::string finish() {
        if (saved >= 0) {
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        unlink(path.c_str());
        return text.str();
    }
    ~CapturedConsole() { finish(); }
};

inline std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& e : log) s += (s.empty() ? "" : "|") + e;
    return s;
}
