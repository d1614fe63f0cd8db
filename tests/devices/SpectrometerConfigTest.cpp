// The spectrometer's ".cfg" file: a fixture with every section, the save/load round trip, the
// file names a load and a save accept, and what a load or save refuses.
#include "core/DataBlock.h"
#include "core/IniFileEx.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "model/OperationalMode.h"
#include "tests/devices/ConfigFixtures.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/devices/fixtures";

// A script of 3000 characters in 30 lines, one of them longer than a stored value's piece.
std::string LongScript() {
  std::string script = "spec.Field.Field = 3480; " + std::string(1100, 'a');
  int n = 0;
  while (script.size() < 3000 - 2)
    script += "\r\nspec.Source.Frequency = " + std::to_string(9 + (n++ % 10) * 0.1) + ";";
  script.resize(3000);
  return script;
}

// The fixture in a folder of its own, with two operational modes written by the model.
class BenchConfigThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    std::filesystem::copy_file(kFixtures + "/bench.cfg", folder_.File("bench.cfg"));
    SIniFileEx file(folder_.File("bench.cfg"));
    std::vector<SOperationalMode> modes;
    modes.emplace_back("CW", "Continuous wave", true, true);
    modes.back().StartScript = "spec.Source.Attenuation = 20;\r\nspec.Field.Field = 3480;";
    modes.emplace_back("Pulse", "Pulse, two channels", false, false);
    modes.back().StartScript = LongScript();
    WriteOperationalModes(file, modes);
  }

  std::string Payload(SSpectrometer &s) {
    STCPIPSerialBlock message(0);
    s.WriteToBlock(message, false);
    return message.Data;
  }

  SDeviceTimeScale scale_{0.001};
  ThreadLog log_;
  TempFolder folder_;
};

} // namespace

TEST_F(BenchConfigThreaded, EverySectionLoads) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  EXPECT_EQ(s.ConfigName, "Bench X-band");
  EXPECT_EQ(s.ConfigFileName, "bench.cfg");
  EXPECT_EQ(s.ConfigurationFileName(), folder_.File("bench.cfg"));
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsLoaded);
  EXPECT_TRUE(log_.Has("Spectrometer: Create. Unknown device 'HP5334'."));

  // Devices: System first, the unknown type missing, the second "System" entry skipped.
  std::vector<std::string> names;
  s.GetDeviceNames(names);
  ASSERT_EQ(names, (std::vector<std::string>{"System", "Field", "Source", "Digitizer"}));
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(s.GetDevice(i), nullptr) << i;
    EXPECT_EQ(s.GetDevice(i)->Index, i);
  }
  EXPECT_EQ(s.GetDevice(1)->TypeName, "DUMMY");
  EXPECT_EQ(s.GetDevice(3)->TypeName, "DUMMYSC");
  EXPECT_EQ(s.GetDevice(1)->GetStatus(), 4);
  const SPropImage *field = s.FindDeviceProperty("Field@Field");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Unit, "G");
  EXPECT_DOUBLE_EQ(field->LimitMaximum, 15000);
  EXPECT_EQ(s.FindDeviceProperty("Shots@System"), s.GetSystemDevice()->GetProperty(0));
  EXPECT_EQ(s.FindDeviceProperty("Shots"), nullptr);
  EXPECT_EQ(s.FindDeviceProperty("@Field"), nullptr);
  EXPECT_EQ(s.FindDeviceProperty("Field@Nowhere"), nullptr);
  EXPECT_GE(s.GetDevice(2)->FindOutputIndex("MW"), 0);

  ASSERT_EQ(s.Aliases.size(), 2u);
  EXPECT_EQ(s.Aliases.at("field").Value, "Field@Field");
  EXPECT_EQ(s.Aliases.at("field").Description, "Magnetic field, in G");
  ASSERT_EQ(s.Monitoring.size(), 1u);
  EXPECT_EQ(s.Monitoring.at("FieldMonitor").Device, "Field");
  ASSERT_EQ(s.Plugins.size(), 1u);
  EXPECT_EQ(s.Plugins[0], keyvalue("sweep", "sweep_plugin", "Field sweep"));
  ASSERT_EQ(s.CalibrationClasses.size(), 1u);
  ASSERT_EQ(s.CalibrationTables.size(), 1u); // "Orphan" has no class
  EXPECT_EQ(s.CalibrationTables.at("BridgeTable").GetRowText(1), "20,9.75");
  ASSERT_EQ(s.OperationalModes.size(), 2u);
  EXPECT_EQ(s.OperationalModes[1].Name, "Pulse, two channels");
  EXPECT_EQ(s.OperationalModes[1].StartScript, LongScript());
  ASSERT_EQ(s.ScopeControls.Size(), 2u);
  EXPECT_EQ(s.ScopeControls.Controls[0].Label, "Field, coarse");
  EXPECT_EQ(s.ScopeControls.Controls[0].Property, "Field");
  EXPECT_EQ(s.ScopeControls.Controls[1].Steps, 150);
  ASSERT_EQ(s.UserControls.Size(), 1u);
  EXPECT_EQ(s.UserControls.Controls[0].Label, "Go, now");
  EXPECT_DOUBLE_EQ(s.UserControls.Controls[0].Value, 9.75);
  ASSERT_EQ(s.SampleInfoOptions.size(), 2u);
  EXPECT_EQ(s.SampleInfoOptions[0].name, "sample_info");
  ASSERT_EQ(s.ExperimentInfoOptions.size(), 2u);
  EXPECT_DOUBLE_EQ(s.ExperimentInfoOptions[1].maximum, 300);
  ASSERT_EQ(s.AcquisitionSchemes.size(), 2u);
  EXPECT_EQ(s.AcquisitionSchemes[0].InputSize, 2000);
  EXPECT_DOUBLE_EQ(s.AcquisitionSchemes[0].Parameters[0].Value, 100);
  EXPECT_DOUBLE_EQ(s.AcquisitionSchemes[1].Parameters[1].Value, 20);
}

