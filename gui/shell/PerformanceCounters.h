// The GUI's performance counters: named event counts with the performance-counter ticks they
// took, in groups that share a counter frequency, and the line each used counter leaves in the
// log when the program closes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SPerformanceCounter {
  std::string Name;
  int64_t Count = 0;
  int64_t Ticks = 0;
};

class SPerformanceGroup {
public:
  explicit SPerformanceGroup(int size);
  int64_t Frequency = 1;
  std::vector<SPerformanceCounter> Counters;
  void Reset();
  // One event of counter i that took `ticks`; an index outside the group is ignored.
  void Add(int i, int64_t ticks);
};

// Seconds per event: the tick sum over the frequency and the count, in double, so that hours of
// summed ticks at a nanosecond clock neither overflow nor lose the average. 0 without events.
double AverageSeconds(const SPerformanceCounter &counter, int64_t frequency);
// "'<name>' <average> s (<count>)", the average with an SI prefix to the microsecond.
std::string CounterLine(const SPerformanceCounter &counter, int64_t frequency);
