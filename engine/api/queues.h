// The external data queue: the SESSION queue inside the process, the named
// queues of the queue server (queue_server.h), and which of them is current.
//
// The SESSION queue belongs to the process: every run of every thread sees
// the same lines, and nothing empties it between runs. The current queue name
// belongs to the thread (its task): it starts as "SESSION", and a run inherits
// the name the thread's previous runs left. While the name is exactly
// "SESSION" every queue operation uses the SESSION queue; any other name is a
// queue of the server.
//
// Lines are byte strings. Results are the engine codes of queue_server.h
// (QUEUE_OK and the negative QUEUE_...), or a count. All functions require the
// engine lock. Running short of memory for a SESSION line raises error 48.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/queue_server.h"

constexpr std::string_view kSessionQueueName = "SESSION";

// The number of lines in the current queue, or a negative engine code.
int32_t queue_count();
// Takes the next line of the current queue: QUEUE_OK with *line set,
// QUEUE_NO_LINE when the queue is empty, or another engine code.
int32_t queue_pull(std::string* line);
// PUSH (lifo) or QUEUE a line onto the current queue.
int32_t queue_add(std::string_view line, bool lifo);
// Creates a server queue (an empty request lets the server choose the name);
// *created receives the name made.
int32_t queue_create(std::string_view requested, std::string* created);
// Makes name the current queue and gives the previous name. An empty name is
// refused with QUEUE_EMPTY_NAME and changes nothing.
int32_t queue_set(std::string_view name, std::string* previous);
// The current queue name.
const std::string& queue_get();
// Deletes a server queue: kServerDeleted, kServerNoSuchQueue or an engine
// code.
int32_t queue_delete(std::string_view name);

// The SESSION queue itself, whatever the current name (the SAA exports).
uint32_t session_queue_count();
bool session_queue_pull(std::string* line);
void session_queue_add(std::string_view line, bool lifo);
// Drops every SESSION line (tests).
void session_queue_clear();
