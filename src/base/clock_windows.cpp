// Local time on Windows: localtime_s; the offset is the local fields read back as UTC minus
// the moment itself, which holds in summer time as well.
#include "base/clock.h"

std::tm localTime(std::time_t t, long* offset) {
  std::tm tm{};
  if (localtime_s(&tm, &t) != 0) gmtime_s(&tm, &t);
  if (offset) {
    std::tm copy = tm;
    const std::time_t asUtc = _mkgmtime(&copy);
    *offset = asUtc == std::time_t(-1) ? 0 : long(asUtc - t);
  }
  return tm;
}
