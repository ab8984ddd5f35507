// Environment variables, read and changed under one process-wide mutex so
// that threads of the engine and of its hosts never see the environment
// half-changed.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace platform {

// The variable's value; nullopt when it is not set ("" is a value).
std::optional<std::string> get_environment(const std::string& name);
// false when the name is empty or holds "=" or NUL, or the value holds NUL.
bool set_environment(const std::string& name, const std::string& value);
bool unset_environment(const std::string& name);

// The mutex behind the three calls above. Code that reads environ itself
// (starting a process hands it to the child) holds it meanwhile.
std::mutex& environment_mutex();

}  // namespace platform
