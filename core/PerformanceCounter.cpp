#include "core/PerformanceCounter.h"

#include "platform/win/Windows.h"

bool StartPerformanceCounter(int64_t &frequency, int64_t &start) {
  if (!QueryPerformanceFrequency(&frequency) || frequency <= 0)
    return false;
  return QueryPerformanceCounter(&start);
}

int64_t ElapsedPerformanceTicks(int64_t start) {
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  return now - start;
}
