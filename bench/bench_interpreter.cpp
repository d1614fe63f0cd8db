// links: corvane_engine corvane_devices corvane_model corvane_streams corvane_console corvane_core
// Sequences per second of a 50-pulse program over 8 patterns x 4 channels: the interpreter
// builds the sequence and CheckSequences checks, merges and programs it into a simulated
// digitizer (its waveform engine renders every channel), as in tune mode where every sequence
// is new (goal: 100 us; the first pulse's length changes, so every event moves and nothing of
// the sequence before is taken up), and a sweep where one pulse moves between points (goal:
// 20 us per point). "x_sort" is the time over a stable sort of the same number of events in the
// same run.
#include "bench/SecondsPerCall.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "engine/PulseProgramInterpreter.h"
#include "experiment/Experiment.h"
#include "platform/win/Windows.h"
#include "ppl/Compiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPatterns = 8;
constexpr int kChannels = 4;
constexpr int kPulses = 50;

std::string WriteConfiguration(const std::string &folder) {
  std::string channels;
  for (int i = 0; i < kPatterns * kChannels; ++i)
    channels += "ch" + std::to_string(i) + " = o" + std::to_string(i) + ", 100\n";
  std::ofstream(folder + "/benchppl.cfg", std::ios::binary)
      << "[spectrometer]\nconfigname = Bench PPL\ndevices = Dig\n[Dig]\nDeviceDLL = DUMMYSC\n"
      << channels;
  return "benchppl.cfg";
}

// One command "p" whose eight patterns each switch four channels, every channel on an output
// of its own.
void BuildPulseConfiguration(SSpectrometer &s) {
  SPulseCommand c("p");
  for (int j = 0; j < kPatterns; ++j) {
    SPattern p("p" + std::to_string(j));
    p.StateCount = 1;
    for (int k = 0; k < kChannels; ++k) {
      SVirtChannel ch;
      ch.Kind = ckExact;
      ch.SetStateCount(1);
      ch.States[0] = true;
      ch.Name = std::to_string(k + 1) + "@" + p.Name + "@p";
      ch.HardChannelText = "o" + std::to_string(j * kChannels + k) + "@Dig";
      p.Channels.push_back(std::move(ch));
    }
    c.Patterns.push_back(std::move(p));
  }
  s.Commands.push_back(std::move(c));
  // The digitizer's trace start, for the program's detection.
  SPulseCommand detect("detect");
  SPattern trigger("trigger");
  trigger.StateCount = 1;
  SVirtChannel ch;
  ch.Kind = ckExact;
  ch.Length = 10e-9L;
  ch.SetStateCount(1);
  ch.States[0] = true;
  ch.Name = "1@trigger@detect";
  ch.HardChannelText = "ScopeTrigger@Dig";
  trigger.Channels.push_back(std::move(ch));
  detect.Patterns.push_back(std::move(trigger));
  s.Commands.push_back(std::move(detect));
  s.BindPulseOutputs();
}

// The same number of events stably sorted by time, in the same run: the reference of both
// benchmarks.
double SortSeconds() {
  const std::size_t events = std::size_t(kPulses) * kPatterns * kChannels * 2;
  std::vector<double> times(events);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(0, 2e-6);
  std::vector<double> work;
  return SecondsPerCall(
      [&] {
        for (auto &t : times)
          t = uniform(random);
        work = times;
        std::stable_sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
      },
      0.3);
}

