// The device base without threads: property definitions, values and ranges, output edges,
// status reports, command names, data delivery, parameter lines and configuration keys.
#include "core/IniFileEx.h"
#include "core/ValueWithUnit.h"
#include "devices/Device.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempDir.h"
#include "tests/devices/DeviceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

bool Logged(const LogCapture &log, const std::string &line) {
  for (const auto &l : log.lines)
    if (l == line)
      return true;
  return false;
}

// A receiver that keeps what is written, for the key enumeration.
class RecordingFile : public SParameterFileLoader {
public:
  std::vector<std::string> writes;
  std::map<std::string, std::string> values; // "section/key"
  void WriteString(std::string section, std::string key, std::string value) override {
    writes.push_back(section + "/" + key + "=" + value);
    values[section + "/" + key] = value;
  }
  std::string ReadString(std::string section, std::string key, std::string def) override {
    auto it = values.find(section + "/" + key);
    return it == values.end() ? def : it->second;
  }
  bool ValueExists(std::string section, std::string key) override {
    return values.count(section + "/" + key) != 0;
  }
};

// A definition line, with the current limits opened to the parsed ones as a load would.
SDeviceProp *Define(SDevice &dev, const std::string &line) {
  SDeviceProp *p = dev.AddPropertyFromText(line, nullptr);
  if (p)
    p->CopyLimits();
  return p;
}

