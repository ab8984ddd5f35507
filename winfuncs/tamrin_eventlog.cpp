// tamrin-eventlog: lists the records of an event log, or of a backup file of
// one, so a user can read what the system's components wrote.
//
//   tamrin-eventlog LOG        the log of that name (e.g. Application)
//   tamrin-eventlog -f FILE    a file written by BackupEventLog
//
// Each record is one heading line, then its insertion strings and its data
// (in hexadecimal), each indented on a line of its own. Exit status 0, or 1
// when the log cannot be read, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/event_log.h"

namespace {

const char* type_name(uint16_t type) {
    switch (type) {
    case platform::kEventError: return "Error";
    case platform::kEventWarning: return "Warning";
    case platform::kEventInformation: return "Information";
    case platform::kEventAuditSuccess: return "AuditSuccess";
    case platform::kEventAuditFailure: return "AuditFailure";
    default: return "Type?";
    }
}

void print_record(const platform::EventRecord& r) {
    char when[32] = "";
    time_t t = time_t(r.time_generated);
    struct tm local;
    if (localtime_r(&t, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("#%u %s %s source=%s event=%u category=%u computer=%s\n", r.record_number, when,
                type_name(r.event_type), r.source.c_str(), r.event_id, unsigned(r.category), r.computer.c_str());
    for (const std::string& s : r.strings) {
        std::fputs("    ", stdout);
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
    }
    if (!r.data.empty()) {
        std::fputs("    data", stdout);
        for (unsigned char c : r.data) std::printf(" %02x", c);
        std::fputc('\n', stdout);
    }
}

int usage() {
    std::fputs("usage: tamrin-eventlog LOG\n       tamrin-eventlog -f BACKUP-FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<platform::EventRecord> records;
    if (argc == 3 && std::strcmp(argv[1], "-f") == 0) {
        if (int rc = platform::event_log_read_file(argv[2], &records)) {
            std::fprintf(stderr, "tamrin-eventlog: %s is not a readable event-log backup (code %d)\n", argv[2], rc);
            return 1;
        }
    } else if (argc == 2 && argv[1][0] != '-') {
        if (!platform::event_log_read(argv[1], &records)) {
            std::fprintf(stderr, "tamrin-eventlog: no readable event log named %s (code %d)\n", argv[1],
                         platform::event_log_check(argv[1]));
            return 1;
        }
    } else {
        return usage();
    }
    for (const platform::EventRecord& r : records) print_record(r);
    return 0;
}
