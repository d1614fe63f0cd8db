// The spectrometer object: a new instrument, the factory, the status table, text commands
// (suites are "...Threaded": the simulated devices run on command threads of their own).
#include "core/CounterEvent.h"
#include "core/DataBlock.h"
#include "core/IniFileEx.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceTimeBase.h"
#include "devices/DummyDevice.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

// Drives whole spectrometer objects through their public calls and checks what is left behind: the
// device list, device states, properties, changed bits and log lines. The System device holds
// index 0, so SOneDevice's single simulated device is found at index 1 once its file is loaded.
// Text commands go through Command, which gives each call fresh arguments and a fresh stream and
// copies the text out only when asked. Where a device thread is at work, a test queues commands
// with a counter event and waits on it before relying on the final value. Each test declares the
// time scale and the log before the spectrometer, so both outlive it.
SRValue Command(SSpectrometer &s, const std::string &path, std::string *text = nullptr) {
  CNFunctionArguments args;
  std::ostringstream out;
  SRValue r = s.DoTextCommand(path, args, out);
  if (text)
    *text = out.str();
  return r;
}

} // namespace

TEST(SpectrometerThreaded, NewSpectrometerIsTheEmptyConfiguration) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  ASSERT_EQ(s.SSpecImage::GetDeviceCount(), 1);
  auto *system = s.GetDevice(0);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->Name, "System");
  EXPECT_NE(s.GetSystemDevice(), nullptr);
  EXPECT_EQ(s.ConfigName, "Empty configuration");
  // The built-in configuration counts as loaded although no file stands behind it, which is why
  // the file name stays empty.
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsLoaded);
  EXPECT_EQ(s.ConfigurationFileName(), "");
  EXPECT_NE(s.GetDeviceInterface(), nullptr);
  // The count and both ends of the table are pinned, so adding a type, or putting another one
  // first or last, means changing these lines too.
  ASSERT_EQ(s.DeviceTypes.size(), 110u);
  EXPECT_EQ(s.DeviceTypes.front().TypeName, "DUMMY");
  EXPECT_EQ(s.DeviceTypes.back().TypeName, "SIGCORE5313A");

  // Negative indices together with kBuiltInDevice select the built-in properties, which exist
  // without any configuration file. 65536 is accepted and 70000 refused, so the upper limit lies
  // between them.
  const SPropImage *integer = s.GetPropImage(SSpecImage::kBuiltInDevice, -6);
  ASSERT_NE(integer, nullptr);
  EXPECT_TRUE(integer->IsInRange(-65536));
  EXPECT_TRUE(integer->IsInRange(65536));
  EXPECT_FALSE(integer->IsInRange(70000));
  const SPropImage *phase = s.GetPropImage(SSpecImage::kBuiltInDevice, -5);
  ASSERT_NE(phase, nullptr);
  EXPECT_TRUE(phase->IsInRange(360));
  EXPECT_FALSE(phase->IsInRange(400));
  EXPECT_EQ(phase->Unit, "deg");
  const SPropImage *rep = s.GetPropImage(SSpecImage::kBuiltInDevice, -7);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(rep->Unit, "s");
  EXPECT_DOUBLE_EQ(rep->GetIncrement(), 1e-6);
  EXPECT_DOUBLE_EQ(rep->Minimum, 1e-6);
  auto *frequency = s.GetPropImage(SSpecImage::kBuiltInDevice, -4);
  ASSERT_NE(frequency, nullptr);
  EXPECT_DOUBLE_EQ(frequency->GetIncrement(), 1000);
}

