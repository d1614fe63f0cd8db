/*
 * Checks that one thread can select points and read values while another resizes, recompiles and
 * rounds the same parameter.
 */
#include "experiment/Parameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The run thread takes values while the server thread recompiles and resizes the parameter.
TEST(SParameterThreaded, ReadsWhileRecompiling) {
  SParameter p("tau");
  p.live = true;
  p.SetSize(64);
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; i < 300; ++i) {
      // The size switches between 4096 and 64, so the storage grows and shrinks, yet the reader's
      // points 0 to 63 stay in range.
      p.SetSize(i % 2 ? 64 : 4096);
      p.SetValueText(i % 3 ? "1 to 100" : "5 step 0.5");
      p.Compile();
      p.RoundValues(0.25);
    }
    stop = true;
  });
  double sum = 0;
  long reads = 0;
  while (!stop) {
    for (int32_t point = 0; point < 64; ++point) {
      p.SetIndex(point);
      sum += p.GetValue(point);
    }
    sum += static_cast<double>(p.GetValues().size());
    sum += static_cast<double>(p.GetSize());
    ++reads;
  }
  editor.join();
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(sum > 0);
}

} // namespace
