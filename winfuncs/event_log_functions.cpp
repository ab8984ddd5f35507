// The event-log functions (entry RxEventLogFuncs): back up and clear a log
// of the event-log store; the other names of the group answer "0" and do
// nothing.
//
// Arguments of both operations: backup file, log name, server. The server
// must be this computer (empty, ".", "localhost" or its host name, with or
// without leading "\\"); the store holds no other computer's logs, so any
// other name fails to open as an unreachable one would. A backup is always a
// new file: an existing file is never overwritten, and a clear that asks for
// a backup empties the log only when that backup was written.
#include <unistd.h>

#include <string>

#include "platform/event_log.h"
#include "winfuncs/package.h"

namespace fendel {

namespace {

constexpr char kGroupName[] = "RxEventLogFunctions()";
constexpr long kRpcServerUnavailable = 1722;
constexpr ULONG kMaxArguments = 3;

enum Operation { OP_BACKUP, OP_CLEAR, OP_NONE };

struct Function {
    const char* name;
    Operation op;
};

constexpr Function kFunctions[] = {
    {"BackupEventLog", OP_BACKUP},
    {"ClearEventLog", OP_CLEAR},
    {"EventLogBackup", OP_BACKUP},
    {"EventLogClear", OP_CLEAR},
    {"EventLogClose", OP_NONE},
    {"EventLogDeregisterEventSource", OP_NONE},
    {"EventLogGetNumberOfRecords", OP_NONE},
    {"EventLogGetOldestRecord", OP_NONE},
    {"EventLogNotifyChange", OP_NONE},
    {"EventLogOpenBackup", OP_NONE},
    {"EventLogOpen", OP_NONE},
    {"EventLogRead", OP_NONE},
    {"EventLogRegisterEventSource", OP_NONE},
    {"EventLogReportEvent", OP_NONE},
};

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {platform::kEventLogPathNotFound, "File Path Not Found"},
    {platform::kEventLogNotReady, "Device Not Ready"},
    {platform::kEventLogSharingViolation, "Sharing Violation"},
    {platform::kEventLogAccessDenied, "Access Denied"},
    {platform::kEventLogFileExists, "File Already Exists"},
    {240, "Network Disconnected"},
};

std::string error_text(int code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return std::to_string(code);
}

bool local_server(std::string_view server) {
    while (!server.empty() && server.front() == '\\') server.remove_prefix(1);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return server.empty() || server == "." || same_caseless(server, "localhost") || same_caseless(server, host);
}

std::string run(Operation op, ULONG argc, const RXSTRING* args) {
    if ((op == OP_BACKUP && argc == 0) || argc > kMaxArguments) return std::string(message_text(MSG_WRONG_ARG_COUNT));
    std::string file(argument(argc, args, 0));
    std::string log(argument(argc, args, 1));
    if (!local_server(argument(argc, args, 2))) return message(MSG_OPEN_EVENT_LOG_FAILED, kRpcServerUnavailable);
    if (int rc = platform::event_log_check(log)) return message(MSG_OPEN_EVENT_LOG_FAILED, long(rc));
    int rc = op == OP_BACKUP ? platform::event_log_backup(log, file) : platform::event_log_clear(log, file);
    if (rc != 0)
        return message(op == OP_BACKUP ? MSG_BACKUP_EVENT_LOG_FAILED : MSG_CLEAR_EVENT_LOG_FAILED,
                       error_text(rc).c_str());
    return "0";
}

}  // namespace

}  // namespace fendel

FENDEL_EXPORT ULONG RxEventLogFuncs(PUCHAR name, ULONG argc, PRXSTRING args, PSZ, PRXSTRING result) {
    using namespace fendel;
    try {
        std::string_view called = name ? reinterpret_cast<const char*>(name) : "";
        for (const Function& f : kFunctions)
            if (same_caseless(called, f.name))
                return set_result(result, f.op == OP_NONE ? "0" : run(f.op, argc, args)) ? kEntryOk : kEntryFailed;
        return set_result(result, message(MSG_UNKNOWN_FUNCTION, kGroupName)) ? kEntryOk : kEntryFailed;
    } catch (...) {
        return kEntryFailed;
    }
}