namespace {

// A device that counts the safe pulse states it was asked for.
class SafeStateDevice : public RecordingDevice {
public:
  explicit SafeStateDevice(const std::string &name) : RecordingDevice(name) {}
  // Counts calls and is not reset: the test reads it straight after a command returns and expects
  // the running total, 1 and then 2.
  int safeStates = 0;
  void ApplySafePulseState() override { ++safeStates; }
};

// A configuration of one simulated device that starts disabled.
struct SOneDevice {
  // The spectrometer is given this folder's path, so the fixture is declared before the
  // spectrometer and outlives it.
  TempFolder folder;
  SOneDevice() {
    // IsDisabled = 1 makes the device start in state 0 without properties; par0 becomes the
    // property "Field" only when the device is enabled. Its limits, 0 G and 15000 G, come back in
    // the console's INFO text as "0 G;15 kG".
    folder.Write("one.cfg", "[spectrometer]\ndevices = Magnet\n[Magnet]\nDeviceDLL = DUMMY\n"
                            "IsDisabled = 1\npar0 = Field, G, write, , 1 G, 0.01 G, -2, 0 G, 15000 G\n");
  }
  // Loads the configuration into s and enables the device: the device when it is idle then.
  SDevice *LoadEnabled(SSpectrometer &s) {
    s.LoadConfiguration(folder.Path(), "", "one.cfg");
    SDevice *magnet = s.GetDevice(1);
    if (!magnet)
      return nullptr;
    // Going from 0 (disabled) to 4 (idle) is the transition that reads the parameters again, so
    // "Field" exists afterwards.
    s.ChangeDeviceStatus(magnet, 4);
    // Null reports a failure to the caller, because gtest's fatal assertions can be used only in
    // functions that return void.
    return magnet->GetStatus() == 4 ? magnet : nullptr;
  }
};

} // namespace

TEST(SpectrometerThreaded, FactoryMakesOnlyTheSimulatedDevices) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  // Type names are case-sensitive: "dummy" fails where "DUMMY" works. Being listed in DeviceTypes
  // is not enough either, since SIGCORE5313A is the last entry of that table and still gives null.
  for (const char *type : {"dummy", "System", "", "HP5334", "SIGCORE5313A"}) {
    EXPECT_EQ(s.NewDevice("X", type, 0), nullptr) << type;
    EXPECT_TRUE(log.Has(std::string("Spectrometer: Create. Unknown device '") + type + "'."));
  }
  for (const char *type : {"DUMMY", "DUMMYSC"}) {
    // The device is held for one turn of the loop only, so it is gone before s, to which its
    // SpecImage points back.
    auto made = s.NewDevice("X", type, 0);
    ASSERT_NE(made, nullptr) << type;
    auto *d = dynamic_cast<SDevice *>(made.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->TypeName, type);
    EXPECT_EQ(d->Vendor, "Generic");
    EXPECT_EQ(d->GetStatus(), 0);     // not initialised: disabled, parameters not read
    if (std::string(type) == "DUMMY") {
      EXPECT_EQ(d->GetPropCount(), 0);
    }
    EXPECT_NE(d->GetDeviceThread(), nullptr);
    EXPECT_EQ(d->SpecImage, &s);
  }
}

// The device lookup hands out working devices only: a plain image in the list (as a
// transfer block may leave there) and positions outside the list give none.
TEST(SpectrometerThreaded, DeviceLookupGivesWorkingDevicesOnly) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SOneDevice one;
  SSpectrometer s;
  s.LoadConfiguration(one.folder.Path(), "", "one.cfg");
  ASSERT_EQ(s.SSpecImage::GetDeviceCount(), 2);
  s.Devices.push_back(std::make_unique<SDeviceImage>());
  for (int32_t i = 0; i < 2; ++i) {
    // The base class lookup returns whatever image is stored, while the spectrometer's own
    // GetDevice returns it as an SDevice or gives null. Comparing the two shows that both use the
    // same positions.
    SDeviceImage *image = s.SSpecImage::GetDevice(i);
    ASSERT_NE(image, nullptr) << i;
    EXPECT_TRUE(image->IsWorkingDevice()) << i;
    EXPECT_EQ(s.GetDevice(i), dynamic_cast<SDevice *>(image)) << i;
    EXPECT_NE(s.GetDevice(i), nullptr) << i;
  }
  EXPECT_EQ(s.GetDevice(0), s.GetSystemDevice());
  auto *magnet = s.GetDevice(1);
  ASSERT_NE(magnet, nullptr);
  EXPECT_EQ(magnet->Name, "Magnet");
  auto *plain = s.SSpecImage::GetDevice(2);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->IsWorkingDevice());
  // Three different reasons for null: 2 is the plain image, 3 is one past the end of the three
  // entries, and -1 lies before the start.
  for (int32_t i : {2, 3, -1})
    EXPECT_EQ(s.GetDevice(i), nullptr) << i;
}

