// Resizing the sweep engine while a service tick copies its rows and a device delivers.
#include "engine/SweepAcqEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SweepAcqEngineThreaded, ResizeDuringRowReadsAndDeliveries) {
  SSweepAcqEngine e;
  e.Resize(100);
  e.hasDigitizer2 = 1;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<double> row;
    while (!stop.load())
      for (int r = 0; r < 4; ++r)
        if (e.CopyRow(r, row)) {
          ASSERT_TRUE(row.size() == 100 || row.size() == 37);
        }
  });
  std::thread device([&] {
    SSingleAcquisition acq;
    SDataIndex d;
    d.AddDestination(0, 1.0);
    double v = 1.5;
    for (int i = 0; !stop.load(); ++i) {
      d.destinations[0].offset = i % 100;
      e.ProcessDoubleTrace(d, &v, 1, acq);
      e.UpdateDisplay(0, 37);
    }
  });
  for (int i = 0; i < 2000; ++i)
    e.Resize(i % 2 ? 100 : 37);
  stop = true;
  reader.join();
  device.join();
  EXPECT_EQ(e.Points(), 100);
}
