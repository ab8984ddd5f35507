// The console's output log: a file every byte written to the console is
// appended to, unchanged, from the console's creation (when logging is on)
// until it is closed. A write that fails closes the log; the caller then
// says so once on the console.
#pragma once

#include <ctime>
#include <string>

namespace lanto {

class ConsoleLog {
public:
    ConsoleLog() = default;
    ~ConsoleLog() { close(); }
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    enum class OpenResult { Opened, CannotOpen, HeaderFailed };
    // Opens path for appending (created when missing) and writes the header
    // line "Output Log Opened <date>" with now as the local time.
    OpenResult open(const std::string& path, std::time_t now);
    bool is_open() const { return fd_ >= 0; }
    // Appends the bytes; false (and the log closed) when that fails.
    bool append(const char* text, size_t length);
    void close();

    // The 24-character date of the header: "Fri Jan  1 18:37:08 2027",
    // English names whatever the locale.
    static std::string header_date(std::time_t now);

private:
    int fd_ = -1;
};

}  // namespace lanto
