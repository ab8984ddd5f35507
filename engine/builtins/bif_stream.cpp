// The stream built-ins. Each handler finds or opens its stream, switches it
// to the direction it needs, transfers, and sets the stream's state last;
// set_state is the one place that raises NOTREADY, so a SIGNAL ON NOTREADY
// transfer always leaves the stream consistent.
#include "engine/builtins/bif_stream.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/builtins/ascii_case.h"
#include "engine/builtins/stream_table.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/run_context.h"
#include "platform/directory.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kCommandWordChars = 19;  // longer STREAM command words are cut
// Nine digits keep an offset below 1,000,000,000, so the sums in stream_seek_command stay far
// inside 64 bits.
constexpr int kSeekDigits = 9;

// Raises NOTREADY on the calling level; console: no name.
void raise_notready(BifCall& call, const std::string_view* name) {
    RunContext* ctx = call.activation ? call.activation->context : nullptr;
    // Without a calling level there is no context to raise the condition in, so the failure shows
    // just in the function's result and the stream's state.
    if (!ctx) return;
    ValueDesc description = NullValue;
    if (name) value_set(name->data(), uint32_t(name->size()), &description, false);
    raise_condition(ctx, COND_NOTREADY, &description);
}

// The state and the error are stored before the condition is raised, because a trap may take
// control away and not come back here. Callers set their result first for the same reason. READY
// returns quietly, the other two states raise NOTREADY.
void set_state(BifCall& call, StreamEntry* e, int8_t state) {
    e->state = state;
    if (state != STREAM_ERROR) e->error = 0;  // the reason lives as long as the ERROR it explains
    if (state == STREAM_READY) return;
    std::string_view name(e->name);
    raise_notready(call, e->console ? nullptr : &name);
}

// The stream of that name, opened when needed; null after a failed open,
// which has raised NOTREADY.
StreamEntry* acquire(BifCall& call, std::string_view name, StreamOpen how) {
    StreamEntry* e = stream_get(name, how);
    if (!e) raise_notready(call, &name);
    return e;
}

// Numbers that fit 32 bits stay in integer form. A larger one, such as a file size of 3000000000,
// becomes decimal text. The longest 64-bit value needs 20 characters, so the buffer has room to
// spare.
void result_int64(BifCall& call, int64_t n) {
    if (n >= INT32_MIN && n <= INT32_MAX) {
        bif_result_int(call, int32_t(n));
        return;
    }
    char text[24];
    int len = std::snprintf(text, sizeof text, "%" PRId64, n);
    bif_result_bytes(call, text, uint32_t(len));
}

int8_t state_of(BufferState b) {
    return b == BUFFER_OK ? STREAM_READY : b == BUFFER_END ? STREAM_NOTREADY : STREAM_ERROR;
}

// A scratch text reused by the reads of a thread so a line read does not
// allocate. Per thread: a console read gives the engine lock up while it
// waits, and another thread's read may run meanwhile.
std::string& scratch() {
    // Callers on one thread share this text, so its content has to be copied into the result
    // before the next read on that thread.
    thread_local std::string text;
    return text;
}

// CHARS and LINES begin alike: the stream made ready for reading, or null
// when the answer is given already (a failure, or a terminal, which
// only says whether input is waiting).
StreamEntry* ready_to_count(BifCall& call) {
    StreamEntry* e = acquire(call, call.arg[1].view(), StreamOpen::ForRead);
    if (!e) return nullptr;
    // For a terminal the answer is 1 or 0 straight away. The stream is not switched to reading and
    // its state stays as it was.
    if (stream_interactive(e)) {
        bif_result_int(call, stream_input_waiting(e) ? 1 : 0);
        return nullptr;
    }
    stream_begin_read(e);
    return e;
}

}  // namespace

