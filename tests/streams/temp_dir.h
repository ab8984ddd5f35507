// A fresh temporary directory made current for one test, and small file
// helpers. On leaving, every stream the test left open is closed and the
// directory removed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/builtins/bif_system.h"
#include "engine/builtins/stream_table.h"

struct TempDir {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path;

    TempDir() {
        char name[] = "/tmp/tamrin-streams-XXXXXX";
        path = mkdtemp(name);
        std::filesystem::current_path(path);
    }
    ~TempDir() {
        stream_close_all();
        system_bifs_run_end();
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
};

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& name) { return std::filesystem::exists(name); }
