/*
 * Converts between Unix seconds and a packed date and time of 16 bits each, and formats file
 * dates. Both directions go through day counts in which the year starts in March.
 */
#include "protocols/zmodem_dates.h"

#include <cstdio>
#include <ctime>

#include "platform/fixed_text.h"

namespace orba {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March is 0, and 29 February is (153 * 11 + 2) / 5 + 28 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing: the last day of an era, 146096, gives 145999 / 365 =
  // 399, where plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kFirstPacked = 315532800;  // 1980-01-01 00:00:00 UTC

PackedDate Pack(int year, int month, int day, int hour, int minute, int second) {
  PackedDate p;
  // Seven bits of year, four of month, five of day: 2024-02-29 is 44 << 9 | 2 << 5 | 29 = 0x585D.
  p.date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  // Seconds are stored in twos, so 59 becomes 29 and reads back as 58.
  p.time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
  return p;
}

}  // namespace

int64_t PackedToSeconds(uint16_t date, uint16_t time) {
  unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
  int64_t year = 1980 + (date >> 9);
  int64_t secs = (time & 0x1F) * 2, minutes = (time >> 5) & 0x3F, hours = time >> 11;
  return DaysFromCivil(year, month, day) * 86400 + hours * 3600 + minutes * 60 + secs;
}

PackedDate SecondsToPacked(int64_t seconds) {
  // The latest moment the format holds, 2107-12-31 23:59:58. Clamping to the range also keeps the
  // division below free of negative values.
  const int64_t last = PackedToSeconds(static_cast<uint16_t>(127 << 9 | 12 << 5 | 31),
                                       static_cast<uint16_t>(23 << 11 | 59 << 5 | 29));
  if (seconds < kFirstPacked) seconds = kFirstPacked;
  if (seconds > last) seconds = last;
  int64_t days = seconds / 86400, rest = seconds % 86400;
  int y, m, d;
  CivilFromDays(days, y, m, d);
  return Pack(y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
              static_cast<int>(rest % 60));
}

// Passing through the packed form shows dates before 1980 as the start of 1980, and odd seconds as
// the even one below.
std::string FileDateText(int64_t unixSeconds) {
  // The local wall-clock time of the date, as the file system shows it.
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm local{};
  localtime_r(&t, &local);
  // Shifted by the zone's offset, so that the split into UTC fields yields local ones.
  int64_t wall = unixSeconds + local.tm_gmtoff;
  PackedDate p = SecondsToPacked(wall);
  char text[40];
  FormatText(text, "%d.%d.%d %02d:%02d:%02d", p.date & 0x1F, (p.date >> 5) & 0x0F, 80 + (p.date >> 9), p.time >> 11,
             (p.time >> 5) & 0x3F, (p.time & 0x1F) * 2);
  return text;
}

}  // namespace orba
