// Aliases, monitoring, operational modes and calibrations through the INI store and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/IniFileEx.h"
#include "model/Calibration.h"
#include "model/ConfigKey.h"
#include "model/CustomControl.h"
#include "model/MonitoringSettings.h"
#include "model/OperationalMode.h"

namespace {

// Gives each test its own new directory and file path, so runs side by side do not meet, and
// removes the directory with its contents afterwards.
class ConfigSections : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cfgsecXXXXXX").string();
    // mkdtemp writes the chosen letters over the six X in place, hence the writable buffer; tmpl
    // holds the real name only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.cfg";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Looks at the saved file with a Python script instead of the C++ reader: passes it the path and
  // the section:key names and returns what it prints. If popen fails or nothing is printed, the
  // result is empty and the searches in the callers fail.
  std::string Python(const std::vector<std::string> &keys) {
    std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                      "/tests/interop/read_cfg_sections.py " + path_;
    // Quotes keep a key with a blank, such as CTBL_Levels, 2026:class, one argument. A key must
    // not hold a single quote itself.
    for (const auto &k : keys)
      cmd += " '" + k + "'";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p))
        out += buf;
      pclose(p);
    }
    return out;
  }

  std::string dir_, path_;
};

// One record set for the save tests, with the awkward cases built in: commas in names, values and
// descriptions, an empty description, a blank script line, an empty last entry and a table whose
// class does not exist.
struct Fixture {
  SConfigKeyMap aliases;
  SMonitoringMap monitors;
  std::vector<SOperationalMode> modes;
  SCalibrationClassMap classes;
  SCalibrationTableMap tables;

  Fixture() {
    aliases["B0"] = SConfigKey("B0", "Field@Magnet", "centre field, in gauss");
    aliases["odd,name"] = SConfigKey("odd,name", "P,1@Dev", "plain");
    aliases["MW"] = SConfigKey("MW", "Frequency@Bridge", "");
    monitors["M1"].Name = "M1";
    monitors["M1"].Device = "Magnet";
    monitors["M2"].Name = "M2";
    monitors["M2"].Device = "Bridge";
    modes.emplace_back("CW", "Continuous wave", true, false);
    // Three lines with the middle one empty. Each line has its own key, counted from 0, so
    // ScriptStart_1 is the empty line and ScriptStart_2 the Power line.
    modes.back().StartScript = ".spec.Magnet.Field = 3400;\r\n\r\n.spec.Bridge.Power = 1;";
    modes.emplace_back("PULSE", "Pulsed", false, true);
    SCalibrationClass c("Power", "attenuator, two steps");
    c.SetSettingsText("Att,Attenuation@Bridge,Note\\, free,a = arg\\, 1");
    classes["Power"] = c;
    SCalibrationTable t("Steps", "Power", "measured 2026");
    t.SetClass(c);
    t.SetRowText("10,x\\,y", 0);
    t.SetRowText("20,", 1);
    tables["Steps"] = t;
    // SetClass is not called, and no class of this name is in the map. The table is still written
    // to the list of tables, but loading leaves it out.
    SCalibrationTable orphan("Lost", "NoSuchClass", "");
    tables["Lost"] = orphan;
    // Names with a comma, here and for the table below, are escaped in the spectrometer lists,
    // where commas separate, but stand plain in a section name such as CTBL_Levels, 2026 and in
    // the class key.
    SCalibrationClass gain("Gain, high", "");
    gain.SetSettingsText("G,Gain@Receiver");
    classes["Gain, high"] = gain;
    SCalibrationTable levels("Levels, 2026", "Gain, high", "");
    levels.SetClass(gain);
    levels.SetRowText("3", 0);
    tables["Levels, 2026"] = levels;
  }

  // Calibrations and modes both put keys into [spectrometer], so the later writer must leave the
  // earlier one's keys in place.
  void Write(SParameterFileLoader &f) const {
    WriteAliases(f, aliases);
    WriteMonitoring(f, monitors);
    WriteCalibrations(f, classes, tables);
    WriteOperationalModes(f, modes);
  }
};

} // namespace

