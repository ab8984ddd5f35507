// The queue server client over hiredis: finding or starting the server,
// the connection and its time limits, and the queue operations as Redis
// commands (see queue_server.h for the data layout).
//
// hiredis would send with plain write(2), and a server that went away would
// then end the host with SIGPIPE. So commands are formatted by hiredis but
// sent here with MSG_NOSIGNAL; hiredis only reads the answers.
//
// hiredis is loaded by the first connection attempt (redis_library.h); when
// it cannot be loaded, that attempt fails like one that finds no server.
#include "engine/api/queue_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/api/console.h"
#include "engine/api/options.h"
#include "engine/api/redis_library.h"
#include "platform/environment.h"
#include "platform/runtime_directory.h"
#include "platform/settings_store.h"

extern char** environ;

namespace {

// The failing operation names the caption of its error report.
enum ServerOperation { SERVER_INIT, SERVER_CREATE, SERVER_DELETE, SERVER_COUNT, SERVER_PUSH, SERVER_QUEUE, SERVER_PULL };

const char* const kCaptions[] = {
    "Orvane RxQueue::Init() error!",  "Orvane RxQueue::Create() error!", "Orvane RxQueue::Delete() error!",
    "Orvane RxQueue::Count() error!", "Orvane RxQueue::Push() error!",   "Orvane RxQueue::Queue() error!",
    "Orvane RxQueue::Pull() error!",
};

// Status codes of the reports: hiredis's error numbers, then our own.
constexpr uint32_t kStatusErrorReply = 0x10;   // the server answered with an error
constexpr uint32_t kStatusBadReply = 0x11;     // an answer of an unexpected type
constexpr uint32_t kStatusBadSetting = 0x12;   // QueueServer is not a usable address
constexpr uint32_t kStatusNoDirectory = 0x13;  // no private directory for the server
constexpr uint32_t kStatusStartFailed = 0x14;  // the server program did not start or listen
constexpr uint32_t kStatusNoClient = 0x15;     // the client library could not be loaded
constexpr uint32_t kStatusTimedOut = 0x16;     // no answer within the call's time limit

const char* status_meaning(uint32_t status) {
    switch (status) {
    case REDIS_ERR_IO: return "input/output error";
    case REDIS_ERR_EOF: return "the server closed the connection";
    case REDIS_ERR_PROTOCOL: return "protocol error";
    case REDIS_ERR_OOM: return "out of memory";
    case REDIS_ERR_OTHER: return "connection error";
    case kStatusErrorReply: return "the server refused the command";
    case kStatusBadReply: return "unexpected answer from the server";
    case kStatusBadSetting: return "bad QueueServer setting";
    case kStatusNoDirectory: return "no private directory for the queue server";
    case kStatusStartFailed: return "the queue server could not be started";
    case kStatusNoClient: return "the queue server client library could not be loaded";
    case kStatusTimedOut: return "the queue server did not answer in time";
    default: return "unknown error";
    }
}

enum class AddressKind { Private, Unix, Tcp };

struct ServerAddress {
    AddressKind kind = AddressKind::Private;
    std::string path;  // Private (the socket) and Unix
    std::string host;  // Tcp
    int port = 0;
    std::string text() const {
        return kind == AddressKind::Tcp ? "tcp:" + host + ":" + std::to_string(port) : "unix:" + path;
    }
};

struct ServerConnection {
    redisContext* context = nullptr;
    ServerAddress address;   // where context is connected
    int timeout_millis = kCommandTimeoutMillis;
};

ServerConnection server;

// The client library; set before the first connection is made, so never null
// while server.context is.
const RedisLibrary* hiredis = nullptr;

// The queue an operation was for; named in its reports.
std::string_view reported_queue;

void report(ServerOperation op, uint32_t status, std::string_view source, std::string_view description) {
    char code[32];
    snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(status));
    std::string text = kCaptions[op];
    text += "\nCode = ";
    text += code;
    text += "\nCode meaning = ";
    text += status_meaning(status);
    text += "\nSource = ";
    text += source.empty() ? "null" : source;
    text += "\nDescription = ";
    text += description.empty() ? "null" : description;
    if (!reported_queue.empty()) {
        text += "\nQueue = ";
        text += reported_queue;
    }
    console_message_line(text.data(), text.size());
}

// Names the queue in the reports made while it is in scope.
struct QueueInReports {
    explicit QueueInReports(std::string_view name) { reported_queue = name; }
    ~QueueInReports() { reported_queue = {}; }
};

