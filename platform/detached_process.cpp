// Detached starts (detached_process.h). An intermediate child forks the
// program and ends at once; the caller collects the intermediate, and the
// program, now an orphan, is collected by the system. The program's exec
// failure comes back over a close-on-exec pipe. Between fork and exec only
// async-signal-safe calls are made: everything else (the PATH search, the
// argument and environment vectors) is prepared before the fork.
#include "platform/detached_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/environment.h"

extern char** environ;

namespace platform {

namespace {

bool executable_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to run, or the errno that says why there is none.
int resolve_program(const std::string& name, std::string* path) {
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), F_OK) != 0) return errno;
        *path = name;
        return 0;
    }
    const char* search = getenv("PATH");
    std::string dirs = search ? search : "/usr/local/bin:/usr/bin:/bin";
    bool denied = false;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (executable_file(candidate)) {
            *path = candidate;
            return 0;
        }
        if (access(candidate.c_str(), F_OK) == 0) denied = true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return denied ? EACCES : ENOENT;
}

}  // namespace

std::string program_on_path(const std::string& name) {
    std::string path;
    if (name.empty() || name.find('/') != std::string::npos || resolve_program(name, &path) != 0) return {};
    return path;
}

int start_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::string path;
    if (int error = resolve_program(argv[0], &path)) return error;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t middle;
    {
        // The environment is read by the exec in the grandchild: hold it
        // still until the fork has copied it.
        std::lock_guard<std::mutex> guard(environment_mutex());
        middle = fork();
        if (middle == 0) {
            close(report[0]);
            pid_t program = fork();
            if (program == 0) {
                setsid();
                execve(path.c_str(), args.data(), environ);
                int error = errno;
                (void)!write(report[1], &error, sizeof error);
                _exit(127);
            }
            if (program < 0) {
                int error = errno;
                (void)!write(report[1], &error, sizeof error);
            }
            _exit(0);
        }
    }
    int fork_error = middle < 0 ? errno : 0;
    close(report[1]);
    if (middle > 0) {
        while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
    }
    int error = fork_error;
    if (!error) {
        ssize_t n;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
        if (n != sizeof error) error = 0;  // end of pipe: the exec succeeded
    }
    close(report[0]);
    return error;
}

}  // namespace platform
