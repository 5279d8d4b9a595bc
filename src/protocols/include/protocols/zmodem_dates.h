// File dates: the packed date and time of the old file system (date bits 0-4
// day, 5-8 month, 9-15 years since 1980; time bits 0-4 seconds / 2, 5-10
// minutes, 11-15 hours) against Zmodem's seconds since 1970.
#pragma once

#include <cstdint>
#include <string>

namespace orba {

struct PackedDate {
  uint16_t date;
  uint16_t time;
};

// The packed fields read as a UTC calendar date and time.
int64_t PackedToSeconds(uint16_t date, uint16_t time);
// The inverse, broken down as UTC; an odd second is rounded down.  Dates
// before 1980 give 1980-01-01 00:00:00, dates past 2107 give the last one.
PackedDate SecondsToPacked(int64_t seconds);

// The date text of the transfer window, "%d.%d.%d %02d:%02d:%02d" (day,
// month, year less 1900, hours, minutes, seconds), for a file date in
// seconds since 1970, shown in local time.
std::string FileDateText(int64_t unixSeconds);

}  // namespace orba
