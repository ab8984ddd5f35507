// Helpers of the registration and variable pool tests: a private area
// directory and settings store for the whole test program, and running a
// piece of a test in a child process.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/registration/area_image.h"

// A fresh directory (mode 0700) named by XDG_RUNTIME_DIR, and an empty
// settings store, for the life of the object; the previous directory is
// named again afterwards.
struct AreaDirectory {
    std::string path;
    std::string previous;
    explicit AreaDirectory(const char* purpose = "area") {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "/tmp/tamrin-%s-XXXXXX", purpose);
        path = mkdtemp(pattern);
        if (const char* p = getenv("XDG_RUNTIME_DIR")) previous = p;
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        setenv("ZENDRIK_REGISTRY_DIR", (path + "/settings").c_str(), 1);
    }
    ~AreaDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        if (!previous.empty()) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    }
    std::string file() const { return path + "/" + area_image::kFileName; }
};

// Runs body in a child process and gives its exit status, or 1000 + the
// signal that ended it (a crash, or the alarm of a hang). A child opens the
// registration area afresh, under the XDG_RUNTIME_DIR of the moment.
inline int run_in_child(const std::function<int()>& body, unsigned timeout_seconds = 20) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(timeout_seconds);
        int code = body();
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
