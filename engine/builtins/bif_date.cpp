// DATE, TIME and DATECONV.
//
// Day numbers of the base date count 1 January of year 1 as day 0. Leap years
// follow the Gregorian rule everywhere (2100 is not one).
#include "engine/builtins/bif_date.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "engine/compiler/errors.h"
#include "engine/runtime/run_context.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace {

const int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int kMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const kMonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                     "July", "August",  "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

bool gregorian_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_length(int64_t year, int month) {
    return month == 2 && gregorian_leap(year) ? 29 : kMonthLength[month];
}

// Days in the century up to and including day-of-year d of year Y.
int64_t century_days(int64_t year, int64_t day_of_year) {
    int64_t y = year % 100, n = year / 100;
    return day_of_year + y * 365 + (y - 1) / 4 + (y > 0 && n % 4 == 0 ? 1 : 0);
}

// A result text put together field by field (DATE and TIME run in loops;
// formatting through printf costs them more than the rest of the call).
struct Fields {
    char buf[64];
    char* at = buf;

    // v in decimal, zero-padded to `width` digits; v >= 0.
    Fields& num(int64_t v, int width = 1) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width) digits[n++] = '0';
        while (n) *at++ = digits[--n];
        return *this;
    }
    Fields& text(const char* t, size_t n) {
        std::memcpy(at, t, n);
        at += n;
        return *this;
    }
    Fields& text(const char* t) { return text(t, std::strlen(t)); }
    Fields& ch(char c) {
        *at++ = c;
        return *this;
    }
    std::string_view view() const { return {buf, size_t(at - buf)}; }
};

// Formats the letters common to DATE and DATECONV output; false for a letter
// that is not one of them.
bool format_common(char letter, int64_t year, int month, int day, int64_t day_of_year, std::string& out) {
    Fields f;
    int y = int(year % 100);
    switch (letter) {
    case 'N': f.num(day).ch(' ').text(kMonthNames[month], 3).ch(' ').num(year); break;
    case 'E': f.num(day, 2).ch('/').num(month, 2).ch('/').num(y, 2); break;
    case 'J': f.num(y, 2).num(day_of_year, 3); break;
    case 'L': f.num(day).ch(' ').text(kMonthNames[month]).ch(' ').num(year); break;
    case 'M': f.text(kMonthNames[month]); break;
    case 'O': f.num(y, 2).ch('/').num(month, 2).ch('/').num(day, 2); break;
    case 'S': f.num(year, 4).num(month, 2).num(day, 2); break;
    case 'U': f.num(month, 2).ch('/').num(day, 2).ch('/').num(y, 2); break;
    default: return false;
    }
    out.assign(f.view());
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Digits only, at most 9 of them (larger values are never valid dates).
bool digits_value(std::string_view s, int64_t* value) {
    if (!all_digits(s) || s.size() > 9) return false;
    *value = std::strtoll(std::string(s).c_str(), nullptr, 10);
    return true;
}

// Splits a date into exactly three parts at two separator characters.
bool split_three(std::string_view s, const char* separators, std::string_view parts[3]) {
    size_t start = 0;
    int count = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || std::strchr(separators, s[i])) {
            if (count == 3) return false;
            parts[count++] = s.substr(start, i - start);
            start = i + 1;
        }
    }
    return count == 3;
}

void set_result(BifCall& call, const std::string& text) { bif_result_bytes(call, text.data(), uint32_t(text.size())); }

// A year and day of year from a day number within a century (B and C input).
bool from_century_days(int64_t century, int64_t remainder, int64_t* year, int64_t* day_of_year) {
    int64_t yy = remainder / 365;
    if (yy > 99) yy = 99;
    auto before = [&](int64_t y) {
        return y == 0 ? 0 : y * 365 + (y - 1) / 4 + (century % 4 == 0 ? 1 : 0);
    };
    while (yy > 0 && remainder - before(yy) <= 0) --yy;
    *day_of_year = remainder - before(yy);
    *year = century * 100 + yy;
    return *day_of_year > 0;
}

}  // namespace

int64_t century_base(int64_t n) { return n * 36524 + (n + 3) / 4 - 367; }

