// rxqueue: puts the lines of its standard input into a named external data
// queue, so that a REXX program can read a command's output with PULL:
//
//   some-command | rxqueue NAME [/FIFO | /LIFO | /CLEAR]
//
// /FIFO (the default) adds each line at the end of the queue, /LIFO at its
// head (so the last line comes out first), and /CLEAR empties the queue and
// reads nothing. The queue is a queue of the queue server, made when it does
// not exist yet; SESSION is refused, because that queue lives inside each
// program's own process. Lines end at LF (a CR before it is dropped); a last
// line without LF counts too. Lines go to the server in batches.
//
// Exit status: 0 done, 1 the queue server failed (its error report is on
// standard error), 2 a bad command line. -h or --help shows the usage; a
// queue name never starts with "-", so no option becomes a queue.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/queue_server.h"
#include "engine/api/queues.h"
#include "engine/api/task.h"

namespace {

constexpr int kServerStatus = 1;
constexpr int kUsageStatus = 2;
constexpr size_t kBatchLines = 1000;
constexpr size_t kReadBytes = 64 * 1024;

const char kUsage[] = "usage: some-command | rxqueue NAME [/FIFO | /LIFO | /CLEAR]\n";
const char kHelp[] =
    "Puts each line of standard input into the queue NAME of the queue server,\n"
    "where a REXX program reads it with PULL after RXQUEUE('Set', NAME).\n"
    "  /FIFO   add each line at the end of the queue (the default)\n"
    "  /LIFO   add each line at the head, so the last line comes out first\n"
    "  /CLEAR  empty the queue; read nothing\n"
    "Exit status: 0 done, 1 the queue server failed, 2 a bad command line.\n";

enum class Mode { Fifo, Lifo, Clear };

bool option_is(const char* arg, const char* name) { return strcasecmp(arg, name) == 0; }

// Reads standard input and adds its lines in batches; false when the server
// failed.
bool queue_input(std::string_view name, bool lifo) {
    std::vector<std::string> batch;
    std::string partial;
    char buffer[kReadBytes];
    auto flush = [&]() {
        bool ok = queue_server_add_lines(name, batch, lifo) == QUEUE_OK;
        batch.clear();
        return ok;
    };
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        std::string_view chunk(buffer, n);
        size_t end;
        while ((end = chunk.find('\n')) != std::string_view::npos) {
            partial.append(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
            if (!partial.empty() && partial.back() == '\r') partial.pop_back();
            batch.push_back(std::move(partial));
            partial.clear();
            if (batch.size() == kBatchLines && !flush()) return false;
        }
        partial.append(chunk);
    }
    if (!partial.empty()) batch.push_back(std::move(partial));
    return flush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        fputs(kUsage, stdout);
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '\0' || argv[1][0] == '-') {
        fputs(kUsage, stderr);
        return kUsageStatus;
    }
    std::string_view name = argv[1];
    Mode mode = Mode::Fifo;
    if (argc == 3) {
        if (option_is(argv[2], "/FIFO"))
            mode = Mode::Fifo;
        else if (option_is(argv[2], "/LIFO"))
            mode = Mode::Lifo;
        else if (option_is(argv[2], "/CLEAR"))
            mode = Mode::Clear;
        else {
            fputs(kUsage, stderr);
            return kUsageStatus;
        }
    }
    if (name == kSessionQueueName) {
        fputs("rxqueue: SESSION is each program's own queue; name a queue of the queue server\n", stderr);
        return kUsageStatus;
    }

    EngineLockHold hold;
    if (queue_server_register(name) != QUEUE_OK) return kServerStatus;
    bool ok = mode == Mode::Clear ? queue_server_clear(name) == QUEUE_OK : queue_input(name, mode == Mode::Lifo);
    return ok ? 0 : kServerStatus;
}
