/*
 * Adds up events and their ticks per counter; the average is worked out only when it is asked for,
 * as when a log line is built.
 */
#include "gui/shell/PerformanceCounters.h"

#include "core/ValueWithUnit.h"

SPerformanceGroup::SPerformanceGroup(int size) : Counters(std::size_t(size)) {}

// Names and the frequency stay, so the group can go on counting.
void SPerformanceGroup::Reset() {
  for (SPerformanceCounter &c : Counters) {
    c.Count = 0;
    c.Ticks = 0;
  }
}

void SPerformanceGroup::Add(int i, int64_t ticks) {
  if (i < 0 || std::size_t(i) >= Counters.size())
    return;
  ++Counters[std::size_t(i)].Count;
  Counters[std::size_t(i)].Ticks += ticks;
}

double AverageSeconds(const SPerformanceCounter &counter, int64_t frequency) {
  if (counter.Count == 0 || frequency <= 0)
    return 0;
  // 2,000,000 ticks at 1,000,000 per second over 4 events give 2 / 4 = 0.5 s.
  return double(counter.Ticks) / double(frequency) / double(counter.Count);
}

std::string CounterLine(const SPerformanceCounter &counter, int64_t frequency) {
  return "'" + counter.Name + "' " + FormatValueWithUnit(AverageSeconds(counter, frequency), "s", fvAutoPrefix, -6, true) +
         " (" + std::to_string(counter.Count) + ")";
}
