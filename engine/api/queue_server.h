// The queue server: the home of every named external data queue other than
// SESSION, shared by all processes that reach the same server.
//
// The server is a Redis server reached through hiredis. Each queue is a Redis
// list under kQueueKeyPrefix + name: PUSH puts a line at its head, QUEUE at
// its tail, PULL takes the head. The names of created queues are members of
// the set kQueueSetKey, so creating a name twice and deleting an unknown name
// are told apart. Lines and names are byte strings; NUL and 8-bit bytes go
// through unchanged.
//
// Where the server is: the ExecOptions value "QueueServer", "unix:PATH" or
// "tcp:HOST:PORT", is used as configured and never started by the engine.
// Without it the engine uses a private server of the user, listening only on
// the socket "redis.sock" in a 0700 directory "tamrin-queue" under
// $XDG_RUNTIME_DIR (or /tmp/zendrik-<uid>/), with no TCP port, keeping an
// append-only file (synced every second) in the 0700 directory
// ${XDG_STATE_HOME:-~/.local/state}/zendrik/queues; the first operation that
// finds none running starts it, under a lock file, so processes racing to
// start it end up sharing one. A server started in place of one that died
// comes back with the saved lines, and the process that started it says so
// once on standard error.
//
// Every call has a time limit, so a stalled server never hangs a program. A
// connection found closed before a call was sent is made again and the call
// sent once more. Any other failure reports the error (naming the queue),
// drops the connection and returns QUEUE_SERVER_ERROR; the next call
// connects afresh. A call that ran out of time is reported as such: the
// server may still have done it (a line queued, or taken and lost). Error
// reports go to the engine's message output (standard error), one block per
// failure.
//
// All functions require the engine lock: the connection is process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Engine result codes of the queue operations.
enum QueueResult : int32_t {
    QUEUE_OK = 0,
    QUEUE_START_FAILED = -2,   // the server could not be started or reached
    QUEUE_EMPTY_NAME = -3,
    QUEUE_NO_LINE = -96,       // a pull found the queue empty
    QUEUE_SERVER_ERROR = -97,  // the server failed the call, or the connection was lost
    QUEUE_NOT_STARTED = -98,
};

// Results of queue_server_delete besides the engine codes.
constexpr int32_t kServerDeleted = 0;
constexpr int32_t kServerNoSuchQueue = 9;

constexpr const char* kQueueSetKey = "tamrin:queues";
constexpr const char* kQueueKeyPrefix = "tamrin:queue:";
constexpr const char* kQueueSerialKey = "tamrin:queue-serial";
constexpr const char* kQueueServerOption = "QueueServer";
constexpr const char* kPrivateServerDirectory = "tamrin-queue";
constexpr const char* kPrivateServerSocket = "redis.sock";
constexpr const char* kPrivateServerPidFile = "redis.pid";
constexpr const char* kServerProgram = "redis-server";
constexpr const char* kPrivateServerStatePath[] = {"zendrik", "queues"};  // under the user's state directory

constexpr int kConnectTimeoutMillis = 2000;
constexpr int kCommandTimeoutMillis = 5000;
constexpr int kServerStartMillis = 10000;  // waiting for the start lock and then for the new server

// Creates a queue. An empty request, or a name that already exists, gets a
// new unique name from the server. *created receives the name made.
int32_t queue_server_create(std::string_view requested, std::string* created);
// kServerDeleted, kServerNoSuchQueue, or an engine code.
int32_t queue_server_delete(std::string_view name);
// PUSH (lifo) or QUEUE a line.
int32_t queue_server_add(std::string_view name, std::string_view line, bool lifo);
// Adds many lines in one exchange with the server, in order.
int32_t queue_server_add_lines(std::string_view name, const std::vector<std::string>& lines, bool lifo);
// The head line: QUEUE_OK with *line set, or QUEUE_NO_LINE.
int32_t queue_server_pull(std::string_view name, std::string* line);
// The number of lines (0 or more), or an engine code.
int32_t queue_server_count(std::string_view name);
// Removes every line of a queue; the queue itself stays.
int32_t queue_server_clear(std::string_view name);
// Makes name a created queue unless it is one already (QUEUE_OK either way).
int32_t queue_server_register(std::string_view name);

// Closes the connection; the next call connects again.
void queue_server_disconnect();
// The private server's directory for the present environment (empty when no
// private directory can be had); for tests and the process that stops it.
std::string queue_server_private_directory();
// The time limit of each call from now on (tests); 0 restores the default.
void queue_server_set_timeout(int millis);
