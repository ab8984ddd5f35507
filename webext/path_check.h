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

}  // namespace halix
