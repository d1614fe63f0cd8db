// The clock of the run loop's repetition timing: the performance counter, its frequency and the
// two ways of waiting between reads of it. A test puts a clock of its own in its place, so the
// trigger pacing can be checked without depending on how promptly threads are woken.
#pragma once
#include <chrono>
#include <cstdint>

class SRunClock {
public:
  virtual ~SRunClock() = default;
  // Counts per second; false when there is no counter.
  virtual bool Frequency(int64_t &frequency) const = 0;
  virtual int64_t Count() const = 0;
  virtual void SleepFor(std::chrono::microseconds duration) = 0;
  // Sleeps until the counter reads `count`; in this base as a SleepFor of what is left.
  virtual void SleepUntil(int64_t count);
  // Gives the processor up once between two reads.
  virtual void Yield() = 0;

  // The performance counter of the machine.
  static SRunClock &System();
};
