// Helpers of the queue tests: a private runtime directory and settings store
// per test, the end of any private queue server started under it, Redis
// servers the tests start themselves, and the QueueServer setting.
//
// Nothing here relies on a server of the machine: each test starts what it
// uses and stops it again, listening on a Unix socket in its own directory
// (or on loopback).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/options.h"
#include "engine/api/queue_server.h"
#include "engine/api/task.h"
#include "platform/settings_store.h"

extern char** environ;

namespace queue_test {

// A file of /proc, read with read(2): when the process ends meanwhile the
// read fails (ESRCH), which a stream would throw for; then what was read.
inline std::string read_proc_file(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

inline bool process_gone(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return true;
    // A daemon whose end nobody has collected yet counts as gone.
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Whether nothing accepts connections on the Unix socket at path any more. A
// killed server whose main thread already shows as a zombie may still hold
// its listening socket while its other threads end.
inline bool socket_closed(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool closed = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return closed;
}

// Waits (at most 5 s) until a file under dir holds text. The server writes
// its append-only file once a second, or later while a sync is under way, so
// a line it has acknowledged may not be in the file yet: a test that kills it
// waits for the line to be there first, as the kill is what it tests.
inline bool wait_until_saved(const std::string& dir, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            if (read_proc_file(it->path().string()).find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Ends a server that is not our child (the private server detaches).
inline void stop_detached(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500 && !process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!process_gone(pid)) kill(pid, SIGKILL);
}

// The pid the private server under runtime wrote, 0 when none.
inline pid_t private_server_pid(const std::string& runtime) {
    std::ifstream in(runtime + "/" + kPrivateServerDirectory + "/" + kPrivateServerPidFile);
    long pid = 0;
    in >> pid;
    return pid_t(pid);
}

// Every redis-server process whose command line names text (the test's
// directory), to count servers started under it.
inline std::vector<pid_t> servers_naming(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_proc_file(entry.path() / "cmdline");
        if (cmdline.find("redis-server") != std::string::npos && cmdline.find(text) != std::string::npos &&
            !process_gone(pid_t(std::stol(name))))
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

inline void set_queue_server_setting(const std::string& text) {
    platform::SettingsKey key;
    ASSERT_EQ(platform::create_key(platform::Hive::CurrentUser,
                                   std::string(kOptionsKeyPrefix) + kExecOptionsSection, &key),
              platform::kErrorSuccess);
    if (text.empty())
        platform::delete_value(key, kQueueServerOption);
    else
        ASSERT_EQ(platform::set_value(key, kQueueServerOption, platform::kRegSz, text), platform::kErrorSuccess);
}

// A fresh 0700 directory as XDG_RUNTIME_DIR, with its own state directory
// (state/, where the private server saves its lines) and settings store; on
// the way out the connection is closed, the private server started under it
// (if any) ended, and the directory removed.
class Sandbox {
public:
    Sandbox() {
        char path[] = "/tmp/queue-test-XXXXXX";
        dir_ = mkdtemp(path);
        save("XDG_RUNTIME_DIR", dir_);
        save("XDG_STATE_HOME", dir_ + "/state");
        save("ZENDRIK_REGISTRY_DIR", dir_ + "/registry");
    }
    ~Sandbox() {
        {
            EngineLockHold hold;
            queue_server_disconnect();
        }
        for (pid_t pid : servers_naming(dir_)) stop_detached(pid);
        for (auto& [name, value] : saved_) {
            if (value.second)
                setenv(name.c_str(), value.first.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    void save(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        saved_.push_back({name, {old ? old : "", old != nullptr}});
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string dir_;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

// A redis-server of the test's own, in the foreground as our child, on a
// Unix socket (unix_path) or a loopback TCP port (port != 0).
class OwnServer {
public:
    OwnServer(const std::string& dir, const std::string& unix_path, int port = 0) {
        std::string port_text = std::to_string(port);
        std::vector<std::string> args = {"redis-server", "--port", port_text, "--save", "", "--appendonly", "no",
                                         "--dir", dir, "--logfile", "", "--bind", "127.0.0.1"};
        if (!unix_path.empty()) {
            args.insert(args.end(), {"--unixsocket", unix_path, "--unixsocketperm", "700"});
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "redis-server", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Ready once it answers.
        for (int i = 0; i < 500 && pid_; ++i) {
            if (!unix_path.empty() ? access(unix_path.c_str(), F_OK) == 0 : port_open(port)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~OwnServer() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }

private:
    static bool port_open(int port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return open;
    }
    pid_t pid_ = 0;
};

// A loopback TCP port free at the moment, as the kernel hands one out.
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace queue_test
