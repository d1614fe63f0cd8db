#include "model/MonitoringSettings.h"
#include "model/OperationalMode.h"

#include <gtest/gtest.h>

namespace {
SSerialBlock Block(std::vector<SSerialBlock> items) {
  SSerialBlock b(0);
  b.Pack(items);
  return b;
}
} // namespace

TEST(OperationalModeItems, FullWriteReadsBack) {
  SOperationalMode m("CW", "Continuous wave", true, false);
  m.StartScript = "a = 1;\r\n\r\nb = 2;";
  SSerialBlock b(0);
  m.WriteToBlock(b, false);
  SOperationalMode back;
  EXPECT_EQ(back.ReadFromBlock(b), 0);
  EXPECT_TRUE(back.SameContent(m));
  for (int f : back.Flags)
    EXPECT_EQ(f, 1);

  back.ClearChanged();
  SSerialBlock none(0);
  back.WriteToBlock(none, true);
  std::vector<SSerialBlock> items;
  none.Unpack(items);
  EXPECT_TRUE(items.empty());
}

TEST(OperationalModeItems, FlagItems) {
  struct Case {
    const char *what;
    std::string payload;
    bool failed;
    bool defaultMode;
  };
  const Case cases[] = {
      {"one", std::string("\x01\0\0\0", 4), false, true},
      {"any non-zero", std::string("\x00\x01\0\0", 4), false, true},
      {"zero", std::string(4, '\0'), false, false},
      {"short", std::string("\x01\0", 2), true, false},
  };
  for (const auto &c : cases) {
    SOperationalMode m;
    SSerialBlock flag(3);
    flag.Data = c.payload;
    auto b = Block({SSerialBlock(1, "kept"), flag, SSerialBlock(2, "after")});
    const int32_t status = m.ReadFromBlock(b);
    EXPECT_EQ((status & 0x2) != 0, c.failed) << c.what;
    EXPECT_EQ(m.DefaultMode, c.defaultMode) << c.what;
    EXPECT_EQ(m.Name, "kept") << c.what;
    EXPECT_EQ(m.StartScript, c.failed ? "" : "after") << c.what;
    EXPECT_EQ(m.Flags[3], c.failed ? 2 : 1) << c.what;
  }
}

TEST(MonitoringItems, WholeRecordTravels) {
  SMonitoringSettings m;
  m.Name = "Field";
  m.Device = "Magnet";
  SSerialBlock b(24);
  m.WriteToBlock(b, false);
  SMonitoringSettings back;
  EXPECT_EQ(back.ReadFromBlock(b), 1);
  EXPECT_EQ(back.Name, "Field");
  EXPECT_EQ(back.Device, "Magnet");
  back.ClearChanged();
  back.Flags[1] = 1;
  SSerialBlock part(24);
  back.WriteToBlock(part, true);
  std::vector<SSerialBlock> items;
  part.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 1);
}