TEST_F(ConfigSections, SaveAndLoadGiveTheSameRecords) {
  Fixture fx;
  {
    // No save call is made: the data has to be on disk once f goes out of scope. The block ends
    // before the same path is opened again, so the records below come from the file and not from
    // memory.
    SIniFileEx f(path_);
    fx.Write(f);
  }
  SIniFileEx f(path_);
  SConfigKeyMap aliases;
  SMonitoringMap monitors;
  std::vector<SOperationalMode> modes;
  SCalibrationClassMap classes;
  SCalibrationTableMap tables;
  ReadAliases(f, aliases);
  ReadMonitoring(f, monitors);
  ReadOperationalModes(f, modes);
  ReadCalibrations(f, classes, tables);

  ASSERT_EQ(aliases.size(), 3u);
  for (const auto &[name, key] : fx.aliases) {
    ASSERT_TRUE(aliases.count(name)) << name;
    EXPECT_EQ(aliases[name].Value, key.Value);
    EXPECT_EQ(aliases[name].Description, key.Description);
  }
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors["M2"].Device, "Bridge");
  ASSERT_EQ(modes.size(), 2u);
  for (std::size_t i = 0; i < modes.size(); ++i)
    EXPECT_TRUE(modes[i].SameContent(fx.modes[i])) << modes[i].Key << ": " << modes[i].StartScript;

  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes["Gain, high"].GetSettingsText(), "G,Gain@Receiver");
  ASSERT_EQ(tables.count("Levels, 2026"), 1u);
  EXPECT_EQ(tables["Levels, 2026"].GetRowText(0), "3");
  const auto &c = classes["Power"];
  EXPECT_EQ(c.Description, "attenuator, two steps");
  ASSERT_EQ(c.Fields.size(), 2u);
  EXPECT_EQ(c.Fields[1].Name, "Note, free");
  EXPECT_EQ(c.Fields[1].Target, "a = arg, 1");
  ASSERT_EQ(tables.size(), 2u) << "a table of a missing class is left out";
  const auto &t = tables["Steps"];
  EXPECT_EQ(t.Description, "measured 2026");
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0][1].Value, "x,y");
  EXPECT_EQ(t.Rows[1][1].Value, "");
  EXPECT_EQ(t.ActiveRow, -1);
}

TEST_F(ConfigSections, PythonReadsTheSections) {
  Fixture fx;
  {
    SIniFileEx f(path_);
    fx.Write(f);
  }
  const std::string out = Python({"aliases:number", "aliases:alias0", "aliases:alias2",
                                  "monitoring:monitor1", "MONITORM1:Device",
                                  "spectrometer:calibrations", "spectrometer:cal_tables",
                                  "CTBL_Levels, 2026:class",
                                  "CLB_Power:settings", "CTBL_Steps:nset", "CTBL_Steps:set0",
                                  "spectrometer:opmodes", "OPMODECW:Default",
                                  "OPMODECW:DemonExecuteAllowed", "OPMODECW:ScriptStart_1",
                                  "OPMODECW:ScriptStart_2"});
  // The text as stored, before unescaping. Maps are written in key order, capitals before small
  // letters: B0, MW and odd,name become alias0 to alias2, and M2 is monitor1. An alias line
  // escapes commas in name and value only; the description is the rest of the line and needs no
  // escape for them.
  const char *expected[] = {
      "aliases:number=3",
      "aliases:alias0=B0,Field@Magnet,centre field, in gauss",
      "aliases:alias2=odd\\,name,P\\,1@Dev,plain",
      "monitoring:monitor1=M2",
      "MONITORM1:Device=Magnet",
      "spectrometer:calibrations=Gain\\, high,Power",
      "spectrometer:cal_tables=Levels\\, 2026,Lost,Steps",
      "CTBL_Levels, 2026:class=Gain, high",
      "CLB_Power:settings=Att,Attenuation@Bridge,Note\\, free,a = arg\\, 1",
      "CTBL_Steps:nset=2",
      "CTBL_Steps:set0=10,x\\,y",
      "spectrometer:opmodes=CW,PULSE",
      "OPMODECW:Default=1",
      "OPMODECW:DemonExecuteAllowed=0",
      "OPMODECW:ScriptStart_1=",
      "OPMODECW:ScriptStart_2=.spec.Bridge.Power = 1;",
  };
  // The line break in the search pins the end of the value: without it ScriptStart_1= would also
  // match a line that has text after the equals sign.
  for (const char *line : expected)
    EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
}

