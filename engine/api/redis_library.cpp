// hiredis, loaded on first use (see redis_library.h).
#include "engine/api/redis_library.h"

#include "platform/module_loader.h"

namespace {

// Opens hiredis once and hands out a table of its entry points. load() fills one heap object with
// the module, the table and the failure text, and redis_library() keeps it in a function-local
// static, so a failed load is remembered and not tried again.
struct LoadedRedis {
    platform::Module module;
    RedisLibrary entries{};
    bool complete = false;
    std::string error;
};

// Never destroyed, so the library is never unloaded (see the header).
LoadedRedis* load() {
    auto* l = new LoadedRedis;
    l->module = platform::Module::open_file(kRedisLibraryFile, &l->error);
    if (!l->module) return l;
    const platform::Module& m = l->module;
    RedisLibrary& e = l->entries;
    // The chain stops at the first name that fails and leaves the later entries null, so the table
    // is usable only when complete is true.
    l->complete = m.resolve("redisConnectWithTimeout", &e.connect_with_timeout) &&
                  m.resolve("redisConnectUnixWithTimeout", &e.connect_unix_with_timeout) &&
                  m.resolve("redisFree", &e.free) && m.resolve("redisSetTimeout", &e.set_timeout) &&
                  m.resolve("redisFormatCommandArgv", &e.format_command_argv) &&
                  m.resolve("redisFreeCommand", &e.free_command) && m.resolve("redisGetReply", &e.get_reply) &&
                  m.resolve("freeReplyObject", &e.free_reply_object);
    if (!l->complete) l->error = std::string(kRedisLibraryFile) + ": an entry point is missing";
    return l;
}

}  // namespace

const RedisLibrary* redis_library(std::string* error) {
    static const LoadedRedis* loaded = load();
    if (!loaded->complete && error) *error = loaded->error;
    return loaded->complete ? &loaded->entries : nullptr;
}
