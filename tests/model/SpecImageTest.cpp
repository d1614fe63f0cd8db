#include "model/SpecImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::unique_ptr<SPropImage> Prop(const std::string &name, double value, const std::string &unit) {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->Unit = unit;
  p->SetRange(-1e6, 1e6, true);
  p->SetValue(value);
  return p;
}

std::unique_ptr<SDeviceImage> Device(const std::string &name, int props) {
  auto d = std::make_unique<SDeviceImage>();
  d->Name = name;
  d->Vendor = "Sim";
  d->TypeName = "DUMMY";
  for (int i = 0; i < props; ++i)
    d->Properties.push_back(Prop("P" + std::to_string(i), i, "V"));
  return d;
}

// A populated image: devices, aliases, modes, monitors, schemes, templates, calibrations.
void Populate(SSpecImage &s) {
  s.ConfigName = "bench";
  s.ConfigFileName = "/cfg/bench.cfg";
  s.Devices.push_back(Device("Magnet", 2));
  s.Devices.back()->Properties[0]->Name = "Field";
  s.Devices.push_back(Device("Bridge", 3));
  s.Devices.back()->Outputs.emplace_back("signal", 2048, false);
  s.Devices.back()->Keys["Port"] = SConfigKey("Port", "COM1", "serial");
  for (int i = 0; i < s.GetDeviceCount(); ++i)
    s.Devices[static_cast<std::size_t>(i)]->Index = i;
  s.DeviceTypes.emplace_back("Sim", "Dummy", "Generic", "DUMMY");
  s.DeviceTypes.emplace_back("Sim", "Scope", "Digitizer", "DUMMYSC");
  s.BuiltIn[0].SetUnit("s");
  s.BuiltIn[0].SetRange(1e-6, 1e5, true);
  s.Aliases["B0"] = SConfigKey("B0", "Field@Magnet", "centre field");
  s.OperationalModes.emplace_back("CW", "Continuous", true, true);
  s.OperationalModes.back().StartScript = "a = 1;\r\nb = 2;";
  s.Monitoring["M"].Name = "M";
  s.Monitoring["M"].Device = "Bridge";
  s.AcquisitionSchemes.resize(1);
  s.AcquisitionSchemes[0].Name = "Boxcar";
  s.Plugins.emplace_back("tune", "sweep_plugin", "Tuning");
  s.SampleInfoOptions.push_back(SInfoFieldOption("sample_info"));
  s.SampleInfoOptions.back().kind = ifMemo;
  s.ExperimentInfoOptions.push_back(SInfoFieldOption("template"));
  s.ExperimentInfoOptions.back().kind = ifText;
  s.ScopeControls.Controls.emplace_back();
  s.ScopeControls.Controls.back().Label = "Field";
  SCalibrationClass c("Power", "");
  c.SetSettingsText("Att,P0@Bridge");
  s.CalibrationClasses["Power"] = c;
  SCalibrationTable t("Steps", "Power", "");
  t.SetClass(c);
  t.SetRowText("10", 0);
  s.CalibrationTables["Steps"] = t;
}

STCPIPSerialBlock Message(std::vector<SSerialBlock> items) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  m.Pack(items);
  m.Finalize();
  return m;
}

SSerialBlock Nest(int32_t tag, std::vector<SSerialBlock> items) {
  SSerialBlock b(tag);
  b.Pack(items);
  return b;
}

std::vector<int32_t> TopTags(STCPIPSerialBlock &m) {
  std::vector<SSerialBlock> items;
  m.Unpack(items);
  std::vector<int32_t> tags;
  for (auto &i : items)
    tags.push_back(i.Tag);
  return tags;
}