void bif_linein(BifCall& call) {
    const BifArg& name = call.arg[1];
    const BifArg& line = call.arg[2];
    const BifArg& count = call.arg[3];
    if (!count.omitted && count.whole > 1) raise_error(40);
    // A line number can be nothing but 1, the start of the stream, and needs a stream name.
    if (!line.omitted && (name.length == 0 || line.whole != 1)) raise_error(40);
    // The empty result is stored before the stream is touched, so it already stands if acquire
    // fails and a trap takes over.
    bif_result_text(call, "");
    StreamEntry* e = acquire(call, name.view(), StreamOpen::ForRead);
    if (!e) return;
    if (!line.omitted) {
        // Whether the stream is a device is known from its entry, so this argument error can come
        // only after the open.
        if (e->device) raise_error(40);
        stream_set_read_position(e, 0);
    }
    stream_begin_read(e);
    // A count of 0 reads nothing: the call just opens the stream and, with a line number, moves to
    // its start.
    if (!count.omitted && count.whole == 0) return set_state(call, e, STREAM_READY);

    std::string& text = scratch();
    LineOutcome r = stream_read_line(e, &text);
    // Whatever text was read is returned even when the read ended at the end of data or in a
    // failure. It must be stored before set_state, which may raise the condition.
    bif_result_bytes(call, text.data(), uint32_t(text.size()));
    set_state(call, e, r == LINE_READ ? STREAM_READY : r == LINE_END ? STREAM_NOTREADY : STREAM_ERROR);
}

void bif_charin(BifCall& call) {
    const BifArg& name = call.arg[1];
    const BifArg& start = call.arg[2];
    const BifArg& count = call.arg[3];
    if (!start.omitted && name.length == 0) raise_error(40);
    bif_result_text(call, "");
    StreamEntry* e = acquire(call, name.view(), StreamOpen::ForRead);
    if (!e) return;
    if (!start.omitted) {
        if (e->device) raise_error(40);
        // Start positions count from 1 and file offsets from 0: a start of 11 reads from offset
        // 10.
        stream_set_read_position(e, int64_t(start.whole) - 1);
    }
    stream_begin_read(e);
    uint64_t wanted = count.omitted ? 1 : uint64_t(count.size);
    if (wanted == 0) return set_state(call, e, STREAM_READY);

    std::string& text = scratch();
    BufferState r = stream_read_chars(e, wanted, &text);
    // The result may be shorter than asked for. It holds what stream_read_chars delivered, and the
    // state set next tells why it stopped.
    bif_result_bytes(call, text.data(), uint32_t(text.size()));
    set_state(call, e, state_of(r));
}

void bif_lineout(BifCall& call) {
    const BifArg& name = call.arg[1];
    const BifArg& string = call.arg[2];
    const BifArg& line = call.arg[3];
    if (!line.omitted && (name.length == 0 || line.whole != 1)) raise_error(40);
    // With neither a string nor a line number the call closes the stream. A name that is not in
    // the table is left alone, not opened.
    if (string.omitted && line.omitted) {
        StreamEntry* e = stream_find(name.view());
        if (e && !stream_close_entry(e)) {
            // Data still buffered could not be written: the close lost it.
            bif_result_int(call, 1);
            std::string_view n = name.view();
            raise_notready(call, &n);
        }
        return;
    }
    // The result is the number of lines not written. It starts at 1 so that each early way out
    // reports the line as unwritten, and becomes 0 just before the final set_state.
    bif_result_int(call, 1);
    StreamEntry* e = acquire(call, name.view(), StreamOpen::ForWrite);
    if (!e) return;
    stream_begin_write(e);
    if (!line.omitted) {
        if (e->device) raise_error(40);
        stream_set_write_position(e, 0);
    }
    // With a line number but no string, the call moves the write position to the start and writes
    // nothing.
    if (!string.omitted && !stream_write_line(e, string.text, string.length))
        return set_state(call, e, STREAM_ERROR);
    bif_result_int(call, 0);
    set_state(call, e, STREAM_READY);
}

void bif_charout(BifCall& call) {
    const BifArg& name = call.arg[1];
    const BifArg& string = call.arg[2];
    const BifArg& start = call.arg[3];
    if (!start.omitted && name.length == 0) raise_error(40);
    if (string.omitted && start.omitted) {
        // An empty name means the console, which is not looked up, so it is not closed by this
        // form of the call.
        StreamEntry* e = name.length ? stream_find(name.view()) : nullptr;
        if (e && !stream_close_entry(e)) {
            bif_result_int(call, 1);
            std::string_view n = name.view();
            raise_notready(call, &n);
        }
        return;
    }
    int32_t all = int32_t(string.length);
    // The result is the number of characters not written. Until the write has run, that is all of
    // them.
    bif_result_int(call, all);
    StreamEntry* e = acquire(call, name.view(), StreamOpen::ForWrite);
    if (!e) return;
    stream_begin_write(e);
    if (!start.omitted) {
        if (e->device) raise_error(40);
        stream_set_write_position(e, int64_t(start.whole) - 1);
    }
    size_t missed = string.omitted ? 0 : stream_write(e, string.text, string.length);
    // If 3 of 10 characters could not be written, the result is 3 and the state becomes ERROR. A
    // call that just moves the position has missed none.
    bif_result_int(call, int32_t(missed));
    set_state(call, e, missed ? STREAM_ERROR : STREAM_READY);
}