TEST(SpectrometerThreaded, DisabledDeviceStaysDisabledUntilIdleReloadsIt) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SOneDevice one;
  SSpectrometer s;
  s.LoadConfiguration(one.folder.Path(), "", "one.cfg");
  SDevice *magnet = s.GetDevice(1);
  ASSERT_NE(magnet, nullptr);
  EXPECT_EQ(magnet->GetStatus(), 0);
  EXPECT_EQ(magnet->FindProperty("Field"), nullptr);
  s.ChangeDeviceStatus(magnet, 4);
  ASSERT_NE(magnet->FindProperty("Field"), nullptr);
  EXPECT_EQ(magnet->GetStatus(), 4); // the load makes it idle, not the table
  // The commands of the reload finish before the next change writes the state.
  SCounterEvent flushed;
  // The command asks for state 4, which the device already has, so it serves only as a marker
  // behind the commands of the reload.
  magnet->QueueCommand(SInputCommand(magnet, cmStateChange, 0, skNone, 4.0, &flushed, true));
  ASSERT_EQ(flushed.Wait(2000), wrSignaled);
  // A saved disabled device keeps its flag and no parameters.
  s.ChangeDeviceStatus(magnet, 0);
  EXPECT_EQ(magnet->GetStatus(), 0);
}

// A device disabled while its thread still runs the commands queued before, then enabled
// again: the reload rebuilds the properties those commands write. None of the device's commands
// runs while it does, and every queued one completes.
TEST(SpectrometerThreaded, AReloadNeverRunsBesideTheDevicesQueuedCommands) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SOneDevice one;
  SSpectrometer s;
  SDevice *magnet = one.LoadEnabled(s);
  ASSERT_NE(magnet, nullptr);
  for (int round = 0; round < 20; ++round) {
    // The queued commands hold the address of this event, so the wait at the end of the round has
    // to come before it goes out of scope.
    SCounterEvent done;
    for (int i = 0; i < 300; ++i)
      magnet->SetPropertyValue(SDummyDevice::dpDwellTime, 0.0, 0, &done, 0);
    s.ChangeDeviceStatus(magnet, 0);
    s.ChangeDeviceStatus(magnet, 4);
    // Checked before the wait: the device must already be idle when ChangeDeviceStatus returns,
    // even if commands from before are still queued.
    ASSERT_EQ(magnet->GetStatus(), 4) << round;
    ASSERT_EQ(done.Wait(20000), wrSignaled) << round;
  }
  EXPECT_NE(magnet->FindProperty("Field"), nullptr);
}

// The console reads a device's value while the device's thread stores the values it was sent:
// every read gives one of them, the last one once the thread is done.
TEST(SpectrometerThreaded, AConsoleReadOfADeviceValueBesideItsThreadGivesAValueSet) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SOneDevice one;
  SSpectrometer s;
  SDevice *magnet = one.LoadEnabled(s);
  ASSERT_NE(magnet, nullptr);
  const int32_t field = magnet->FindPropIndex("Field");
  ASSERT_GE(field, 0);
  SCounterEvent done;
  // The values run from 10 to 4000, well inside the 15000 G limit, so none of them meets the range
  // limit and each can be expected back unchanged.
  for (int i = 1; i <= 400; ++i)
    magnet->SetPropertyValue(field, 10.0 * i, 0, &done, 0);
  std::string text;
  // The test comes at the end of the loop so that the value is read at least once even if the
  // device thread has already finished.
  do {
    for (const char *path : {".Magnet.Field", ".Magnet.Field.VALUE"}) {
      const double v = Command(s, path).GetReal();
      // 0 is the value before the first write is stored. Anything else must be a multiple of 10 up
      // to 4000; a half-written number would almost surely fail this.
      EXPECT_TRUE(v == 0.0 || (std::fmod(v, 10.0) == 0.0 && v >= 10.0 && v <= 4000.0)) << v;
    }
    Command(s, ".Magnet.Field.INFO", &text);
    EXPECT_NE(text.find("G lim (0 G;15 kG)"), std::string::npos) << text;
  } while (done.Wait(0) != wrSignaled);
  EXPECT_EQ(Command(s, ".Magnet.Field").GetReal(), 4000.0) << "the last value set";
}

