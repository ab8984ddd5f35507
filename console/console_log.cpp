// The output log file (console_log.h).
#include "console/console_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_io.h"

namespace lanto {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr mode_t kLogFileMode = 0644;

}  // namespace

std::string ConsoleLog::header_date(std::time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

ConsoleLog::OpenResult ConsoleLog::open(const std::string& path, std::time_t now) {
    close();
    if (path.empty()) return OpenResult::CannotOpen;
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd_ < 0) return OpenResult::CannotOpen;
    std::string header = "\nOutput Log Opened " + header_date(now) + "\n";
    return append(header.data(), header.size()) ? OpenResult::Opened : OpenResult::HeaderFailed;
}

bool ConsoleLog::append(const char* text, size_t length) {
    if (fd_ < 0) return false;
    if (platform::file_write(fd_, text, length) == length) return true;
    close();
    return false;
}

void ConsoleLog::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace lanto
