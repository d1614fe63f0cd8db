// Elapsed-time measurement on the performance counter.
#pragma once
#include <cstdint>

// Reads the counter's frequency and the current count; false when there is no counter.
bool StartPerformanceCounter(int64_t &frequency, int64_t &start);
// Counts since `start`.
int64_t ElapsedPerformanceTicks(int64_t start);