void ExpectSameImage(SSpecImage &a, SSpecImage &b) {
  EXPECT_EQ(a.ConfigName, b.ConfigName);
  EXPECT_EQ(a.ConfigFileName, b.ConfigFileName);
  ASSERT_EQ(a.GetDeviceCount(), b.GetDeviceCount());
  for (int i = 0; i < a.GetDeviceCount(); ++i) {
    SDeviceImage &x = *a.GetDevice(i), &y = *b.GetDevice(i);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_TRUE(x.SameDescription(y));
    EXPECT_EQ(x.Index, y.Index);
    ASSERT_EQ(x.GetPropCount(), y.GetPropCount());
    for (int k = 0; k < x.GetPropCount(); ++k) {
      ASSERT_NE(x.GetPropImage(k), nullptr);
      ASSERT_NE(y.GetPropImage(k), nullptr);
      EXPECT_EQ(x.GetPropImage(k)->Name, y.GetPropImage(k)->Name);
      EXPECT_EQ(x.GetPropImage(k)->Value, y.GetPropImage(k)->Value);
      EXPECT_EQ(x.GetPropImage(k)->Unit, y.GetPropImage(k)->Unit);
    }
    EXPECT_EQ(x.Outputs.size(), y.Outputs.size());
    EXPECT_EQ(x.Keys.size(), y.Keys.size());
  }
  ASSERT_EQ(a.DeviceTypes.size(), b.DeviceTypes.size());
  for (std::size_t i = 0; i < a.DeviceTypes.size(); ++i)
    EXPECT_TRUE(a.DeviceTypes[i].SameDescription(b.DeviceTypes[i]));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a.BuiltIn[i].Unit, b.BuiltIn[i].Unit);
    EXPECT_EQ(a.BuiltIn[i].LimitMinimum, b.BuiltIn[i].LimitMinimum);
  }
  ASSERT_EQ(a.Aliases.size(), b.Aliases.size());
  for (auto &[name, key] : a.Aliases) {
    EXPECT_EQ(key.Value, b.Aliases[name].Value);
    EXPECT_EQ(key.Description, b.Aliases[name].Description);
  }
  ASSERT_EQ(a.OperationalModes.size(), b.OperationalModes.size());
  for (std::size_t i = 0; i < a.OperationalModes.size(); ++i)
    EXPECT_TRUE(a.OperationalModes[i].SameContent(b.OperationalModes[i]));
  ASSERT_EQ(a.Monitoring.size(), b.Monitoring.size());
  for (auto &[name, m] : a.Monitoring)
    EXPECT_EQ(m.Device, b.Monitoring[name].Device);
  ASSERT_EQ(a.AcquisitionSchemes.size(), b.AcquisitionSchemes.size());
  for (std::size_t i = 0; i < a.AcquisitionSchemes.size(); ++i)
    EXPECT_EQ(a.AcquisitionSchemes[i].Name, b.AcquisitionSchemes[i].Name);
  EXPECT_EQ(a.Plugins, b.Plugins);
  ASSERT_EQ(a.SampleInfoOptions.size(), b.SampleInfoOptions.size());
  EXPECT_EQ(b.SampleInfoOptions[0].name, "sample_info");
  EXPECT_EQ(b.SampleInfoOptions[0].kind, ifMemo);
  ASSERT_EQ(a.ExperimentInfoOptions.size(), b.ExperimentInfoOptions.size());
  EXPECT_EQ(b.ExperimentInfoOptions[0].name, "template");
  ASSERT_EQ(a.ScopeControls.Controls.size(), b.ScopeControls.Controls.size());
  for (std::size_t i = 0; i < a.ScopeControls.Controls.size(); ++i)
    EXPECT_TRUE(a.ScopeControls.Controls[i].SameContent(b.ScopeControls.Controls[i]));
  ASSERT_EQ(a.CalibrationClasses.size(), b.CalibrationClasses.size());
  EXPECT_EQ(a.CalibrationClasses["Power"].GetSettingsText(),
            b.CalibrationClasses["Power"].GetSettingsText());
  ASSERT_EQ(a.CalibrationTables.size(), b.CalibrationTables.size());
  EXPECT_EQ(a.CalibrationTables["Steps"].GetRowText(0), b.CalibrationTables["Steps"].GetRowText(0));
}

} // namespace

