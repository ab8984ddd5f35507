// tamrin-eventlog: lists the records of an event log, or of a backup file of
// one, so a user can read what the system's components wrote.
//
//   tamrin-eventlog LOG        the log of that name (e.g. Application)
//   tamrin-eventlog -f FILE    a file written by BackupEventLog
//   tamrin-eventlog -w LOG SOURCE TYPE EVENT-ID [TEXT...]
//                              writes one record (TYPE: Error, Warning,
//                              Information, AuditSuccess or AuditFailure),
//                              for scripts and tests
//
// Each record is one heading line, then its insertion strings and its data
// (in hexadecimal), each indented on a line of its own. Exit status 0, or 1
// when the log cannot be read, 2 for a wrong command line.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    std::fputs("usage: tamrin-eventlog LOG\n       tamrin-eventlog -f BACKUP-FILE\n"
               "       tamrin-eventlog -w LOG SOURCE TYPE EVENT-ID [TEXT...]\n",
               stderr);
    return 2;
}

constexpr uint16_t kEventTypes[] = {platform::kEventError, platform::kEventWarning, platform::kEventInformation,
                                    platform::kEventAuditSuccess, platform::kEventAuditFailure};

int write_record(int argc, char** argv) {
    uint16_t type = 0;
    for (uint16_t t : kEventTypes)
        if (strcasecmp(argv[4], type_name(t)) == 0) type = t;
    char* end = nullptr;
    unsigned long id = std::strtoul(argv[5], &end, 10);
    if (type == 0 || !*argv[5] || *end || id > UINT32_MAX) return usage();
    std::vector<std::string> strings(argv + 6, argv + argc);
    if (!platform::event_log_write(argv[2], argv[3], type, 0, uint32_t(id), strings)) {
        std::fprintf(stderr, "tamrin-eventlog: cannot write to the event log %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<platform::EventRecord> records;
    if (argc >= 6 && std::strcmp(argv[1], "-w") == 0) return write_record(argc, argv);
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
