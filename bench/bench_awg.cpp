// links: corvane_devices
// One shot group of the simulated digitizer: a 60000-sample sequence rendered on 4 outputs by
// the waveform engine and a 1024-point trace read back (goal: under 1 ms per shot group), next
// to std::fill of the same four sample arrays as the reference.
#include "devices/DummyDeviceSc.h"
#include "tests/devices/SimulatedFixtures.h"

#include "bench/SecondsPerCall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = SDummyDeviceSc::kSamples;

// Null sink: the trace is handed over and dropped.
class DropSink : public SVirtualAcquisitionEngine {
public:
  void ProcessDoubleTrace(const SDataIndex &, double *values, int32_t,
                          SSingleAcquisition &) override {
    benchmark::DoNotOptimize(values);
  }
};

struct SShotGroup {
  MemoryConfig file;
  DropSink sink;
  std::unique_ptr<SDummyDeviceSc> scope;
  SPulseEventShape square;

  SShotGroup() {
    file.Set("Scope", "ChannelMode", "ALL");
    file.Set("Scope", "ch0", "Det, 1000");
    file.Set("Scope", "ch1", "Ref, 1000");
    file.Set("Scope", "ch2", "Aux, 1000");
    scope = std::make_unique<SDummyDeviceSc>("Scope", &file, nullptr);
    scope->LoadParameters(&file);
    scope->SetDataSink(&sink);
    square.Kind = psSquare;
    square.Pars[0] = 1.0;
    RequestTraces(*scope, 0, 1024, 1, 16);
    scope->PrepareRun(nullptr);
    RunCommand(*scope, SDigitalScope::cmPrepare);
  }

  // Four rendered outputs, each with pulses up to the end of the sample memory.
  void Program() {
    SDummyDeviceSc &d = *scope;
    d.SetOutputMode(-1000, 0, true);
    d.SetOutputMode(-1001, 0, true);
    d.SetOutputMode(0, 0, true);
    const int32_t trigger = d.GetTriggerOutput(), signal = d.GetSignalOutput();
    d.ProgramOutputs(0, trigger, 0, SDevice::etOn, nullptr);
    d.ProgramOutputs(0, trigger, 10e-9L, SDevice::etOff, nullptr);
    const long double end = (kPoints - 400) * 1e-9L;
    for (int32_t o : {0, 1, 2, signal}) {
      const long double from = 100e-9L * (o == signal ? 4 : o + 1);
      d.ProgramOutputs(0, o, from, SDevice::etOn, &square);
      d.ProgramOutputs(0, o, end - 100e-9L * (o == signal ? 0 : o + 1), SDevice::etOff, nullptr);
    }
    d.SendProgram(0, 0, nullptr, false);
  }

  void Once() {
    Program();
    RunCommand(*scope, cmGetData);
  }
};

void FillReference(std::vector<std::vector<float>> &arrays) {
  float v = 0.25f;
  for (auto &a : arrays)
    std::fill(a.begin(), a.end(), v += 0.25f);
  benchmark::DoNotOptimize(arrays.data());
}

void BM_FillFourArrays(benchmark::State &state) {
  std::vector<std::vector<float>> arrays(4, std::vector<float>(kPoints));
  for (auto _ : state)
    FillReference(arrays);
}

void BM_ShotGroup(benchmark::State &state) {
  SShotGroup group;
  std::vector<std::vector<float>> arrays(4, std::vector<float>(kPoints));
  const double reference = SecondsPerCall([&] { FillReference(arrays); });
  const double each = SecondsPerCall([&] { group.Once(); }, 0.1);
  for (auto _ : state)
    group.Once();
  state.counters["ms_per_shot_group"] = each * 1e3;
  state.counters["x_fill_four_arrays"] = each / reference;
}

BENCHMARK(BM_FillFourArrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotGroup)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
