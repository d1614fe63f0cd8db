// Time-zone helpers of the shell's tests: a scope that runs in a fixed zone, and a local
// wall-clock time as the C library's calendar seconds.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace shelltest {

// Runs a test in a fixed time zone and restores the one before.
class SZone {
public:
  explicit SZone(const char *tz) {
    if (const char *old = std::getenv("TZ"))
      old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~SZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  SZone(const SZone &) = delete;
  SZone &operator=(const SZone &) = delete;

private:
  std::string old_;
  bool had_ = false;
};

inline int32_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return int32_t(std::mktime(&t));
}

} // namespace shelltest
