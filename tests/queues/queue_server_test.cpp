// The named queues on the queue server, driven in this process: the private
// server started on first use, the queue operations and their codes, byte
// lines, a lost or stalled server, and configured servers.
#include <hiredis/hiredis.h>

#include "engine/api/queues.h"
#include "tests/queues/queue_support.h"

namespace {

using namespace queue_test;

// A direct connection to the private server, for looking at its settings.
std::string server_config(const std::string& runtime, const char* name) {
    std::string socket = runtime + "/" + kPrivateServerDirectory + "/" + kPrivateServerSocket;
    redisContext* c = redisConnectUnix(socket.c_str());
    // Kept on any failure, so that a setting whose real value is empty, as "save" is expected to
    // be, cannot be confused with no answer.
    std::string value = "<no answer>";
    if (c && !c->err) {
        auto* r = static_cast<redisReply*>(redisCommand(c, "CONFIG GET %s", name));
        // The reply is a name and value pair; the value is copied by length, not up to a NUL.
        if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 2) value.assign(r->element[1]->str, r->element[1]->len);
        if (r) freeReplyObject(r);
    }
    // hiredis also returns a context when connecting fails, with err set, and that one must be
    // freed too.
    if (c) redisFree(c);
    return value;
}

// Empties the current queue from its head. An empty line is still a line and does not end the
// loop, but any code other than QUEUE_OK does, a server failure included.
std::vector<std::string> pull_all() {
    std::vector<std::string> lines;
    std::string line;
    while (queue_pull(&line) == QUEUE_OK) lines.push_back(line);
    return lines;
}

// Declare it after Sandbox and EngineLockHold: locals are destroyed in reverse order, so the queue
// is switched back while the lock is held and the sandbox still exists.
struct Selected {
    // Leaves the thread's current queue as SESSION for the next test.
    ~Selected() {
        std::string previous;
        queue_set(kSessionQueueName, &previous);
    }
};

