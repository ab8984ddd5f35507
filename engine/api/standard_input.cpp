// The shared buffer of standard input (standard_input.h).
//
// Reads take the bytes the system has (a terminal gives a line at a time, a
// pipe what was written, a file a buffer full), so a reader never waits for
// more than it needs.
#include "engine/api/standard_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "engine/api/console.h"
#include "engine/api/task.h"
#include "platform/file_io.h"

namespace {

struct StandardInput {
    std::mutex held;
    StandardInputBuffer buffer;
};

StandardInput& input() {
    // Never destroyed: a thread may still read during process exit.
    static StandardInput* in = new StandardInput;
    return *in;
}

// Loads more bytes behind the unread ones; the number added, or the
// remembered state.
int fill(StandardInputBuffer& in) {
    if (in.state != 0) return in.state;
    if (in.bytes.empty()) in.bytes.resize(kStandardInputBufferBytes);
    if (in.cursor > 0) {
        if (in.left) std::memmove(in.bytes.data(), in.bytes.data() + in.cursor, in.left);
        in.cursor = 0;
    }
    int64_t n = standard_input_read(in.bytes.data() + in.left, in.bytes.size() - in.left);
    if (n <= 0) return in.state = n == 0 ? -1 : -2;
    in.left += uint32_t(n);
    return int(n);
}

}  // namespace

StandardInputHold::StandardInputHold() {
    std::mutex& held = input().held;
    if (held.try_lock()) return;
    // The holder may be waiting to take the engine lock back.
    platform::CallOutGuard out(engine_lock());
    held.lock();
}

StandardInputHold::~StandardInputHold() { input().held.unlock(); }

StandardInputBuffer& StandardInputHold::buffer() { return input().buffer; }

int64_t standard_input_read(char* into, size_t room) {
    console_flush();
    platform::CallOutGuard out(engine_lock());
    return platform::file_read(STDIN_FILENO, into, room, -1);
}

bool standard_input_read_line(std::string* line) {
    StandardInputHold hold;
    StandardInputBuffer& in = hold.buffer();
    line->clear();
    bool any = false;  // a part of a line was taken
    for (;;) {
        if (in.left == 0 && fill(in) <= 0) break;
        const char* p = in.bytes.data() + in.cursor;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', in.left));
        uint32_t n = lf ? uint32_t(lf - p) : in.left;
        line->append(p, n);
        uint32_t taken = lf ? n + 1 : n;
        in.cursor += taken;
        in.left -= taken;
        any = true;
        if (lf) break;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

bool standard_input_waiting() {
    StandardInputHold hold;
    StandardInputBuffer& in = hold.buffer();
    return in.left > 0 || (in.state == 0 && platform::file_input_waiting(STDIN_FILENO));
}

int64_t standard_input_chars_left() {
    StandardInputHold hold;
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at < 0) return -1;
    int64_t unread = at < st.st_size ? int64_t(st.st_size - at) : 0;
    return int64_t(hold.buffer().left) + unread;
}

void standard_input_give_back() {
    StandardInputHold hold;
    StandardInputBuffer& in = hold.buffer();
    if (in.left == 0 && in.state != -1) return;
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::lseek(STDIN_FILENO, -off_t(in.left), SEEK_CUR) < 0) return;
    in.cursor = in.left = 0;
    in.state = 0;  // the end met may be the command's to meet now
}