TEST_F(ConfigSections, FilesInTheStoredFormReadAsBefore) {
  {
    std::ofstream f(path_);
    f << "[spectrometer]\ncalibrations=Power, Gain\ncal_tables=T\n"
      << "[aliases]\nnumber=4\nalias0=B0,Field@Magnet,centre field\nalias1=short,P@D\n"
      << "alias2=more,P@D,text,with,commas\nalias3=B0,Other@D,again\n"
      << "[CLB_Power]\nsettings=A,a@x,B,b@y\ndescription=d\n"
      << "[CTBL_T]\nclass=Power\nnset=2\nset0=1, 2\nset1=3\n"
      << "[monitoring]\nnumber=1\nmonitor0=M\n[MONITORM]\nDevice=RF\n";
  }
  SIniFileEx f(path_);
  SConfigKeyMap aliases;
  ReadAliases(f, aliases);
  ASSERT_EQ(aliases.size(), 3u); // B0 twice: the later one wins
  EXPECT_EQ(aliases["B0"].Value, "Other@D");
  EXPECT_EQ(aliases["short"].Value, "P@D");
  EXPECT_EQ(aliases["short"].Description, "");
  EXPECT_EQ(aliases["more"].Description, "text,with,commas");

  SCalibrationClassMap classes;
  SCalibrationTableMap tables;
  ReadCalibrations(f, classes, tables);
  ASSERT_EQ(classes.size(), 2u); // "Gain" has no section: an empty class
  EXPECT_TRUE(classes["Gain"].Fields.empty());
  ASSERT_EQ(classes["Power"].Fields.size(), 2u);
  EXPECT_EQ(classes["Power"].Fields[0].Target, "a@x");
  auto &t = tables["T"];
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0][1].Value, "2");
  EXPECT_EQ(t.Rows[1][0].Value, "3");
  EXPECT_EQ(t.Rows[1][1].Value, "");

  SMonitoringMap monitors;
  ReadMonitoring(f, monitors);
  EXPECT_EQ(monitors["M"].Device, "RF");

  std::vector<SOperationalMode> modes;
  ReadOperationalModes(f, modes);
  // The file has no opmodes key. The list is then not empty but holds one mode, DEFAULT, which is
  // both default and executable.
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_TRUE(modes[0].SameContent(SOperationalMode("DEFAULT", "Default", true, true)));
}

TEST_F(ConfigSections, ModeWithoutExecuteKeyIsExecutable) {
  {
    std::ofstream f(path_);
    f << "[spectrometer]\nopmodes=Tune, Run\n[OPMODETune]\nName=Tuning\n"
      << "[OPMODERun]\nName=Run\nDefault=1\nDemonExecuteAllowed=0\n";
  }
  SIniFileEx f(path_);
  std::vector<SOperationalMode> modes;
  ReadOperationalModes(f, modes);
  ASSERT_EQ(modes.size(), 2u);
  // Missing keys fall back differently: without Default a mode is not the default one, without
  // DemonExecuteAllowed it may be executed.
  EXPECT_TRUE(modes[0].SameContent(SOperationalMode("Tune", "Tuning", false, true)));
  EXPECT_TRUE(modes[1].SameContent(SOperationalMode("Run", "Run", true, false)));
}

