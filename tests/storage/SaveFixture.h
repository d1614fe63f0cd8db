// Shared by the saver tests: a fixture experiment loaded through our own loader from a header
// and ".d01" built here, with long variable values, device settings, information fields and
// times set on top; the interop scripts; a log capture.
#pragma once
#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace savefixture {

constexpr uint32_t kPoints = 8, kSweep = 3;
constexpr int32_t kStart = 1700000000, kFinish = 1700003725;

// The value at flat index i of stream k: exact in a float.
inline double Value(int k, uint32_t i) { return k * 100.0 + i * 0.25 - 3.0; }

// A value text of exactly n characters, digits cycling so that piece boundaries show.
inline std::string LongText(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += char('0' + i % 10);
  return s;
}

// ";p;Unknown device" follows a parameter's value in its entry.
constexpr std::size_t kEntryTail = 17;

inline const char *kHeader = R"([general]
version = 1.1
name = Fixture
normalized = false
tformat = 1
stream_axis = 256
no_auto_save = 0

[sweep]
transient = T,8,1,a,b
sweep0 = X,3,1,B0,L1,L2,L3,D
sweep1 = P,1,1

[aquisition]
a = ;a;Unknown device
b = ;a;Unknown device

[params]
B0 = 3400 G, 3410 G, 3420 G;p;Unknown device
L1 = 1;p;Unknown device
L2 = 2;p;Unknown device
L3 = 3;p;Unknown device

[decision]
D = 1;d;Unknown device

[streams]
names = Re, Im
units = V, mV
dwelltime = 2 us, 1 ns
triggers = 1
scans = 3, 4

[program]
pulse 10ns
detect a

[eachpoint]
Wait = 5 ms;PPL variable

[scope]
dfScopeIntWindowPos = 10
dfScopeIntWindowWidth = 20
dfScopeBaselinePos1 = 0
dfScopeBaselineWidth1 = 5
dfScopeBaselinePos2 = 100
dfScopeBaselineWidth2 = 6
dfScopeBaselineOpt = 1

[pack]
PackAxis = 2
MaxSeqPerShot = 7

[warmup]
WarmUp = 1
WarmUpScans = 3
WarmUpTime = 1.5 s
)";

inline std::string D01() {
  std::string b;
  corvane::AppendI32(b, 2);
  corvane::AppendI32(b, 1);
  for (int k = 0; k < 2; ++k)
    for (int32_t x : {2, int32_t(kPoints), int32_t(kSweep), 1, 1, int32_t(kPoints * kSweep)})
      corvane::AppendI32(b, x);
  for (int k = 0; k < 2; ++k)
    for (uint32_t i = 0; i < kPoints * kSweep; ++i) {
      char f[4];
      corvane::PutFloat(f, float(Value(k, i)));
      b.append(f, 4);
    }
  return b;
}

// Times are shown in UTC, so the asctime texts are fixed.
inline void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

inline SInfoFieldOptions InfoOptions(const char *single, const char *memo) {
  SInfoFieldOptions o;
  o.emplace_back(single);
  o.back().kind = ifText;
  o.emplace_back(memo);
  o.back().kind = ifMemo;
  return o;
}

// Prepares an experiment for loading a saved fixture: device sections and information fields.
inline void PrepareForLoad(SExperiment &e) {
  e.SetDeviceText({"A", "B"});
  e.SetInfoFields(InfoOptions("Operator", "Notes"), InfoOptions("Purpose", "Log"));
}

// Loads the fixture into `e` from files written under `dir`, then sets what the header built
// here does not carry.
inline void Load(SExperiment &e, const TempDir &dir) {
  UseUtc();
  TempDir::Write(dir.File("fixture-in.exp"), kHeader);
  TempDir::Write(dir.File("fixture-in.d01"), D01());
  PrepareForLoad(e);
  ASSERT_TRUE(e.Load(dir.File("fixture-in.exp"), true));
  ASSERT_EQ(e.streams.size(), 2u);
  const std::pair<const char *, std::size_t> longValues[] = {
      {"L1", 1022 - kEntryTail}, {"L2", 1023 - kEntryTail}, {"L3", 2042 - kEntryTail}};
  for (const auto &[name, size] : longValues) {
    SVariable *v = e.sweepAxes.FindVariable(name);
    ASSERT_NE(v, nullptr) << name;
    v->SetText(LongText(size));
  }
  e.devConfigFile = "simulated.cfg";
  e.pulseConfigFile = "pulses.cfp";
  e.startTime = kStart;
  e.finishTime = kFinish;
  e.totalTime = kFinish - kStart;
  e.ClearDeviceSettings();
  e.AddDeviceSettings("A", "Scale", "1.5");
  e.AddDeviceSettings("A", "Offset", "2 mV");
  e.AddDeviceSettings("B", "Mode", "fast");
  e.AddDeviceSettings("A", "Gain", "10");
  e.sampleInfo[0].text = "Ann";
  e.sampleInfo[1].text = "first line\n\nthird line";
  e.experimentInfo[0].text = "calibration";
  e.experimentInfo[1].text = "one";
}

inline SSaveFormat Format(uint32_t flags) {
  SSaveFormat f;
  f.flags = flags;
  f.demon = "1.2.3";
  f.asciiOptions = 3;
  return f;
}

// Runs tests/interop/<script> with the arguments; true when it succeeded.
inline bool RunScript(const std::string &interpreter, const std::string &script, const std::string &args) {
  const std::string cmd = interpreter + " " CORVANE_SOURCE_DIR "/tests/interop/" + script + " " + args;
  return std::system(cmd.c_str()) == 0;
}

inline bool RunPython(const std::string &script, const std::string &args) {
  return RunScript(CORVANE_PYTHON, script, args);
}

} // namespace savefixture

// Collects the engine log while it lives.
class SaveLog : public SMailBox {
public:
  std::vector<SMessage> lines;
  SaveLog() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~SaveLog() override { SetMailBox(nullptr); }
  std::string Texts() const {
    std::string all;
    for (const auto &m : lines)
      all += m.Sender + "|" + std::to_string(m.Level) + "|" + m.Text + "\n";
    return all;
  }

protected:
  void Deliver(const SMessage &m) override { lines.push_back(m); }
};
