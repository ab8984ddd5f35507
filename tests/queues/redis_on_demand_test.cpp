// hiredis is loaded by the first use of the queue server, not at start-up:
// SESSION queue work must not load it, the first server queue must load it
// and work, and a process that cannot load it gets the queue server's start
// failure (reported, no server started) instead of a crash.
#include <dlfcn.h>

#include <cstring>

#include "engine/api/queues.h"
#include "engine/api/redis_library.h"
#include "tests/queues/queue_support.h"

namespace {

using namespace queue_test;

bool hiredis_loaded() {
    void* handle = dlopen(kRedisLibraryFile, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RedisOnDemand, LoadedByTheFirstServerQueue) {
    Sandbox box;
    EngineLockHold hold;
    ASSERT_FALSE(hiredis_loaded()) << "loaded at start-up";

    session_queue_clear();
    ASSERT_EQ(queue_get(), kSessionQueueName);
    EXPECT_EQ(queue_add("local", false), QUEUE_OK);
    EXPECT_EQ(queue_count(), 1);
    std::string line;
    EXPECT_EQ(queue_pull(&line), QUEUE_OK);
    EXPECT_EQ(line, "local");
    EXPECT_FALSE(hiredis_loaded()) << "loaded by the SESSION queue";

    std::string name, previous;
    ASSERT_EQ(queue_create("ONDEMAND", &name), QUEUE_OK);
    EXPECT_TRUE(hiredis_loaded());
    ASSERT_EQ(queue_set(name, &previous), QUEUE_OK);
    EXPECT_EQ(queue_add("first", false), QUEUE_OK);
    EXPECT_EQ(queue_add("second", true), QUEUE_OK);
    EXPECT_EQ(queue_count(), 2);
    EXPECT_EQ(queue_pull(&line), QUEUE_OK);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(queue_delete(name), kServerDeleted);
    queue_set(kSessionQueueName, &previous);
}

// A file of the library's name that is no library, first on the loader's
// path: every queue-server call of the program fails as a server that cannot
// be reached does, and nothing is started.
TEST(RedisOnDemand, UnloadableLibraryFailsLikeAnUnreachableServer) {
    Sandbox box;
    std::string lib = box.dir() + "/lib";
    ASSERT_EQ(mkdir(lib.c_str(), 0700), 0);
    std::ofstream(lib + "/" + kRedisLibraryFile) << "not a library\n";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.emplace_back(*e);
    env.push_back("LD_LIBRARY_PATH=" + lib);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "say '['rxqueue('Create', 'Q')']' rxqueue('Delete', 'Q')";
    std::vector<char*> argv = {const_cast<char*>(TAMRIN_COMMAND), const_cast<char*>("-e"), program.data(), nullptr};

    std::string out = box.dir() + "/out", err = box.dir() + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    std::string report = read_file(err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << report;
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_EQ(read_file(out), "[] " + std::to_string(QUEUE_START_FAILED) + "\n");
    // One Init report per call, naming the private server and the loader's reason.
    const std::string block = "Orvane RxQueue::Init() error!\nCode = 00000015\n";
    size_t first = report.find(block);
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_NE(report.find(block, first + 1), std::string::npos) << report;
    EXPECT_NE(report.find("Source = unix:" + box.dir() + "/" + kPrivateServerDirectory + "/" + kPrivateServerSocket),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(lib + "/" + kRedisLibraryFile), std::string::npos) << report;
    EXPECT_TRUE(servers_naming(box.dir()).empty()) << "a server was started";
}

}  // namespace