void bif_chars(BifCall& call) {
    StreamEntry* e = ready_to_count(call);
    if (!e) return;
    // The peek gives the next character without taking it, or a negative code for the end or a
    // failure.
    int c = stream_peek(e);
    if (c < 0) return set_state(call, e, c == BUFFER_END ? STREAM_NOTREADY : STREAM_ERROR);
    // Pipes and devices cannot say how much is coming: only that something is.
    int64_t left = stream_chars_left(e);
    // The peek has just seen a character, so a count of 0 or less is raised to 1. The count may
    // pass 32 bits, hence result_int64.
    result_int64(call, left > 0 ? left : 1);
    set_state(call, e, STREAM_READY);
}

void bif_lines(BifCall& call) {
    StreamEntry* e = ready_to_count(call);
    if (!e) return;
    int c = stream_peek(e);
    // Unlike CHARS, reaching the end is no failure here: LINES answers 0 and the stream stays
    // READY, with no condition raised.
    if (c == BUFFER_FAILED) return set_state(call, e, STREAM_ERROR);
    // The answer is just 1 or 0, not a count of lines. An end-of-text character next in the stream
    // counts as no more lines.
    bif_result_int(call, c >= 0 && c != kEndOfText ? 1 : 0);
    set_state(call, e, STREAM_READY);
}

// ---- STREAM ----