TEST_F(ConfigSections, UserControlListsRoundTrip) {
  SCustomControls scope, user;
  scope.Controls.resize(2);
  scope.Controls[0].FromText("2,Field,Field@Magnet, 3300, 3500, 200");
  scope.Controls[1].FromText("1,Zero,Offset@DAC, 0.5");
  user.Controls.resize(1);
  user.Controls[0].FromText("0,Power,Att@Bridge");
  {
    SIniFileEx f(path_);
    // The two lists share the key prefix and are kept apart by the section. The count goes under
    // the prefix plus n, here controln.
    scope.SaveToIni(f, "ScopeWindow", "control");
    user.SaveToIni(f, "UserControls", "control");
  }
  SIniFileEx f(path_);
  SCustomControls back;
  back.LoadFromIni(f, "ScopeWindow", "control");
  ASSERT_EQ(back.Controls.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(back.Controls[i].SameContent(scope.Controls[i])) << i;
  const std::string out = Python({"ScopeWindow:controln", "ScopeWindow:control0",
                                  "UserControls:control0"});
  EXPECT_NE(out.find("ScopeWindow:controln=2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ScopeWindow:control0=2,Field,Field@Magnet, 3300, 3500, 200\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("UserControls:control0=0,Power,Att@Bridge\n"), std::string::npos) << out;
}

TEST_F(ConfigSections, DamagedCountsAreCut) {
  {
    std::ofstream f(path_);
    // The counts are damaged in different ways: far too high, negative, or the largest 32-bit
    // number. The table's class is present, since a table of a missing class would be left out and
    // its row count never seen.
    f << "[spectrometer]\ncalibrations=C\ncal_tables=T\n[CLB_C]\nsettings=a,a@x\n"
      << "[CTBL_T]\nclass=C\nnset=999999999\n[aliases]\nnumber=2000000000\n"
      << "[monitoring]\nnumber=-5\n[ScopeWindow]\ncontroln=2147483647\n";
  }
  SIniFileEx f(path_);
  SConfigKeyMap aliases;
  ReadAliases(f, aliases);
  EXPECT_EQ(aliases.size(), 1u); // every missing line is the same empty alias
  SMonitoringMap monitors;
  ReadMonitoring(f, monitors);
  EXPECT_TRUE(monitors.empty());
  SCalibrationClassMap classes;
  SCalibrationTableMap tables;
  ReadCalibrations(f, classes, tables);
  // Cut to the limit, not refused: the table has that many rows though no set line exists.
  EXPECT_EQ(tables["T"].Rows.size(), static_cast<std::size_t>(kMaxConfigListCount));
  SCustomControls controls;
  controls.LoadFromIni(f, "ScopeWindow", "control");
  EXPECT_EQ(controls.Controls.size(), static_cast<std::size_t>(kMaxConfigListCount));
}

TEST(AliasLine, SplitCases) {
  struct Case {
    const char *line, *name, *definition, *description;
  };
  const Case cases[] = {
      {"a,b@c,text", "a", "b@c", "text"},
      {"a,b@c", "a", "b@c", ""},
      {"a", "a", "", ""},
      {"", "", "", ""},
      {" a, b@c, text, more", "a", "b@c", "text, more"},
      {"a\\,1,b\\,2@c,t", "a,1", "b,2@c", "t"},
      {"C:\\\\dir\\\\,x\\\\y@dev,d\\e", "C:\\dir\\", "x\\y@dev", "d\\e"},
      {"p\\q,r\\s@t", "p\\q", "r\\s@t", ""}, // an unescaped backslash reads as written
  };
  for (const auto &c : cases) {
    const SConfigKey k = ParseAliasLine(c.line);
    EXPECT_EQ(k.Key, c.name) << c.line;
    EXPECT_EQ(k.Value, c.definition) << c.line;
    EXPECT_EQ(k.Description, c.description) << c.line;
    EXPECT_EQ(k.Default, 0);
  }
}
