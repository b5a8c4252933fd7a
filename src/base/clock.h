// Local wall-clock time for time stamps: the broken-down time and the zone's offset from UTC,
// from the system's own time-zone rules (clock_posix.cpp, clock_windows.cpp).
#pragma once

#include <ctime>

// t in the local time zone; *offset gets that moment's offset from UTC in seconds when given.
std::tm localTime(std::time_t t, long* offset = nullptr);
