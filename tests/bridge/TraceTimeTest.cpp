// The time text of the trace lines: asctime layout, day zero-padded.
#include "Trace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One struct tm to format, with fields as struct tm counts them: mon from 0 (11 is December) and
// wday from 0 for Sunday.
struct Row {
  const char* name;
  int year, mon, mday, wday, hour, min, sec;
  const char* expected;
};

// The first row's day 5 must come out as "05", where the C standard's asctime would pad it with a
// space.
const Row kRows[] = {
    {"fifth of a month", 2026, 11, 5, 6, 9, 5, 3, "Sat Dec 05 09:05:03 2026\n"},
    {"first second of 1970", 1970, 0, 1, 4, 0, 0, 0, "Thu Jan 01 00:00:00 1970\n"},
    {"last second of a year", 2026, 11, 31, 4, 23, 59, 59, "Thu Dec 31 23:59:59 2026\n"},
    {"mid-year afternoon", 2027, 6, 19, 1, 14, 30, 9, "Mon Jul 19 14:30:09 2027\n"},
};

TEST(TraceTime, AsctimeLayoutWithZeroPaddedDay) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Fields that the rows do not set stay zero.
    struct tm t = {};
    t.tm_year = row.year - 1900;
    t.tm_mon = row.mon;
    t.tm_mday = row.mday;
    t.tm_wday = row.wday;
    t.tm_hour = row.hour;
    t.tm_min = row.min;
    t.tm_sec = row.sec;
    char out[flashrelay::kTraceTimeBytes];
    flashrelay::FormatTraceTime(t, out);
    EXPECT_STREQ(row.expected, out);
    // 24 characters of the layout, as in "Sat Dec 05 09:05:03 2026", plus the newline make 25.
    EXPECT_EQ(25u, std::strlen(out));
  }
}

}  // namespace
