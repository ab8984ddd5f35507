// The stream table: the named files and devices the stream functions have
// open, plus the permanent console entry, with their read buffers and
// positions.
//
// A stream is opened on first use of its name and stays open until it is
// closed by name or the run that opened it ends. Each stream has a read
// position and a write position of its own. Reads go through a buffer.
// Writes do not: every write hands its bytes to the system before it returns
// (one call for a line and its line end), so a file is complete after each
// call, and a failure is the failure of the call that met it. Console output
// buffered for standard output goes out before any stream write, and a
// stream naming the file standard output writes to ("/dev/stdout", or the
// file it was sent to) writes through the console, so the two keep the
// program's order. The console, when it is the process's standard input,
// and a stream naming the pipe or terminal standard input reads from
// ("/dev/stdin") read through the one buffer of standard input that PULL
// reads too (engine/api/standard_input.h), so no reader takes input another
// one was due.
//
// Names are compared exactly. An empty name, or a name of up to three
// characters that begins "CON" in any case ("c", "Co", "con"), is the
// console. Everything here runs under the engine lock; only a console read
// gives the lock up while it waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kStreamSlots = 20;                 // named streams open at once
constexpr uint32_t kStreamBufferBytes = 32768;   // read buffer, at most
constexpr uint32_t kSmallestStreamBuffer = 4096; // read buffer of a short file
constexpr uint32_t kLinePieceChars = 4000;       // longer lines come back in pieces
constexpr char kEndOfText = 26;                  // Ctrl-Z: ends the text of a file for LINEIN

enum StreamState : int8_t {
    STREAM_READY = 0,
    STREAM_NOTREADY = -1,  // end of data
    STREAM_ERROR = -2,
};

enum StreamDirection : uint8_t {
    STREAM_READING = 1,
    STREAM_WRITING = 2,
};

// What the buffer's last fill met, remembered until the stream is positioned
// or written.
enum BufferState : int8_t {
    BUFFER_OK = 0,
    BUFFER_END = -1,
    BUFFER_FAILED = -2,
};

struct StreamEntry {
    std::string name;       // as first used; empty marks a free slot
    uint8_t last_op;        // StreamDirection of the last transfer
    int8_t state;           // StreamState
    int8_t buffer_state;    // BufferState
    int fd;                 // -1 for the console
    bool console;
    bool device;            // no size, no positions: console, character device, FIFO, socket
    bool writable;          // opened with write access
    bool standard_output;   // the file of the process's standard output: written the console's way
    bool standard_input;    // the pipe or terminal of the process's standard input: read through its buffer
    int error;              // errno of the last failed transfer, 0 when none failed
    int64_t read_end;       // file offset just past the bytes loaded into the buffer
    int64_t write_position; // file offset of the next write
    int64_t size;           // file size as known to the stream (grows with writes)
    std::vector<char> buffer;  // read buffer: `left` bytes unread from `cursor`; made by the first read
    uint32_t cursor;
    uint32_t left;
    uint32_t owner_thread;  // only this thread closes the stream
    const void* owner_run;  // the run (task block) that opened it
};

// How a stream is opened.
enum class StreamOpen : uint8_t {
    ForRead,    // implicitly by a read: an existing file, read-write when allowed, else read
    ForWrite,   // implicitly by a write: read-write, created when missing, else read
    ReadOnly,   // STREAM open read
    ReadWrite,  // STREAM open / open write: as ForWrite
};

bool stream_is_console_name(std::string_view name);
StreamEntry* stream_console();

// The open stream of that name (the console entry for a console name), or null.
StreamEntry* stream_find(std::string_view name);
// Opens a stream that is not open yet. A full table is error 1. Null when
// the system refuses the open (errno tells why); the slot is free again.
StreamEntry* stream_open(std::string_view name, StreamOpen how);
// stream_find, else stream_open.
StreamEntry* stream_get(std::string_view name, StreamOpen how);

// Closes; the console entry and other threads' streams stay. False when the
// system reports a failure at the close.
bool stream_close_entry(StreamEntry* e);
// Closes the stream of that name when it is open (the file functions do this
// before they delete, create or rename a file).
void stream_close_named(std::string_view name);
// Closes every stream the calling thread opened in the current run (all of
// the thread's when no run is current). The run driver calls it when a run
// ends, before its task block stops being current.
void stream_close_all();

// Direction switches. Before a write, unread buffered input is dropped (the
// read position stays exact) and the remembered end of data is cleared.
void stream_begin_read(StreamEntry* e);
void stream_begin_write(StreamEntry* e);

int64_t stream_read_position(const StreamEntry* e);
// Repositions one side of a file: reading restarts at `position` (buffered
// input dropped), or writing continues there.
void stream_set_read_position(StreamEntry* e, int64_t position);
void stream_set_write_position(StreamEntry* e, int64_t position);
// Moves both positions of a file to target (0 <= target <= size is the
// caller's check); buffered input is dropped.
void stream_seek(StreamEntry* e, int64_t target);
// Current size of a file, taking growth by others into account.
int64_t stream_size(StreamEntry* e);

// The next character (0..255) without taking it, or BUFFER_END / BUFFER_FAILED.
int stream_peek(StreamEntry* e);

enum LineOutcome : uint8_t {
    LINE_READ,       // *line holds a line or a piece of one
    LINE_END,        // nothing was read: end of data or Ctrl-Z
    LINE_FAILED,     // the read failed (*line holds what came before)
};
// Reads one line without its line end (LF or CR LF), at most kLinePieceChars
// characters; Ctrl-Z ends it and stays unread, so every later line read ends
// there too.
LineOutcome stream_read_line(StreamEntry* e, std::string* line);
// Reads up to count characters (Ctrl-Z is ordinary here). Returns the
// outcome of the last fill: BUFFER_OK when count characters came.
BufferState stream_read_chars(StreamEntry* e, uint64_t count, std::string* out);
// Writes text; returns the number of characters that could not be written
// (0 on success; on failure the state is ERROR and `error` says why).
size_t stream_write(StreamEntry* e, const char* text, size_t length);

// Writes text and a line end (LF) as one piece; false when any of it could
// not be written (the state is then ERROR and `error` says why).
bool stream_write_line(StreamEntry* e, const char* text, size_t length);

// Whether the stream reads a terminal, and whether a line typed there is
// waiting (without waiting for one).
bool stream_interactive(const StreamEntry* e);
bool stream_input_waiting(StreamEntry* e);
// The characters left to read: exact for a file and for standard input
// redirected from one; -1 for a device, which cannot tell.
int64_t stream_chars_left(StreamEntry* e);

// A line from the console entry exactly as LINEIN reads it, for PULL and
// PARSE PULL when the queue is empty; false at end of input.
bool stream_read_console_line(std::string* line);