TEST(SpecImageTransfer, FullWriteAppliedToFreshImageGivesEqualImage) {
  SSpecImage src;
  Populate(src);
  src.MarkAllChanged();
  STCPIPSerialBlock m(tcpSetParsCFG);
  src.WriteToBlock(m, false);
  STCPIPSerialBlock received(static_cast<const SDataBlock &>(m));
  SSpecImage dst;
  const int32_t mask = dst.ApplyParameters(received);
  EXPECT_EQ(mask & SSpecImage::smFailed, 0);
  EXPECT_TRUE(mask & SSpecImage::smDevicesRebuilt);
  EXPECT_TRUE(mask & SSpecImage::smConfiguration);
  ExpectSameImage(src, dst);
  for (auto &d : dst.Devices)
    EXPECT_EQ(d->SpecImage, &dst);
}

TEST(SpecImageTransfer, ChangedOnlyWrites) {
  SSpecImage src;
  Populate(src);
  src.ClearChanged();
  STCPIPSerialBlock nothing(tcpSetParsCFG);
  src.WriteToBlock(nothing, true);
  EXPECT_TRUE(TopTags(nothing).empty());

  // A client renames the bridge (selected by its old name); the engine's echo has to select it
  // by position, since the receivers still know it by the old name.
  SSerialBlock rename(13);
  rename.Pack({SSerialBlock(4, "Bridge2")});
  auto edit = Message({SSerialBlock(11, "Bridge"), rename});
  src.ApplyParameters(edit);
  src.GetDevice(0)->GetPropImage(1)->SetValue(42);
  src.GetDevice(0)->Status = 0x1;
  STCPIPSerialBlock changes(tcpSetParsCFG);
  src.WriteToBlock(changes, true);
  EXPECT_EQ(TopTags(changes), (std::vector<int32_t>{11, 13, 10, 13}));

  SSpecImage dst;
  Populate(dst);
  dst.ApplyParameters(changes);
  ASSERT_NE(dst.GetDevice(1), nullptr);
  EXPECT_EQ(dst.GetDevice(1)->Name, "Bridge2");
  ASSERT_NE(dst.GetDevice(0), nullptr);
  ASSERT_NE(dst.GetDevice(0)->GetPropImage(1), nullptr);
  EXPECT_EQ(dst.GetDevice(0)->GetPropImage(1)->Value, 42);
}

TEST(SpecImageTransfer, RemovedAliasesAndMonitorsReachTheReceiver) {
  SSpecImage src, dst;
  Populate(src);
  Populate(dst);
  src.ClearChanged();
  auto edit = Message({SSerialBlock(32, "B0"), SSerialBlock(22, "")});
  src.ApplyParameters(edit);
  STCPIPSerialBlock echo(tcpSetParsCFG);
  src.WriteToBlock(echo, true);
  dst.ApplyParameters(echo);
  EXPECT_TRUE(dst.Aliases.empty());
  EXPECT_TRUE(dst.Monitoring.empty());
}

