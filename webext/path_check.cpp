// Document-root check of a program path (see path_check.h).
#include "webext/path_check.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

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
    if (document_root.empty()) return PathVerdict::Invalid;
    return check_program_path_in(real_path(document_root), path);
}

std::string resolved_root(const std::string& document_root) {
    using Clock = std::chrono::steady_clock;
    struct Resolved {
        std::string real;
        Clock::time_point at;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Resolved> roots;  // a server has a few roots at most
    constexpr size_t kMaxRoots = 64;
    Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> hold(mutex);
        auto it = roots.find(document_root);
        if (it != roots.end() && now - it->second.at < std::chrono::milliseconds(kRootRefreshMillis))
            return it->second.real;
    }
    std::string real = document_root.empty() ? std::string() : real_path(document_root);
    std::lock_guard<std::mutex> hold(mutex);
    if (roots.size() >= kMaxRoots) roots.clear();
    roots[document_root] = Resolved{real, now};
    return real;
}

PathVerdict check_program_path_in(const std::string& root, const std::string& path) {
    if (path.empty() || path[0] != '/' || root.empty()) return PathVerdict::Invalid;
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
