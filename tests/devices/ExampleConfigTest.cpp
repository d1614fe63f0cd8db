// The bundled simulated X-band spectrometer in examples/: it loads without a complaint, with the
// devices, units, ranges, outputs and pulse bindings its experiments need.
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "tests/devices/ConfigFixtures.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

const SPulseCommand *Command(SSpectrometer &s, const std::string &name) {
  return s.FindCommand(name);
}

void ExpectRange(const SPropImage *p, const std::string &unit, double minimum, double maximum) {
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Unit, unit) << p->Name;
  EXPECT_DOUBLE_EQ(p->LimitMinimum, minimum) << p->Name;
  EXPECT_DOUBLE_EQ(p->LimitMaximum, maximum) << p->Name;
}


} // namespace

TEST(ExampleConfigThreaded, SimulatedXBandLoadsCleanly) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  for (const auto &line : log.Lines()) {
    EXPECT_EQ(line.find("Assign:"), std::string::npos) << line;
    EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    EXPECT_EQ(line.find("Unknown"), std::string::npos) << line;
  }
  EXPECT_EQ(s.ConfigName, "Simulated X-band");
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsLoaded);
  std::vector<std::string> names;
  s.GetDeviceNames(names);
  ASSERT_EQ(names, (std::vector<std::string>{"System", "Field", "Source", "Digitizer"}));
  for (int32_t i = 1; i < 4; ++i) {
    SDevice *d = s.GetDevice(i);
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_EQ(d->GetStatus(), 4) << names[i];
  }

  // System: the shots of a point.
  auto *shots = s.FindDeviceProperty("Shots@System");
  ASSERT_NE(shots, nullptr);
  EXPECT_DOUBLE_EQ(shots->Value, 10);

  // The field controller: field in G, a readable signal, data style "Signal".
  const SPropImage *field = s.FindDeviceProperty("Field@Field");
  ASSERT_NE(field, nullptr);
  ExpectRange(field, "G", 0, 15000);
  EXPECT_DOUBLE_EQ(field->Resolution, 0.01);
  EXPECT_DOUBLE_EQ(field->StoredValue, 3480);
  const SPropImage *signal = s.FindDeviceProperty("Signal@Field");
  ASSERT_NE(signal, nullptr);
  EXPECT_TRUE(signal->AccessFlags & SPropImage::afRead);
  EXPECT_FALSE(signal->IsWritable());
  auto *fieldDevice = s.GetDevice(1);
  ASSERT_NE(fieldDevice, nullptr);
  EXPECT_EQ(fieldDevice->Keys.at("DataStyle").Value, "Signal");
  EXPECT_EQ(s.FindPropImageByName("B0"), field);

  // The microwave source: GHz and dB, with its pulse output.
  const SPropImage *frequency = s.FindDeviceProperty("Frequency@Source");
  ASSERT_NE(frequency, nullptr);
  ExpectRange(frequency, "GHz", 9, 10);
  EXPECT_DOUBLE_EQ(frequency->StoredValue, 9.75);
  ExpectRange(s.FindDeviceProperty("Attenuation@Source"), "dB", 0, 60);
  auto *source = s.GetDevice(2);
  ASSERT_NE(source, nullptr);
  EXPECT_GE(source->FindOutputIndex("MW"), 0);

  // The digitizer: one transient input, 1 ns sampling, a 2 us trace.
  SDevice *digitizer = s.GetDevice(3);
  ASSERT_NE(digitizer, nullptr);
  EXPECT_NE(digitizer->FindProperty("In_Det"), nullptr);
  EXPECT_EQ(digitizer->FindProperty("In_B"), nullptr);
  auto *sampling = digitizer->FindProperty("Sampling");
  ASSERT_NE(sampling, nullptr);
  EXPECT_NEAR(sampling->StoredValue, 1e-9, 1e-21);
  auto *traceLength = digitizer->FindProperty("TraceLength");
  ASSERT_NE(traceLength, nullptr);
  EXPECT_NEAR(traceLength->StoredValue, 2e-6, 1e-18);
  for (const char *output : {"Det", "ScopeTrigger", "signal"})
    EXPECT_GE(digitizer->FindOutputIndex(output), 0) << output;

  // The pulse configuration of the same base name, bound to those outputs.
  EXPECT_EQ(s.SPulseConfig::GetName(), "X-band two-pulse echo");
  EXPECT_NEAR(static_cast<double>(s.DwellTime), 1e-9, 1e-21);
  EXPECT_NEAR(static_cast<double>(s.RepTimeMin), 1e-6, 1e-18);
  EXPECT_NEAR(static_cast<double>(s.RepTimeMax), 10, 1e-12);
  struct Binding {
    const char *command, *device, *output;
  };
  for (const Binding &b : {Binding{"detect", "Digitizer", "ScopeTrigger"},
                           Binding{"mw", "Source", "MW"}, Binding{"mw", "Digitizer", "Det"},
                           Binding{"echo", "Digitizer", "signal"}}) {
    const SPulseCommand *c = Command(s, b.command);
    ASSERT_NE(c, nullptr) << b.command;
    bool found = false;
    for (const auto &channel : c->Patterns.at(0).Channels) {
      EXPECT_TRUE(channel.Resolved) << b.command;
      for (const auto &pulse : channel.HardChannels)
        found = found || (pulse.DeviceIndex == s.IndexOfDevice(b.device) && s.GetDevice(pulse.DeviceIndex) &&
                          pulse.OutputIndex == s.GetDevice(pulse.DeviceIndex)->FindOutputIndex(b.output));
    }
    EXPECT_TRUE(found) << b.command << " " << b.output << "@" << b.device;
  }
  // An edge goes to the first output of its channel that takes it: the microwave pulse reaches
  // both the source and the digitizer only as two channels, both on in the pattern's one state.
  const auto &mw = Command(s, "mw")->Patterns.at(0).Channels;
  ASSERT_EQ(mw.size(), 2u);
  for (const auto &channel : mw) {
    EXPECT_EQ(channel.HardChannels.size(), 1u) << channel.Name;
    ASSERT_EQ(channel.States.size(), 1u) << channel.Name;
    EXPECT_TRUE(channel.States[0]) << channel.Name;
  }
  // The time image takes the 1 ns grid; the repetition time its limits.
  const SPropImage *time = s.GetPropImage(SSpecImage::kBuiltInDevice, -2);
  ASSERT_NE(time, nullptr);
  EXPECT_NEAR(time->Increment, 1e-9, 1e-21);
  const SPropImage *rep = s.GetPropImage(SSpecImage::kBuiltInDevice, -7);
  ASSERT_NE(rep, nullptr);
  EXPECT_NEAR(rep->LimitMinimum, 1e-6, 1e-18);
  EXPECT_NEAR(rep->LimitMaximum, 10, 1e-12);

  // Modes, scheme, alias and user control.
  ASSERT_EQ(s.OperationalModes.size(), 2u);
  EXPECT_EQ(s.OperationalModes[0].Name, "CW");
  EXPECT_EQ(s.OperationalModes[1].Name, "Pulse");
  ASSERT_EQ(s.AcquisitionSchemes.size(), 1u);
  EXPECT_EQ(s.AcquisitionSchemes[0].TypeName, "1ch->INT->1ch");
  EXPECT_DOUBLE_EQ(s.AcquisitionSchemes[0].Parameters[0].Value, 900);
  EXPECT_DOUBLE_EQ(s.AcquisitionSchemes[0].Parameters[1].Value, 1100);
  ASSERT_EQ(s.UserControls.Size(), 1u);
  EXPECT_EQ(s.UserControls.Controls[0].Label, "Attenuation, dB");
}

