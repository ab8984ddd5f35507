// DATE, TIME and DATECONV, and the clock they read.
#pragma once

#include <cstdint>

#include "engine/builtins/bif.h"

struct RunContext;

// The local time the date and time functions see. Read through one function
// so tests can fix it: when the environment variable TAMRIN_TEST_CLOCK holds
// "YYYY-MM-DD HH:MM:SS[.hh]" that time is used instead of the system clock,
// and the elapsed clock reads the same fixed instant.
struct LocalTime {
    int year, month, day;  // month 1-12
    int weekday;           // 0 Sunday
    int hour, minute, second, hundredths;
    int64_t elapsed_micros;  // the monotonic clock (the fixed time itself when fixed)
    int64_t utc_offset_micros;  // local time minus UTC (0 for the fixed clock)
};
// With the run's context, a run that had no test clock at its first look
// does not look again (the environment lookup is most of a call's cost).
// Without `elapsed` the monotonic clock is not read (elapsed_micros is 0
// unless the clock is fixed).
LocalTime read_local_time(RunContext* run = nullptr, bool elapsed = true);

// Base-date day number of the last day before 1 January of year n * 100.
int64_t century_base(int64_t n);

void bif_date(BifCall& call);
void bif_time(BifCall& call);
void bif_dateconv(BifCall& call);
