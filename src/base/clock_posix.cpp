// Local time on POSIX systems: localtime_r, which also gives the offset from UTC.
#include "base/clock.h"

std::tm localTime(std::time_t t, long* offset) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (offset) *offset = tm.tm_gmtoff;
  return tm;
}