TEST(ExampleConfigThreaded, SavedCopyLoadsTheSame) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  TempFolder t;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  ASSERT_TRUE(s.SaveConfiguration(t.Path(), "xband"));
  ASSERT_TRUE(s.SPulseConfig::Save(t.Path(), SSpectrometer::WithCfpExtension("xband.cfg")));
  SSpectrometer copy;
  copy.LoadConfiguration(t.Path(), "", "xband.cfg");
  std::vector<std::string> a, b;
  s.GetDeviceNames(a);
  copy.GetDeviceNames(b);
  EXPECT_EQ(a, b);
  auto *frequency = copy.FindDeviceProperty("Frequency@Source");
  ASSERT_NE(frequency, nullptr);
  EXPECT_DOUBLE_EQ(frequency->StoredValue, 9.75);
  auto *field = copy.FindDeviceProperty("Field@Field");
  ASSERT_NE(field, nullptr);
  EXPECT_DOUBLE_EQ(field->StoredValue, 3480);
  EXPECT_EQ(copy.Commands.size(), 3u);
}

TEST(ExampleConfigThreaded, PythonConfigparserReadsBothFiles) {
  EXPECT_EQ(ConfigparserKeys(kExamples + "/xband.cfg",
                   "spectrometer:devices Field:DeviceDLL Digitizer:DeviceDLL Digitizer:Sampling"
                   " Source:Frequency System:Shots UserControls:control0"),
            "spectrometer:devices=Field Source Digitizer\n"
            "Field:DeviceDLL=DUMMY\n"
            "Digitizer:DeviceDLL=DUMMYSC\n"
            "Digitizer:Sampling=1 ns, 32, 1 ns, 250 ps, 10 ns, 1 ns\n"
            "Source:Frequency=9.75 GHz, 32, 9.75 GHz, 9 GHz, 10 GHz, 0.001 GHz\n"
            "System:Shots=10, 32\n"
            "UserControls:control0=2,Attenuation\\, dB,Attenuation@Source, 0, 60, 60\n");
  EXPECT_EQ(ConfigparserKeys(kExamples + "/xband.cfp",
                   "general:commands general:DwellTime mw/pulse:channels echo/signal:channels"),
            "general:commands=detect mw echo\n"
            "general:DwellTime=1 ns\n"
            "mw/pulse:channels=MW@Source, Det@Digitizer\n"
            "echo/signal:channels=signal@Digitizer\n");
}

