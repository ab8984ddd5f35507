// A private settings store for one test: while the object lives,
// ZENDRIK_REGISTRY_DIR names a new temporary folder; when it ends, the
// folder goes and the old setting comes back.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace test_support {

class PrivateRegistry {
public:
    explicit PrivateRegistry(const std::string& name) {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        if (mkdtemp(pattern.data())) dir_ = pattern;
        saved_ = platform::get_environment(kVariable);
        ready_ = !dir_.empty() && platform::set_environment(kVariable, dir_);
    }
    ~PrivateRegistry() {
        if (saved_) platform::set_environment(kVariable, *saved_);
        else platform::unset_environment(kVariable);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }

private:
    static constexpr const char* kVariable = "ZENDRIK_REGISTRY_DIR";
    std::string dir_;
    std::optional<std::string> saved_;
    bool ready_ = false;
};

}  // namespace test_support
