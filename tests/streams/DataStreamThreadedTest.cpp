#include "StreamTestSupport.h"
#include "streams/StreamLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace streamtest;

// Two device threads write whole traces into a double and an int32 stream while a server
// thread reads lines of both for five seconds: a reader must never see a half-written trace,
// and no write may be lost.
TEST(DataStreamThreaded, TwoWritersAndAReaderKeepTheSums) {
  constexpr uint32_t kX = 64, kY = 16;
  auto ds = MakeStream(SDataStream::kDouble, kX, kY, false, kX);
  auto is = MakeStream(SDataStream::kInt32, kX, kY, false, kX);
  std::atomic<bool> stop{false};
  std::atomic<long> torn{0};
  long written[2] = {0, 0};

  auto writer = [&](int w) {
    int32_t iv[kX];
    std::vector<double> trace(kX, w + 1.0);
    for (auto &v : iv)
      v = w + 1;
    long n = 0;
    while (!stop.load()) {
      SStreamDest d;
      d.offset = int32_t((n % kY) * kX);
      SStreamDest di = d;
      ds->SetDoubleData(d, trace.data(), kX, true);
      is->SetIntData(di, iv, kX);
      ++n;
    }
    written[w] = n;
  };
  std::thread reader([&] {
    while (!stop.load()) {
      for (const SDataStream *s : {ds.get(), is.get()}) {
        for (int32_t y = 0; y < int32_t(kY); ++y) {
          auto line = Line(*s, 0, 0, {0, y, 0, 0});
          for (double v : line)
            if (v != line[0])
              ++torn;
          (void)s->HasData();
          (void)Line(*s, 2);
        }
      }
    }
  });
  std::thread w0(writer, 0), w1(writer, 1);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  w0.join();
  w1.join();
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(written[0], 0);
  EXPECT_GT(written[1], 0);
  for (SDataStream *s : {ds.get(), is.get()}) {
    s->EndScan(true);
    double sum = 0;
    for (int32_t y = 0; y < int32_t(kY); ++y)
      for (double v : Line(*s, 16, 0, {0, y, 0, 0}))
        sum += v;
    EXPECT_EQ(sum, double(kX) * (written[0] * 1.0 + written[1] * 2.0)) << "type " << s->elementType;
  }
}

// The acquisition thread ends scans while a device thread writes into the current scan.
TEST(DataStreamThreaded, ScanEndsDuringWritesLoseNothing) {
  constexpr uint32_t kX = 32;
  auto s = MakeStream(SDataStream::kDouble, kX, 1, true, kX);
  std::atomic<bool> stop{false};
  long written = 0;
  std::thread device([&] {
    std::vector<double> ones(kX, 1.0);
    while (!stop.load()) {
      SStreamDest d;
      s->SetDoubleData(d, ones.data(), kX, true);
      ++written;
    }
  });
  std::thread acquisition([&] {
    while (!stop.load()) {
      s->EndScan(true);
      std::this_thread::yield();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  stop = true;
  device.join();
  acquisition.join();
  s->EndScan(true);
  const auto sums = Line(*s, 16);
  for (double v : sums)
    EXPECT_EQ(v, double(written));
  EXPECT_EQ(Line(*s, 0), std::vector<double>(kX, 0.0));
}

// Readers that meet an array still owing its zeros settle it once, without racing.
TEST(DataStreamThreaded, ConcurrentReadersOfAnUnfilledArraySeeZeros) {
  SDataHeader h;
  h.rank = 1;
  h.dims = {4096, 1, 1, 1};
  h.strides = {1, 0, 0, 0};
  h.total = 4096;
  SDataStream s;
  s.AssignHeader(h);
  s.SetLayout(h.total, SDataStream::kDouble);
  s.AllocateMemory(false);
  std::vector<std::vector<float>> seen(4);
  std::vector<std::thread> readers;
  for (auto &v : seen)
    readers.emplace_back([&s, &v] { s.ToFloatVector(v, 0); });
  for (auto &t : readers)
    t.join();
  for (const auto &v : seen)
    EXPECT_EQ(v, std::vector<float>(4096, 0.0f));
}

// A first pass over a file-backed stream gathers its values before they reach the file;
// readers that ask meanwhile (several at once) write them out and see every finished line.
TEST(DataStreamThreaded, ReadersOfAFileBackedStreamSeeGatheredLines) {
  TempFolder dir;
  constexpr uint32_t kX = 1000, kY = 400;
  auto s = MakeStream(SDataStream::kFileFloat, kX, kY, false, kX, dir.Path());
  ASSERT_TRUE(s->fileBacked);
  std::atomic<int32_t> done{0}; // lines written
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int32_t y = done.load() - 1;
        if (y < 0)
          continue;
        const auto line = Line(*s, 0, 0, {0, y, 0, 0});
        if (line != std::vector<double>(kX, double(y + 1)))
          ++wrong;
      }
    });
  for (uint32_t y = 0; y < kY; ++y) {
    std::vector<double> trace(kX, double(y + 1));
    SStreamDest d;
    d.offset = int32_t(y * kX);
    s->SetDoubleData(d, trace.data(), kX, true);
    done = int32_t(y + 1);
  }
  stop = true;
  for (auto &t : readers)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (uint32_t y : {0u, 199u, kY - 1})
    EXPECT_EQ(Line(*s, 0, 0, {0, int32_t(y), 0, 0}), std::vector<double>(kX, double(y + 1)));
}

// The stream's lock: readers never see a writer's half-done update, the writer may take both
// sides again inside its write, and a writer gets in while readers keep coming.
TEST(StreamLockThreaded, ReadersSeeWholeUpdatesAndWritersGetIn) {
  SStreamLock lock;
  int64_t a = 0, b = 0; // kept equal by every writer
  std::atomic<bool> stop{false};
  std::atomic<int64_t> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        lock.BeginRead();
        if (a != b)
          ++torn;
        lock.EndRead();
        ++reads;
      }
    });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock.BeginWrite();
        ++a;
        lock.BeginRead(); // the writer's own read side
        lock.BeginWrite(); // and its write side again
        ++b;
        lock.EndWrite();
        lock.EndRead();
        lock.EndWrite();
      }
    });
  for (auto &t : writers)
    t.join();
  stop = true;
  for (auto &t : readers)
    t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, 40000);
  EXPECT_EQ(b, 40000);
  EXPECT_GT(reads.load(), 0);
}