TEST_F(BenchConfigThreaded, SaveLoadSaveIsByteIdentical) {
  TempFolder out1, out2;
  SSpectrometer first;
  first.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  ASSERT_TRUE(first.SaveConfiguration(out1.Path(), "bench"));
  EXPECT_TRUE(log_.Has("Spectrometer: Spectrometer configuration file '" + out1.File("bench.cfg") +
                       "' is saved."));
  SSpectrometer second;
  second.LoadConfiguration(out1.Path(), "", "bench.cfg");
  ASSERT_TRUE(second.SaveConfiguration(out2.Path(), "bench.cfg"));
  const std::string once = out1.Read("bench.cfg");
  EXPECT_EQ(out2.Read("bench.cfg"), once);

  // The same instrument, to the last transfer item, after the round trip.
  SSpectrometer reread;
  reread.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  EXPECT_EQ(Payload(second), Payload(reread));

  // What a save writes: no "System", scheme parameters and input size, escaped commas.
  EXPECT_EQ(once.find("[System]"), std::string::npos);
  EXPECT_NE(once.find("devices=Field Source Digitizer \n"), std::string::npos);
  EXPECT_NE(once.find("PARstart-point=100"), std::string::npos);
  EXPECT_NE(once.find("InputSize=2000"), std::string::npos);
  EXPECT_NE(once.find("control0=0,Field\\, coarse,Field@Field"), std::string::npos);
  EXPECT_NE(once.find("control0=1,Go\\, now,Frequency@Source, 9.75"), std::string::npos);
  EXPECT_EQ(once.find("Orphan"), std::string::npos);
  EXPECT_NE(once.find("DeviceName=DUMMYSC\nDeviceVendor=Generic\n"), std::string::npos);
  // Sections of a new file stand in the documented order.
  std::vector<std::string> order = {"[spectrometer]", "[Field]", "[aliases]", "[monitoring]",
                                    "[MONITORFieldMonitor]", "[sweep]", "[plugins]",
                                    "[CLB_Bridge]", "[CTBL_BridgeTable]", "[OPMODECW]",
                                    "[ScopeWindow]", "[UserControls]", "[subject_info_opt]",
                                    "[exper_info_opt]", "[ACQSCHEMEBoxCar]"};
  std::size_t at = 0;
  for (const auto &section : order) {
    const std::size_t found = once.find(section);
    ASSERT_NE(found, std::string::npos) << section;
    EXPECT_GT(found + 1, at) << section;
    at = found;
  }
}

TEST_F(BenchConfigThreaded, PythonConfigparserReadsTheSavedFile) {
  TempFolder out;
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  ASSERT_TRUE(s.SaveConfiguration(out.Path(), "bench"));
  const std::string text = ConfigparserKeys(
      out.File("bench.cfg"), "spectrometer:configname spectrometer:devices Field:DeviceDLL"
                             " Field:IsDisabled aliases:alias0 UserControls:controln"
                             " ACQSCHEMEBoxCar:PARend-point OPMODEPulse:Name System:DeviceDLL");
  EXPECT_EQ(text, "spectrometer:configname=Bench X-band\n"
                  "spectrometer:devices=Field Source Digitizer\n"
                  "Field:DeviceDLL=DUMMY\n"
                  "Field:IsDisabled=0\n"
                  "aliases:alias0=field,Field@Field,Magnetic field, in G\n"
                  "UserControls:controln=1\n"
                  "ACQSCHEMEBoxCar:PARend-point=400\n"
                  "OPMODEPulse:Name=Pulse, two channels\n"
                  "System:DeviceDLL missing\n");
}

