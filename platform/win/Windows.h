// Small Windows services on POSIX: sleep, tick counts, the performance counter, local time,
// the private temporary folder and the user name.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

void Sleep(uint32_t milliseconds);
// Monotonic milliseconds, 32 bits, wraps.
uint32_t GetTickCount();
// Nanoseconds of the steady clock; the frequency is therefore 1e9. Both return true.
bool QueryPerformanceCounter(int64_t *count);
bool QueryPerformanceFrequency(int64_t *frequency);
// Sleeps until the performance counter reads `count` (at once when it already does): one
// wake-up at that moment rather than a sleep for a length measured a little earlier.
void SleepUntilPerformanceCount(int64_t count);
// Broken-down local time of a time stamp (seconds since 1970); false when it cannot be converted.
bool LocalTime(int64_t seconds, std::tm &out);
// A private folder (mode 0700) made once per process with mkdtemp under $TMPDIR or /tmp.
// Always ends without a separator. Throws Exception when it cannot be made.
const std::string &GetPrivateTempFolder();
// The login name of the user running the process ("" when unknown).
std::string GetUserName();
// Full path of the running executable ("" when it cannot be found).
std::string GetModuleFileName();
// A write past the process's file-size limit fails (EFBIG) instead of ending the process
// (SIGXFSZ is ignored), so a save reports the failure and removes its temporary file.
void IgnoreFileSizeSignal();
