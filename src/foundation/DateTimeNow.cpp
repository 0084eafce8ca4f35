/*
 * Takes one reading of the system clock and encodes it as a local date-time with milliseconds.
 */
#include <chrono>
#include <ctime>

#include "foundation/DateTime.h"

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  TDateTimeParts p;
  p.Year = local.tm_year + 1900;
  p.Month = local.tm_mon + 1;
  p.Day = local.tm_mday;
  p.Hour = local.tm_hour;
  p.Minute = local.tm_min;
  p.Second = local.tm_sec;
  // The tm structure stops at whole seconds, so the milliseconds come from the clock reading: 1500
  // since its epoch leave 500.
  p.MilliSecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDateTime(p);
}
