// The user's private runtime directory, where the engine keeps the files and
// sockets its processes share: the shared registration area, the private
// queue server.
#pragma once

#include <string>

namespace platform {

// $XDG_RUNTIME_DIR when it is an absolute path to a directory owned by this
// user with no group or other access; else /tmp/zendrik-<uid>, made 0700 when
// missing and checked the same way. Empty when neither qualifies.
std::string user_runtime_directory();

// Whether path is a directory (not a link to one) owned by this user with no
// group or other access.
bool private_directory(const std::string& path);

}  // namespace platform
