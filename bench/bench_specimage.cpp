// links: corvane_model corvane_console corvane_core
// Write and apply of a 20-device x 100-property spectrometer image, the service timer's load
// every 200 ms (goal under 2 ms each way; "ms" is the time of one call). The reference is one
// pack and unpack of the same items with no model behind them, measured in the same run:
// "x_flat" is the image's time over it, so it shows what the image adds over the item layer.
// A full write builds megabyte buffers that glibc hands back to the system after each call; on
// a virtual machine the first touches of the fresh pages can then cost more than the write
// itself (both sides of the ratio pay them). GLIBC_TUNABLES=glibc.malloc.mmap_threshold=
// 200000000:glibc.malloc.trim_threshold=2000000000 keeps the pages and shows the image's cost.
// Goals of the full writes: under 2 ms into a fresh message, under 1 ms into a kept one, and
// no call over 5 ms in 1000 ("max_ms").
#include "model/SpecImage.h"

#include <benchmark/benchmark.h>

#include "bench/SecondsPerCall.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

void Populate(SSpecImage &s) {
  for (int d = 0; d < 20; ++d) {
    auto dev = std::make_unique<SDeviceImage>();
    dev->Name = "Device" + std::to_string(d);
    dev->Index = d;
    for (int p = 0; p < 100; ++p) {
      auto prop = std::make_unique<SPropImage>();
      prop->Name = "Property" + std::to_string(p);
      prop->Unit = "V";
      prop->Group = "General";
      prop->SetRange(-10, 10, true);
      prop->SetValue(p * 0.01);
      dev->Properties.push_back(std::move(prop));
    }
    s.Devices.push_back(std::move(dev));
  }
  s.MarkAllChanged();
}

// One pack and unpack of the image's items, down to the property fields, without the model.
double FlatSeconds(SSpecImage &s) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, false);
  std::vector<SSerialBlock> top;
  m.Unpack(top);
  auto flat = [&] {
    SSerialBlock out(0);
    out.Pack(top);
    std::vector<SSerialBlock> back;
    out.Unpack(back);
    for (auto &dev : back) {
      std::vector<SSerialBlock> props;
      dev.Unpack(props);
      for (auto &p : props) {
        std::vector<SSerialBlock> fields;
        p.Unpack(fields);
        benchmark::DoNotOptimize(fields.data());
      }
    }
  };
  return SecondsPerCall(flat, 0.3);
}

template <class F> void Report(benchmark::State &state, SSpecImage &s, F call) {
  const double ref = FlatSeconds(s);
  const double ours = SecondsPerCall(call, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_flat"] = ours / ref;
}

// The slowest of 1000 timed calls in a row ("max_ms"; goal: none over 5 ms), and how many took
// longer than 5 ms ("over_5ms"). On a loaded machine a call the scheduler interrupts counts too:
// "max_cpu_ms" is the slowest in the thread's own processor time, which leaves those out.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

template <class F> void ReportSlowest(benchmark::State &state, F call) {
  using clock = std::chrono::steady_clock;
  double slowest = 0, slowestCpu = 0;
  int over = 0;
  for (int i = 0; i < 1000; ++i) {
    const double c0 = ThreadCpuMs();
    const auto t0 = clock::now();
    call();
    const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    slowestCpu = std::max(slowestCpu, ThreadCpuMs() - c0);
    slowest = std::max(slowest, ms);
    over += ms > 5.0;
  }
  state.counters["max_ms"] = slowest;
  state.counters["max_cpu_ms"] = slowestCpu;
  state.counters["over_5ms"] = over;
}

void BM_WriteImage(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  std::size_t bytes = 0;
  auto write = [&] {
    STCPIPSerialBlock m(tcpSetParsCFG);
    s.WriteToBlock(m, false);
    bytes = m.Data.size();
    benchmark::DoNotOptimize(m.Data.data());
  };
  for (auto _ : state)
    write();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  Report(state, s, write);
  ReportSlowest(state, write);
}

void BM_ApplyImage(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, false);
  SSpecImage dst;
  auto apply = [&] {
    STCPIPSerialBlock copy(static_cast<const SDataBlock &>(m));
    benchmark::DoNotOptimize(dst.ApplyParameters(copy));
  };
  for (auto _ : state)
    apply();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.Data.size()));
  Report(state, s, apply);
}

// The same full write into one message the caller keeps from call to call: its old payloads
// are freed one at a time during the next write, so the allocator mostly hands back pages it
// already has. The warm case beside BM_WriteImage: what that one adds over this is the page
// cost of a fresh message's two payload copies (item form and frame), which the caller owns
// and frees together, so glibc returns them to the system after every call.
void BM_WriteImageIntoKeptMessage(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  STCPIPSerialBlock m(tcpSetParsCFG);
  auto write = [&] {
    s.WriteToBlock(m, false);
    benchmark::DoNotOptimize(m.Data.data());
  };
  for (auto _ : state)
    write();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.Data.size()));
  Report(state, s, write);
  ReportSlowest(state, write);
}

// The service timer's usual case: one changed property per device.
void BM_WriteChangedOnly(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  auto write = [&] {
    for (auto &d : s.Devices) {
      d->Properties[7]->SetValue(0.5);
      d->Status |= 0x1;
    }
    STCPIPSerialBlock m(tcpSetParsCFG);
    s.WriteToBlock(m, true);
    benchmark::DoNotOptimize(m.Data.data());
    s.ClearChanged();
  };
  s.ClearChanged();
  for (auto _ : state)
    write();
  Report(state, s, write);
}

BENCHMARK(BM_WriteImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteImageIntoKeptMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteChangedOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