TEST(SpecImageApply, DeviceListItems) {
  auto dev = [](const std::string &name) {
    SSerialBlock b(13);
    b.Pack({SSerialBlock(4, name)});
    return b;
  };
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"full list", {SSerialBlock(9, int32_t{3}), dev("a"), dev("b"), dev("c"), dev("d")},
       {"a", "b", "c"}},
      {"selectors ignored after a full list",
       {SSerialBlock(9, int32_t{1}), SSerialBlock(10, int32_t{0}), SSerialBlock(11, "Magnet"),
        SSerialBlock(12, int32_t{0}), SSerialBlock(14, "new"), SSerialBlock(15, "a"), dev("a")},
       {"a"}},
      {"by name", {SSerialBlock(11, "Bridge"), dev("B")}, {"Magnet", "B"}},
      {"by index", {SSerialBlock(12, int32_t{1}), dev("B")}, {"Magnet", "B"}},
      {"by missing name", {SSerialBlock(11, "none"), dev("X")}, {"Magnet", "Bridge"}},
      {"position past the end", {SSerialBlock(10, int32_t{2}), dev("X")}, {"Magnet", "Bridge"}},
      {"add", {SSerialBlock(14, "Scope@@@DUMMYSC")}, {"Magnet", "Bridge", ""}},
      {"remove", {SSerialBlock(15, "Magnet")}, {"Bridge"}},
  };
  for (const auto &c : cases) {
    SSpecImage s;
    Populate(s);
    s.ClearChanged();
    auto m = Message(c.items);
    s.ApplyParameters(m);
    std::vector<std::string> names;
    s.GetDeviceNames(names);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(SpecImageApply, AddingAnExistingDeviceChangesNothing) {
  SSpecImage s;
  Populate(s);
  s.ClearChanged();
  auto m = Message({SSerialBlock(14, "Magnet@@@DUMMY")});
  EXPECT_EQ(s.ApplyParameters(m), 0);
  EXPECT_EQ(s.Changed[SSpecImage::siDeviceCount], 0);
  EXPECT_EQ(s.GetDeviceCount(), 2);
}

namespace {
// The engine's factory makes nothing for a device without a type.
class EngineLike : public SSpecImage {
public:
  std::unique_ptr<SDeviceImage> NewDevice(const std::string &, const std::string &type,
                                          int32_t) override {
    if (type.empty())
      return nullptr;
    return std::make_unique<SDeviceImage>();
  }
};
} // namespace

TEST(SpecImageApply, FullDeviceListIsRefusedWhenDevicesCannotBeMade) {
  SSerialBlock dev(13);
  dev.Pack({SSerialBlock(4, "x")});
  struct Case {
    const char *what;
    bool engine;
    std::vector<SSerialBlock> items;
  };
  const Case cases[] = {
      {"factory makes nothing", true, {SSerialBlock(9, int32_t{2}), dev, dev, SSerialBlock(0, "after")}},
      {"count past the items", false, {SSerialBlock(9, int32_t{3}), dev, dev}},
      {"huge count", false, {SSerialBlock(9, int32_t{2000000000}), SSerialBlock(0, "after")}},
      {"negative count", false, {SSerialBlock(9, int32_t{-1}), SSerialBlock(0, "after")}},
  };
  for (const auto &c : cases) {
    std::unique_ptr<SSpecImage> s = c.engine ? std::make_unique<EngineLike>()
                                             : std::make_unique<SSpecImage>();
    Populate(*s);
    auto m = Message(c.items);
    EXPECT_EQ(s->ApplyParameters(m) & SSpecImage::smFailed, SSpecImage::smFailed) << c.what;
    EXPECT_EQ(s->Changed[SSpecImage::siDeviceCount], 2) << c.what;
    ASSERT_EQ(s->GetDeviceCount(), 2) << c.what;
    EXPECT_NE(s->GetDevice(0), nullptr) << c.what;
    EXPECT_EQ(s->GetDeviceName(0), "Magnet") << c.what;
    EXPECT_EQ(s->ConfigName, "bench") << c.what;
  }
}

namespace {
// An image that keeps the device of one name: refused up front (as the engine keeps "System"),
// or only when the delete itself runs (as a device whose command does not end).
class Keeping : public SSpecImage {
public:
  Keeping(std::string kept, bool upFront) : kept_(std::move(kept)), upFront_(upFront) {}
  bool RefusesDelete(int32_t position) override {
    ++asked;
    return upFront_ && GetDeviceName(position) == kept_;
  }
  void DeleteDevice(int32_t position) override {
    ++deletes;
    if (RefusesDelete(position) || GetDeviceName(position) == kept_)
      return;
    SSpecImage::DeleteDevice(position);
  }
  int asked = 0, deletes = 0;

private:
  std::string kept_;
  bool upFront_;
};
} // namespace

TEST(SpecImageApply, DeviceListThatCannotGoEndsAtTheRefusal) {
  struct Case {
    const char *what;
    const char *kept;
    bool upFront;
    std::vector<std::string> names; // after an empty full list
  };
  const Case cases[] = {
      {"refused up front: every device stays", "Bridge", true, {"Magnet", "Bridge"}},
      {"refused by the delete: the others go", "Magnet", false, {"Magnet"}},
  };
  for (const auto &c : cases) {
    Keeping s(c.kept, c.upFront);
    Populate(s);
    auto m = Message({SSerialBlock(9, int32_t{0}), SSerialBlock(0, "after")});
    EXPECT_EQ(s.ApplyParameters(m) & SSpecImage::smFailed, SSpecImage::smFailed) << c.what;
    EXPECT_EQ(s.Changed[SSpecImage::siDeviceCount], 2) << c.what;
    std::vector<std::string> names;
    s.GetDeviceNames(names);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(s.ConfigName, "bench") << c.what;
    EXPECT_LE(s.deletes, 2) << c.what;
  }
  // Called on its own, the loop tries each device once and says whether all went.
  Keeping s("Magnet", false);
  Populate(s);
  EXPECT_FALSE(s.DeleteAllDevices());
  EXPECT_EQ(s.GetDeviceCount(), 1);
  EXPECT_EQ(s.deletes, 2);
  SSpecImage plain;
  Populate(plain);
  EXPECT_TRUE(plain.DeleteAllDevices());
  EXPECT_EQ(plain.GetDeviceCount(), 0);
}

TEST(SpecImageApply, FailedDeviceReadEndsTheMessage) {
  SSpecImage s;
  Populate(s);
  SSerialBlock shortIndex(7);
  shortIndex.Data = "x";
  SSerialBlock bad(13);
  bad.Pack({SSerialBlock(5, "described"), shortIndex});
  auto m = Message({SSerialBlock(11, "Bridge"), bad, SSerialBlock(0, "not applied")});
  EXPECT_EQ(s.ApplyParameters(m) & SSpecImage::smFailed, SSpecImage::smFailed);
  EXPECT_EQ(s.ConfigName, "bench");
  ASSERT_NE(s.GetDevice(1), nullptr);
  EXPECT_EQ(s.GetDevice(1)->Changed[SDeviceImage::diIndex], 2);

  // Without a ClearChanged in between, the next good edit of that device is no failure.
  s.Status = 0;
  SSerialBlock good(13);
  good.Pack({SSerialBlock(5, "fine")});
  auto next = Message({SSerialBlock(11, "Bridge"), good, SSerialBlock(0, "applied")});
  EXPECT_EQ(s.ApplyParameters(next) & SSpecImage::smFailed, 0);
  ASSERT_NE(s.GetDevice(1), nullptr);
  EXPECT_EQ(s.GetDevice(1)->Description, "fine");
  EXPECT_EQ(s.ConfigName, "applied");
}

TEST(SpecImageApply, DeviceValueBitReachesTheSummaryWord) {
  // 0x200 in the accumulated flag of item 13 sets both 0x10000 and 0x200; an empty device item
  // adds nothing of its own.
  SSpecImage s;
  Populate(s);
  s.ClearChanged();
  s.GetDevice(1)->Status = 0x200;
  SSerialBlock dev(13);
  dev.Pack({});
  auto m = Message({SSerialBlock(11, "Bridge"), dev});
  EXPECT_EQ(s.ApplyParameters(m), SSpecImage::smConfiguration | SSpecImage::smDeviceValue);
  EXPECT_EQ(s.Changed[13], 0x200);
}

TEST(SpecImageApply, ShortSelectorsEndTheMessage) {
  for (int32_t tag : {9, 10, 12, 34}) {
    SSpecImage s;
    Populate(s);
    SSerialBlock shortItem(tag);
    shortItem.Data = "ab";
    auto m = Message({shortItem, SSerialBlock(0, "after")});
    EXPECT_EQ(s.ApplyParameters(m) & SSpecImage::smFailed, SSpecImage::smFailed) << tag;
    EXPECT_EQ(s.Changed[tag], 2) << tag;
    EXPECT_EQ(s.ConfigName, "bench") << tag;
  }
}

TEST(SpecImageApply, ActiveCalibration) {
  SSpecImage s;
  Populate(s);
  s.CalibrationTables["Other"] = SCalibrationTable("Other", "Power", "");
  s.CalibrationTables["Other"].ActiveRow = 3;
  s.ClearChanged();
  auto ok = Message({Nest(20, {SSerialBlock(0, "Steps"), SSerialBlock(1, int32_t{0})})});
  EXPECT_EQ(s.ApplyParameters(ok), SSpecImage::smCalibration);
  EXPECT_EQ(s.CalibrationTables["Steps"].ActiveRow, 0);
  EXPECT_EQ(s.CalibrationTables["Other"].ActiveRow, -1);
  EXPECT_EQ(s.CalibrationClasses["Power"].ActiveTable, "Steps");

  for (const char *table : {"Missing", "Orphan"}) {
    SSpecImage t;
    Populate(t);
    t.CalibrationTables["Orphan"] = SCalibrationTable("Orphan", "NoClass", "");
    auto bad = Message({Nest(20, {SSerialBlock(0, table), SSerialBlock(1, int32_t{0})}),
                        SSerialBlock(0, "dropped")});
    EXPECT_EQ(t.ApplyParameters(bad) & SSpecImage::smFailed, SSpecImage::smFailed) << table;
    EXPECT_EQ(t.ConfigName, "bench") << table;
  }
}

TEST(SpecImageNames, ResolutionTable) {
  SSpecImage s;
  Populate(s);
  s.Devices.push_back(Device("x@y", 1));
  s.Aliases["NoAt"] = SConfigKey("NoAt", "Field", "");
  struct Case {
    const char *name;
    const char *device;
    const char *property;
    bool found;
  };
  const Case cases[] = {
      {"Field@Magnet", "Magnet", "Field", true},
      {"P0@x@y", "x@y", "P0", true},
      {"B0", "Magnet", "Field", true},
      {"Missing", "", "", false},
      {"NoAt", "", "", false},
      {"field@Magnet", "Magnet", "field", false},
      {"Field@Magnet ", "Magnet ", "Field", false},
  };
  for (const auto &c : cases) {
    std::string device, property;
    s.SplitPropertyName(c.name, device, property);
    EXPECT_EQ(device, c.device) << c.name;
    EXPECT_EQ(property, c.property) << c.name;
    EXPECT_EQ(s.FindPropImageByName(c.name) != nullptr, c.found) << c.name;
  }
  EXPECT_EQ(s.GetValueByName("P2@Bridge"), 2);
  EXPECT_EQ(s.GetIntValue("Missing"), 0);
  SDeviceSettings ds = s.GetDeviceSettings("P1@Bridge");
  EXPECT_EQ(ds.deviceIndex, 1);
  EXPECT_EQ(ds.propertyIndex, 1);
  EXPECT_EQ(s.GetDeviceSettings("B0").deviceIndex, -1); // no alias lookup here
  EXPECT_EQ(s.GetDeviceSettings("Nope@Bridge").deviceIndex, -1);
  EXPECT_EQ(s.GetPropImage(-2, -7), &s.BuiltIn[0]);
  EXPECT_EQ(s.GetPropImage(-2, -1), nullptr);
  EXPECT_EQ(s.GetPropImage(5, 0), nullptr);
}

TEST(SpecImageNames, ExpandProperties) {
  SSpecImage s;
  Populate(s);
  s.GetDevice(1)->GetPropImage(0)->Unit = "%";
  s.GetDevice(1)->GetPropImage(0)->SetValue(50);
  s.Aliases["Self"] = SConfigKey("Self", "P1@Bridge", "");
  s.GetDevice(1)->GetPropImage(1)->Unit = "%Self%";
  struct Case {
    const char *text, *expanded;
  };
  const Case cases[] = {
      {"no references", "no references"},
      {"lone % sign", "lone  sign"},
      {"B=%Field@Magnet%.", "B=0 V."},
      {"%absent@x%|", "|"},
      {"%P0@Bridge% done %P0@Bridge%", "50 % done 50 %"},
      {"%Self% end", "1 %Self% end"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(s.ExpandProperties(c.text), c.expanded) << c.text;
}

TEST(SpecImageNames, ExpandPropertyFieldsForAFileName) {
  SSpecImage s;
  Populate(s);
  s.GetDevice(1)->GetPropImage(0)->SetValue(50);
  s.GetDevice(1)->GetPropImage(0)->Unit = "mW";
  // A value text that would climb out of the folder, were it put in as it is.
  s.GetDevice(1)->GetPropImage(1)->Unit = "/../..\\up:";
  s.Aliases["Power"] = SConfigKey("Power", "P0@Bridge", "");
  s.Aliases["Escape"] = SConfigKey("Escape", "P1@Bridge", "");
  struct Case {
    const char *text, *expanded;
  };
  const Case cases[] = {
      {"B_%Field@Magnet%", "B_0 V"},      // by reference
      {"%B0%_%Power%", "0 V_50 mW"},      // by alias
      {"%absent@x%_%Nope%_end", "__end"}, // unknown fields give nothing
      {"100%", "100"},                    // a lone "%" goes
      {"%P1@Bridge%", "1 up"},            // no separator, colon or ".." from a value
      {"x.%Escape%.d01", "x.1 up.d01"},
      {"sub/%Escape%", "sub/1 up"},       // the text's own separators stay
  };
  for (const auto &c : cases)
    EXPECT_EQ(s.ExpandPropertyFields(c.text), c.expanded) << c.text;
  // The general expansion puts the value in as it is.
  EXPECT_EQ(s.ExpandProperties("%Escape%"), "1 /../..\\up:");
}

TEST(SpecImageTypes, DeviceTypeTable) {
  SSpecImage s;
  s.DeviceTypes.emplace_back("Sim", "Dummy", "Generic", "DUMMY");
  s.DeviceTypes.emplace_back("Sim", "Scope", "Digitizer", "DUMMYSC");
  s.DeviceTypes.emplace_back("Acme", "Alpha", "Generic", "ALPHA");
  std::vector<std::string> list;
  s.ListDeviceVendors(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Acme", "Sim"}));
  s.ListDeviceClasses(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Digitizer", "Generic"}));
  s.ListDeviceModels("*", "*", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha  -- Generic", "Dummy  -- Generic",
                                            "Scope  -- Digitizer"}));
  s.ListDeviceModels("*", "Generic", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha  -- Acme", "Dummy  -- Sim"}));
  s.ListDeviceModels("Sim", "Generic", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Dummy"}));
  EXPECT_EQ(s.GetDeviceTypeName("*", "Scope  -- Digitizer"), "DUMMYSC");
  EXPECT_EQ(s.GetDeviceTypeName("Acme", "Dummy"), "?");
}

TEST(SpecImageDevices, StatesAndDirectControls) {
  SSpecImage s;
  Populate(s);
  s.GetDevice(0)->State = 7;
  s.GetDevice(1)->State = 4;
  s.StopRunningDevices();
  EXPECT_EQ(s.GetDevice(0)->State, 5);
  EXPECT_EQ(s.GetDevice(1)->State, 4);
  s.GetDevice(1)->DirectControl = "FIELD";
  std::vector<SDirectControl> controls;
  s.GetDirectControls(controls);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].DeviceIndex, 1);
  EXPECT_EQ(s.GetDeviceName(9), "");
}

namespace {
// Records whether the image lock could be taken by another thread while a status is applied.
class LockProbe : public SSpecImage {
public:
  std::atomic<int> applied{0};
  std::atomic<bool> lockWasFree{false};
  void SetDeviceStatus(SDeviceImage *device, int32_t status) override {
    std::thread other([&] {
      if (CS.TryEnter()) {
        lockWasFree = true;
        CS.Leave();
      }
    });
    other.join();
    SSpecImage::SetDeviceStatus(device, status);
    ++applied;
  }
};
} // namespace

TEST(SpecImageLockThreaded, StatusRequestsWaitUntilTheLockIsReleased) {
  LockProbe s;
  Populate(s);
  for (auto &d : s.Devices)
    d->SetSpecImage(&s);
  SSerialBlock state(13);
  state.Pack({SSerialBlock(8, int32_t{6})});
  auto m = Message({SSerialBlock(11, "Bridge"), state});
  s.ApplyParameters(m);
  EXPECT_EQ(s.applied, 1);
  EXPECT_TRUE(s.lockWasFree);
  ASSERT_NE(s.GetDevice(1), nullptr);
  EXPECT_EQ(s.GetDevice(1)->State, 6);
}

namespace {
// A device whose destruction (an engine device joins its thread there) records whether another
// thread could have taken the image lock, and whether a state reached it before.
struct Probe {
  std::atomic<int> destroyed{0};
  std::atomic<bool> lockWasFree{true};
  std::atomic<int> stateOnExit{-1};
};

class JoiningDevice : public SDeviceImage {
public:
  explicit JoiningDevice(Probe &p) : probe(p) {}
  ~JoiningDevice() override {
    bool free = false;
    std::thread other([&] {
      if (SpecImage->CS.TryEnter()) {
        free = true;
        SpecImage->CS.Leave();
      }
    });
    other.join();
    if (!free)
      probe.lockWasFree = false;
    probe.stateOnExit = State.load();
    ++probe.destroyed;
  }
  Probe &probe;
};

SSerialBlock Named(const std::string &name) {
  SSerialBlock b(13);
  b.Pack({SSerialBlock(4, name)});
  return b;
}
} // namespace

TEST(SpecImageLockThreaded, RemovedDevicesAreDestroyedOutsideTheLock) {
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    int stateOnExit;
  };
  SSerialBlock toRun(13);
  toRun.Pack({SSerialBlock(8, int32_t{7})});
  const Case cases[] = {
      {"removed by name", {SSerialBlock(15, "Bridge")}, 0},
      {"state request, then removed in the same message",
       {SSerialBlock(11, "Bridge"), toRun, SSerialBlock(15, "Bridge")}, 7},
      {"full list replaces it", {SSerialBlock(9, int32_t{1}), Named("Only")}, 0},
  };
  for (const auto &c : cases) {
    Probe probe;
    SSpecImage s;
    Populate(s);
    s.Devices[1] = std::make_unique<JoiningDevice>(probe);
    s.Devices[1]->Name = "Bridge";
    for (auto &d : s.Devices)
      d->SetSpecImage(&s);
    auto m = Message(c.items);
    s.ApplyParameters(m);
    EXPECT_EQ(probe.destroyed, 1) << c.what;
    EXPECT_TRUE(probe.lockWasFree) << c.what;
    EXPECT_EQ(probe.stateOnExit, c.stateOnExit) << c.what;
    EXPECT_EQ(s.FindDevice("Bridge"), nullptr) << c.what;
  }
  // Outside an application the removal also leaves the lock before the device goes.
  Probe probe;
  SSpecImage s;
  s.Devices.push_back(std::make_unique<JoiningDevice>(probe));
  s.Devices.back()->SetSpecImage(&s);
  s.DeleteDevice(0);
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_TRUE(probe.lockWasFree);
}

TEST(SpecImageLockThreaded, WritersAndAppliersShareTheImage) {
  SSpecImage engine;
  Populate(engine);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      STCPIPSerialBlock m(tcpSetParsCFG);
      engine.WriteToBlock(m, false);
    }
  });
  for (int i = 0; i < 200; ++i) {
    SSerialBlock dev(13);
    SSerialBlock prop(12);
    prop.Pack({SSerialBlock(9, static_cast<double>(i))});
    dev.Pack({SSerialBlock(10, int32_t{0}), prop});
    auto m = Message({SSerialBlock(11, "Magnet"), dev, SSerialBlock(0, "cfg" + std::to_string(i))});
    engine.ApplyParameters(m);
  }
  stop = true;
  writer.join();
  ASSERT_NE(engine.GetDevice(0), nullptr);
  ASSERT_NE(engine.GetDevice(0)->GetPropImage(0), nullptr);
  EXPECT_EQ(engine.GetDevice(0)->GetPropImage(0)->Value, 199);
}
