#include "model/CustomControl.h"

#include <gtest/gtest.h>

TEST(CustomControlText, LinesRoundTrip) {
  struct Case {
    const char *line;
    int kind;
    const char *label, *property, *device;
    double value, minimum, maximum;
    int steps;
  };
  const Case cases[] = {
      {"2,Field,Field@Magnet, 3300, 3500, 200", 2, "Field", "Field", "Magnet", 0, 3300, 3500, 200},
      {"1,Zero,Offset@DAC, 0.5", 1, "Zero", "Offset", "DAC", 0.5, 0, 0, 2},
      {"0,Power,Att@Bridge", 0, "Power", "Att", "Bridge", 0, 0, 0, 2},
      // A comma and a backslash of the label are escaped, and read back as they were.
      {"2,Attenuation\\, dB \\\\n,Att@Bridge, 0, 60, 60", 2, "Attenuation, dB \\n", "Att", "Bridge", 0, 0, 60, 60},
  };
  for (const auto &c : cases) {
    SCustomControl k;
    k.FromText(c.line);
    EXPECT_EQ(k.Kind, c.kind) << c.line;
    EXPECT_EQ(k.Label, c.label) << c.line;
    EXPECT_EQ(k.Property, c.property) << c.line;
    EXPECT_EQ(k.Device, c.device) << c.line;
    EXPECT_EQ(k.Value, c.value) << c.line;
    EXPECT_EQ(k.Minimum, c.minimum) << c.line;
    EXPECT_EQ(k.Maximum, c.maximum) << c.line;
    EXPECT_EQ(k.Steps, c.steps) << c.line;
    EXPECT_EQ(k.ToText(), c.line);
  }
  // Saved and read again and again, a label with a backslash stays the same.
  SCustomControl k;
  k.FromText("2,C:\\\\data\\, raw,Att@Bridge, 0, 60, 60");
  EXPECT_EQ(k.Label, "C:\\data, raw");
  for (int i = 0; i < 3; ++i) {
    SCustomControl again;
    again.FromText(k.ToText());
    EXPECT_EQ(again.Label, k.Label);
    EXPECT_EQ(again.ToText(), k.ToText());
  }
  SCustomControl noAt;
  noAt.FromText("0,Label,JustText");
  EXPECT_EQ(noAt.Device, "");
  EXPECT_EQ(noAt.Property, "");
}

TEST(CustomControlItems, FullAndChangedOnlyLists) {
  SCustomControls src;
  src.Controls.resize(2);
  src.Controls[0].FromText("2,Field,Field@Magnet, 1, 2, 10");
  src.Controls[1].FromText("0,Power,Att@Bridge");
  SSerialBlock full(25);
  src.WriteToBlock(full, false);
  SCustomControls dst;
  dst.ReadFromBlock(full);
  ASSERT_EQ(dst.Controls.size(), 2u);
  EXPECT_TRUE(dst.Controls[0].SameContent(src.Controls[0]));
  EXPECT_TRUE(dst.Controls[1].SameContent(src.Controls[1]));

  // Kind 0 in full form: items 0-3 only.
  SSerialBlock one(0);
  src.Controls[1].WriteToBlock(one, false);
  std::vector<SSerialBlock> items;
  one.Unpack(items);
  EXPECT_EQ(items.size(), 4u);

  for (auto &c : src.Controls)
    c.ClearChanged();
  src.ClearChanged();
  src.Controls[1].Label = "Attenuation";
  src.Controls[1].Flags[3] = 1;
  src.Controls[1].Changed = 1;
  SSerialBlock changes(25);
  src.WriteToBlock(changes, true);
  dst.ReadFromBlock(changes);
  EXPECT_EQ(dst.Controls[1].Label, "Attenuation");
  EXPECT_EQ(dst.Controls[0].Label, "Field");

  // A nested control without a count or index before it is skipped; a count of 0 empties.
  SSerialBlock stray(25);
  SSerialBlock nested(2);
  nested.Pack({SSerialBlock(3, "x")});
  stray.Pack({nested});
  SCustomControls fresh;
  fresh.Controls.resize(1);
  fresh.ReadFromBlock(stray);
  EXPECT_EQ(fresh.Controls[0].Label, "");
  SSerialBlock zero(25);
  zero.Pack({SSerialBlock(0, int32_t{0})});
  dst.ReadFromBlock(zero);
  EXPECT_TRUE(dst.Controls.empty());

  SSerialBlock huge(25);
  huge.Pack({SSerialBlock(0, int32_t{100000000})});
  EXPECT_EQ(fresh.ReadFromBlock(huge) & 2, 2);
  EXPECT_EQ(fresh.Controls.size(), 1u);
}

// A nested control carries a list tag of its own, which may be anything: the flags set are those
// of the items the list came with, and nothing outside the flag arrays is touched.
TEST(CustomControlItems, NestedListTagLeavesFlagsInRange) {
  for (int32_t nestedTag : {2, 4, 5, 8, 1 << 20, -1, INT32_MIN, INT32_MAX}) {
    SCustomControl c;
    c.FromText("1,Zero,Offset@DAC, 0.5");
    SSerialBlock inner(nestedTag);
    c.WriteToBlock(inner, false);
    SSerialBlock list(25);
    list.Pack({SSerialBlock(0, int32_t{1}), SSerialBlock(2, inner.Data)});
    SCustomControls dst;
    EXPECT_EQ(dst.ReadFromBlock(list), 1) << nestedTag;
    EXPECT_EQ(dst.Flags[0], 1) << nestedTag;
    EXPECT_EQ(dst.Flags[1], 0) << nestedTag;
    EXPECT_EQ(dst.Flags[2], 1) << nestedTag;
    EXPECT_EQ(dst.Flags[3], 0) << nestedTag;
    ASSERT_EQ(dst.Controls.size(), 1u);
    EXPECT_TRUE(dst.Controls[0].SameContent(c)) << nestedTag;
  }
}

TEST(CustomControlText, StepsThatAreNoNumberOrOutOfRangeAreZero) {
  for (const char *steps : {"nan", "inf", "-inf", "1e300", "-3e9"}) {
    SCustomControl c;
    c.FromText(std::string("2,Field,Field@Magnet, 1, 2, ") + steps);
    EXPECT_EQ(c.Steps, 0) << steps;
  }
}
