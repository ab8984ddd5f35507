// Named queues between processes: programs run by the tamrin command hand
// lines to each other, start the private server once when they race for it,
// read the output of the rxqueue command, and move a large number of lines
// through one queue without losing or repeating any.
#include <chrono>
#include <map>

#include "engine/api/queues.h"
#include "tests/queues/queue_support.h"

namespace {

using namespace queue_test;

struct Child {
    pid_t pid = 0;
    std::string out;  // file of its standard output
    std::string err;  // file of its standard error, when it is kept
};

// Starts a program with standard input from input and standard output to a
// file of the sandbox; standard error stays ours, so failures show, unless
// keep_errors sends it to a file too.
Child start(const Sandbox& box, const std::vector<std::string>& args, const std::string& input = "/dev/null",
            bool keep_errors = false) {
    static int serial = 0;
    Child child;
    child.out = box.dir() + "/out." + std::to_string(++serial);
    if (keep_errors) child.err = box.dir() + "/err." + std::to_string(serial);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (keep_errors)
        posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for the child, at most kChildSeconds: its exit status (-1 when it
// did not exit normally, or was ended for taking too long) and its output.
constexpr int kChildSeconds = 120;

int finish(const Child& child, std::string* out = nullptr) {
    int status = 0;
    if (child.pid <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    pid_t got;
    while ((got = waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (got == 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        return -1;
    }
    if (got != child.pid || !WIFEXITED(status)) return -1;
    if (out) {
        std::ifstream in(child.out, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WEXITSTATUS(status);
}

std::string write_file(const Sandbox& box, const std::string& name, const std::string& text) {
    std::string path = box.dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Runs a program to its end: its output, with the exit status checked.
std::string run_program(const Sandbox& box, const std::string& text, const std::string& args = "") {
    static int serial = 0;
    std::string path = write_file(box, "prog" + std::to_string(++serial) + ".rex", text);
    std::vector<std::string> argv = {TAMRIN_COMMAND, path};
    if (!args.empty()) argv.push_back(args);
    std::string out;
    EXPECT_EQ(finish(start(box, argv), &out), 0) << text;
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program to its end with standard error kept: its exit status, its
// output and its errors.
int run_kept(const Sandbox& box, const std::string& text, std::string* out, std::string* err) {
    static int serial = 0;
    std::string path = write_file(box, "kept" + std::to_string(++serial) + ".rex", text);
    Child child = start(box, {TAMRIN_COMMAND, path}, "/dev/null", true);
    int status = finish(child, out);
    *err = read_file(child.err);
    return status;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST(QueueProcesses, LinesPassFromOneProcessToAnother) {
    Sandbox box;
    EXPECT_EQ(run_program(box,
                          "say rxqueue('Create', 'Q1')\n"
                          "say rxqueue('Set', 'Q1')\n"
                          "do i = 1 to 3; queue 'line' i; end\n"
                          "queue 'ff000d0a'x || 'é'\n"
                          "push 'first'\n"
                          "say queued()\n"),
              "Q1\nSESSION\n5\n");
    EXPECT_EQ(run_program(box,
                          "call rxqueue 'Set', 'Q1'\n"
                          "say queued()\n"
                          "do queued(); parse pull l; say c2x(l); end\n"
                          "say queued() rxqueue('Delete', 'Q1') rxqueue('Delete', 'Q1')\n"),
              "5\n6669727374\n6C696E652031\n6C696E652032\n6C696E652033\nFF000D0AC3A9\n0 0 9\n");
    EXPECT_EQ(servers_naming(box.dir()).size(), 1u);
}

// The private server killed between a QUEUE and a PULL of two programs:
// the second gets the lines from the server started in its place and is
// told once. With no server to be had, every QUEUE says so, naming the
// queue, and counts nowhere as done.
TEST(QueueProcesses, KilledServerKeepsTheLinesAndFailuresAreReported) {
    Sandbox box;
    std::string out, err;
    ASSERT_EQ(run_kept(box, "call rxqueue 'Set', 'KEPT'; do i = 1 to 3; queue 'line' i; end\n", &out, &err), 0);
    pid_t first = private_server_pid(box.dir());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_until_saved(box.dir() + "/state", "line 3"));
    kill(first, SIGKILL);
    const std::string socket = box.dir() + "/" + kPrivateServerDirectory + "/" + kPrivateServerSocket;
    for (int i = 0; i < 500 && !(process_gone(first) && socket_closed(socket)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(run_kept(box, "call rxqueue 'Set', 'KEPT'; do 3; parse pull l; say l; end; say queued()\n", &out, &err), 0);
    EXPECT_EQ(out, "line 1\nline 2\nline 3\n0\n");
    EXPECT_EQ(occurrences(err, "The queue server had stopped"), 1u) << err;
    EXPECT_EQ(occurrences(err, "error!"), 0u) << err;

    // The server killed again, and no server program to start in its place.
    pid_t second = private_server_pid(box.dir());
    kill(second, SIGKILL);
    for (int i = 0; i < 500 && !(process_gone(second) && socket_closed(socket)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string path = getenv("PATH");
    setenv("PATH", (box.dir() + "/nothing").c_str(), 1);
    int status = run_kept(box,
                          "call rxqueue 'Set', 'DOWN'\n"
                          "queue 'a'\n"
                          "push 'b'\n"
                          "say rxqueue('Queue', 'c')\n"
                          "say queued()\n",
                          &out, &err);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "-2\n0\n");
    EXPECT_EQ(occurrences(err, "Orvane RxQueue::Init() error!"), 4u) << err;  // three adds and the count
    EXPECT_EQ(occurrences(err, "\nQueue = DOWN"), 4u) << err;
}

TEST(QueueProcesses, RacingProcessesStartOneServer) {
    Sandbox box;
    std::string program = write_file(box, "race.rex", "call rxqueue 'Set', 'RACE'; queue 'x'\n");
    std::vector<Child> children;
    for (int i = 0; i < 8; ++i) children.push_back(start(box, {TAMRIN_COMMAND, program}));
    for (const Child& child : children) EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(servers_naming(box.dir()).size(), 1u);
    EngineLockHold hold;
    std::string previous;
    queue_set("RACE", &previous);
    EXPECT_EQ(queue_count(), 8);
    queue_set(previous, &previous);
}

TEST(QueueProcesses, RxqueueFeedsCommandOutputToPull) {
    Sandbox box;
    const std::string rxqueue = RXQUEUE_COMMAND;
    std::string listing = shell_output("ls -la /usr/bin");
    ASSERT_FALSE(listing.empty());
    ASSERT_EQ(system(("ls -la /usr/bin | " + rxqueue + " LS").c_str()), 0);
    EXPECT_EQ(run_program(box, "call rxqueue 'Set', 'LS'; do queued(); parse pull l; say l; end\n"), listing);

    // CR LF ends, empty lines, a last line without LF; /LIFO reverses; /CLEAR empties.
    std::string lines = write_file(box, "lines", "one\r\n\r\nthree\nlast");
    Child lifo = start(box, {rxqueue, "MIX", "/lifo"}, lines);
    EXPECT_EQ(finish(lifo), 0);
    EXPECT_EQ(run_program(box, "call rxqueue 'Set', 'MIX'; do queued(); parse pull l; say '['l']'; end\n"),
              "[last]\n[three]\n[]\n[one]\n");
    EXPECT_EQ(finish(start(box, {rxqueue, "MIX"}, lines)), 0);
    EXPECT_EQ(finish(start(box, {rxqueue, "MIX", "/CLEAR"})), 0);
    EXPECT_EQ(run_program(box, "call rxqueue 'Set', 'MIX'; say queued() rxqueue('Delete', 'MIX')\n"), "0 0\n");

    const std::vector<std::vector<std::string>> refused = {
        {rxqueue}, {rxqueue, "Q", "/BOTH"}, {rxqueue, "SESSION"}, {rxqueue, "Q", "/FIFO", "x"}, {rxqueue, "-x"}};
    for (const auto& argv : refused) EXPECT_EQ(finish(start(box, argv)), 2) << argv.back();
    for (const char* help : {"-h", "--help"}) {
        Child child = start(box, {rxqueue, help});
        std::string out;
        EXPECT_EQ(finish(child, &out), 0) << help;
        EXPECT_EQ(out.rfind("usage: some-command | rxqueue NAME", 0), 0u) << out;
    }
    EXPECT_EQ(run_program(box, "say rxqueue('Delete', '--help') rxqueue('Delete', '-h')\n"), "9 9\n");
}

// 16 processes: 8 producers (4 programs that QUEUE one line at a time, 4
// rxqueue commands that send theirs in batches) and 8 programs that PULL.
// Each producer ends with one END line and each consumer stops at the first
// END it pulls, so when all have ended every line has been pulled.
TEST(QueueProcesses, SixteenProcessesMoveAMillionLines) {
    constexpr int kProgramProducers = 4, kCommandProducers = 4, kConsumers = 8;
    constexpr int kProgramLines = 62'500, kCommandLines = 187'500;  // 1,000,000 in all
    Sandbox box;
    auto began = std::chrono::steady_clock::now();
    std::string producer = write_file(box, "producer.rex",
                                      "parse arg id n\n"
                                      "call rxqueue 'Set', 'LOAD'\n"
                                      "do i = 1 to n; queue id'.'i; end\n"
                                      "queue 'END'\n");
    std::string consumer = write_file(box, "consumer.rex",
                                      "call rxqueue 'Set', 'LOAD'\n"
                                      "do forever\n"
                                      "  parse pull l\n"  // an empty queue reads the empty input: ''
                                      "  if l == '' then iterate\n"
                                      "  if l == 'END' then leave\n"
                                      "  say l\n"
                                      "end\n");
    std::vector<std::string> inputs;
    for (int p = 0; p < kCommandProducers; ++p) {
        std::string text;
        for (int i = 1; i <= kCommandLines; ++i) text += std::to_string(kProgramProducers + p) + "." + std::to_string(i) + "\n";
        inputs.push_back(write_file(box, "input" + std::to_string(p), text + "END\n"));
    }
    // The server is up before the crowd arrives; its start is another test.
    run_program(box, "call rxqueue 'Set', 'LOAD'; say queued()");

    std::vector<Child> consumers, producers;
    for (int c = 0; c < kConsumers; ++c) consumers.push_back(start(box, {TAMRIN_COMMAND, consumer}));
    for (int p = 0; p < kProgramProducers; ++p)
        producers.push_back(start(box, {TAMRIN_COMMAND, producer, std::to_string(p) + " " + std::to_string(kProgramLines)}));
    for (int p = 0; p < kCommandProducers; ++p) producers.push_back(start(box, {RXQUEUE_COMMAND, "LOAD"}, inputs[p]));
    for (const Child& child : producers) EXPECT_EQ(finish(child), 0);

    std::vector<std::vector<uint8_t>> seen(kProgramProducers + kCommandProducers);
    for (int p = 0; p < kProgramProducers + kCommandProducers; ++p)
        seen[p].assign((p < kProgramProducers ? kProgramLines : kCommandLines) + 1, 0);
    int bad = 0, repeated = 0;
    for (const Child& child : consumers) {
        std::string out;
        EXPECT_EQ(finish(child, &out), 0);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            int p = -1, i = -1;
            if (sscanf(line.c_str(), "%d.%d", &p, &i) != 2 || p < 0 || p >= int(seen.size()) || i < 1 ||
                i >= int(seen[p].size())) {
                ++bad;
                continue;
            }
            if (seen[p][i]++) ++repeated;
        }
    }
    int missing = 0;
    for (const auto& s : seen)
        for (size_t i = 1; i < s.size(); ++i) missing += s[i] == 0;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(run_program(box, "call rxqueue 'Set', 'LOAD'; say queued()"), "0\n");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