// Every cell of the table against one independent copy of it.
TEST(SpectrometerThreaded, StatusTransitionTable) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  // Rows are the present state, columns the requested one. 0 refuses, 1 sets the state, 2 reads
  // the parameters again, 3 leaves the state as it was at the time of the check, 4 disables. For
  // example, row 0 column 4 is 2: enabling a disabled device reloads it. Row 7 and column 7 are
  // all 0, so no request enters or leaves "Run".
  static const int kActions[8][8] = {
      {1, 0, 0, 0, 2, 0, 0, 0}, {4, 1, 0, 0, 3, 0, 0, 0}, {4, 0, 1, 0, 3, 0, 0, 0},
      {4, 0, 0, 1, 1, 0, 0, 0}, {4, 0, 0, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 1, 1, 1, 0},
      {0, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
  static const char *const kNames[8] = {"Disabled", "ComError", "Error", "Suspended",
                                        "Idle", "Idle request", "Tune", "Run"};
  SOneDevice one;
  SSpectrometer s;
  s.LoadConfiguration(one.folder.Path(), "", "one.cfg");
  // The test writes the state directly: the state-change commands run on this thread, in
  // between, not on a device thread at the same time.
  s.SetThreadMode(0);
  SDevice *d = s.GetDevice(1);
  ASSERT_NE(d, nullptr);
  for (int from = 0; from < 8; ++from) {
    for (int to = 0; to < 8; ++to) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      EXPECT_EQ(SSpectrometer::StatusAction(from, to), kActions[from][to]);
      // Starting each cell without properties makes a "Field" found later proof of a reload in
      // this very cell, not a leftover from an earlier one.
      d->ClearProperties();
      d->State = from;
      const std::size_t lines = log.Lines().size();
      s.ChangeDeviceStatus(d, to);
      // Runs the commands queued by the change on this thread, so the state is settled before the
      // checks and nothing spills into the next cell.
      s.ProcessCommands();
      const std::string refusal = std::string("Spectrometer: Device Magnet: The change from status ") +
                                  kNames[from] + " to status " + kNames[to] + " is not allowed";
      switch (kActions[from][to]) {
      case 0:
        EXPECT_EQ(d->GetStatus(), from);
        // The log keeps growing over all 64 cells, but the text names both states, so a refusal
        // from another cell cannot match.
        EXPECT_TRUE(log.Has(refusal));
        break;
      case 1:
        EXPECT_EQ(d->GetStatus(), to);
        break;
      case 2:
        EXPECT_NE(d->FindProperty("Field"), nullptr); // the parameters were read again
        break;
      // Action 3 stands only in rows 1 and 2, the two error states, for the change to idle. The
      // device still shows its error state here.
      case 3:
        EXPECT_EQ(d->GetStatus(), from >= 3 ? 4 : from);
        break;
      case 4:
        EXPECT_EQ(d->GetStatus(), to);
        break;
      }
      if (kActions[from][to] != 0) {
        EXPECT_FALSE(log.Has(refusal));
      }
      EXPECT_EQ(d->FindProperty("Field") != nullptr, kActions[from][to] == 2);
      (void)lines;
    }
  }
  // Outside 0..7 nothing changes and nothing is logged.
  d->State = 4;
  const std::size_t lines = log.Lines().size();
  s.ChangeDeviceStatus(d, 8);
  s.ChangeDeviceStatus(d, -1);
  EXPECT_EQ(d->GetStatus(), 4);
  EXPECT_EQ(log.Lines().size(), lines);
}

