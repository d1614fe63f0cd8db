// The device-name rule, and a client's copy of the image, which takes every name the engine
// holds (older configurations may carry names outside the rule).
#include "core/DataBlock.h"
#include "model/DeviceName.h"
#include "model/SpecImage.h"

#include <gtest/gtest.h>

TEST(DeviceName, LettersDigitsAndUnderscoreOnly) {
  struct Case {
    const char *name;
    bool valid;
  };
  for (const Case &c : {Case{"Dev_2", true}, Case{"Field", true}, Case{"_", true}, Case{"9", true},
                        Case{"a b", false}, Case{"x@y", false}, Case{"a.b", false},
                        Case{"a;b", false}, Case{"", false}, Case{"a-b", false},
                        Case{"n\xc3\xa4me", false}, Case{"tab\t", false}})
    EXPECT_EQ(IsValidDeviceName(c.name), c.valid) << '"' << c.name << '"';
}

TEST(DeviceName, ClientCopyReadsEveryNameTheEngineHolds) {
  // The engine's device list as it broadcasts it, then a rename by position.
  const std::vector<std::string> names = {"System", "a b", "x@y", "a.b", "a;b"};
  std::vector<SSerialBlock> items = {SSerialBlock(SSpecImage::siDeviceCount, int32_t(names.size()))};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SSerialBlock device(SSpecImage::siDevice);
    device.Pack({SSerialBlock(SDeviceImage::diName, names[i]), SSerialBlock(SDeviceImage::diIndex, int32_t(i))});
    items.push_back(device);
  }
  STCPIPSerialBlock list(tcpSetParsCFG);
  list.Pack(items);
  SSpecImage client;
  client.ApplyParameters(list);
  for (const std::string &name : names)
    EXPECT_NE(client.FindDevice(name), nullptr) << name;
  SSerialBlock renamed(SSpecImage::siDevice);
  renamed.Pack({SSerialBlock(SDeviceImage::diName, std::string("q.r"))});
  STCPIPSerialBlock rename(tcpSetParsCFG);
  rename.Pack({SSerialBlock(SSpecImage::siDevicePosition, int32_t(3)), renamed});
  client.ApplyParameters(rename);
  EXPECT_EQ(client.GetDeviceName(3), "q.r");
  EXPECT_EQ(client.Status & SSpecImage::smFailed, 0);
}
