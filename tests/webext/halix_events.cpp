// Prints the records of the "Application" event log, one a line: the event
// id in hex, the source, then each insertion string, separated by "|".
#include <cstdio>

#include "platform/event_log.h"

int main() {
    std::vector<platform::EventRecord> records;
    platform::event_log_read("Application", &records);
    for (const platform::EventRecord& r : records) {
        std::printf("0x%08X|%s", unsigned(r.event_id), r.source.c_str());
        for (const std::string& s : r.strings) std::printf("|%s", s.c_str());
        std::printf("\n");
    }
    return 0;
}
