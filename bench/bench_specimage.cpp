// links: corvane_model corvane_experiment corvane_console corvane_core
// Write and apply of a 20-device x 100-property spectrometer image, the service timer's load
// every 200 ms (goal under 2 ms each way). The reference is one pack and unpack of the same
// bytes as a flat list, so the ratio shows what the image adds over the item layer.
#include "model/SpecImage.h"

#include <benchmark/benchmark.h>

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

void BM_WriteImage(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  std::size_t bytes = 0;
  for (auto _ : state) {
    STCPIPSerialBlock m(tcpSetParsCFG);
    s.WriteToBlock(m, false);
    bytes = m.Data.size();
    benchmark::DoNotOptimize(m.Data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ApplyImage(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, false);
  SSpecImage dst;
  for (auto _ : state) {
    STCPIPSerialBlock copy(static_cast<const SDataBlock &>(m));
    benchmark::DoNotOptimize(dst.ApplyParameters(copy));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.Data.size()));
}

// The same number of items and bytes, packed and unpacked with no model behind them.
void BM_FlatReference(benchmark::State &state) {
  SSpecImage s;
  Populate(s);
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, false);
  std::vector<SSerialBlock> top;
  m.Unpack(top);
  for (auto _ : state) {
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
  }
}

BENCHMARK(BM_FlatReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
