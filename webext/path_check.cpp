// Document-root check of a program path (see path_check.h).
#include "webext/path_check.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace halix {
namespace {

// The real form of a path, or empty when it cannot be resolved.
std::string real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool within(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

PathVerdict check_program_path(const std::string& document_root, const std::string& path) {
    if (path.empty() || path[0] != '/' || document_root.empty()) return PathVerdict::Invalid;
    std::string root = real_path(document_root);
    if (root.empty()) return PathVerdict::Invalid;
    std::string real = real_path(path);
    if (real.empty()) {
        // Missing parts: the deepest ancestor that exists decides, and the
        // missing parts below it must be plain names (no "." or "..").
        std::string rest = path;
        for (;;) {
            size_t slash = rest.find_last_of('/');
            std::string leaf = rest.substr(slash + 1);
            if (leaf == "." || leaf == "..") return PathVerdict::Outside;
            rest = slash == 0 ? std::string("/") : rest.substr(0, slash);
            real = real_path(rest);
            if (!real.empty()) break;
            if (rest == "/") return PathVerdict::Outside;
        }
        return real == root || within(root, real) ? PathVerdict::Inside : PathVerdict::Outside;
    }
    return within(root, real) ? PathVerdict::Inside : PathVerdict::Outside;
}

}  // namespace halix
