// The per-user directories of the function package's stores: the home
// directory and the base directories for configuration and state, and the
// making of private directories below them.
#pragma once

#include <string>

namespace platform {

// $HOME when set and not empty, else the password entry's home, else "/".
std::string home_directory();
// ${XDG_CONFIG_HOME:-~/.config} and ${XDG_STATE_HOME:-~/.local/state};
// relative values are invalid by the base-directory rules and are ignored.
std::string config_home();
std::string state_home();
// The directory and any missing parents, each made with mode 0700. True when
// the directory exists afterwards.
bool make_private_directories(const std::string& dir);

}  // namespace platform