TEST_F(BenchConfigThreaded, SaveNamesStayUnderTheFolder) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  TempFolder out;
  // One leading backslash means "relative to the folder" (also after a drive prefix), as for a
  // load; a "/" is absolute.
  EXPECT_TRUE(s.SaveConfiguration(out.Path(), "\\sub\\x"));
  EXPECT_TRUE(std::filesystem::exists(out.File("sub/x.cfg")));
  std::filesystem::remove(out.File("sub/x.cfg"));
  EXPECT_TRUE(s.SaveConfiguration(out.Path(), "C:\\sub\\x"));
  EXPECT_TRUE(std::filesystem::exists(out.File("sub/x.cfg")));
  EXPECT_FALSE(s.SaveConfiguration(out.Path(), "/sub/z"));
  EXPECT_FALSE(std::filesystem::exists(out.File("sub/z.cfg")));
  EXPECT_TRUE(s.SaveConfiguration(out.Path(), "\\y.txt"));
  EXPECT_TRUE(std::filesystem::exists(out.File("y.cfg")));
  EXPECT_TRUE(s.SaveConfiguration(out.Path(), "plain.old"));
  EXPECT_TRUE(std::filesystem::exists(out.File("plain.cfg")));
  EXPECT_FALSE(s.SaveConfiguration(out.Path(), "../escape"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out.Path()).parent_path() / "escape.cfg"));
  EXPECT_FALSE(s.SaveConfiguration(out.Path(), ""));
  // The configuration keeps the name it was loaded from.
  EXPECT_EQ(s.ConfigurationFileName(), folder_.File("bench.cfg"));
}

TEST_F(BenchConfigThreaded, SaveIntoAFolderThatCannotBeMadeFails) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  TempFolder out;
  out.Write("blocker", "a file where a folder should be");
  EXPECT_FALSE(s.SaveConfiguration(out.Path(), "blocker/x"));
  EXPECT_EQ(log_.Count("Spectrometer: Configuration file '" + out.File("blocker/x.cfg") +
                       "' is not saved"),
            1);
}

TEST_F(BenchConfigThreaded, LoadNamesOutsideTheFolderAreRefused) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  const std::size_t before = log_.Lines().size();
  for (const char *name : {"../bench.cfg", "/etc/passwd"}) {
    s.LoadConfiguration(folder_.Path(), "", name);
    EXPECT_EQ(s.ConfigName, "Bench X-band") << name;
    EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 4) << name;
    s.Load(folder_.Path(), "", name);
  }
  EXPECT_GE(log_.Lines().size(), before + 4); // one refusal per call
}

TEST_F(BenchConfigThreaded, NothingIsLoadedOrDeletedWhileDevicesRun) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  const std::string before = Payload(s);
  s.SetRunState(SSpectrometer::rsRunning);
  s.LoadConfiguration("", "", "");
  s.Load(folder_.Path(), "", "bench.cfp");
  s.DeleteDevice(1);
  EXPECT_EQ(Payload(s), before);
  EXPECT_EQ(log_.Count("Spectrometer: Loading of configuration"), 1);
  EXPECT_EQ(log_.Count("Spectrometer: Loading of pulse configuration"), 1);
  EXPECT_EQ(log_.Count("Spectrometer: Deletion of device Field"), 1);
  s.SetRunState(SSpectrometer::rsLoaded);
  s.DeleteDevice(1);
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 3);
  EXPECT_TRUE(log_.Has("Spectrometer: Device Field is being deleted."));
  // The destructor's unload is never refused.
  s.SetRunState(SSpectrometer::rsRunning);
}

TEST_F(BenchConfigThreaded, MissingFileLeavesNothingOfTheLastConfiguration) {
  SSpectrometer s;
  s.LoadConfiguration(folder_.Path(), "", "bench.cfg");
  s.LoadConfiguration(folder_.Path(), "", "missing.cfg");
  EXPECT_TRUE(log_.Has("Spectrometer: Configuration file '" + folder_.File("missing.cfg") +
                       "' does not exist."));
  EXPECT_TRUE(log_.Has("Spectrometer: Create. There is no devices to initialize!"));
  EXPECT_EQ(s.ConfigName, "Unknown");
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 1);
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsUnloaded);
  EXPECT_TRUE(s.Aliases.empty());
  EXPECT_TRUE(s.Plugins.empty());
  EXPECT_TRUE(s.AcquisitionSchemes.empty());
  ASSERT_EQ(s.OperationalModes.size(), 1u);
  EXPECT_EQ(s.OperationalModes[0].Key, "DEFAULT");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("missing.cfg")));
}

TEST_F(BenchConfigThreaded, DevicesListEdgeCases) {
  struct Case {
    const char *devices;
    std::vector<std::string> names;
  };
  for (const Case &c : {Case{"A  B", {"System", "A", "B"}},
                        Case{"A,B", {"System", "A,B"}},
                        Case{"A A", {"System", "A"}}}) {
    TempFolder t;
    t.Write("d.cfg", std::string("[spectrometer]\ndevices = ") + c.devices +
                         "\n[A]\nDeviceDLL = DUMMY\n[B]\nDeviceDLL = DUMMY\n[A,B]\nDeviceDLL = DUMMY\n");
    SSpectrometer s;
    s.LoadConfiguration(t.Path(), "", "d.cfg");
    std::vector<std::string> names;
    s.GetDeviceNames(names);
    EXPECT_EQ(names, c.names) << c.devices;
  }
}