namespace {

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

const char* state_text(const StreamEntry* e) {
    if (!e) return "UNKNOWN";
    return e->state == STREAM_READY ? "READY" : e->state == STREAM_NOTREADY ? "NOTREADY" : "ERROR";
}

// OPEN alone and OPEN WRITE both open for reading and writing, while OPEN READ opens for reading
// alone.
void stream_open_command(BifCall& call, std::string_view name, std::string_view* words, int count) {
    StreamOpen how = StreamOpen::ReadWrite;
    if (count == 2) {
        if (same_text_any_case(words[1], "READ")) how = StreamOpen::ReadOnly;
        else if (!same_text_any_case(words[1], "WRITE")) raise_error(40);
    }
    // An open stream is closed first, so that the new open starts afresh in the mode asked for.
    if (StreamEntry* old = stream_find(name)) {
        stream_close_entry(old);
        if (stream_find(name)) {  // the console, or a stream another thread owns
            bif_result_text(call, "READY:");
            return;
        }
    }
    bif_result_text(call, "READY:");
    if (!stream_open(name, how)) {
        // The result is replaced before the condition is raised, since a trap may leave this
        // function at that point.
        bif_result_text(call, "ERROR:");
        raise_notready(call, &name);
    }
}

// "=n" or "n" absolute, "+n" "-n" relative, "<n" from the end.
void stream_seek_command(BifCall& call, std::string_view name, std::string_view offset) {
    // Seeking in a stream that is not open gives the empty string, with no condition and without
    // opening it.
    bif_result_text(call, "");
    StreamEntry* e = stream_find(name);
    if (!e) return;
    char how = '=';
    if (!offset.empty() && (offset[0] == '=' || offset[0] == '+' || offset[0] == '-' || offset[0] == '<')) {
        how = offset[0];
        offset.remove_prefix(1);
    }
    // A sign alone, such as "+", leaves nothing here and is an error. The loop below rejects a
    // second sign, as in "+-5", because it is no digit.
    if (offset.empty() || offset.size() > kSeekDigits) raise_error(40);
    int64_t n = 0;
    for (char c : offset) {
        if (c < '0' || c > '9') raise_error(40);
        n = n * 10 + (c - '0');
    }
    if (e->device) return set_state(call, e, STREAM_ERROR);
    // Reading and writing have positions of their own. A relative seek starts from the one used
    // last.
    int64_t current = e->last_op == STREAM_WRITING ? e->write_position : stream_read_position(e);
    int64_t size = stream_size(e);
    // Absolute offsets count from 1. In a stream of 100 bytes "=1" gives target 0, "<10" gives 90,
    // and "+5" from position 20 gives 25. The answers are one higher: 1, 91 and 26.
    int64_t target = how == '=' ? n - 1 : how == '+' ? current + n : how == '-' ? current - n : size - n;
    // A target equal to the size is allowed: it is the place just after the last byte, where data
    // is appended.
    if (target < 0 || target > size) return set_state(call, e, STREAM_ERROR);
    stream_seek(e, target);
    result_int64(call, target + 1);
    set_state(call, e, STREAM_READY);
}

void stream_query_command(BifCall& call, std::string_view name, std::string_view what) {
    enum { EXISTS, SIZE, DATETIME } item;
    if (same_text_any_case(what, "EXISTS")) item = EXISTS;
    else if (same_text_any_case(what, "SIZE")) item = SIZE;
    else if (same_text_any_case(what, "DATETIME")) item = DATETIME;
    else raise_error(40);
    // The empty string stands for a wildcard name, a missing file or a failed conversion below. A
    // query raises no condition and leaves the stream table alone.
    bif_result_text(call, "");
    if (has_wildcard(name)) return;
    platform::FileInfo info;
    if (!platform::file_info(name, &info)) return;
    switch (item) {
    case EXISTS:
        if (std::optional<std::string> full = platform::absolute_path(name)) bif_result_view(call, *full);
        return;
    case SIZE:
        result_int64(call, info.size);
        return;
    case DATETIME: {
        std::tm t{};
        time_t when = info.modified.tv_sec;
        if (!localtime_r(&when, &t)) return;
        char text[40];
        // The time is local, written as month-day-year and then the time of day. The C structure
        // counts months from 0 and years from 1900, hence the two additions.
        int len = std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        bif_result_bytes(call, text, uint32_t(len));
        return;
    }
    }
}

// The command is split at blanks and tabs into at most two words, and a third one is error 40. The
// first word may be abbreviated.
void stream_command(BifCall& call, std::string_view name, std::string_view command) {
    std::string_view words[2];
    int count = 0;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
        if (i == command.size()) break;
        size_t from = i;
        while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
        if (count == 2) raise_error(40);
        // Cutting a long word cannot make a bad seek offset valid: 19 characters less a sign are
        // still more than the digits allowed.
        words[count++] = command.substr(from, std::min(i - from, kCommandWordChars));
    }
    if (count == 0) raise_error(40);
    if (abbreviates(words[0], "OPEN")) return stream_open_command(call, name, words, count);
    if (abbreviates(words[0], "CLOSE")) {
        if (count != 1) raise_error(40);
        bif_result_text(call, "READY:");
        StreamEntry* e = stream_find(name);
        if (e && !stream_close_entry(e)) {
            bif_result_text(call, "ERROR:");
            raise_notready(call, &name);
        }
        return;
    }
    if (abbreviates(words[0], "SEEK")) {
        if (count != 2) raise_error(40);
        return stream_seek_command(call, name, words[1]);
    }
    if (abbreviates(words[0], "QUERY")) {
        if (count != 2) raise_error(40);
        return stream_query_command(call, name, words[1]);
    }
    raise_error(40);
}

}  // namespace

void bif_stream(BifCall& call) {
    std::string_view name = call.arg[1].view();
    const BifArg& option = call.arg[2];
    const BifArg& command = call.arg[3];
    if (name.empty()) raise_error(40);
    switch (option.option) {
    case ' ':
    case 'D':
    case 'S': {
        if (!command.omitted) raise_error(40);
        StreamEntry* e = stream_find(name);
        std::string text = state_text(e);
        if (option.option == 'D') {
            text += ':';
            // The system's message follows the colon just for a stream in ERROR whose reason is
            // known. Otherwise the text ends with the colon, as in "READY:".
            if (e && e->state == STREAM_ERROR && e->error) text += std::strerror(e->error);
        }
        bif_result_view(call, text);
        return;
    }
    case 'C':
        return stream_command(call, name, command.view());
    default:
        raise_error(40);
    }
}