TEST(SpectrometerThreaded, TextCommands) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  std::string text;
  SRValue r = Command(s, ".LIST", &text);
  EXPECT_EQ(r.Type, consoleparserspc::vtInt);
  EXPECT_EQ(r.IValue, 1);
  // The suffix is compared up to the very end of the text, so no line break may follow the last
  // entry.
  EXPECT_EQ(text.substr(text.size() - std::string("\nSAFEpulseSTATE()").size()), "\nSAFEpulseSTATE()");
  // With position 0, rfind can match only at the start, which makes this a starts-with test.
  EXPECT_EQ(text.rfind("LIST", 0), 0u);

  auto active = std::make_unique<SafeStateDevice>("Active");
  auto idle = std::make_unique<SafeStateDevice>("Suspended");
  // The states are written directly, one idle (4) and one suspended (3), to show that the safe
  // state command reaches the idle device and passes over the suspended one.
  active->State = 4;
  idle->State = 3;
  // Plain pointers are taken before ownership moves into the device list; they stay valid until
  // the devices are popped at the end.
  SafeStateDevice *a = active.get(), *b = idle.get();
  s.Devices.push_back(std::move(active));
  s.Devices.push_back(std::move(idle));
  // The listing spells this command SAFEpulseSTATE: the capitals alone are accepted as a short
  // form, and so is the whole word. Lower case works too.
  r = Command(s, ".safestate");
  EXPECT_EQ(r.Type, consoleparserspc::vtInt);
  EXPECT_EQ(r.IValue, 1);
  EXPECT_EQ(a->safeStates, 1);
  EXPECT_EQ(b->safeStates, 0);
  EXPECT_EQ(Command(s, ".SAFEPULSESTATE").IValue, 1);
  EXPECT_EQ(a->safeStates, 2);

  // Clears the changed bits first, so the configuration bit seen below can come only from the
  // pulse commands. A failed one leaves it clear; one that succeeds sets it, even a mere LIST.
  s.ClearChanged();
  r = Command(s, ".PULSE.nosuchcommand");
  EXPECT_EQ(r.Type, consoleparserspc::vtError);
  EXPECT_EQ(s.Status & SSpecImage::smConfiguration, 0);
  r = Command(s, ".PULS.LIST", &text);
  EXPECT_NE(r.Type, consoleparserspc::vtError);
  EXPECT_NE(s.Status & SSpecImage::smConfiguration, 0);

  r = Command(s, ".INTF.LIST", &text);
  EXPECT_EQ(r.IValue, 1);
  EXPECT_NE(text.find("Interfaces:"), std::string::npos);
  EXPECT_EQ(Command(s, ".NOSUCHWORD").Type, consoleparserspc::vtError);
  // The pulse configuration's entry leads to the same handler.
  CNFunctionArguments none;
  std::ostringstream out;
  SPulseConfig &pulse = s;
  EXPECT_EQ(pulse.DoCommand(".safestate", none, out).IValue, 1);
  // Destroys the two hand-made devices before the spectrometer's own teardown; a and b must not be
  // used from here on.
  s.Devices.pop_back();
  s.Devices.pop_back();
}

TEST(SpectrometerThreaded, UnloadingTwiceOnlyLogs) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  s.UnloadConfiguration();
  s.UnloadConfiguration();
  // Unloading removes the System device as well, unlike a new spectrometer, which has that one.
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 0);
  EXPECT_EQ(s.GetDeviceInterface(), nullptr);
  EXPECT_EQ(s.GetSharedDeviceThread(), nullptr);
  // The log was already recording while s was constructed, so the expected total is 3 although
  // only two calls are made here.
  EXPECT_EQ(log.Count("Spectrometer: Configuration is unloaded."), 3);
  EXPECT_EQ(s.GetRunState(), SSpectrometer::rsUnloaded);
}

TEST(SpectrometerThreaded, PulseConfigurationSetsTheTimeGrid) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  TempFolder t;
  t.Write("loose.cfp", "[general]\nDwellTime = 2 ns\nKeepDwellTime = 0\nSignificantDigit = -9\n"
                       "RepTimeMin = 5 us\nRepTimeMax = 2 s\nRepTimeIncrement = 10 us\n");
  t.Write("kept.cfp", "[general]\nDwellTime = 4 ns\nKeepDwellTime = 1\nSignificantDigit = -9\n");
  SSpectrometer s;
  // These references are kept across the loads and the edit, so the built-in properties have to be
  // updated in place, not replaced.
  SPropImage &time = *s.GetPropImage(SSpecImage::kBuiltInDevice, -2);
  SPropImage &rep = *s.GetPropImage(SSpecImage::kBuiltInDevice, -7);
  s.Load(t.Path(), "", "loose.cfp");
  // With KeepDwellTime at 0 the 2 ns dwell time does not become the grid: the increment is 1 ns,
  // in line with the significant digit of -9. In kept.cfp the flag is 1, and increment and
  // resolution both become the 4 ns dwell time.
  EXPECT_DOUBLE_EQ(time.Increment, 1e-9);
  EXPECT_DOUBLE_EQ(time.Resolution, 0);
  EXPECT_EQ(time.SignificantDigit, -9);
  EXPECT_DOUBLE_EQ(rep.LimitMinimum, 5e-6);
  EXPECT_DOUBLE_EQ(rep.Maximum, 2);
  EXPECT_DOUBLE_EQ(rep.GetIncrement(), 1e-5);
  s.Load(t.Path(), "", "");
  EXPECT_TRUE(log.Has("Spectrometer: Pulse configuration is not loaded: no file name is given."));
  s.Load(t.Path(), "", "kept.cfp");
  EXPECT_DOUBLE_EQ(time.Increment, 4e-9);
  EXPECT_DOUBLE_EQ(time.Resolution, 4e-9);

  // The keep flag cleared by a client: the fine default grid.
  STCPIPSerialBlock edit(0);
  // Tags 68 and 69 carry the shortest and longest repetition time, seen below as the limits 1e-3
  // and 5. The flag travels as a 32-bit integer, the times as long double.
  edit.Pack({SSerialBlock(67, int32_t{0}), SSerialBlock(68, 1e-3L), SSerialBlock(69, 5.0L)});
  const int32_t mask = s.ApplyParameters(edit);
  EXPECT_NE(mask & cmTimeBase, 0);
  EXPECT_DOUBLE_EQ(time.Increment, 1e-9);
  EXPECT_DOUBLE_EQ(time.Resolution, 1e-10);
  EXPECT_DOUBLE_EQ(rep.LimitMinimum, 1e-3);
  EXPECT_DOUBLE_EQ(rep.LimitMaximum, 5);

  // One message carries the image and the pulse configuration.
  STCPIPSerialBlock message(0);
  s.WriteToBlock(message, false);
  std::vector<SSerialBlock> items;
  message.Unpack(items);
  // Both flags stay true once set, so the order of the items in the message does not matter.
  bool image = false, pulse = false;
  for (const auto &it : items) {
    image = image || it.Tag == SSpecImage::siConfigName;
    pulse = pulse || it.Tag == 66;
  }
  EXPECT_TRUE(image);
  EXPECT_TRUE(pulse);
}

