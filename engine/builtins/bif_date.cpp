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

// Turns the clock or a written date into the text forms callers ask for. DATE and TIME take one
// reading from read_local_time and format it by an option letter; DATECONV first parses its input
// into year, month, day and day of year, then formats those, sharing format_common with DATE. Base
// dates are built from century_base, the day before a century starts, plus a day within the
// century counted from 1. An unknown option letter raises error 40, while DATECONV answers a date
// it cannot accept with an empty string.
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
    // For y = 0 the division truncates to 0. The last term adds the leap day of the century's
    // opening year, which (y - 1) / 4 misses: 1 January 2001 is 1 + 365 + 0 + 1 = 367, but 1
    // January 1901 is 366.
    return day_of_year + y * 365 + (y - 1) / 4 + (y > 0 && n % 4 == 0 ? 1 : 0);
}

// A result text put together field by field (DATE and TIME run in loops;
// formatting through printf costs them more than the rest of the call).
struct Fields {
    char buf[64];
    char* at = buf;

    // v in decimal, zero-padded to `width` digits; v >= 0.
    Fields& num(int64_t v, int width = 1) {
        if (v < 100 && width <= 2) {  // a day, month, hour or minute
            if (v >= 10 || width == 2) *at++ = char('0' + v / 10);
            *at++ = char('0' + v % 10);
            return *this;
        }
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
    Fields& snum(int64_t v) {
        if (v < 0) {
            *at++ = '-';
            v = -v;
        }
        return num(v);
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
bool format_common(char letter, int64_t year, int month, int day, int64_t day_of_year, Fields& f) {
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
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The value of a run of decimal digits, which the caller has checked.
int64_t digits_of(std::string_view s) {
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Digits only, at most 9 of them (larger values are never valid dates).
bool digits_value(std::string_view s, int64_t* value) {
    if (s.size() > 9 || !all_digits(s)) return false;
    *value = digits_of(s);
    return true;
}

// Splits a date into exactly three parts at two separator characters.
bool split_three(std::string_view s, const char* separators, std::string_view parts[3]) {
    size_t start = 0;
    int count = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || (s[i] != '\0' && std::strchr(separators, s[i]))) {
            if (count == 3) return false;
            parts[count++] = s.substr(start, i - start);
            start = i + 1;
        }
    }
    return count == 3;
}

bool given_argument(const BifCall& call, int k) { return call.argc >= k && !call.arg[k].omitted; }

// A set of option letters as bits, 'A' the lowest.
constexpr uint32_t letters(const char* set) {
    uint32_t bits = 0;
    for (; *set; ++set) bits |= 1u << (*set - 'A');
    return bits;
}
constexpr uint32_t kDateOutputs = letters("BCDEJLMNOSUW"), kDateInputs = letters("BCDEJLNOSU");
constexpr uint32_t kTimeForms = letters("CHLMNS");

// Whether option letter c (an upper-case letter, as the argument check gives
// it) is in the set.
bool one_of(uint32_t set, char c) { return c >= 'A' && c <= 'Z' && (set >> (c - 'A')) & 1; }

void convert_date(BifCall& call, char out);
void convert_time(BifCall& call, char out);


// A day count or clock reading: a whole number, given in the integer form.
void count_result(BifCall& call, int64_t n) { bif_result_int(call, int32_t(n)); }

// A year and day of year from a day number within a century (B and C input).
bool from_century_days(int64_t century, int64_t remainder, int64_t* year, int64_t* day_of_year) {
    // Ignoring leap days makes this guess too high at times but never too low, so the loop only
    // steps back. In century 20, day 366 guesses year 1, but 366 days precede 2001, so it drops to
    // year 0 and gives day 366 of 2000.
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

// A century has 36524 days, plus one if its opening year is leap; (n + 3) / 4 counts those extra
// days in the centuries before n. For n = 20 this is 730480 + 5 - 367 = 730118, so 1 January 2000
// is day 730119.
int64_t century_base(int64_t n) { return n * 36524 + (n + 3) / 4 - 367; }

namespace {

void set_calendar(const std::tm& tm, LocalTime& t) {
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
}

// The test clock's instant "YYYY-MM-DD HH:MM:SS[.hh]", as UTC.
[[gnu::noinline]] LocalTime fixed_local_time(const std::string& fixed) {
    LocalTime t{};
    std::tm tm{};
    int hundredths = 0;
    if (std::sscanf(fixed.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &hundredths) >= 6) {
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        time_t seconds = timegm(&tm);
        gmtime_r(&seconds, &tm);  // fills the weekday
        t.elapsed_micros = int64_t(seconds) * 1'000'000 + hundredths * 10'000;
        t.hundredths = hundredths;
    }
    set_calendar(tm, t);
    return t;
}

}  // namespace

LocalTime read_local_time(RunContext* run, bool elapsed) {
    if (!run || run->test_clock != 1) {
        std::optional<std::string> fixed = platform::get_environment("TAMRIN_TEST_CLOCK");
        if (run) run->test_clock = fixed ? 2 : 1;
        if (fixed) return fixed_local_time(*fixed);
    }
    int64_t micros = platform::wall_micros();
    time_t seconds = time_t(micros / 1'000'000);
    // Calls within one second share the conversion to local time.
    thread_local time_t converted = -1;
    thread_local std::tm converted_tm{};
    if (seconds != converted) {
        localtime_r(&seconds, &converted_tm);
        converted = seconds;
    }
    LocalTime t;
    set_calendar(converted_tm, t);
    t.elapsed_micros = elapsed ? platform::monotonic_micros() : 0;
    t.utc_offset_micros = int64_t(converted_tm.tm_gmtoff) * 1'000'000;
    t.hundredths = int(micros / 10'000 % 100);
    return t;
}

// A laid-out date or time as the result. A form with a letter, a slash or a
// colon in it is no number, and is marked so: the caller need not scan it.
void text_result(BifCall& call, const Fields& f, bool no_number) {
    std::string_view text = f.view();
    bif_result_bytes(call, text.data(), uint32_t(text.size()));
    if (no_number) call.result->flags |= VF_CLASSIFIED;
}

RunContext* run_of(const BifCall& call) { return call.activation ? call.activation->context : nullptr; }

void bif_date(BifCall& call) {
    char option = call.argc >= 1 && !call.arg[1].omitted ? call.arg[1].option : 'N';
    if (given_argument(call, 2)) {
        if (!one_of(kDateOutputs, option))
            bif_bad_argument(call, 1, "one of B, C, D, E, J, L, M, N, O, S, U, W");
        return convert_date(call, option);
    }
    if (given_argument(call, 3)) raise_error_because(40, "DATE argument 3 needs argument 2");
    LocalTime now = read_local_time(run_of(call), false);
    int64_t day_of_year = kDaysBefore[now.month] + now.day + (now.month > 2 && gregorian_leap(now.year) ? 1 : 0);
    int64_t y = now.year % 100, n = now.year / 100;
    int64_t leap_days = y == 0 ? 0 : (y - 1) / 4 + (n % 4 == 0 ? 1 : 0);
    int64_t in_century = y * 365 + leap_days + day_of_year;
    // Day counts are whole numbers: they are given as such, with nothing to
    // lay out or to read back when the program computes with them.
    Fields f;
    switch (option) {
    case 'B': bif_result_int(call, int32_t(century_base(n) + in_century)); return;
    case 'C': bif_result_int(call, int32_t(in_century)); return;
    case 'D': bif_result_int(call, int32_t(day_of_year)); return;
    case 'W': f.text(kWeekdayNames[now.weekday]); break;
    case 'S':
        // Eight digits and no leading zero from year 1000 on: a whole number.
        if (now.year >= 1000) {
            bif_result_int(call, int32_t(now.year * 10000 + now.month * 100 + now.day));
            return;
        }
        format_common(option, now.year, now.month, now.day, day_of_year, f);
        text_result(call, f, false);
        return;
    default:
        if (!format_common(option, now.year, now.month, now.day, day_of_year, f))
            bif_bad_argument(call, 1, "one of B, C, D, E, J, L, M, N, O, S, U, W");
    }
    text_result(call, f, option != 'J');
}

void bif_time(BifCall& call) {
    char option = call.argc >= 1 && !call.arg[1].omitted ? call.arg[1].option : 'N';
    if (given_argument(call, 2)) return convert_time(call, option);
    if (given_argument(call, 3)) raise_error_because(40, "TIME argument 3 needs argument 2");
    LocalTime now = read_local_time(run_of(call), option == 'E' || option == 'R');
    Fields f;
    switch (option) {
    case 'N': f.num(now.hour, 2).ch(':').num(now.minute, 2).ch(':').num(now.second, 2); break;
    case 'C': {
        int h = now.hour % 12 == 0 ? 12 : now.hour % 12;
        f.num(h).ch(':').num(now.minute, 2).text(now.hour > 11 ? "pm" : "am", 2);
        break;
    }
    case 'H': bif_result_int(call, now.hour); return;
    case 'L':
        f.num(now.hour, 2).ch(':').num(now.minute, 2).ch(':').num(now.second, 2).ch('.');
        f.num(now.hundredths, 2).text("0000", 4);
        break;
    case 'M': bif_result_int(call, now.hour * 60 + now.minute); return;
    case 'S': bif_result_int(call, now.hour * 3600 + now.minute * 60 + now.second); return;
    case 'O': f.snum(now.utc_offset_micros); break;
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
    default: bif_bad_argument(call, 1, "one of C, E, H, L, M, N, O, R, S");
    }
    text_result(call, f, option != 'O' && option != 'E' && option != 'R');
    // An elapsed time past its start ("2.000150") is a number, not a whole one.
    if ((option == 'E' || option == 'R') && f.view().size() > 1) call.result->flags |= VF_NUMBER | VF_CLASSIFIED;
}

namespace {

// A calendar date: full year, month 1-12, day of the month, day of the year.
struct CalendarDate {
    int64_t year = 0, month = 0, day = 0, day_of_year = 0;
};

// How a two-digit year (formats E, O, U, J) finds its century.
enum class TwoDigitYear : uint8_t {
    current_century,  // DATECONV: the current century
    nearest,          // DATE conversion: the year within 50 years of the current one
};

int64_t full_year(int64_t yy, int64_t current_year, TwoDigitYear rule) {
    int64_t year = current_year / 100 * 100 + yy;
    if (rule == TwoDigitYear::nearest) {
        if (year > current_year + 50) year -= 100;
        else if (year <= current_year - 50) year += 100;
    }
    return year;
}

// Reads `date` in input format `in` (B C D E J L N O S U); false when it is
// not a valid date of that format. Only the forms without a full year read
// the clock.
bool parse_date(char in, std::string_view date, TwoDigitYear rule, RunContext* run, CalendarDate* out) {
    auto current_year = [run] { return int64_t(read_local_time(run, false).year); };
    int64_t year = 0, month = 0, day = 0, day_of_year = 0;  // day_of_year set: month and day derived
    std::string_view parts[3];
    switch (in) {
    case 'L':
    case 'N': {
        if (!split_three(date, " /-.", parts) || !digits_value(parts[0], &day) ||
            !digits_value(parts[2], &year))
            return false;
        for (int m = 1; m <= 12; ++m) {
            std::string_view name = kMonthNames[m];
            if (in == 'N') name = name.substr(0, 3);
            if (name.size() == parts[1].size() && strncasecmp(name.data(), parts[1].data(), name.size()) == 0)
                month = m;
        }
        if (month == 0) return false;
        break;
    }
    case 'B': {
        int64_t number;
        if (!digits_value(date, &number) || number > 9'999'999) return false;
        // The first century whose base reaches the number: the estimate
        // from the mean century length is below it, and at most two short.
        int64_t n = (number + 367) / 36525;
        if (n > 0) --n;
        while (century_base(n) < number) ++n;
        if (n == 0) return false;
        if (!from_century_days(n - 1, number - century_base(n - 1), &year, &day_of_year)) return false;
        break;
    }
    case 'C': {
        int64_t number;
        if (!digits_value(date, &number) || number < 1 || number > 36525) return false;
        if (!from_century_days(current_year() / 100, number, &year, &day_of_year)) return false;
        break;
    }
    case 'D':
        if (!digits_value(date, &day_of_year)) return false;
        year = current_year();
        break;
    case 'E':
    case 'O':
    case 'U': {
        int64_t v[3];
        if (!split_three(date, "/-.", parts)) return false;
        for (int i = 0; i < 3; ++i)
            if (!digits_value(parts[i], &v[i])) return false;
        if (in == 'E') day = v[0], month = v[1], year = v[2];
        if (in == 'O') year = v[0], month = v[1], day = v[2];
        if (in == 'U') month = v[0], day = v[1], year = v[2];
        // A two-digit year is in the current century; a longer one is a full year.
        if (year < 100) year = full_year(year, current_year(), rule);
        break;
    }
    case 'J':
        if (date.size() != 5 || !all_digits(date)) return false;
        year = full_year(digits_of(date.substr(0, 2)), current_year(), rule);
        day_of_year = digits_of(date.substr(2));
        break;
    case 'S':
        if (date.size() != 8 || !all_digits(date)) return false;
        year = digits_of(date.substr(0, 4));
        month = digits_of(date.substr(4, 2));
        day = digits_of(date.substr(6, 2));
        break;
    default:
        return false;
    }

    if (day_of_year) {
        if (day_of_year < 1 || day_of_year > (gregorian_leap(year) ? 366 : 365)) return false;
        int64_t rest = day_of_year;
        for (month = 1; rest > month_length(year, int(month)); ++month) rest -= month_length(year, int(month));
        day = rest;
    } else if (month < 1 || month > 12) {
        return false;
    }
    if (day < 1 || day > month_length(year, int(month))) return false;
    out->year = year;
    out->month = month;
    out->day = day;
    out->day_of_year = kDaysBefore[month] + day + (month > 2 && gregorian_leap(year) ? 1 : 0);
    return true;
}

// The date in output format `out` (B C D E J L M N O S U W): a day count in
// *count (true returned, f untouched) or the text laid out in f; false for
// year 0 in format B.
bool format_date(char out, const CalendarDate& d, Fields& f, int64_t* count, bool* is_count) {
    *is_count = false;
    switch (out) {
    case 'B':
        if (d.year == 0) return false;
        *count = century_base(d.year / 100) + century_days(d.year, d.day_of_year);
        *is_count = true;
        return true;
    case 'C': *count = century_days(d.year, d.day_of_year); *is_count = true; return true;
    case 'D': *count = d.day_of_year; *is_count = true; return true;
    case 'W': {
        int64_t m = (d.month + 9) % 12 + 1;
        int64_t y = d.month <= 2 ? d.year - 1 : d.year;
        int64_t k = y % 100, j = y / 100;
        int64_t w = (d.day + (26 * m - 1) / 10 + k + k / 4 + 5 * j + y / 400) % 7;
        if (w < 0) w += 7;
        f.text(kWeekdayNames[w]);
        return true;
    }
    case 'S':
        // Eight digits and no leading zero from year 1000 on: a whole number.
        if (d.year >= 1000) {
            *count = d.year * 10000 + d.month * 100 + d.day;
            *is_count = true;
            return true;
        }
        [[fallthrough]];
    default: return format_common(out, d.year, int(d.month), int(d.day), d.day_of_year, f);
    }
}

// The converted date as the result: a count as a whole number, a text with
// a letter or a separator in it marked as no number.
void date_result(BifCall& call, char out, const Fields& f, int64_t count, bool is_count) {
    if (is_count) return count_result(call, count);
    text_result(call, f, out != 'J' && out != 'S');
}

// The exact shape DATE's conversion form asks of a date in format `in`,
// beyond what parse_date checks: fixed-width numbers with "/" for E, O, U,
// single blanks and a four-digit year for N and L.
bool strict_date_shape(char in, std::string_view date) {
    auto digit = [&](size_t i) { return i < date.size() && std::isdigit(static_cast<unsigned char>(date[i])); };
    switch (in) {
    case 'E':
    case 'O':
    case 'U':
        return date.size() == 8 && digit(0) && digit(1) && date[2] == '/' && digit(3) && digit(4) &&
               date[5] == '/' && digit(6) && digit(7);
    case 'N':
    case 'L': {
        // "10 Aug 1996": the month's name as DATE writes it, one blank each side.
        size_t first = date.find(' '), last = date.rfind(' ');
        if (first == std::string_view::npos || first == last || date.find(' ', first + 1) != last || first < 1 ||
            first > 2 || date.size() - last - 1 != 4)
            return false;
        std::string_view month = date.substr(first + 1, last - first - 1);
        for (int m = 1; m <= 12; ++m)
            if (month == (in == 'N' ? std::string_view(kMonthNames[m]).substr(0, 3) : kMonthNames[m])) return true;
        return false;
    }
    default:
        return true;
    }
}

constexpr int64_t kLastYear = 9999;  // dates DATE converts run from 1 January 1 to 31 December 9999

// DATE(out, date, in): converts a date given in format `in` (default N).
void convert_date(BifCall& call, char out) {
    char in = given_argument(call, 3) ? call.arg[3].option : 'N';
    if (!one_of(kDateInputs, in)) bif_bad_argument(call, 3, "one of B, C, D, E, J, L, N, O, S, U");
    std::string_view date = call.arg[2].view();
    CalendarDate d;
    Fields f;
    int64_t count = 0;
    bool is_count = false;
    if (!strict_date_shape(in, date) || !parse_date(in, date, TwoDigitYear::nearest, run_of(call), &d) ||
        d.year < 1 || d.year > kLastYear || !format_date(out, d, f, &count, &is_count)) {
        char rule[40];
        std::snprintf(rule, sizeof rule, "a date in format %c", in);
        bif_bad_argument(call, 2, rule);
    }
    date_result(call, out, f, count, is_count);
}

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// A number of 1 to `width` digits and nothing else, below `limit`.
bool bounded_digits(std::string_view s, size_t width, int64_t limit, int64_t* value) {
    if (s.empty() || s.size() > width || !all_digits(s)) return false;
    *value = digits_of(s);
    return *value < limit;
}

// Reads `time` in input format `in` (C H L M N S) as microseconds since
// midnight; false when it is not a valid time of that format.
bool parse_time(char in, std::string_view time, int64_t* micros) {
    int64_t h = 0, m = 0, sec = 0, u = 0;
    // Exactly two digits at `at`, below limit.
    auto two = [&](size_t at, int64_t limit, int64_t* v) {
        return at + 2 <= time.size() && bounded_digits(time.substr(at, 2), 2, limit, v);
    };
    switch (in) {
    case 'N':
    case 'L':
        if (time.size() != (in == 'N' ? 8u : 15u) || time[2] != ':' || time[5] != ':') return false;
        if (!two(0, 24, &h) || !two(3, 60, &m) || !two(6, 60, &sec)) return false;
        if (in == 'L' && (time[8] != '.' || time.size() - 9 != 6 || !bounded_digits(time.substr(9), 6, kMicrosPerSecond, &u)))
            return false;
        break;
    case 'C': {
        size_t colon = time.find(':');
        if (colon == std::string_view::npos || time.size() != colon + 5) return false;
        std::string_view suffix = time.substr(colon + 3);
        if (!bounded_digits(time.substr(0, colon), 2, 13, &h) || h == 0 || !two(colon + 1, 60, &m)) return false;
        if (suffix == "am") h = h == 12 ? 0 : h;
        else if (suffix == "pm") h = h == 12 ? 12 : h + 12;
        else return false;
        break;
    }
    case 'H':
        if (!bounded_digits(time, 2, 24, &h)) return false;
        break;
    case 'M':
        if (!bounded_digits(time, 4, 24 * 60, &m)) return false;
        break;
    case 'S':
        if (!bounded_digits(time, 5, kSecondsPerDay, &sec)) return false;
        break;
    default:
        return false;
    }
    *micros = ((h * 60 + m) * 60 + sec) * kMicrosPerSecond + u;
    return true;
}

// TIME(out, time, in): converts a time given in format `in` (default N).
void convert_time(BifCall& call, char out) {
    if (!one_of(kTimeForms, out)) bif_bad_argument(call, 1, "one of C, H, L, M, N, S");
    char in = given_argument(call, 3) ? call.arg[3].option : 'N';
    if (!one_of(kTimeForms, in)) bif_bad_argument(call, 3, "one of C, H, L, M, N, S");
    int64_t micros;
    if (!parse_time(in, call.arg[2].view(), &micros)) {
        char rule[40];
        std::snprintf(rule, sizeof rule, "a time in format %c", in);
        bif_bad_argument(call, 2, rule);
    }
    int64_t seconds = micros / kMicrosPerSecond;
    int h = int(seconds / 3600), m = int(seconds / 60 % 60), sec = int(seconds % 60);
    Fields f;
    switch (out) {
    case 'N': f.num(h, 2).ch(':').num(m, 2).ch(':').num(sec, 2); break;
    case 'C': f.num(h % 12 == 0 ? 12 : h % 12).ch(':').num(m, 2).text(h > 11 ? "pm" : "am", 2); break;
    case 'H': return count_result(call, h);
    case 'L': f.num(h, 2).ch(':').num(m, 2).ch(':').num(sec, 2).ch('.').num(micros % kMicrosPerSecond, 6); break;
    case 'M': return count_result(call, h * 60 + m);
    default: return count_result(call, seconds);  // S
    }
    text_result(call, f, true);
}

}  // namespace

void bif_dateconv(BifCall& call) {
    std::string_view date = call.arg[1].view();
    char in = call.arg[2].option;
    char out = call.argc >= 3 && !call.arg[3].omitted ? call.arg[3].option : 'N';
    if (!one_of(kDateInputs, in)) bif_bad_argument(call, 2, "one of B, C, D, E, J, L, N, O, S, U");
    if (!one_of(kDateOutputs, out)) bif_bad_argument(call, 3, "one of B, C, D, E, J, L, M, N, O, S, U, W");
    if (date.size() >= 20) return bif_result_bytes(call, "", 0);
    CalendarDate d;
    Fields f;
    int64_t count = 0;
    bool is_count = false;
    if (!parse_date(in, date, TwoDigitYear::current_century, run_of(call), &d) ||
        !format_date(out, d, f, &count, &is_count))
        return bif_result_bytes(call, "", 0);
    date_result(call, out, f, count, is_count);
}