// The text for a failed transfer: a time limit that ran out says so.
std::string failure_text(int error, const char* system_text) {
    if (error == EAGAIN || error == EWOULDBLOCK)
        return "no answer within " + std::to_string(server.timeout_millis) + " ms";
    return system_text;
}

timeval to_timeval(int millis) { return timeval{millis / 1000, (millis % 1000) * 1000}; }

struct ReplyHold {
    redisReply* reply = nullptr;
    ~ReplyHold() {
        if (reply) hiredis->free_reply_object(reply);
    }
};

// ---- where the server is ---------------------------------------------------


// The QueueServer text of ExecOptions; empty when not set.
std::string configured_server() {
    if (options_store_resting()) return {};
    platform::SettingsKey key;
    std::string path = std::string(kOptionsKeyPrefix) + kExecOptionsSection;
    int rc = platform::open_key(platform::Hive::CurrentUser, path, &key);
    platform::SettingsValue value;
    if (rc == platform::kErrorSuccess) rc = platform::query_value(key, kQueueServerOption, &value, kOptionTextBytes);
    if (rc == platform::kErrorBusy) note_options_store_busy();
    if (rc != platform::kErrorSuccess) return {};
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz) return {};
    std::string text = std::move(value.data);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Parses "unix:PATH" or "tcp:HOST:PORT" (HOST may be a bracketed IPv6
// address). False for any other text.
bool parse_address(std::string_view text, ServerAddress* out) {
    if (text.substr(0, 5) == "unix:") {
        out->kind = AddressKind::Unix;
        out->path = std::string(text.substr(5));
        return !out->path.empty() && out->path.find('\0') == std::string::npos &&
               out->path.size() < sizeof(sockaddr_un::sun_path);
    }
    if (text.substr(0, 4) == "tcp:") {
        std::string_view rest = text.substr(4);
        size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return false;
        std::string_view host = rest.substr(0, colon), port = rest.substr(colon + 1);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.find('\0') != std::string_view::npos) return false;
        int n = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || n > 65535) return false;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) return false;
        out->kind = AddressKind::Tcp;
        out->host = std::string(host);
        out->port = n;
        return true;
    }
    return false;
}

// Where the private server keeps its append-only file, so queued lines
// outlive the server process: ${XDG_STATE_HOME:-~/.local/state}/zendrik/queues,
// 0700. Without a usable one, the runtime directory holds it (lines then
// outlive a server, not a restart of the machine).
std::string private_state_directory(const std::string& runtime_dir) {
    std::string base;
    auto state = platform::get_environment("XDG_STATE_HOME");
    if (state && !state->empty() && (*state)[0] == '/') {
        base = *state;
    } else {
        auto home = platform::get_environment("HOME");
        if (!home || home->empty() || (*home)[0] != '/') return runtime_dir;
        base = *home + "/.local";
        mkdir(base.c_str(), 0700);
        base += "/state";
    }
    mkdir(base.c_str(), 0700);
    std::string dir = base;
    for (const char* part : kPrivateServerStatePath) {
        dir += "/";
        dir += part;
        mkdir(dir.c_str(), 0700);  // an existing one is checked below
    }
    return platform::private_directory(dir) ? dir : runtime_dir;
}

std::string private_server_directory() {
    std::string runtime = platform::user_runtime_directory();
    if (runtime.empty()) return {};
    std::string dir = runtime + "/" + kPrivateServerDirectory;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return platform::private_directory(dir.c_str()) ? dir : std::string();
}

// ---- connecting ---------------------------------------------------------------

// A connection with the call time limit set, or null with *why filled.
redisContext* connect_to(const ServerAddress& address, std::string* why) {
    redisContext* c = address.kind == AddressKind::Tcp
                          ? hiredis->connect_with_timeout(address.host.c_str(), address.port,
                                                          to_timeval(kConnectTimeoutMillis))
                          : hiredis->connect_unix_with_timeout(address.path.c_str(),
                                                               to_timeval(kConnectTimeoutMillis));
    if (!c) {
        *why = "out of memory";
        return nullptr;
    }
    if (c->err) {
        *why = c->errstr;
        hiredis->free(c);
        return nullptr;
    }
    hiredis->set_timeout(c, to_timeval(server.timeout_millis));
    // Commands the program starts must not hold the connection open.
    fcntl(c->fd, F_SETFD, fcntl(c->fd, F_GETFD) | FD_CLOEXEC);
    return c;
}