TEST(SpectrometerThreaded, ConfigurationEditsAddAndRemoveDevices) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SSpectrometer s;
  STCPIPSerialBlock add(0);
  // One text holds name and type, separated by "@@@". The unknown type NOSUCH yields no device,
  // yet the valid entry in the same message is still added.
  add.Pack({SSerialBlock(SSpecImage::siAddDevice, "Magnet@@@DUMMY"),
            SSerialBlock(SSpecImage::siAddDevice, "Odd@@@NOSUCH")});
  s.ApplyParameters(add);
  std::vector<std::string> names;
  s.GetDeviceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"System", "Magnet"}));
  auto *added = s.GetDevice(1);
  ASSERT_NE(added, nullptr);
  // A device added by an edit starts disabled, like one made directly by the factory.
  EXPECT_EQ(added->GetStatus(), 0);
  STCPIPSerialBlock remove(0);
  remove.Pack({SSerialBlock(SSpecImage::siRemoveDevice, "Magnet")});
  // This deletes the device that added points to, so that pointer must not be used afterwards.
  s.ApplyParameters(remove);
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 1);
  EXPECT_TRUE(log.Has("Spectrometer: Device Magnet is being deleted."));
  // "System" stays device 0.
  STCPIPSerialBlock system(0);
  system.Pack({SSerialBlock(SSpecImage::siRemoveDevice, "System")});
  s.ApplyParameters(system);
  EXPECT_EQ(s.SSpecImage::GetDeviceCount(), 1);
  EXPECT_TRUE(log.Has("Spectrometer: Device System cannot be deleted."));
}

TEST(SpectrometerThreaded, DeviceChangesAreCollectedForTheServiceTimer) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  SOneDevice one;
  SSpectrometer s;
  s.LoadConfiguration(one.folder.Path(), "", "one.cfg");
  s.ChangeDeviceStatus(s.GetDevice(1), 4); // loads its properties
  // Sets a clean starting point after the load, so the first collection has nothing to report and
  // returns false.
  s.ClearChanged();
  EXPECT_FALSE(s.CollectDeviceChanges());
  EXPECT_EQ(s.Status & SSpecImage::smDeviceValue, 0);
  SDevice *magnet = s.GetDevice(1);
  ASSERT_NE(magnet, nullptr);
  SDeviceProp *field = magnet->FindProperty("Field");
  ASSERT_NE(field, nullptr);
  // Marks the property as changed by hand, without a device command. The next collection must find
  // the mark, return true and set the device value bit.
  field->Status = SPropImage::stLocalChange;
  EXPECT_TRUE(s.CollectDeviceChanges());
  EXPECT_NE(s.Status & SSpecImage::smDeviceValue, 0);
}
