// A wall time given in the local zone in force, for tests that read clocks and calendars.
#pragma once

#include <chrono>
#include <ctime>

#include "base/clock.h"

namespace glintry::testing {

inline Clock::Wall LocalTime(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace glintry::testing
