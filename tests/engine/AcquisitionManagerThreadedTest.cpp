// Two device threads deliver traces to the daemon's engine while a server thread serialises it,
// edits it, selects channels and copies scope traces.
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using enginetest::Index;
using enginetest::ManagerWithStreams;
using streamtest::LogCapture;
using streamtest::MakeStream;

// Three threads share one manager for five seconds: two deliver traces, each to its own stream,
// while the third serialises, edits, switches channels and copies scope traces. Each producer
// counts its finished deliveries, and after the joins the summed lines must equal one trace's
// result times that count. A delivery lost, doubled or disturbed by the server thread therefore
// shows as a wrong sum.
constexpr int32_t kPoints = 64;

TEST(AcquisitionManagerThreaded, DeliveriesServerAccessAndExactSums) {
  LogCapture log;
  ManagerWithStreams m;
  m.streams.push_back(MakeStream(SDataStream::kDouble, kPoints, 1, false, kPoints));
  m.streams.push_back(MakeStream(SDataStream::kDouble, kPoints, 1, false, kPoints));
  m.manager.AddChannel(SDataChannel("fft", 0));
  m.manager.AddChannel(SDataChannel("baseline", 1));
  // A constant baseline from the first four points, for every trace.
  m.manager.scopeIntegration.value[sidBFirstPoint] = 0;
  // The window covers points 0 to 3. The transform's trace averages (1 - 1 + 1 - 1) / 4 = 0 there,
  // the ramp (0 + 1 + 2 + 3) / 4 = 1.5.
  m.manager.scopeIntegration.value[sidBWidth] = 4;
  m.manager.scopeIntegration.value[sidBOption] = 0;
  m.manager.accumulations = 3;
  m.manager.Enable();

  std::atomic<bool> stop{false};
  std::atomic<int64_t> fftTraces{0}, baselineTraces{0}, serverRounds{0};

  // Bin 0 of the transform: the sum of the trace, 60 (the baseline window averages to 0).
  std::thread fft([&] {
    SDataIndex index = Index(SAcquisitionManager::kKindFFT, 1);
    index.dataChannel = 0;
    index.AddDestination(0, 1.0);
    std::vector<double> v(kPoints);
    while (!stop.load()) {
      // Refilled before each delivery, so a change made in place by the processing could not leak
      // into the next sum.
      for (int32_t i = 0; i < kPoints; ++i)
        v[static_cast<std::size_t>(i)] = i < 4 ? (i % 2 ? -1.0 : 1.0) : 1.0;
      SSingleAcquisition acq;
      acq.xStep = 1e-9;
      m.manager.ProcessDoubleTrace(index, v.data(), kPoints, acq);
      index.subCount = (index.subCount + 1) % 2;
      ++fftTraces;
    }
  });
  // Point i after the baseline: i - 1.5.
  std::thread baseline([&] {
    SDataIndex index = Index(0, kPoints);
    index.dataChannel = 1;
    index.AddDestination(1, 1.0);
    std::vector<double> v(kPoints);
    while (!stop.load()) {
      for (int32_t i = 0; i < kPoints; ++i)
        v[static_cast<std::size_t>(i)] = i;
      SSingleAcquisition acq;
      acq.xStep = 2e-9;
      m.manager.ProcessDoubleTrace(index, v.data(), kPoints, acq);
      ++baselineTraces;
    }
  });
  std::thread server([&] {
    int round = 0;
    while (!stop.load()) {
      SSerialBlock block;
      m.manager.SetAllChanged();
      m.manager.Serialize(block, round % 2 == 0);
      m.manager.ClearChanged();
      SSerialBlock slot(4), edit;
      slot.PackOne(SSerialBlock(1, int32_t(0)));
      edit.Pack({SSerialBlock(5, int32_t(1 + round % 4)), SSerialBlock(2, int32_t(round % 2)),
                 slot});
      m.manager.Deserialize(edit);
      for (int32_t c = 0; c < 2; ++c) {
        // Round 0 deselects channel 0, round 1 selects both, round 2 deselects channel 1, then the
        // pattern repeats.
        if ((round + c) % 3 == 0)
          m.manager.DeselectChannel(c);
        else
          m.manager.SelectChannel(c);
        SScopeTraceCopy copy;
        m.manager.TakeReadyScopeTrace(c, copy);
        m.manager.CopyScopeTrace(c, copy);
      }
      ++round;
      ++serverRounds;
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(5));
  // The joins come before Disable and the checks, so the counters are final and nothing delivers
  // while the sums are read.
  stop = true;
  fft.join();
  baseline.join();
  server.join();
  m.manager.Disable();

  ASSERT_GT(fftTraces.load(), 0);
  ASSERT_GT(baselineTraces.load(), 0);
  ASSERT_GT(serverRounds.load(), 0);
  const auto sums0 = streamtest::Line(*m.streams[0], 0);
  const auto sums1 = streamtest::Line(*m.streams[1], 0);
  // Exact comparison works because whole and half numbers of this size add up in a double without
  // rounding.
  EXPECT_EQ(sums0[0], 60.0 * static_cast<double>(fftTraces.load()));
  for (int32_t i = 1; i < kPoints; ++i)
    ASSERT_EQ(sums0[static_cast<std::size_t>(i)], 0.0) << i; // one point per FFT trace
  for (int32_t i = 0; i < kPoints; ++i)
    ASSERT_EQ(sums1[static_cast<std::size_t>(i)],
              (i - 1.5) * static_cast<double>(baselineTraces.load()))
        << i;
  // The transform's step is 1 / (step * 128), where 128 is twice the 64 points; the other stream
  // keeps the trace's own step.
  EXPECT_DOUBLE_EQ(m.streams[0]->dwellTime, 1.0 / (1e-9 * 128));
  EXPECT_DOUBLE_EQ(m.streams[1]->dwellTime, 2e-9);
}

} // namespace