// A client's message with the single item "device count = 0": the engine keeps its System device,
// so the new (empty) list cannot be built and every device stays, with one error line.
TEST(ExampleConfigThreaded, DeviceCountZeroLeavesTheDevices) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.LoadConfiguration(kExamples, "", "xband.cfg");
  std::vector<std::string> before;
  s.GetDeviceNames(before);
  ASSERT_EQ(before.size(), 4u);

  std::ifstream in(std::string(CORVANE_SOURCE_DIR) +
                       "/fuzz/corpus/fuzz_engineconfig/regress-device-count-zero",
                   std::ios::binary);
  ASSERT_TRUE(in);
  STCPIPSerialBlock message(0);
  message.Data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_EQ(message.Data.size(), 20u);
  const std::size_t lines = log.Lines().size();
  const int32_t mask = s.ApplyParameters(message);

  EXPECT_NE(mask & SSpecImage::smFailed, 0);
  EXPECT_EQ(s.Changed[SSpecImage::siDeviceCount], 2);
  std::vector<std::string> after;
  s.GetDeviceNames(after);
  EXPECT_EQ(after, before);
  for (int32_t i = 1; i < s.SSpecImage::GetDeviceCount(); ++i)
    EXPECT_EQ(s.GetDevice(i)->GetStatus(), 4) << after[static_cast<std::size_t>(i)];
  const auto all = log.Lines();
  ASSERT_EQ(all.size(), lines + 1);
  EXPECT_EQ(all.back(), "Spectrometer: Device System cannot be deleted.");
}
