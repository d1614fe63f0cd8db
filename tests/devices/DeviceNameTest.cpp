// The engine holds client messages to the device-name rule: a new or renamed device with a
// name outside it is refused with one log line, the rest of the message applies; a stored
// configuration holding such a name still loads, with a warning.
#include "core/DataBlock.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/ppl/TempFolder.h"

#include <gtest/gtest.h>

namespace {

STCPIPSerialBlock Edit(std::vector<SSerialBlock> items) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  m.Pack(items);
  return m;
}

SSerialBlock DeviceItems(std::vector<SSerialBlock> items) {
  SSerialBlock b(SSpecImage::siDevice);
  b.Pack(items);
  return b;
}

struct Case {
  const char *name;
  bool taken;
};
const Case kCases[] = {{"Dev_2", true}, {"a b", false}, {"x@y", false},
                       {"a.b", false},  {"a;b", false}, {"", false}};

} // namespace

TEST(DeviceNameThreaded, NewDeviceNamesFromAClient) {
  SDeviceTimeScale scale(0.001);
  for (const Case &c : kCases) {
    ThreadLog log;
    SSpectrometer s;
    s.ClearChanged();
    // The title after the refused item still applies.
    STCPIPSerialBlock add = Edit({SSerialBlock(SSpecImage::siAddDevice, std::string(c.name) + "@@@DUMMY"),
                                  SSerialBlock(SSpecImage::siConfigName, std::string("after"))});
    const int32_t mask = s.ApplyParameters(add);
    EXPECT_EQ(s.ConfigName, "after") << c.name;
    EXPECT_EQ(s.SSpecImage::GetDeviceCount(), c.taken ? 2 : 1) << c.name;
    EXPECT_EQ((mask & SSpecImage::smFailed) != 0, !c.taken) << c.name;
    EXPECT_EQ(s.Changed[SSpecImage::siAddDevice], c.taken ? 0 : 2) << c.name;
    EXPECT_EQ(log.Count("Spectrometer: Device name '"), c.taken ? 0 : 1) << c.name;
    if (!c.taken) {
      EXPECT_TRUE(log.Has(std::string("Spectrometer: Device name '") + c.name +
                          "' is refused: The device name may hold letters, digits and '_' only."));
    }
  }
}

TEST(DeviceNameThreaded, RenamesFromAClient) {
  SDeviceTimeScale scale(0.001);
  for (const Case &c : kCases) {
    ThreadLog log;
    SSpectrometer s;
    STCPIPSerialBlock add = Edit({SSerialBlock(SSpecImage::siAddDevice, std::string("Magnet@@@DUMMY"))});
    s.ApplyParameters(add);
    ASSERT_NE(s.SSpecImage::FindDevice("Magnet"), nullptr);
    s.ClearChanged();
    // The key after the refused name, and the item after the device, still apply.
    SSerialBlock key(SDeviceImage::diKey);
    key.Pack({SSerialBlock(0, std::string("Note")), SSerialBlock(1, std::string("x")), SSerialBlock(2, std::string())});
    STCPIPSerialBlock rename = Edit({SSerialBlock(SSpecImage::siDeviceName, std::string("Magnet")),
                                     DeviceItems({SSerialBlock(SDeviceImage::diName, std::string(c.name)),
                                                  key}),
                                     SSerialBlock(SSpecImage::siConfigName, std::string("after"))});
    const int32_t mask = s.ApplyParameters(rename);
    SDeviceImage *d = s.SSpecImage::GetDevice(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name, c.taken ? std::string(c.name) : std::string("Magnet")) << c.name;
    EXPECT_EQ(d->Keys.count("Note"), 1u) << c.name;
    EXPECT_EQ(s.ConfigName, "after") << c.name;
    EXPECT_EQ(d->Changed[SDeviceImage::diName], c.taken ? 1 : 2) << c.name;
    EXPECT_EQ((mask & SSpecImage::smFailed) != 0, !c.taken) << c.name;
    EXPECT_EQ(log.Count("Spectrometer: Device name '"), c.taken ? 0 : 1) << c.name;
  }
}

TEST(DeviceNameThreaded, StoredConfigurationWithSuchANameStillLoads) {
  SDeviceTimeScale scale(0.001);
  ThreadLog log;
  TempFolder t;
  t.Write("d.cfg", "[spectrometer]\ndevices = a.b Good\n[a.b]\nDeviceDLL = DUMMY\n[Good]\nDeviceDLL = DUMMY\n");
  SSpectrometer s;
  s.LoadConfiguration(t.Path(), "", "d.cfg");
  std::vector<std::string> names;
  s.GetDeviceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"System", "a.b", "Good"}));
  EXPECT_EQ(log.Count("Spectrometer: Device name '"), 1);
  EXPECT_TRUE(log.Has("Spectrometer: Device name 'a.b' does not follow the rule: The device name may hold "
                      "letters, digits and '_' only."));
}
