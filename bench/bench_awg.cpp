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
#include <string>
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

// The device's side of one sequence of the interpreter benchmark: 50 pulses on 32 outputs, 3200
// edges in time order, the first pulse's length changing every sequence so nothing is taken
// up; beside a plain fill of the same 32 sample stretches. "ns_per_edge" is what one edge costs
// beyond its samples' share of the reference.
constexpr int kEdgeOutputs = 32;
constexpr int kEdgePulses = 50;

struct SEdgeSequence {
  MemoryConfig file;
  std::unique_ptr<SDummyDeviceSc> scope;
  SPulseEventShape square;
  uint32_t sequence = 0;

  SEdgeSequence() {
    for (int i = 0; i < kEdgeOutputs; ++i)
      file.Set("Scope", "ch" + std::to_string(i), "o" + std::to_string(i) + ", 100");
    scope = std::make_unique<SDummyDeviceSc>("Scope", &file, nullptr);
    scope->LoadParameters(&file);
    square.Kind = psSquare;
    square.Pars[0] = 1.0;
  }

  // One sequence of a shot group of three, the memory taken afresh for each group.
  void Once() {
    SDummyDeviceSc &d = *scope;
    const int32_t slot = static_cast<int32_t>(sequence % 3);
    if (slot == 0) {
      d.SetOutputMode(-1000, 0, true);
      d.SetOutputMode(-1001, 0, true);
    }
    d.SetOutputMode(0, static_cast<uint32_t>(slot), true);
    const long double first = 20e-9L + 1e-9L * (sequence++ % 16);
    for (int p = 0; p < kEdgePulses; ++p) {
      const long double on = p == 0 ? 0.0L : first + 20e-9L + (p - 1) * 40e-9L;
      const long double off = p == 0 ? first : on + 20e-9L;
      for (int32_t o = 0; o < kEdgeOutputs; ++o)
        d.ProgramOutputs(0, o, on, SDevice::etOn, nullptr);
      for (int32_t o = 0; o < kEdgeOutputs; ++o)
        d.ProgramOutputs(0, o, off, SDevice::etOff, nullptr);
    }
    d.SendProgram(0, slot, nullptr, false);
  }
};

void BM_ProgramEdges(benchmark::State &state) {
  SEdgeSequence s;
  const std::size_t samples = std::size_t(kEdgePulses) * 40 + 64;
  std::vector<std::vector<float>> arrays(kEdgeOutputs, std::vector<float>(samples));
  const double reference = SecondsPerCall(
      [&] {
        float v = 0.25f;
        for (auto &a : arrays)
          std::fill(a.begin(), a.end(), v += 0.25f);
        benchmark::DoNotOptimize(arrays.data());
      },
      0.2);
  for (auto _ : state)
    s.Once();
  const double each = SecondsPerCall([&] { s.Once(); }, 0.3);
  const double edges = 2.0 * kEdgePulses * kEdgeOutputs;
  ReportAgainst(state, "edges", each, "fill", reference);
  state.counters["ns_per_edge"] = (each - reference) / edges * 1e9;
}

// The waveform engine alone on the same edges, as the digitizer hands them over.
void BM_EngineEdges(benchmark::State &state) {
  SAWGEngine e;
  for (int i = 0; i < kEdgeOutputs + 2; ++i)
    e.SetChannel(i, SAWGChannel::kAnalog, 0.0f);
  e.AllocateMemory(SDummyDeviceSc::kSamples, SDummyDeviceSc::kSamples);
  e.SetBlockParameters(64, 64, 0x0fffffff);
  e.SetSampleTime(1e-9L);
  e.SetReservedSequences(3);
  SPulseEventShape square, none;
  square.Kind = psSquare;
  square.Pars[0] = 1.0;
  uint32_t sequence = 0;
  auto once = [&] {
    const int32_t slot = static_cast<int32_t>(sequence % 3);
    if (slot == 0) {
      e.Reset();
      for (int32_t k = 0; k < 3; ++k)
        e.AddGlobalSequence(k);
      e.ComputeUsedMemory();
    }
    e.BeginSequence(slot);
    const long double first = 20e-9L + 1e-9L * (sequence++ % 16);
    for (int p = 0; p < kEdgePulses; ++p) {
      const long double on = p == 0 ? 0.0L : first + 20e-9L + (p - 1) * 40e-9L;
      const long double off = p == 0 ? first : on + 20e-9L;
      for (int32_t o = 0; o < kEdgeOutputs; ++o)
        e.AddEvent(o, on, none);
      for (int32_t o = 0; o < kEdgeOutputs; ++o)
        e.AddEvent(o, off, square);
    }
    e.EndSequence(slot);
  };
  for (auto _ : state)
    once();
  state.counters["ns_per_edge"] = SecondsPerCall(once, 0.3) / (2.0 * kEdgePulses * kEdgeOutputs) * 1e9;
}

BENCHMARK(BM_FillFourArrays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineEdges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotGroup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramEdges)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
