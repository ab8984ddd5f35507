// Runs through RexxStart for the robustness tests, capturing what a run
// writes, on the calling thread or on a thread with a stack of a chosen size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "include/rexxsaa.h"

struct StartOutcome {
    long rc = 0;         // RexxStart's result: 0 or minus the error number
    std::string result;  // the program's result text
    std::string image;   // the object image handed back (source in storage, no image given)
    std::string out, err;
};

// One RexxStart. With file null the program comes from storage: `source`,
// and `image` as its object code (a null image asks for the compiled one).
// `argument` is the single argument string, or null for none.
inline StartOutcome rexx_start(std::string_view source, const std::string* image,
                               const char* file = nullptr, const char* argument = nullptr) {
    StartOutcome o;
    RXSTRING arg{argument ? std::strlen(argument) : 0, const_cast<char*>(argument)};
    RXSTRING instore[2];
    instore[0].strptr = const_cast<char*>(source.data());
    instore[0].strlength = source.size();
    instore[1].strptr = image ? const_cast<char*>(image->data()) : nullptr;
    instore[1].strlength = image ? image->size() : 0;
    RXSTRING result{0, nullptr};
    short rc = 0;
    char name[] = "robust.rex";
    o.rc = RexxStart(argument ? 1 : 0, argument ? &arg : nullptr, file ? const_cast<char*>(file) : name,
                     file ? nullptr : instore, nullptr, RXCOMMAND, nullptr, &rc, &result);
    if (result.strptr) {
        o.result.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (!file && instore[1].strptr && (!image || instore[1].strptr != image->data())) {
        o.image.assign(instore[1].strptr, instore[1].strlength);
        RexxFreeMemory(instore[1].strptr);
    }
    return o;
}

// The same, with standard output and error captured.
inline StartOutcome rexx_start_captured(std::string_view source, const std::string* image,
                                        const char* file = nullptr, const char* argument = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartOutcome o = rexx_start(source, image, file, argument);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Runs body on a new thread whose stack is stack_bytes long, and waits.
inline void on_thread_with_stack(size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
    pthread_t thread;
    auto trampoline = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A private directory for program files, removed with its contents.
struct TempDirectory {
    std::string path;
    TempDirectory() {
        char t[] = "/tmp/tamrin-robust-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};