LocalTime read_local_time(RunContext* run) {
    LocalTime t{};
    std::tm tm{};
    std::optional<std::string> fixed;
    if (!run || run->test_clock != 1) {
        fixed = platform::get_environment("TAMRIN_TEST_CLOCK");
        if (run) run->test_clock = fixed ? 2 : 1;
    }
    if (fixed) {
        int hundredths = 0;
        if (std::sscanf(fixed->c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                        &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &hundredths) >= 6) {
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            time_t seconds = timegm(&tm);
            gmtime_r(&seconds, &tm);  // fills the weekday
            t.elapsed_micros = int64_t(seconds) * 1'000'000 + hundredths * 10'000;
            t.hundredths = hundredths;
        }
    } else {
        int64_t micros = platform::wall_micros();
        time_t seconds = time_t(micros / 1'000'000);
        // Calls within one second share the conversion to local time.
        thread_local time_t converted = -1;
        thread_local std::tm converted_tm{};
        if (seconds != converted) {
            localtime_r(&seconds, &converted_tm);
            converted = seconds;
        }
        tm = converted_tm;
        t.elapsed_micros = platform::monotonic_micros();
        t.hundredths = int(micros / 10'000 % 100);
    }
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

RunContext* run_of(const BifCall& call) { return call.activation ? call.activation->context : nullptr; }

void bif_date(BifCall& call) {
    LocalTime now = read_local_time(run_of(call));
    char option = call.argc >= 1 && !call.arg[1].omitted ? call.arg[1].option : 'N';
    int64_t day_of_year = kDaysBefore[now.month] + now.day + (now.month > 2 && gregorian_leap(now.year) ? 1 : 0);
    int64_t y = now.year % 100, n = now.year / 100;
    int64_t leap_days = y == 0 ? 0 : (y - 1) / 4 + (n % 4 == 0 ? 1 : 0);
    int64_t in_century = y * 365 + leap_days + day_of_year;
    std::string out;
    switch (option) {
    case 'B': out = std::to_string(century_base(n) + in_century); break;
    case 'C': out = std::to_string(in_century); break;
    case 'D': out = std::to_string(day_of_year); break;
    case 'W': out = kWeekdayNames[now.weekday]; break;
    default:
        if (!format_common(option, now.year, now.month, now.day, day_of_year, out)) raise_error(40);
    }
    set_result(call, out);
}

void bif_time(BifCall& call) {
    LocalTime now = read_local_time(run_of(call));
    char option = call.argc >= 1 && !call.arg[1].omitted ? call.arg[1].option : 'N';
    Fields f;
    switch (option) {
    case 'N': f.num(now.hour, 2).ch(':').num(now.minute, 2).ch(':').num(now.second, 2); break;
    case 'C': {
        int h = now.hour % 12 == 0 ? 12 : now.hour % 12;
        f.num(h).ch(':').num(now.minute, 2).text(now.hour > 11 ? "pm" : "am", 2);
        break;
    }
    case 'H': f.num(now.hour); break;
    case 'L':
        f.num(now.hour, 2).ch(':').num(now.minute, 2).ch(':').num(now.second, 2).ch('.');
        f.num(now.hundredths, 2).text("0000", 4);
        break;
    case 'M': f.num(now.hour * 60 + now.minute); break;
    case 'S': f.num(now.hour * 3600 + now.minute * 60 + now.second); break;
    case 'E':
    case 'R': {
        Activation* level = call.activation;
        // Elapsed time runs on the monotonic clock: setting the wall clock
        // back never shows a huge or negative interval.
        int64_t now_millis = now.elapsed_micros / 1000;
        if (level && level->elapsed_started) {
            int64_t elapsed = now_millis - level->elapsed_millis;
            if (elapsed < 0) elapsed = 0;
            f.num(elapsed / 1000).ch('.').num(elapsed % 1000, 3).text("000", 3);
        } else {
            f.ch('0');
        }
        if (level && (!level->elapsed_started || option == 'R')) {
            level->elapsed_started = true;
            level->elapsed_millis = now_millis;
        }
        break;
    }
    default: raise_error(40);
    }
    std::string_view text = f.view();
    bif_result_bytes(call, text.data(), uint32_t(text.size()));
}

void bif_dateconv(BifCall& call) {
    std::string_view date = call.arg[1].view();
    char in = call.arg[2].option;
    char out = call.argc >= 3 && !call.arg[3].omitted ? call.arg[3].option : 'N';
    if (!std::strchr("BCDEJLNOSU", in)) raise_error(40);
    if (!std::strchr("BCDEJLMNOSUW", out)) raise_error(40);
    if (date.size() >= 20) return set_result(call, "");

    int64_t cc = read_local_time().year / 100;
    int64_t year = 0, month = 0, day = 0, day_of_year = 0;  // day_of_year set: month and day derived
    std::string_view parts[3];
    switch (in) {
    case 'L':
    case 'N': {
        if (!split_three(date, " /-.", parts) || !digits_value(parts[0], &day) ||
            !digits_value(parts[2], &year))
            return set_result(call, "");
        for (int m = 1; m <= 12; ++m) {
            std::string_view name = kMonthNames[m];
            if (in == 'N') name = name.substr(0, 3);
            if (name.size() == parts[1].size() && strncasecmp(name.data(), parts[1].data(), name.size()) == 0)
                month = m;
        }
        if (month == 0) return set_result(call, "");
        break;
    }
    case 'B': {
        int64_t number;
        if (!digits_value(date, &number) || number > 9'999'999) return set_result(call, "");
        int64_t n = 0;
        while (century_base(n) < number) ++n;
        if (n == 0) return set_result(call, "");
        if (!from_century_days(n - 1, number - century_base(n - 1), &year, &day_of_year))
            return set_result(call, "");
        break;
    }
    case 'C': {
        int64_t number;
        if (!digits_value(date, &number) || number < 1 || number > 36525) return set_result(call, "");
        if (!from_century_days(cc, number, &year, &day_of_year)) return set_result(call, "");
        break;
    }
    case 'D':
        if (!digits_value(date, &day_of_year)) return set_result(call, "");
        year = read_local_time().year;
        break;
    case 'E':
    case 'O':
    case 'U': {
        int64_t v[3];
        if (!split_three(date, "/-.", parts)) return set_result(call, "");
        for (int i = 0; i < 3; ++i)
            if (!digits_value(parts[i], &v[i])) return set_result(call, "");
        if (in == 'E') day = v[0], month = v[1], year = v[2];
        if (in == 'O') year = v[0], month = v[1], day = v[2];
        if (in == 'U') month = v[0], day = v[1], year = v[2];
        // A two-digit year is in the current century; a longer one is a full year.
        if (year < 100) year += cc * 100;
        break;
    }
    case 'J':
        if (date.size() != 5 || !all_digits(date)) return set_result(call, "");
        year = cc * 100 + std::atoi(std::string(date.substr(0, 2)).c_str());
        day_of_year = std::atoi(std::string(date.substr(2)).c_str());
        break;
    case 'S':
        if (date.size() != 8 || !all_digits(date)) return set_result(call, "");
        year = std::atoi(std::string(date.substr(0, 4)).c_str());
        month = std::atoi(std::string(date.substr(4, 2)).c_str());
        day = std::atoi(std::string(date.substr(6, 2)).c_str());
        break;
    }

    if (day_of_year) {
        if (day_of_year < 1 || day_of_year > (gregorian_leap(year) ? 366 : 365)) return set_result(call, "");
        int64_t rest = day_of_year;
        for (month = 1; rest > month_length(year, int(month)); ++month) rest -= month_length(year, int(month));
        day = rest;
    } else if (month < 1 || month > 12) {
        return set_result(call, "");
    }
    if (day < 1 || day > month_length(year, int(month))) return set_result(call, "");
    day_of_year = kDaysBefore[month] + day + (month > 2 && gregorian_leap(year) ? 1 : 0);

    std::string text;
    switch (out) {
    case 'B':
        if (year == 0) return set_result(call, "");
        text = std::to_string(century_base(year / 100) + century_days(year, day_of_year));
        break;
    case 'C': text = std::to_string(century_days(year, day_of_year)); break;
    case 'D': text = std::to_string(day_of_year); break;
    case 'W': {
        int64_t m = (month + 9) % 12 + 1;
        int64_t y = month <= 2 ? year - 1 : year;
        int64_t k = y % 100, j = y / 100;
        int64_t w = (day + (26 * m - 1) / 10 + k + k / 4 + 5 * j + y / 400) % 7;
        if (w < 0) w += 7;
        text = kWeekdayNames[w];
        break;
    }
    default: format_common(out, year, int(month), int(day), day_of_year, text);
    }
    set_result(call, text);
}
