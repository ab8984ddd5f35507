// Whether a request's program path lies inside the server's document root.
//
// The server maps a URL to a file; a mapping that leaves the root through
// ".." parts, their escaped forms or a symbolic link must not name the
// program to run. Both paths are resolved to their real form first, so a
// link inside the root that points outside it is caught too. A file that
// does not exist is judged by its directory: it is "inside" when the
// directory is, and then the run itself reports the missing program.
#pragma once

#include <string>

namespace halix {

enum class PathVerdict {
    Inside,   // the program may be run (it may still be missing)
    Outside,  // refused: resolves outside the root
    Invalid,  // refused: empty, relative, or the root cannot be resolved
};

PathVerdict check_program_path(const std::string& document_root, const std::string& path);

// The real form of a document root, resolved again at most once per
// kRootRefreshMillis for each root text: every request of a server names the
// same root, and resolving it walks each of its parts through the kernel.
// Empty when it cannot be resolved. Safe from any thread.
constexpr int kRootRefreshMillis = 1000;
std::string resolved_root(const std::string& document_root);

// check_program_path with the root given in its real form.
PathVerdict check_program_path_in(const std::string& real_root, const std::string& path);

}  // namespace halix