TEST(QueueServer, NamedQueuesOnThePrivateServer) {
    Sandbox box;
    EngineLockHold hold;
    Selected selected;
    // Drops session lines left by earlier tests, so that "kept" is the only one when the test
    // returns to SESSION.
    session_queue_clear();
    session_queue_add("kept", false);

    std::string name;
    ASSERT_EQ(queue_create("Q1", &name), QUEUE_OK);
    EXPECT_EQ(name, "Q1");
    // A taken name, an empty request and SESSION all get a name of the server's choosing.
    std::vector<std::string> made;
    for (const char* request : {"Q1", "", "SESSION"}) {
        ASSERT_EQ(queue_create(request, &name), QUEUE_OK) << request;
        EXPECT_EQ(name[0], 'S') << request;
        EXPECT_NE(name, "SESSION");
        for (const auto& other : made) EXPECT_NE(name, other);
        made.push_back(name);
    }

    // The private server: only the 0700 directory's socket, every line
    // saved in a 0700 state directory.
    std::string dir = box.dir() + "/" + kPrivateServerDirectory;
    std::string state = box.dir() + "/state/zendrik/queues";
    struct stat st;
    for (const std::string& d : {dir, state}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        // The mask leaves just the permission bits: all for the owner, none for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    // Port 0 keeps Redis off TCP, leaving the socket in the 0700 directory as the way in. With
    // snapshots off, the append-only log is what brings the lines back after a restart.
    EXPECT_EQ(server_config(box.dir(), "port"), "0");
    EXPECT_EQ(server_config(box.dir(), "save"), "");
    EXPECT_EQ(server_config(box.dir(), "appendonly"), "yes");
    EXPECT_EQ(server_config(box.dir(), "appendfsync"), "everysec");
    EXPECT_EQ(server_config(box.dir(), "dir"), state);
    std::string files = server_config(box.dir(), "appenddirname");
    EXPECT_EQ(files.rfind("aof-", 0), 0u) << files;
    EXPECT_TRUE(std::filesystem::is_directory(state + "/" + files)) << files;

    std::string previous;
    ASSERT_EQ(queue_set("Q1", &previous), QUEUE_OK);
    EXPECT_EQ(previous, "SESSION");
    EXPECT_EQ(queue_get(), "Q1");
    // The length is given because the literal holds a NUL, which would otherwise cut the string to
    // "a". The six bytes are a, NUL, b, FF, 80 and CR.
    const std::string bytes("a\0b\xff\x80\r", 6);
    const std::string long_line(100000, 'x');
    EXPECT_EQ(queue_add("a", false), QUEUE_OK);
    EXPECT_EQ(queue_add("b", false), QUEUE_OK);
    // True puts the line at the head, so "c" comes out before "a" and "b", although it was added
    // after them.
    EXPECT_EQ(queue_add("c", true), QUEUE_OK);
    EXPECT_EQ(queue_add(bytes, false), QUEUE_OK);
    EXPECT_EQ(queue_add(long_line, false), QUEUE_OK);
    EXPECT_EQ(queue_add("", false), QUEUE_OK);
    EXPECT_EQ(queue_count(), 6);
    EXPECT_EQ(pull_all(), (std::vector<std::string>{"c", "a", "b", bytes, long_line, ""}));
    EXPECT_EQ(queue_count(), 0);
    std::string line;
    // An empty queue has its own code, which tells it apart from the empty line pulled just before
    // with QUEUE_OK.
    EXPECT_EQ(queue_pull(&line), QUEUE_NO_LINE);

    // Back on SESSION, its lines are still there.
    ASSERT_EQ(queue_set("SESSION", &previous), QUEUE_OK);
    EXPECT_EQ(previous, "Q1");
    EXPECT_EQ(queue_count(), 1);
    EXPECT_EQ(pull_all(), std::vector<std::string>{"kept"});
    // A refused name leaves the selection as it was, so the current queue is still SESSION.
    EXPECT_EQ(queue_set("", &previous), QUEUE_EMPTY_NAME);
    EXPECT_EQ(queue_get(), "SESSION");

    EXPECT_EQ(queue_delete("Q1"), kServerDeleted);
    EXPECT_EQ(queue_delete("Q1"), kServerNoSuchQueue);
    EXPECT_EQ(queue_delete("SESSION"), kServerNoSuchQueue);
    EXPECT_EQ(queue_create("Q1", &name), QUEUE_OK);  // free again
    EXPECT_EQ(name, "Q1");
}

// Kills the private server under runtime and waits until it is gone.
pid_t kill_private_server(const std::string& runtime) {
    pid_t pid = private_server_pid(runtime);
    // Pid 0 or a negative one would make kill signal a whole group of processes instead of one.
    if (pid <= 0) return pid;
    kill(pid, SIGKILL);
    const std::string socket = runtime + "/" + kPrivateServerDirectory + "/" + kPrivateServerSocket;
    // Waits at most 500 times 10 ms, about 5 seconds, for both signs: the process gone and its
    // socket closed. Otherwise the next queue call might still meet the old server.
    for (int i = 0; i < 500 && !(process_gone(pid) && socket_closed(socket)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

TEST(QueueServer, KilledServerComesBackWithItsLinesAndIsReportedOnce) {
    Sandbox box;
    EngineLockHold hold;
    Selected selected;
    std::string previous;
    queue_set("LOST", &previous);
    ASSERT_EQ(queue_add("one", false), QUEUE_OK);
    ASSERT_EQ(queue_add("two", false), QUEUE_OK);
    // SIGKILL gives the server no chance to write anything out, so the lines must be in its state
    // directory before the kill.
    ASSERT_TRUE(wait_until_saved(box.dir() + "/state", "two"));
    pid_t first = kill_private_server(box.dir());
    ASSERT_GT(first, 0);

    // The capture covers only the pull, the first call to meet the dead server; it must both start
    // a new one and return the line.
    testing::internal::CaptureStderr();
    std::string line;
    int32_t rc = queue_pull(&line);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, QUEUE_OK);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(report, "The queue server had stopped; a new one was started with the queued lines it had saved.\n");
    pid_t second = private_server_pid(box.dir());
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);

    // Once per process: a second death brings the lines back without a word.
    ASSERT_EQ(queue_add("three", true), QUEUE_OK);
    // "three" is logged after the pull of "one", so once it is saved the pull is too. The
    // restarted server then holds two lines, "three" at the head and "two" behind it.
    ASSERT_TRUE(wait_until_saved(box.dir() + "/state", "three"));
    kill_private_server(box.dir());
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue_count(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pull_all(), (std::vector<std::string>{"three", "two"}));
    EXPECT_EQ(servers_naming(box.dir()).size(), 1u);
}

TEST(QueueServer, StalledServerTimesOut) {
    Sandbox box;
    EngineLockHold hold;
    Selected selected;
    std::string previous;
    queue_set("SLOW", &previous);
    // Connects and starts the server before it is stalled, so there is a pid to stop and the short
    // timeout applies to the add alone.
    ASSERT_EQ(queue_count(), 0);
    pid_t pid = private_server_pid(box.dir());
    queue_server_set_timeout(300);
    // A stopped process keeps its socket open but answers nothing, so the add has to run into the
    // timeout rather than a closed connection.
    kill(pid, SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    int32_t rc = queue_add("x", true);
    std::string report = testing::internal::GetCapturedStderr();
    auto waited = std::chrono::steady_clock::now() - start;
    // Resumed before any of the checks, so the server is running again whatever they find.
    kill(pid, SIGCONT);
    queue_server_set_timeout(0);
    EXPECT_EQ(rc, QUEUE_SERVER_ERROR);
    EXPECT_NE(report.find("Orvane RxQueue::Push() error!\nCode = 00000016\n"
                          "Code meaning = the queue server did not answer in time\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("\nDescription = no answer within 300 ms\nQueue = SLOW"), std::string::npos) << report;
    // Far above the 300 ms timeout to allow for a slow machine, yet low enough to show that the
    // wait was bounded.
    EXPECT_LT(waited, std::chrono::seconds(3));
    // The count is not fixed: the stopped server may have received "x" and added it once resumed,
    // although the caller was told of an error.
    EXPECT_GE(queue_count(), 0);  // connected again, to the same server
    EXPECT_EQ(private_server_pid(box.dir()), pid);
}

TEST(QueueServer, ConfiguredServersAreUsedAsConfigured) {
    Sandbox box;
    std::string socket = box.dir() + "/own.sock";
    int port = free_port();
    OwnServer unix_server(box.dir(), socket);
    OwnServer tcp_server(box.dir(), "", port);
    ASSERT_GT(unix_server.pid(), 0);
    ASSERT_GT(tcp_server.pid(), 0);

    EngineLockHold hold;
    Selected selected;
    std::string previous;
    queue_set("CONF", &previous);
    // Each address doubles as the line sent, so a line pulled from the wrong server would not
    // match.
    for (const std::string& address : {"unix:" + socket, "tcp:127.0.0.1:" + std::to_string(port)}) {
        set_queue_server_setting(address);
        // Drops the open connection, so the next call connects by the new setting.
        queue_server_disconnect();
        EXPECT_EQ(queue_add(address, false), QUEUE_OK) << address;
        std::string line;
        EXPECT_EQ(queue_pull(&line), QUEUE_OK) << address;
        EXPECT_EQ(line, address);
    }

    // In order: no port, no host, a port above 65535, no path, an unsupported scheme, and a
    // well-formed address where nothing listens. All of them end in the same code and the same
    // Init report.
    const std::string bad[] = {"tcp:127.0.0.1", "tcp::80", "tcp:localhost:99999", "unix:", "http://x",
                               "unix:" + box.dir() + "/nobody.sock"};
    for (const std::string& address : bad) {
        set_queue_server_setting(address);
        queue_server_disconnect();
        testing::internal::CaptureStderr();
        int32_t rc = queue_count();
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, QUEUE_START_FAILED) << address;
        EXPECT_NE(report.find("Orvane RxQueue::Init() error!"), std::string::npos) << address;
    }
    // A configured server is never started, nor a private one in its place.
    struct stat st;
    // stat must fail, as no private socket may have appeared while the bad addresses were tried.
    EXPECT_NE(stat((box.dir() + "/" + kPrivateServerDirectory + "/" + kPrivateServerSocket).c_str(), &st), 0);
    EXPECT_EQ(servers_naming(box.dir() + "/" + kPrivateServerDirectory).size(), 0u);
    // Takes back the last bad address and its connection state, so neither carries over to the
    // Selected destructor or a later test.
    set_queue_server_setting("");
    queue_server_disconnect();
}

}  // namespace