TEST(DeviceProperties, DefinitionLinesGiveFlagsKindGroupAndLimits) {
  struct Case {
    const char *line;
    int32_t access;
    bool list;
    std::size_t items;
    double minimum, maximum;
  };
  const Case cases[] = {
      {"Freq, Hz, write, hshake, 1 Hz, 0.1 Hz, -1, 0 Hz, 100 Hz", 0x102, false, 0, 0, 100},
      {"Mode, , read, , one, two", 0x1, true, 0, 0, 1},
      {"Sel, , write, , one, two, three", 0x2, true, 3, 0, 2},
      {"A1, V, bogus, , 1 V, 1 V, 0, -5 V, 5 V", 0x2, false, 0, -5, 5},
      {"A2, V, , , 1 V, 1 V, 0, -5 V, 5 V", 0x2, false, 0, -5, 5},
      {"R1, V, MREAD", 0x401, false, 0, 0, 1},
      {"R2, V, multyread", 0x401, false, 0, 0, 1},
      {"W1, V, mwrite, handshake, 1 V, 1 V, 0, 0 V, 9 V", 0x302, false, 0, 0, 9},
      {"W2, V, awrite, , 1 V, 1 V, 0, 0 V, 9 V", 0x2, false, 0, 0, 9},
      {"B1, V, rwrite, , 1 V, 1 V, 0, 0 V, 9 V", 0x3, false, 0, 0, 9},
      {"B2, V, a, , 1 V, 1 V, 0, 0 V, 9 V", 0x3, false, 0, 0, 9},
      {"B3, V, wread, , 1 V, 1 V, 0, 0 V, 9 V", 0x3, false, 0, 0, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    RecordingDevice dev;
    SDeviceProp *p = dev.AddPropertyFromText(c.line, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->AccessFlags, c.access);
    EXPECT_EQ(p->IsList(), c.list);
    EXPECT_EQ(p->ListTexts.size(), c.items);
    EXPECT_EQ(p->Group, "General");
    EXPECT_EQ(p->Index, 0);
    EXPECT_EQ(p->Device, &dev);
    EXPECT_DOUBLE_EQ(p->LimitMinimum, c.minimum);
    EXPECT_DOUBLE_EQ(p->LimitMaximum, c.maximum);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  }
}

TEST(DeviceProperties, EmptyNameDefinesNothingAndMissingLimitsAreReported) {
  LogCapture log;
  RecordingDevice dev;
  EXPECT_EQ(dev.AddPropertyFromText(", Hz, write, , 1 Hz", nullptr), nullptr);
  EXPECT_EQ(dev.GetPropCount(), 0);
  EXPECT_TRUE(Logged(log, "Dev: Property loading error. Configuration file error."));

  SDeviceProp *p = dev.AddPropertyFromText("N, V, write, , 1 V, 0.1 V", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dev.GetPropCount(), 1);
  EXPECT_TRUE(Logged(log, "Dev: Property : N. Significant digit is not specified.Minimum is not "
                          "specified.Maximum is not specified."));
}

TEST(DeviceProperties, ExistingPropertyOnlyTakesNewLimits) {
  RecordingDevice dev;
  SDeviceProp *p = dev.AddPropertyFromText("F, Hz, read", nullptr);
  p->AccessFlags = SPropImage::afWrite;
  EXPECT_EQ(dev.AddPropertyFromText("ignored, V, read, , 1 Hz, 1 Hz, 0, 2 Hz, 8 Hz", p), p);
  EXPECT_EQ(p->Name, "F");
  EXPECT_EQ(p->AccessFlags, SPropImage::afWrite);
  EXPECT_DOUBLE_EQ(p->LimitMinimum, 2);
  EXPECT_DOUBLE_EQ(p->LimitMaximum, 8);
}

TEST(DeviceProperties, RangeCheckReportsInDisplayUnits) {
  LogCapture log;
  RecordingDevice dev;
  Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  EXPECT_TRUE(dev.CheckRange(0, 100, true));
  EXPECT_FALSE(dev.CheckRange(0, 101, false));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(dev.CheckRange(0, 101, true));
  EXPECT_TRUE(Logged(log, "Dev: 'Freq' value (101 Hz) is out of range (0 Hz-100 Hz)."));
  EXPECT_FALSE(dev.CheckRange(3, 1, true));
}

TEST(DeviceProperties, SetValueClampsAndRaisesTheChangeRequest) {
  LogCapture log;
  RecordingDevice dev;
  SDeviceProp *p = Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  GetMailBox()->ClearFlags(1024);
  EXPECT_DOUBLE_EQ(p->SetValue(500), 100);
  EXPECT_TRUE(GetMailBox()->TestFlags(1024));
  p->Value = 2.5;
  EXPECT_EQ(p->GetRoundedValue(), 3);
  p->Value = 2.49;
  EXPECT_EQ(p->GetRoundedValue(), 2);
}

TEST(DeviceProperties, ValueWrittenIntoTheImageReachesTheDevice) {
  // Without a thread nothing is queued, but the display value is recorded.
  RecordingDevice dev;
  SDeviceProp *p = Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  p->SetValueQuiet(42);
  EXPECT_DOUBLE_EQ(p->DisplayValue, 42);
  dev.Cancel();
  p->SetValueQuiet(7);
  EXPECT_DOUBLE_EQ(p->DisplayValue, 42);
}

TEST(DeviceOutputs, EdgeBookkeeping) {
  struct Step {
    int32_t output, edge, expected;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    const char *message; // null: none
  };
  const Case cases[] = {
      {"pulse then full", {{0, 1, 1}, {0, 2, 1}, {0, 1, 0}}, nullptr},
      {"off first is a pulse too", {{0, 2, 1}, {0, 1, 1}, {0, 2, 0}}, nullptr},
      {"on after on overlaps", {{0, 1, 1}, {0, 1, -1}}, "Dev: Output 0, overlap of pulses"},
      {"off after off overlaps", {{1, 2, 1}, {1, 2, -1}}, "Dev: Output 1, overlap of pulses"},
      {"no edge, no output", {{5, 0, 1}, {-1, 0, 1}}, nullptr},
      {"no such output", {{5, 1, -1}}, "Dev: Addressing of non exist channel (5)."},
      {"default limit", {{1, 1, 1}, {1, 2, 1}, {1, 1, 1}, {1, 2, 1}}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    RecordingDevice dev;
    dev.AddOutput("out", 1);
    dev.AddOutput("free", 0);
    dev.SetOutputMode(0, 3, true);
    for (const auto &s : c.steps)
      EXPECT_EQ(dev.ProgramOutputs(0, s.output, 1e-6L, s.edge, nullptr), s.expected);
    if (c.message)
      EXPECT_TRUE(Logged(log, c.message));
    else
      EXPECT_TRUE(log.lines.empty());
  }
}

TEST(DeviceOutputs, ModeResetsEdgesAndGatesProgramming) {
  LogCapture log;
  RecordingDevice dev;
  SOutputImage &free = dev.AddOutput("free", 0);
  EXPECT_EQ(free.Size, SOutputImage::kDefaultSize);
  EXPECT_TRUE(free.SizeNotGiven);
  EXPECT_EQ(dev.ProgramOutputs(0, 0, 0, 0, nullptr), -1); // programming not enabled
  dev.SetOutputMode(0, 7, true);
  EXPECT_EQ(dev.GetSequenceIndex(), 7u);
  EXPECT_EQ(dev.ProgramOutputs(0, 0, 0, 1, nullptr), 1);
  EXPECT_EQ(dev.GetEdgeCount(0), 1);
  EXPECT_EQ(dev.GetLastEdgeType(0), 1);
  dev.SetOutputMode(0, 8, false);
  EXPECT_EQ(dev.ProgramOutputs(0, 0, 0, 2, nullptr), -1);
  EXPECT_EQ(dev.GetEdgeCount(0), 1);
  dev.SetOutputMode(0, 9, true);
  EXPECT_EQ(dev.GetEdgeCount(0), 0);
  EXPECT_EQ(dev.GetLastEdgeType(0), 0);
  EXPECT_EQ(dev.SetAdjustablePulses(0, 0, 0, 1), -1);
  EXPECT_TRUE(Logged(log, "Dev: Adjustable pulse feature is not supported."));
  EXPECT_EQ(dev.SetAdjustablePulses(0, 0, 0, 1), -1); // the overlap, passed on as it is
}

TEST(DeviceInfo, ReportTexts) {
  RecordingDevice dev;
  dev.Description = "Simulator";
  dev.TypeName = "DUMMY";
  dev.DriverVersion = "1.0";
  EXPECT_EQ(dev.GetInfo(0, 0), "Simulator  (DUMMY)\nDriver ver. 1.0. State: disabled,accept "
                               "commands,thread () disconnected.\n--------------------");
  dev.Cancel();
  EXPECT_NE(dev.GetInfo(0, 0).find("disabled,do not accept commands,"), std::string::npos);

  SDeviceProp *f = Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  f->Value = 5;
  f->TypeFlags |= SDeviceProp::tfStartUpLoadValue;
  f->StoredValue = 7;
  EXPECT_EQ(dev.GetInfo(1, 0), "Freq@Dev = 5 Hz. Range: 0 Hz - 100 Hz.  Set to load value 7 Hz at "
                               "start up. ");
  f->TypeFlags = SDeviceProp::tfStartUpFromDevice;
  f->Minimum = -1e300;
  EXPECT_EQ(dev.GetInfo(1, 0), "Freq@Dev = 5 Hz. 100 Hz.  Load from device at start up. ");
  f->Maximum = 1e300;
  f->TypeFlags = 0;
  EXPECT_EQ(dev.GetInfo(1, 0), "Freq@Dev = 5 Hz.  Not modified at start up. ");

  SDeviceProp *m = Define(dev, "Mode, , write, , low, high");
  m->Value = 1;
  EXPECT_EQ(dev.GetInfo(1, 1), "Mode@Dev = high. Range: low, high. Not modified at start up. ");
  SDeviceProp *in = Define(dev, "In, V, read");
  in->Value = 3;
  in->SignificantDigit = 0;
  EXPECT_EQ(dev.GetInfo(1, 2), "In@Dev Input. Last value 3 V. ");
  EXPECT_EQ(dev.GetInfo(1, 3), "");

  dev.AddOutput("out", 4);
  EXPECT_EQ(dev.GetInfo(2, 0), "Dev:   out, (4 pulses).");
  EXPECT_EQ(dev.GetInfo(2, 1), "");
  EXPECT_EQ(dev.GetInfo(3, 0), "");
}

TEST(DeviceCommands, CommandNames) {
  RecordingDevice dev;
  Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  EXPECT_EQ(dev.CommandName(-700), "0xfffffd44");
  EXPECT_EQ(dev.CommandName(0), "Freq");
  EXPECT_EQ(dev.CommandName(5), "0x5");
  EXPECT_EQ(dev.CommandName(-1), "EmptyCommand");
  EXPECT_EQ(dev.CommandName(-1000), "ArmDevCommand");
  EXPECT_EQ(dev.CommandName(-1001), "GetDataCommand");
  EXPECT_EQ(dev.CommandName(-1100), "TriggerCommand");
  EXPECT_EQ(dev.CommandName(-1101), "SendProgram2Device");
  EXPECT_EQ(dev.CommandName(-1102), "ProgramDeviceAtOnce");
  EXPECT_EQ(dev.CommandName(-2000), "0xfffff830");
  EXPECT_EQ(dev.CommandName(-2001), "UserCommands");
}

TEST(DeviceCommands, CallerThreadCommandsWithoutAThread) {
  RecordingDevice dev;
  dev.Trigger(nullptr); // no mask bit: nothing
  EXPECT_TRUE(dev.Done().empty());
  dev.SetCapability(cpTrigger);
  dev.Trigger(nullptr);
  ASSERT_EQ(dev.Done().size(), 1u);
  EXPECT_EQ(dev.Done()[0].code, cmTrigger);
  EXPECT_TRUE(dev.Done()[0].final);

  SDeviceProp *p = Define(dev, "Freq, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  Define(dev, "Other, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 100 Hz");
  p->TypeFlags |= SDeviceProp::tfShutDownValue;
  p->SecondStoredValue = 12;
  dev.State = 1;
  dev.ApplyShutDownValues(nullptr);
  EXPECT_EQ(dev.Done().size(), 1u); // state below 2 sends nothing
  dev.State = 2;
  dev.ApplyShutDownValues(nullptr);
  ASSERT_EQ(dev.Done().size(), 2u);
  const SRecordedCommand set = dev.Done()[1];
  EXPECT_EQ(set.code, 0);
  EXPECT_EQ(set.subKind, skSet);
  EXPECT_DOUBLE_EQ(set.value, 12);
  EXPECT_EQ(set.tag, 1);
  EXPECT_TRUE(set.final);
}

TEST(DeviceCommands, StateAndMarkerBookkeeping) {
  LogCapture log;
  RecordingDevice dev;
  dev.SetState(3);
  dev.ReportState();
  EXPECT_TRUE(Logged(log, "Dev: suspended"));
  log.lines.clear();
  dev.SetState(6);
  dev.ReportState();
  EXPECT_TRUE(log.lines.empty());
  dev.Stop();
  EXPECT_EQ(dev.GetStatus(), 4);
  // From the suspended state (3) a stop returns to idle; below it the state stays.
  dev.SetState(3);
  dev.Stop();
  EXPECT_EQ(dev.GetStatus(), 4);
  dev.SetState(2);
  dev.Stop();
  EXPECT_EQ(dev.GetStatus(), 2);
  dev.Release();
  EXPECT_EQ(dev.GetStatus(), 0);
  dev.Stop();
  EXPECT_EQ(dev.GetStatus(), 0);
  EXPECT_EQ(dev.SetMarker(4, 9), 4);
  EXPECT_TRUE(dev.HasMarker());
  EXPECT_EQ(dev.GetMarker2(), 9);
  dev.ClearMarker();
  EXPECT_FALSE(dev.HasMarker());
  dev.SetRepTime(1.5e-3L);
  EXPECT_EQ(dev.GetRepTime(), 1.5e-3L);
  EXPECT_EQ(SDevice("  Padded \t", nullptr, nullptr).GetName(), "Padded");
}

TEST(DeviceData, DataIndicesAndDelivery) {
  LogCapture log;
  RecordingDevice dev;
  RecordingEngine engine;
  SDeviceProp *p = Define(dev, "Sig, V, rwrite, , 1 V, 1 V, 0, -100 V, 100 V");
  Define(dev, "Out, V, write, , 1 V, 1 V, 0, -100 V, 100 V");

  SDataIndex *e1 = dev.EnsureDataIndex(0, 1);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(p->DataIndices.size(), 2u);
  EXPECT_EQ(e1->slot, 1);
  EXPECT_EQ(dev.GetDataIndex(0, -3), &p->DataIndices[0]);
  EXPECT_EQ(dev.GetDataIndex(0, 5), nullptr);
  EXPECT_TRUE(Logged(log, "Dev: GetDataIndex: DataIndex 5 is absent"));

  // No destination: nothing delivered, the value still follows.
  SSingleAcquisition acq;
  acq.traceCount = 3;
  p->ReadRequest.dataFormat = SDevice::dfInt32;
  int32_t ints[] = {4, 500};
  dev.SetDataSink(&engine);
  dev.PutData(0, 0, ints, 2, acq, SDevice::dfInt32);
  EXPECT_EQ(engine.intTraces, 0);
  EXPECT_DOUBLE_EQ(p->Value, 100); // clamped

  // Doubles into an int run: truncated toward zero.
  p->DataIndices[0].AddDestination(0, 1.0);
  double doubles[] = {1.9, -2.7};
  dev.PutData(0, 0, doubles, 2, acq, SDevice::dfDouble);
  EXPECT_EQ(engine.intTraces, 1);
  EXPECT_EQ(engine.lastValues, (std::vector<double>{1, -2}));
  EXPECT_EQ(p->DataIndices[0].subCount, 3);

  // A double run keeps doubles unclamped.
  p->ReadRequest.dataFormat = SDevice::dfDouble;
  double big[] = {250.5};
  dev.PutData(0, 0, big, 1, acq, SDevice::dfDouble);
  EXPECT_EQ(engine.doubleTraces, 1);
  EXPECT_DOUBLE_EQ(p->Value, 250.5);
  dev.PutData(0, 0, ints, 1, acq, SDevice::dfInt32);
  EXPECT_EQ(engine.doubleTraces, 2);
  dev.PutData(0, 0, ints, 1, acq, 7); // no such format
  EXPECT_EQ(engine.doubleTraces + engine.intTraces, 3);

  // Unbound sink: delivery and the point-valid flag are left alone.
  dev.SetDataSink(nullptr);
  dev.PutData(0, 0, big, 1, acq, SDevice::dfDouble);
  dev.ClearPointValid();
  EXPECT_EQ(engine.doubleTraces, 2);
  EXPECT_TRUE(engine.IsPointValid());
  dev.SetDataSink(&engine);
  dev.ClearPointValid();
  EXPECT_FALSE(engine.IsPointValid());

  dev.ClearDataIndices(0);
  EXPECT_EQ(p->DataIndices.size(), 2u);
  EXPECT_TRUE(p->DataIndices[0].destinations.empty());
  dev.Stop();
  EXPECT_TRUE(p->DataIndices.empty());
  dev.Cancel();
  EXPECT_EQ(dev.EnsureDataIndex(0, 0), nullptr);
}

TEST(DeviceData, ReadRequests) {
  LogCapture log;
  RecordingDevice dev;
  SDeviceProp *in = Define(dev, "In, V, read");
  Define(dev, "Out, V, write, , 1 V, 1 V, 0, 0 V, 9 V");
  SRunSettings request;
  request.acquisition = 1;
  request.points = 64;
  dev.RequestRead(0, 0, request);
  EXPECT_EQ(in->ReadRequest, request);
  dev.RequestRead(1, 0, request);
  EXPECT_TRUE(Logged(log, "Dev: Trying to read from write-only property."));
  dev.SetState(4);
  dev.Start(7, nullptr);
  EXPECT_EQ(dev.GetStatus(), 7);
  EXPECT_EQ(in->ReadRequest.acquisition, 0);
  EXPECT_EQ(in->ReadRequest.points, 64);
}

TEST(DeviceChanges, FirstChangedPropertyMarksTheDevice) {
  RecordingDevice dev;
  Define(dev, "A, V, write, , 1 V, 1 V, 0, 0 V, 9 V");
  Define(dev, "B, V, write, , 1 V, 1 V, 0, 0 V, 9 V");
  dev.ClearChanged();
  for (auto &p : dev.Properties)
    p->ClearChanged();
  EXPECT_FALSE(dev.CheckPropertiesChanged());
  auto *b = dev.GetProperty(1);
  ASSERT_NE(b, nullptr);
  b->SetValue(2);
  EXPECT_TRUE(dev.CheckPropertiesChanged());
  EXPECT_EQ(dev.Status & 1, 1);
}

// Configuration keys.

class KeyDevice : public RecordingDevice {
public:
  void ParseConfigKey(const std::string &name, std::string &value, bool &handled) override {
    if (name == "Mode") {
      value = "normalised:" + value;
      handled = true;
    }
  }
};

TEST(DeviceKeys, DefineAddAndRead) {
  KeyDevice dev;
  dev.DefineConfigKey(nullptr, "Delay", "800 ms", "The delay");
  EXPECT_EQ(dev.Keys.at("Delay").Value, ""); // no file: empty, whatever the default
  EXPECT_EQ(dev.Keys.at("Delay").Description, "The delay");

  dev.ClearChanged();
  SConfigKey &k = dev.AddConfigKey("first", "Port", "");
  EXPECT_EQ(k.Value, "first");
  EXPECT_EQ(k.Changed, 1);
  EXPECT_EQ(dev.Status, 1);
  EXPECT_EQ(dev.AddConfigKey("second", "Port", "").Value, "first");

  EXPECT_EQ(dev.AddConfigKey("a", "Mode", "").Value, "normalised:a");
  dev.Status = 0;
  EXPECT_EQ(dev.AddConfigKey("b", "Mode", "").Value, "normalised:normalised:a");
  EXPECT_EQ(dev.Status, 0x10000);

  RecordingFile file;
  file.values["Dev/Delay"] = "1 s";
  file.values["Dev/Extra"] = "x";
  KeyDevice fromFile;
  fromFile.DefineConfigKey(&file, "Delay", "800 ms", "");
  fromFile.DefineConfigKey(&file, "Missing", "800 ms", "");
  EXPECT_EQ(fromFile.Keys.at("Delay").Value, "1 s");
  EXPECT_EQ(fromFile.Keys.at("Missing").Value, "800 ms");
  EXPECT_TRUE(fromFile.HasConfigKey(nullptr, "Delay"));
  EXPECT_FALSE(fromFile.HasConfigKey(nullptr, "Extra"));
  EXPECT_TRUE(fromFile.HasConfigKey(&file, "Extra"));
  EXPECT_EQ(fromFile.GetConfigKeyValue(&file, "Extra"), "x");
  EXPECT_EQ(fromFile.GetConfigKeyValue(nullptr, "Extra"), "");

  RecordingFile out;
  dev.EnumConfigKeys(out);
  EXPECT_EQ(out.writes, (std::vector<std::string>{"Dev/Delay=", "Dev/Mode=normalised:normalised:a",
                                                  "Dev/Port=first"}));
}

// Parameter lines.

SDeviceProp *Field(SDevice &dev) {
  return Define(dev, "Field, G, write, , 1 G, 0.01 G, -2, 0 G, 10000 G");
}

TEST(DeviceParameters, FullLineWithLinearCalibrationReadsBackTheSame) {
  TempDir dir;
  const std::string cfg = dir.File("spec.cfg");
  RecordingDevice a;
  SDeviceProp *p = Field(a);
  p->TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear | SDeviceProp::tfShutDownValue;
  p->DisplayUnit = "mT";
  p->SetLinearConversion(0.12345678901234566, -3.3333333333333335);
  p->StoredValue = 12.34;
  p->SecondStoredValue = 1;
  p->Minimum = 0.5;
  p->Maximum = 5000;
  p->Step = 1.5;
  {
    SIniFileEx ini(cfg);
    a.SaveProperty(&ini, 0, true);
  }
  const std::string text = TempDir::Read(cfg);
  EXPECT_NE(text.find("Field_clb=mT, 1, 0.12345678901234566, -3.3333333333333335"),
            std::string::npos)
      << text;

  RecordingDevice b;
  SDeviceProp *q = Field(b);
  SIniFileEx ini(cfg);
  EXPECT_DOUBLE_EQ(b.LoadFromFile(&ini, 0), 12.34);
  EXPECT_DOUBLE_EQ(q->StoredValue, 12.34);
  EXPECT_DOUBLE_EQ(q->SecondStoredValue, 1);
  EXPECT_DOUBLE_EQ(q->Minimum, 0.5);
  EXPECT_DOUBLE_EQ(q->Maximum, 5000);
  EXPECT_DOUBLE_EQ(q->Step, 1.5);
  EXPECT_EQ(q->TypeFlags, p->TypeFlags);
  EXPECT_EQ(q->DisplayUnit, "mT");
  EXPECT_EQ(q->Factor[1][0], p->Factor[1][0]);
  EXPECT_EQ(q->Offset[1][0], p->Offset[1][0]);
}

TEST(DeviceParameters, CalibrationThatFitsSixDigitsIsWrittenAsBefore) {
  RecordingFile file;
  RecordingDevice dev;
  SDeviceProp *p = Field(dev);
  p->TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  p->DisplayUnit = "mT";
  p->SetLinearConversion(0.0001, 1e-07);
  dev.SaveProperty(&file, 0, false);
  EXPECT_EQ(file.values["Dev/Field_clb"], "mT, 1, 0.0001, 1e-07");
  p->SetLinearConversion(2.5, 123456);
  dev.SaveProperty(&file, 0, false);
  EXPECT_EQ(file.values["Dev/Field_clb"], "mT, 1, 2.5, 123456");
}

TEST(DeviceParameters, ShortLinesAndReadOnlyProperties) {
  RecordingFile file;
  RecordingDevice dev;
  SDeviceProp *p = Field(dev);
  SDeviceProp *in = Define(dev, "In, V, read");
  p->StoredValue = 3;
  dev.SaveProperty(&file, 0, false);
  dev.SaveProperty(&file, 1, true);
  EXPECT_EQ(file.writes, (std::vector<std::string>{"Dev/Field=3 G"}));
  (void)in;

  // Only the load value: limits and step stay at their defaults, bits 0xFF2 are cleared.
  p->TypeFlags = 0x122;
  p->Step = 0;
  EXPECT_DOUBLE_EQ(dev.LoadFromFile(&file, 0), 3);
  EXPECT_EQ(p->TypeFlags, 0);
  EXPECT_DOUBLE_EQ(p->Minimum, 0);
  EXPECT_DOUBLE_EQ(p->Maximum, 10000);
  EXPECT_DOUBLE_EQ(p->Step, 0.01); // never below the minimum increment

  // Flag 0x4 alone reads as a linear calibration.
  file.values["Dev/Field"] = "3 G, 4";
  file.values["Dev/Field_clb"] = "mT, 1, 0.1, 2";
  p->TypeFlags = 0;
  dev.LoadFromFile(&file, 0);
  EXPECT_EQ(p->TypeFlags, SPropImage::tfConversion | SPropImage::tfLinear);
  EXPECT_DOUBLE_EQ(p->Factor[1][0], 0.1);
  EXPECT_DOUBLE_EQ(p->Offset[1][0], 2);

  // Bits 0x1 and 0x8 never come from the file.
  file.values["Dev/Field"] = "3 G, 9";
  p->TypeFlags = 0;
  dev.LoadFromFile(&file, 0);
  EXPECT_EQ(p->TypeFlags, 0);
}

TEST(DeviceParameters, ListIndexOutOfRangeIsAdapted) {
  // A list of two items: an index is kept from 0 to 1; below 0 or from the item count on it is
  // adapted to item 0 with a log line, the stored value keeping what the file said.
  const struct {
    const char *line;
    double load, stored;
    bool adapted;
  } cases[] = {
      {"5, 32, 1", 0, 5, true},  {"2, 32, 1", 0, 2, true},   {"1, 32, 1", 1, 1, false},
      {"0, 32, 1", 0, 0, false}, {"-1, 32, 1", 0, -1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    RecordingFile file;
    RecordingDevice dev;
    SDeviceProp *p = Define(dev, "Mode, , write, , low, high");
    file.values["Dev/Mode"] = c.line;
    EXPECT_DOUBLE_EQ(dev.LoadFromFile(&file, 0), c.load);
    EXPECT_DOUBLE_EQ(p->StoredValue, c.stored);
    EXPECT_DOUBLE_EQ(p->SecondStoredValue, 1);
    EXPECT_EQ(Logged(log, "Dev: LoadFromFile: Mode: value adapted."), c.adapted);
  }

  RecordingFile file;
  RecordingDevice dev;
  SDeviceProp *p = Define(dev, "Mode, , write, , low, high");
  file.values["Dev/Mode"] = "5, 32, 1";
  dev.LoadFromFile(&file, 0);

  // Saved in full form: index, flags and shut-down index; no limits for a list.
  p->StoredValue = 1;
  p->SecondStoredValue = 0;
  dev.SaveProperty(&file, 0, true);
  EXPECT_EQ(file.values["Dev/Mode"], "1, 33,0");
}

TEST(DeviceParameters, LoadValueIsSetAtStartUpWhenAsked) {
  RecordingFile file;
  RecordingDevice dev;
  SDeviceProp *p = Field(dev);
  file.values["Dev/Field"] = "20 G, 32";
  EXPECT_EQ(dev.LoadParameters(&file), 1);
  EXPECT_DOUBLE_EQ(p->DisplayValue, 20); // SetPropertyValue recorded it
}

TEST(DeviceParameters, TableCalibrationFromTheConfigurationFolder) {
  LogCapture log;
  TempDir dir;
  std::filesystem::create_directory(dir.File("cal"));
  TempDir::Write(dir.File("cal/table.csv"), "0,0\n1,10\n2,40\n");
  TempDir::Write(dir.File("spec.cfg"), "[Dev]\nField=1 G, 8196\nField_clb=mT, 1, cal/table.csv\n");
  RecordingDevice dev;
  SDeviceProp *p = Field(dev);
  {
    SIniFileEx ini(dir.File("spec.cfg"));
    dev.LoadFromFile(&ini, 0);
  }
  EXPECT_EQ(p->TypeFlags, SPropImage::tfConversion | SPropImage::tfTable);
  ASSERT_EQ(p->ConversionTable.size(), 3u);
  EXPECT_DOUBLE_EQ(p->ConversionTable[2].y, 40);
  EXPECT_EQ(p->Annotation, "cal/table.csv");
  EXPECT_TRUE(log.lines.empty());
}

TEST(DeviceParameters, TableNameLeavingTheFolderIsRefusedAndKept) {
  LogCapture log;
  TempDir dir;
  std::filesystem::create_directory(dir.File("cfg"));
  TempDir::Write(dir.File("outside.csv"), "0,0\n1,10\n");
  TempDir::Write(dir.File("cfg/spec.cfg"),
                 "[Dev]\nField=1 G, 8196\nField_clb=mT, 1, ../outside.csv\n");
  RecordingDevice dev;
  SDeviceProp *p = Field(dev);
  {
    SIniFileEx ini(dir.File("cfg/spec.cfg"));
    dev.LoadFromFile(&ini, 0);
    EXPECT_TRUE(p->ConversionTable.empty());
    EXPECT_EQ(p->Annotation, "../outside.csv");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("Dev: ", 0), 0u) << log.lines[0];
    dev.SaveProperty(&ini, 0, true);
  }
  EXPECT_NE(TempDir::Read(dir.File("cfg/spec.cfg")).find("Field_clb=mT, 1, ../outside.csv"),
            std::string::npos);
}

} // namespace

namespace {

TEST(DeviceInfo, ListWithoutItemsFormatsAsEmpty) {
  RecordingDevice dev;
  SDeviceProp *p = dev.AddPropertyFromText("Mode, , write", nullptr); // a list, no items
  ASSERT_TRUE(p->IsList());
  EXPECT_EQ(dev.FormatValue(*p, 0), "");
  EXPECT_EQ(dev.GetInfo(1, 0), "Mode@Dev = . Range: . Not modified at start up. ");
}

} // namespace