// The simulated spectrometer with the benchmark's pulse configuration and a compiled program
// of kPulses pulses "p" 20 ns apart; with `swept`, the last pulse follows a delay "tau", else
// the first pulse is "tau" long.
class SBenchSetUp {
public:
  explicit SBenchSetUp(bool swept) {
    s.LoadConfiguration(folder, "", WriteConfiguration(folder));
    BuildPulseConfiguration(s);
    s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
    SCompiler compiler;
    for (const auto &c : s.Commands)
      compiler.AddPulseCommand(c.Name, c.ArgumentCount());
    e.programText.insert(e.programText.begin(), "TIME tau"); // declarations come first
    for (int i = 0; i < kPulses; ++i) {
      e.programText.push_back(!swept && i == 0 ? "p tau" : "p 20ns");
      e.programText.push_back(swept && i == kPulses - 2 ? "WAIT tau" : "WAIT 20ns");
    }
    compiled = compiler.Compile(e);
  }
  ~SBenchSetUp() {
    s.UnloadConfiguration();
    std::remove((folder + "/benchppl.cfg").c_str());
  }
  // The program's delay "tau", in seconds.
  void SetDelay(double seconds) {
    for (auto &v : e.GetProgram().Variables)
      if (v.Name == "tau")
        v.SetReal(seconds);
  }
  // One sequence of a shot group of three, the digitizer's memory taken afresh for each group.
  void Sequence(bool programChanged) {
    const int32_t slot = static_cast<int32_t>(index++ % 3);
    if (slot == 0) {
      s.BeginSequence(-1000, 0, true);
      s.BeginSequence(-1001, 0, true);
    }
    s.BeginSequence(0, slot, programChanged);
    if (programChanged)
      PulseProgramInterpreter(s, e, detects);
    s.CheckSequences(0, slot, programChanged, false, nullptr);
  }

  SDeviceTimeScale scale{0.001};
  const std::string folder = GetPrivateTempFolder();
  SSpectrometer s;
  SExperiment e;
  std::vector<SDetect> detects;
  uint32_t index = 0;
  bool compiled = false;
};

// Tune mode: every sequence is new and built from nothing.
void BM_InterpretAndProgramSequence(benchmark::State &state) {
  SBenchSetUp b(false);
  if (!b.compiled) {
    state.SkipWithError("the program does not compile");
    return;
  }
  uint32_t point = 0;
  auto sequence = [&] {
    b.SetDelay(20e-9 + 1e-9 * (point++ % 16));
    b.Sequence(true);
  };
  for (auto _ : state)
    sequence();
  const double ours = SecondsPerCall(sequence, 0.5);
  // The interpreter's share: the same sequences built, not checked or programmed.
  const double interpreter = SecondsPerCall(
      [&] {
        b.SetDelay(20e-9 + 1e-9 * (point++ % 16));
        b.s.BeginSequence(0, 0, true);
        PulseProgramInterpreter(b.s, b.e, b.detects);
      },
      0.3);
  const double sort = SortSeconds();
  state.counters["us"] = ours * 1e6;
  state.counters["per_s"] = 1.0 / ours;
  state.counters["us_interpreter"] = interpreter * 1e6;
  state.counters["us_sort"] = sort * 1e6;
  state.counters["x_sort"] = ours / sort;
  state.counters["events"] = static_cast<double>(b.s.GetMergedEvents().size());
}

// A sweep of the delay before the last pulse: between two points only that pulse's events
// move, and the program is interpreted and programmed again for every point. Goal: 20 us per
// point; "x_sort" as above.
void BM_ReprogramOneEventPerPoint(benchmark::State &state) {
  SBenchSetUp b(true);
  if (!b.compiled) {
    state.SkipWithError("the program does not compile");
    return;
  }
  uint32_t point = 0;
  auto sequence = [&] {
    b.SetDelay(20e-9 + 1e-9 * (point++ % 16));
    b.Sequence(true);
  };
  for (auto _ : state)
    sequence();
  const double ours = SecondsPerCall(sequence, 0.5);
  const double sort = SortSeconds();
  state.counters["us"] = ours * 1e6;
  state.counters["per_s"] = 1.0 / ours;
  state.counters["us_sort"] = sort * 1e6;
  state.counters["x_sort"] = ours / sort;
  state.counters["events"] = static_cast<double>(b.s.GetMergedEvents().size());
}

} // namespace

BENCHMARK(BM_InterpretAndProgramSequence)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReprogramOneEventPerPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
