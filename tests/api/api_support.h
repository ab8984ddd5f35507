// Helpers shared by the interface programs: running in-storage text through
// RexxStart, and program files in a private temporary folder.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/rexxsaa.h"

struct Outcome {
    LONG rc = 0;
    SHORT return_code = 0;
    bool has_result = false;
    std::string result;
};

// Takes the result out of an RXSTRING the library filled, freeing it.
inline void take_result(RXSTRING* r, Outcome* out) {
    out->has_result = r->strptr != nullptr;
    if (r->strptr) {
        out->result.assign(r->strptr, r->strlength);
        RexxFreeMemory(r->strptr);
    }
    r->strptr = nullptr;
    r->strlength = 0;
}

// Arguments: a null entry is an omitted argument.
inline std::vector<RXSTRING> make_args(const std::vector<const char*>& args) {
    std::vector<RXSTRING> list;
    for (const char* a : args) {
        RXSTRING s = {a ? std::strlen(a) : 0, const_cast<char*>(a)};
        list.push_back(s);
    }
    return list;
}

// Runs text as an in-storage program; the object image handed back is freed.
inline Outcome run_text(const std::string& text, const std::vector<const char*>& args = {},
                        LONG call_type = RXCOMMAND, const char* name = "test",
                        const char* env = nullptr) {
    std::string source = text;
    std::string program = name;
    std::string environment = env ? env : "";
    std::vector<RXSTRING> list = make_args(args);
    RXSTRING instore[2] = {{source.size(), source.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    Outcome out;
    out.rc = RexxStart(LONG(list.size()), list.empty() ? nullptr : list.data(), program.data(),
                       instore, env ? environment.data() : nullptr, call_type, nullptr,
                       &out.return_code, &result);
    take_result(&result, &out);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

// Runs a program file by name.
inline Outcome run_file(const std::string& name, const std::vector<const char*>& args = {},
                        LONG call_type = RXCOMMAND) {
    std::string program = name;
    std::vector<RXSTRING> list = make_args(args);
    RXSTRING result = {0, nullptr};
    Outcome out;
    out.rc = RexxStart(LONG(list.size()), list.empty() ? nullptr : list.data(), program.data(),
                       nullptr, nullptr, call_type, nullptr, &out.return_code, &result);
    take_result(&result, &out);
    return out;
}

// A temporary folder for program files, removed with its files.
struct TempDir {
    std::string path;
    std::vector<std::string> files;
    TempDir() {
        char tmpl[] = "/tmp/tamrin-api-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        for (const std::string& f : files) unlink(f.c_str());
        rmdir(path.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string full = path + "/" + name;
        FILE* f = std::fopen(full.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        files.push_back(full);
        return full;
    }
};

inline ULONG thread_id() { return ULONG(syscall(SYS_gettid)); }
