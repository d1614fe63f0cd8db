// links: corvane_engine corvane_devices corvane_model corvane_streams corvane_console corvane_core
// Sequences per second of a 50-pulse program over 8 patterns x 4 channels: the interpreter
// builds the sequence and CheckSequences checks, merges and programs it into a simulated
// digitizer (its waveform engine renders every channel), as in tune mode where every sequence
// is new. Goal: 50,000 per second (20 us each). "x_sort" is the time over a stable sort of
// the same number of events in the same run.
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

void BM_InterpretAndProgramSequence(benchmark::State &state) {
  SDeviceTimeScale scale(0.001);
  const std::string folder = GetPrivateTempFolder();
  SSpectrometer s;
  s.LoadConfiguration(folder, "", WriteConfiguration(folder));
  BuildPulseConfiguration(s);
  s.SetDeviceValue(-2, -7, 1e-3, 0, nullptr);
  SExperiment e;
  SCompiler compiler;
  for (const auto &c : s.Commands)
    compiler.AddPulseCommand(c.Name, c.ArgumentCount());
  for (int i = 0; i < kPulses; ++i) {
    e.programText.push_back("p 20ns");
    e.programText.push_back("WAIT 20ns");
  }
  if (!compiler.Compile(e)) {
    state.SkipWithError("the program does not compile");
    return;
  }
  std::vector<SDetect> detects;
  uint32_t index = 0;
  auto sequence = [&] {
    // A shot group of three sequences, the digitizer's memory taken afresh for each group.
    const int32_t slot = static_cast<int32_t>(index++ % 3);
    if (slot == 0) {
      s.BeginSequence(-1000, 0, true);
      s.BeginSequence(-1001, 0, true);
    }
    s.BeginSequence(0, slot, true);
    PulseProgramInterpreter(s, e, detects);
    s.CheckSequences(0, slot, true, false, nullptr);
  };
  for (auto _ : state)
    sequence();
  const double ours = SecondsPerCall(sequence, 0.5);
  // The interpreter's share: the same sequences built, not checked or programmed.
  const double interpreter = SecondsPerCall(
      [&] {
        s.BeginSequence(0, 0, true);
        PulseProgramInterpreter(s, e, detects);
      },
      0.3);
  // The reference: the same number of events stably sorted by time.
  const std::size_t events = std::size_t(kPulses) * kPatterns * kChannels * 2;
  std::vector<double> times(events);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(0, 2e-6);
  std::vector<double> work;
  const double sort = SecondsPerCall(
      [&] {
        for (auto &t : times)
          t = uniform(random);
        work = times;
        std::stable_sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
      },
      0.3);
  state.counters["us"] = ours * 1e6;
  state.counters["per_s"] = 1.0 / ours;
  state.counters["us_interpreter"] = interpreter * 1e6;
  state.counters["x_sort"] = ours / sort;
  state.counters["events"] = static_cast<double>(s.GetMergedEvents().size());
  s.UnloadConfiguration();
  std::remove((folder + "/benchppl.cfg").c_str());
}

} // namespace

BENCHMARK(BM_InterpretAndProgramSequence)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