int64_t now_millis() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleep_millis(int millis) {
    timespec t{millis / 1000, (millis % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// The name of the append-only files' directory of the server whose socket
// lives in dir: one per runtime directory, so two servers of the user (one
// per runtime directory) never write the same files, and the server of a
// runtime directory finds its own files again after a restart of the
// machine.
std::string append_only_name(const std::string& dir) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : dir) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    snprintf(name, sizeof name, "aof-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// Runs the server program, which puts itself in the background (its first
// process ends once the server process is detached). Its standard handles
// are /dev/null and it inherits no other descriptor of ours.
// Every write reaches the append-only file before the answer goes out, and
// the file is synced once a second: a server that is killed loses nothing,
// a machine that fails loses at most the last second.
bool spawn_server(const std::string& dir, const std::string& socket, std::string* why) {
    std::string pidfile = dir + "/" + kPrivateServerPidFile;
    std::string state = private_state_directory(dir);
    std::string append_only = append_only_name(dir);
    const char* argv[] = {kServerProgram,
                          "--port", "0",
                          "--unixsocket", socket.c_str(),
                          "--unixsocketperm", "700",
                          "--save", "",
                          "--appendonly", "yes",
                          "--appendfsync", "everysec",
                          "--appenddirname", append_only.c_str(),
                          "--daemonize", "yes",
                          "--pidfile", pidfile.c_str(),
                          "--dir", state.c_str(),
                          "--logfile", "",
                          "--databases", "1",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = posix_spawnp(&pid, kServerProgram, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *why = std::string(kServerProgram) + ": " + strerror(rc);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = std::string(kServerProgram) + " ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

// Whether nothing listens on the socket path: no file there, or nobody
// accepting on it. Only then may a new server take its place.
bool socket_abandoned(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

// The private server's socket, in its directory (made when missing); false
// with *status and *why set when there is no usable directory.
bool private_address(ServerAddress* address, uint32_t* status, std::string* why) {
    std::string dir = private_server_directory();
    if (dir.empty()) {
        *status = kStatusNoDirectory;
        *why = "no usable runtime directory";
        return false;
    }
    address->kind = AddressKind::Private;
    address->path = dir + "/" + kPrivateServerSocket;
    if (address->path.size() >= sizeof(sockaddr_un::sun_path)) {
        *status = kStatusNoDirectory;
        *why = "socket path too long: " + address->path;
        return false;
    }
    return true;
}

// Said once per process, by the process that starts a server in place of
// one that died: the lines come back from its append-only file, but the
// program should know the server went away.
void report_restart() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    const char text[] =
        "The queue server had stopped; a new one was started with the queued lines it had saved.";
    console_message_line(text, sizeof text - 1);
}

// Connects to the private server at address, starting it when none runs.
// The start happens under an exclusive lock on a file beside the socket, and
// whoever gets the lock first looks again for a server another process
// started.
redisContext* connect_private(const ServerAddress& address, uint32_t* status, std::string* why) {
    if (redisContext* c = connect_to(address, why)) return c;

    const std::string dir = address.path.substr(0, address.path.rfind('/'));  // private_address's directory
    int64_t deadline = now_millis() + kServerStartMillis;
    std::string lock_path = dir + "/start.lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        *status = kStatusStartFailed;
        *why = lock_path + ": " + strerror(errno);
        return nullptr;
    }
    redisContext* c = nullptr;
    bool locked = false;
    while (!(locked = flock(lock, LOCK_EX | LOCK_NB) == 0) && now_millis() < deadline) sleep_millis(10);
    if (!locked) {
        *why = "timed out waiting for another process to start the server";
    } else if (!(c = connect_to(address, why))) {
        struct stat st;
        // A socket file nobody listens on is what a server that ended
        // without its shutdown leaves behind.
        bool died = lstat(address.path.c_str(), &st) == 0;
        if (!socket_abandoned(address.path)) {
            *why = address.path + " is in use but does not answer";
        } else {
            unlink(address.path.c_str());
            if (spawn_server(dir, address.path, why)) {
                // The server listens shortly after it has detached.
                while (!(c = connect_to(address, why)) && now_millis() < deadline) sleep_millis(5);
                if (c && died) report_restart();
            }
        }
    }
    close(lock);  // releases the lock
    if (!c) *status = kStatusStartFailed;
    return c;
}

bool format_command(std::string* out, int argc, const char** argv, const size_t* lengths);

// Waits until the server on a new connection serves commands: one that has
// just started answers LOADING until its saved lines are read back. False
// with *why set when it fails or does not get there in time.
bool await_ready(redisContext* c, std::string* why) {
    const char* argv[] = {"PING"};
    const size_t lengths[] = {4};
    std::string wire;
    if (!format_command(&wire, 1, argv, lengths)) {
        *why = "out of memory";
        return false;
    }
    int64_t deadline = now_millis() + kServerStartMillis;
    for (;;) {
        for (size_t sent = 0; sent < wire.size();) {
            ssize_t n = send(c->fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *why = failure_text(n < 0 ? errno : EIO, strerror(n < 0 ? errno : EIO));
                return false;
            }
            sent += size_t(n);
        }
        void* reply = nullptr;
        errno = 0;
        if (hiredis->get_reply(c, &reply) != REDIS_OK || !reply) {
            *why = failure_text(errno, c->errstr);
            return false;
        }
        auto* r = static_cast<redisReply*>(reply);
        bool loading = r->type == REDIS_REPLY_ERROR && r->len >= 7 && std::memcmp(r->str, "LOADING", 7) == 0;
        hiredis->free_reply_object(r);
        if (!loading) return true;
        if (now_millis() >= deadline) {
            *why = "the server is still reading its saved lines";
            return false;
        }
        sleep_millis(10);
    }
}

// Makes sure a connection exists. QUEUE_OK, or QUEUE_START_FAILED after an
// Init error report. The client library is loaded once the address is known
// and before any server is started, so a missing library starts nothing.
int32_t ensure_connected() {
    if (server.context) return QUEUE_OK;
    std::string configured = configured_server();
    ServerAddress address;
    uint32_t status = REDIS_ERR_IO;
    std::string why;
    if (configured.empty()) {
        if (!private_address(&address, &status, &why)) {
            report(SERVER_INIT, status, address.text(), why);
            return QUEUE_START_FAILED;
        }
    } else if (!parse_address(configured, &address)) {
        report(SERVER_INIT, kStatusBadSetting, configured, "expected unix:PATH or tcp:HOST:PORT");
        return QUEUE_START_FAILED;
    }
    if (!hiredis && !(hiredis = redis_library(&why))) {
        report(SERVER_INIT, kStatusNoClient, address.text(), why);
        return QUEUE_START_FAILED;
    }
    redisContext* c = configured.empty() ? connect_private(address, &status, &why) : connect_to(address, &why);
    if (c && !await_ready(c, &why)) {
        hiredis->free(c);
        c = nullptr;
    }
    if (!c) {
        report(SERVER_INIT, status, address.text(), why);
        return QUEUE_START_FAILED;
    }
    server.context = c;
    server.address = address;
    return QUEUE_OK;
}

void drop_connection() {
    if (server.context) hiredis->free(server.context);
    server.context = nullptr;
}

// Appends one command in the server's wire form.
bool format_command(std::string* out, int argc, const char** argv, const size_t* lengths) {
    char* text = nullptr;
    int n = hiredis->format_command_argv(&text, argc, argv, lengths);
    if (n < 0) return false;
    out->append(text, size_t(n));
    hiredis->free_command(text);
    return true;
}

enum class SendOutcome { Sent, Dead, Failed };

// Sends commands over the connection. Dead: the server had closed the
// connection before any of it went out (it ended since the last call), so
// the commands can go to a new connection as they are. Failed: *why says
// what else went wrong. The socket's send time limit ends a stalled write
// with EAGAIN.
SendOutcome send_commands(std::string_view data, std::string* why) {
    bool first = true;
    while (!data.empty()) {
        ssize_t n = send(server.context->fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            if (first && (error == EPIPE || error == ECONNRESET || error == ENOTCONN)) return SendOutcome::Dead;
            *why = failure_text(error, strerror(error));
            return SendOutcome::Failed;
        }
        first = false;
        data.remove_prefix(size_t(n));
    }
    return SendOutcome::Sent;
}

// Sends, reconnecting once when the old connection turns out dead (a
// private server that ended is started again with its saved lines).
// QUEUE_OK, else the engine code after the report (the connection dropped).
int32_t send_or_report(ServerOperation op, std::string_view data) {
    std::string why;
    SendOutcome sent = send_commands(data, &why);
    if (sent == SendOutcome::Dead) {
        drop_connection();
        if (int32_t rc = ensure_connected(); rc != QUEUE_OK) return rc;  // reported
        sent = send_commands(data, &why);
        if (sent == SendOutcome::Dead) why = strerror(EPIPE);
    }
    if (sent == SendOutcome::Sent) return QUEUE_OK;
    report(op, why.rfind("no answer", 0) == 0 ? kStatusTimedOut : REDIS_ERR_IO, server.address.text(), why);
    drop_connection();
    return QUEUE_SERVER_ERROR;
}

// The next answer; null after the report when the connection failed (it is
// then dropped: an answer that comes late would be taken for the next one).
redisReply* read_reply(ServerOperation op) {
    void* reply = nullptr;
    errno = 0;
    if (hiredis->get_reply(server.context, &reply) != REDIS_OK || !reply) {
        int error = errno;
        bool timed_out = server.context->err == REDIS_ERR_IO && (error == EAGAIN || error == EWOULDBLOCK);
        if (timed_out)
            report(op, kStatusTimedOut, server.address.text(), failure_text(error, ""));
        else
            report(op, uint32_t(server.context->err), server.address.text(), server.context->errstr);
        drop_connection();
        return nullptr;
    }
    return static_cast<redisReply*>(reply);
}

// One command. Null on failure, after the error report; *rc then holds the
// engine code. A failure of the connection drops it.
redisReply* command(ServerOperation op, int32_t* rc, std::initializer_list<std::string_view> args) {
    *rc = ensure_connected();
    if (*rc != QUEUE_OK) return nullptr;
    const char* argv[4];
    size_t lengths[4];
    int argc = 0;
    for (std::string_view a : args) {
        argv[argc] = a.data();
        lengths[argc++] = a.size();
    }
    std::string wire;
    if (!format_command(&wire, argc, argv, lengths)) {
        report(op, REDIS_ERR_OOM, server.address.text(), "out of memory");
        *rc = QUEUE_SERVER_ERROR;
        return nullptr;
    }
    if ((*rc = send_or_report(op, wire)) != QUEUE_OK) return nullptr;
    *rc = QUEUE_SERVER_ERROR;
    redisReply* reply = read_reply(op);
    if (!reply) return nullptr;
    if (reply->type == REDIS_REPLY_ERROR) {
        report(op, kStatusErrorReply, server.address.text(), std::string_view(reply->str, reply->len));
        hiredis->free_reply_object(reply);
        return nullptr;
    }
    *rc = QUEUE_OK;
    return reply;
}

// A reply that must be an integer; false (after a report) when it is not.
bool integer_reply(ServerOperation op, const redisReply* reply, long long* n) {
    if (reply->type == REDIS_REPLY_INTEGER) {
        *n = reply->integer;
        return true;
    }
    report(op, kStatusBadReply, server.address.text(), "an integer was expected");
    return false;
}

std::string queue_key(std::string_view name) {
    std::string key = kQueueKeyPrefix;
    key += name;
    return key;
}

// Adds name to the created queues: 1 when it is new, 0 when it existed, or
// an engine code.
int32_t add_name(ServerOperation op, std::string_view name) {
    int32_t rc;
    ReplyHold hold{command(op, &rc, {"SADD", kQueueSetKey, name})};
    if (!hold.reply) return rc;
    long long n;
    if (!integer_reply(op, hold.reply, &n)) return QUEUE_SERVER_ERROR;
    return n ? 1 : 0;
}

}  // namespace

int32_t queue_server_create(std::string_view requested, std::string* created) {
    if (!requested.empty()) {
        int32_t rc = add_name(SERVER_CREATE, requested);
        if (rc < 0) return rc;
        if (rc == 1) {
            *created = std::string(requested);
            return QUEUE_OK;
        }
    }
    // A name of the server's choosing: "S" and the next serial number, which
    // no other process can draw; a name a program took already is skipped.
    for (;;) {
        int32_t rc;
        ReplyHold hold{command(SERVER_CREATE, &rc, {"INCR", kQueueSerialKey})};
        if (!hold.reply) return rc;
        long long serial;
        if (!integer_reply(SERVER_CREATE, hold.reply, &serial)) return QUEUE_SERVER_ERROR;
        std::string name = "S" + std::to_string(serial);
        rc = add_name(SERVER_CREATE, name);
        if (rc < 0) return rc;
        if (rc == 1) {
            *created = std::move(name);
            return QUEUE_OK;
        }
    }
}

int32_t queue_server_delete(std::string_view name) {
    QueueInReports named(name);
    int32_t rc;
    ReplyHold removed{command(SERVER_DELETE, &rc, {"SREM", kQueueSetKey, name})};
    if (!removed.reply) return rc;
    long long n;
    if (!integer_reply(SERVER_DELETE, removed.reply, &n)) return QUEUE_SERVER_ERROR;
    ReplyHold lines{command(SERVER_DELETE, &rc, {"DEL", queue_key(name)})};
    if (!lines.reply) return rc;
    return n ? kServerDeleted : kServerNoSuchQueue;
}

int32_t queue_server_add(std::string_view name, std::string_view line, bool lifo) {
    QueueInReports named(name);
    int32_t rc;
    ReplyHold hold{command(lifo ? SERVER_PUSH : SERVER_QUEUE, &rc, {lifo ? "LPUSH" : "RPUSH", queue_key(name), line})};
    return hold.reply ? QUEUE_OK : rc;
}

int32_t queue_server_add_lines(std::string_view name, const std::vector<std::string>& lines, bool lifo) {
    ServerOperation op = lifo ? SERVER_PUSH : SERVER_QUEUE;
    QueueInReports named(name);
    int32_t rc = ensure_connected();
    if (rc != QUEUE_OK || lines.empty()) return rc;
    std::string key = queue_key(name);
    const char* argv[3] = {lifo ? "LPUSH" : "RPUSH", key.data(), nullptr};
    size_t lengths[3] = {5, key.size(), 0};
    std::string wire;
    for (const std::string& line : lines) {
        argv[2] = line.data();
        lengths[2] = line.size();
        if (!format_command(&wire, 3, argv, lengths)) {
            report(op, REDIS_ERR_OOM, server.address.text(), "out of memory");
            return QUEUE_SERVER_ERROR;
        }
    }
    if (int32_t sent = send_or_report(op, wire); sent != QUEUE_OK) return sent;
    // Every answer is read, so the connection stays in step for the next call.
    for (size_t i = 0; i < lines.size(); ++i) {
        redisReply* r = read_reply(op);
        if (!r) return QUEUE_SERVER_ERROR;
        if (r->type == REDIS_REPLY_ERROR && rc == QUEUE_OK) {
            report(op, kStatusErrorReply, server.address.text(), std::string_view(r->str, r->len));
            rc = QUEUE_SERVER_ERROR;
        }
        hiredis->free_reply_object(r);
    }
    return rc;
}

int32_t queue_server_pull(std::string_view name, std::string* line) {
    QueueInReports named(name);
    int32_t rc;
    ReplyHold hold{command(SERVER_PULL, &rc, {"LPOP", queue_key(name)})};
    if (!hold.reply) return rc;
    if (hold.reply->type == REDIS_REPLY_NIL) return QUEUE_NO_LINE;
    if (hold.reply->type != REDIS_REPLY_STRING) {
        report(SERVER_PULL, kStatusBadReply, server.address.text(), "a line was expected");
        return QUEUE_SERVER_ERROR;
    }
    line->assign(hold.reply->str, hold.reply->len);
    return QUEUE_OK;
}

int32_t queue_server_count(std::string_view name) {
    QueueInReports named(name);
    int32_t rc;
    ReplyHold hold{command(SERVER_COUNT, &rc, {"LLEN", queue_key(name)})};
    if (!hold.reply) return rc;
    long long n;
    if (!integer_reply(SERVER_COUNT, hold.reply, &n)) return QUEUE_SERVER_ERROR;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

int32_t queue_server_clear(std::string_view name) {
    QueueInReports named(name);
    int32_t rc;
    ReplyHold hold{command(SERVER_DELETE, &rc, {"DEL", queue_key(name)})};
    return hold.reply ? QUEUE_OK : rc;
}

int32_t queue_server_register(std::string_view name) {
    int32_t rc = add_name(SERVER_CREATE, name);
    return rc < 0 ? rc : QUEUE_OK;
}

void queue_server_disconnect() { drop_connection(); }

std::string queue_server_private_directory() { return private_server_directory(); }

void queue_server_set_timeout(int millis) {
    server.timeout_millis = millis > 0 ? millis : kCommandTimeoutMillis;
    if (server.context) hiredis->set_timeout(server.context, to_timeval(server.timeout_millis));
}
