// hiredis, loaded when the queue server is first used.
//
// Only the queue server client (queue_server.cpp) talks to Redis, and most
// runs never touch a named queue. Linking the library would make every
// process that loads the engine map it and bind its symbols at start-up, so
// it is loaded by its soname on the first queue-server call and its entry
// points are reached through this table. Once loaded it stays loaded for the
// life of the process: the connection is never closed at exit, and another
// thread may still be inside a call while the process ends.
#pragma once

#include <hiredis/hiredis.h>

#include <string>

// The soname of the hiredis the engine is built against (read from the
// library by the build).
constexpr const char* kRedisLibraryFile = TAMRIN_HIREDIS_SONAME;

// The entry points the queue server client calls, named after the hiredis
// functions without their "redis" prefix.
struct RedisLibrary {
    decltype(&::redisConnectWithTimeout) connect_with_timeout;
    decltype(&::redisConnectUnixWithTimeout) connect_unix_with_timeout;
    decltype(&::redisFree) free;
    decltype(&::redisSetTimeout) set_timeout;
    decltype(&::redisFormatCommandArgv) format_command_argv;
    decltype(&::redisFreeCommand) free_command;
    decltype(&::redisGetReply) get_reply;
    decltype(&::freeReplyObject) free_reply_object;
};

// The loaded library, or null when it cannot be loaded or lacks an entry
// point (then *error, when given, holds the reason). The first call loads
// it; later calls, from any thread, give the same answer.
const RedisLibrary* redis_library(std::string* error = nullptr);
