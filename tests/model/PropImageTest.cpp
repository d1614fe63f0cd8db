#include "model/OutputImage.h"
#include "model/PropImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

SPropImage ListImage(int count) {
  SPropImage p;
  for (int i = 0; i < count; ++i)
    p.AddListItem("entry" + std::to_string(i), "");
  return p;
}

SPropImage TableImage() {
  SPropImage p;
  p.TypeFlags = SPropImage::tfConversion | SPropImage::tfTable;
  p.ConversionTable = {{0, 0}, {1, 10}, {2, 40}};
  return p;
}

SSerialBlock Packed(const std::vector<SSerialBlock> &items) {
  SSerialBlock b;
  b.Pack(items);
  return b;
}

} // namespace

TEST(PropImage, FreshImageDefaults) {
  SPropImage p;
  EXPECT_EQ(p.LimitMinimum, 0.0);
  EXPECT_EQ(p.LimitMaximum, 1.0);
  EXPECT_EQ(p.Minimum, 0.0);
  EXPECT_EQ(p.Maximum, 1.0);
  EXPECT_EQ(p.Value, 0.0);
  EXPECT_EQ(p.Increment, 1.0);
  EXPECT_EQ(p.Resolution, 0.0);
  EXPECT_EQ(p.SignificantDigit, 0);
  EXPECT_EQ(p.Factor[1][0], 1.0);
  EXPECT_EQ(p.Offset[1][0], 0.0);
  EXPECT_EQ(p.Index, -1);
  EXPECT_EQ(p.Status, SPropImage::stDescriptive);
  for (int c : p.Changed)
    EXPECT_EQ(c, 1);
}

TEST(PropImage, IsInRangeTolerance) {
  SPropImage p;
  p.SetRange(0, 10, true);
  struct Case {
    double x;
    bool in;
  } cases[] = {{10 + 5e-10, true}, {10.00001, false}, {-5e-10, true},
               {-1e-8, false},     {5, true},         {0, true}};
  for (const auto &c : cases)
    EXPECT_EQ(p.IsInRange(c.x), c.in) << c.x;
}

TEST(PropImage, ListClampAndSelect) {
  SPropImage p = ListImage(3);
  EXPECT_EQ(p.TypeFlags, SPropImage::tfList);
  EXPECT_EQ(p.LimitMaximum, 2.0);
  EXPECT_EQ(p.Clamp(-1), 0.0);
  EXPECT_EQ(p.Clamp(5), 2.0);
  EXPECT_EQ(p.Clamp(1), 1.0);
  EXPECT_FALSE(p.IsInRange(3));
  EXPECT_TRUE(p.IsInRange(2.5));

  struct Case {
    double x;
    int returned;
    double selected;
  } cases[] = {{1.5, 2, 2}, {-3, -2, 2}, {0.49, 0, 0}, {7, 7, 2}, {1e300, INT32_MAX, 2}};
  for (const auto &c : cases) {
    p.Value = -99;
    EXPECT_EQ(p.SelectItem(c.x), c.returned) << c.x;
    EXPECT_EQ(p.Value, c.selected) << c.x;
  }
}

TEST(PropImage, SelectItemOnEmptyListSelectsNothing) {
  SPropImage p;
  p.TypeFlags = SPropImage::tfList;
  p.Value = 0.25;
  p.ClearChanged();
  EXPECT_EQ(p.SelectItem(3), 3);
  EXPECT_EQ(p.Value, 0.25);
  EXPECT_EQ(p.Changed[SPropImage::piValue], 0);
  EXPECT_EQ(p.Clamp(4), 0.0);
}

TEST(PropImage, NumericClamp) {
  SPropImage p;
  p.SetRange(-2, 3, true);
  EXPECT_EQ(p.Clamp(-5), -2.0);
  EXPECT_EQ(p.Clamp(4), 3.0);
  EXPECT_EQ(p.Clamp(1.5), 1.5);
}

TEST(PropImage, SetRangeClipsCurrentLimitsAndValue) {
  SPropImage p;
  p.SetRange(0, 100, true);
  p.SetCurrentLimits(-10, 200);
  p.Value = 50;
  p.ClearChanged();
  p.SetRange(5, 20, false);
  EXPECT_EQ(p.Maximum, 20.0);
  EXPECT_EQ(p.Minimum, 5.0);
  EXPECT_EQ(p.Value, 5.0); // out of the new range: moved to the minimum
  EXPECT_EQ(p.Changed[SPropImage::piValue], 0);
  EXPECT_EQ(p.Status, SPropImage::stLocalChange);
  // Current limits inside the new range stay.
  p.SetCurrentLimits(8, 12);
  p.SetRange(0, 30, false);
  EXPECT_EQ(p.Minimum, 8.0);
  EXPECT_EQ(p.Maximum, 12.0);
}

TEST(PropImage, LinearConversionClampsFactor) {
  struct Case {
    double factor, stored;
  } cases[] = {{0, 1e-50}, {-1e-60, 1e-50}, {1e60, 1e50}, {-1e60, 1e50}, {2, 2}, {-3, -3}};
  for (const auto &c : cases) {
    SPropImage p;
    p.SetLinearConversion(c.factor, 5);
    EXPECT_EQ(p.Factor[1][0], c.stored) << c.factor;
    EXPECT_DOUBLE_EQ(p.Factor[0][1], 1 / c.stored);
  }
}

TEST(PropImage, LinearConversionBothWays) {
  SPropImage p;
  p.TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  p.SignificantDigit = -3;
  p.SetLinearConversion(1000, 2); // device = display * 1000 + 2
  EXPECT_DOUBLE_EQ(p.ToDeviceUnits(1, 1.5, 0), 1502);
  EXPECT_DOUBLE_EQ(p.ToDeviceUnits(0, 1502, 1), 1.5);
  EXPECT_DOUBLE_EQ(p.ScaleToDeviceUnits(1, 1.5, 0), 1500);
  EXPECT_EQ(p.DisplaySignificantDigit, -6); // floor(log10(1e-3) - 3)
  p.SetLinearConversionInverse(0.001, -0.002);
  EXPECT_DOUBLE_EQ(p.ToDeviceUnits(0, 1502, 1), 1.5);
  EXPECT_DOUBLE_EQ(p.ToDeviceUnits(1, 1.5, 0), 1502);
  // Conversion off: values pass unchanged.
  p.TypeFlags = SPropImage::tfLinear;
  EXPECT_EQ(p.ToDeviceUnits(1, 1.5, 0), 1.5);
}

TEST(PropImage, ConvertByTable) {
  SPropImage p = TableImage();
  struct Case {
    double x;
    int from;
    double expect;
  } cases[] = {
      {3, 0, 40},    // at or beyond the last input: held at the last output
      {2, 0, 40},    //
      {-1, 0, -10},  // below the first input: extrapolated by the first two entries
      {1.5, 0, 25},  // next entry is the last one: straight line
      {0.5, 0, 2.5}, // quadratic through the three entries (10 x^2)
      {25, 1, 1.5},  // from display units the columns swap
      {-10, 1, -1},
      {50, 1, 2},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(p.ToDeviceUnits(c.from, c.x, 1 - c.from), c.expect)
        << c.x << " from " << c.from;

  SPropImage small;
  EXPECT_EQ(small.ConvertByTable(7, 0), 7); // no entries
  small.ConversionTable = {{1, 5}};
  EXPECT_EQ(small.ConvertByTable(7, 0), 5);
  small.ConversionTable = {{0, 0}, {1, 10}};
  EXPECT_DOUBLE_EQ(small.ConvertByTable(3, 0), 30);
  EXPECT_DOUBLE_EQ(small.ConvertByTable(-1, 0), -10);
  small.ConversionTable = {{1, 1}, {1, 3}}; // degenerate: no division by zero
  EXPECT_TRUE(std::isfinite(small.ConvertByTable(2, 0)));
}

TEST(PropImage, AddListItemAndAssign) {
  SPropImage src;
  src.Name = "mode";
  src.Unit = "V";
  src.AddListItem("a", "help a");
  src.AddListItem("b", "help b");
  EXPECT_EQ(src.Unit, "");
  EXPECT_EQ(src.ListHelps, (std::vector<std::string>{"help a", "help b"}));
  src.Group = "G";
  src.Step = 3;
  src.Value = 1;

  SPropImage dst;
  dst.ClearChanged();
  dst.Assign(src);
  EXPECT_EQ(dst.Name, "mode");
  EXPECT_EQ(dst.ListTexts, src.ListTexts);
  EXPECT_EQ(dst.ListHelps, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(dst.TypeFlags, SPropImage::tfList);
  EXPECT_EQ(dst.Value, 1.0);
  EXPECT_EQ(dst.Group, "");
  EXPECT_EQ(dst.Step, 0.0);
  EXPECT_EQ(dst.Status, SPropImage::stDescriptive);
  dst.Assign(dst); // self-assignment keeps the list
  EXPECT_EQ(dst.ListTexts.size(), 2u);
}

TEST(PropImage, FullTransferGivesEqualImage) {
  SPropImage a;
  a.Name = "Frequency";
  a.Unit = "Hz";
  a.Group = "General";
  a.Index = 4;
  a.AccessFlags = SPropImage::afRead | SPropImage::afWrite;
  a.SetRange(1e3, 1e9, true);
  a.SetCurrentLimits(2e3, 5e8);
  a.SetSteps(10, 1, 0);
  a.Value = 1234;
  a.DisplayValue = 5;
  a.StoredValue = 6;
  a.SecondStoredValue = 7;
  a.Step = 100;
  a.Annotation = "note";
  a.DisplayUnit = "GHz";
  a.TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  a.SetLinearConversion(1e9, 0);
  a.ConversionTable = {{0, 1}, {2, 3}};

  SSerialBlock block;
  a.WriteToBlock(block, false);
  SPropImage b;
  b.ClearChanged();
  int32_t st = b.ReadFromBlock(block);
  EXPECT_EQ(st & SPropImage::stFailed, 0);
  EXPECT_EQ(b.Name, a.Name);
  EXPECT_EQ(b.Unit, a.Unit);
  EXPECT_EQ(b.Group, a.Group);
  EXPECT_EQ(b.Index, a.Index);
  EXPECT_EQ(b.AccessFlags, a.AccessFlags);
  EXPECT_EQ(b.TypeFlags, a.TypeFlags);
  EXPECT_EQ(b.LimitMaximum, a.LimitMaximum);
  EXPECT_EQ(b.LimitMinimum, a.LimitMinimum);
  EXPECT_EQ(b.Maximum, a.Maximum);
  EXPECT_EQ(b.Minimum, a.Minimum);
  EXPECT_EQ(b.Increment, a.Increment);
  EXPECT_EQ(b.Resolution, a.Resolution);
  EXPECT_EQ(b.Value, a.Value);
  EXPECT_EQ(b.DisplayValue, a.DisplayValue);
  EXPECT_EQ(b.StoredValue, a.StoredValue);
  EXPECT_EQ(b.SecondStoredValue, a.SecondStoredValue);
  EXPECT_EQ(b.Step, a.Step);
  EXPECT_EQ(b.Annotation, a.Annotation);
  EXPECT_EQ(b.DisplayUnit, a.DisplayUnit);
  EXPECT_EQ(b.Factor[1][0], a.Factor[1][0]);
  EXPECT_EQ(b.Factor[0][1], a.Factor[0][1]);
  ASSERT_EQ(b.ConversionTable.size(), 2u);
  EXPECT_EQ(b.ConversionTable[1].y, 3.0);
}

TEST(PropImage, WriteOrderAndChangedOnly) {
  SPropImage p;
  std::vector<SSerialBlock> items;
  p.WriteItems(items, false);
  std::vector<int32_t> tags;
  for (const auto &i : items)
    tags.push_back(i.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 22, 2, 21, 25, 3, 4, 5, 6, 7, 29, 8, 10, 9, 11, 13,
                                        20, 19, 15, 16, 23, 26, 27}));

  p.ClearChanged();
  items.clear();
  p.WriteItems(items, true);
  EXPECT_TRUE(items.empty());

  // Display unit, display digit and conversion travel as changes only while conversion is on.
  p.SetLinearConversion(2, 0);
  p.Changed[SPropImage::piDisplayUnit] = 1;
  p.SetValue(0.5);
  items.clear();
  p.WriteItems(items, true);
  tags.clear();
  for (const auto &i : items)
    tags.push_back(i.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{9}));
  p.TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  items.clear();
  p.WriteItems(items, true);
  tags.clear();
  for (const auto &i : items)
    tags.push_back(i.Tag);
  EXPECT_EQ(tags, (std::vector<int32_t>{22, 25, 9, 23}));
}

TEST(PropImage, ReadItemStatusBits) {
  struct Case {
    SSerialBlock item;
    int32_t bits;
  } cases[] = {
      {SSerialBlock(1, "V"), 0x10000},
      {SSerialBlock(28, "hello"), 0x10400},
      {SSerialBlock(4, int32_t(0x1000)), 0x20000},
      {SSerialBlock(7, 0.5), 0x200},
      {SSerialBlock(9, 0.5), 0x200},
      {SSerialBlock(10, 0.5), 0},
      {SSerialBlock(15, 0.5), 0x200},
      {SSerialBlock(19, 0.5), 0x200},
      {SSerialBlock(21, int32_t(-3)), 0x200},
      {SSerialBlock(99, int32_t(1)), 0},
  };
  for (auto &c : cases) {
    SPropImage p;
    p.ClearChanged();
    EXPECT_EQ(p.ReadItem(c.item), c.bits) << c.item.Tag;
  }
}

TEST(PropImage, DisplayValueKeepsWhatEarlierItemsReported) {
  SPropImage p;
  p.ClearChanged();
  SSerialBlock b = Packed({SSerialBlock(4, int32_t(0x1004)), SSerialBlock(7, 0.25),
                           SSerialBlock(10, 3.0)});
  const int32_t st = p.ReadFromBlock(b);
  EXPECT_EQ(st & (SPropImage::stTypeReceived | SPropImage::stValueReceived),
            SPropImage::stTypeReceived | SPropImage::stValueReceived);
  EXPECT_EQ(p.DisplayValue, 3.0);
  EXPECT_EQ(p.Changed[SPropImage::piDisplayValue], 1);
}

TEST(PropImage, ReadTypeFlagsOfListDropsConversion) {
  SPropImage p;
  p.ClearChanged();
  SSerialBlock b = Packed({SSerialBlock(4, int32_t(0x5))});
  p.ReadFromBlock(b);
  EXPECT_EQ(p.TypeFlags, 0x1);
  EXPECT_EQ(p.Changed[SPropImage::piDisplayUnit], 0);
  // Turning conversion on marks the display unit and the conversion for the next write.
  SSerialBlock c = Packed({SSerialBlock(4, int32_t(0x1004))});
  p.ReadFromBlock(c);
  EXPECT_EQ(p.TypeFlags, 0x1004);
  EXPECT_EQ(p.Changed[SPropImage::piDisplayUnit], 1);
  EXPECT_EQ(p.Changed[SPropImage::piLinearConversion], 1);
}

TEST(PropImage, BadItemsAreMarkedAndStopTheRead) {
  SPropImage p;
  p.ClearChanged();
  SSerialBlock three(23);
  SerializeDoubleVector(three, {1, 2, 3});
  SSerialBlock b = Packed({SSerialBlock(0, "first"), three, SSerialBlock(1, "late")});
  int32_t st = p.ReadFromBlock(b);
  EXPECT_TRUE(st & SPropImage::stFailed);
  EXPECT_EQ(p.Changed[23], 2);
  EXPECT_EQ(p.Name, "first");
  EXPECT_EQ(p.Unit, ""); // after the failure nothing more is read

  for (int32_t code : {3, 9, 11, 15, 19, 21, 25}) {
    SPropImage q;
    q.ClearChanged();
    SSerialBlock shortItem(code);
    shortItem.Data = "ab";
    EXPECT_TRUE(q.ReadItem(shortItem) & SPropImage::stFailed) << code;
    EXPECT_EQ(q.Changed[code], 2) << code;
  }
}

TEST(PropImage, DisplayLimitsArriveInDeviceUnits) {
  SPropImage p;
  p.TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  p.SetRange(0, 1000, true);
  p.SetLinearConversion(100, 0);
  p.ClearChanged();
  SSerialBlock b = Packed({SSerialBlock(17, 20.0), SSerialBlock(18, 1.0)});
  int32_t st = p.ReadFromBlock(b);
  EXPECT_TRUE(st & 0x200);
  EXPECT_EQ(p.Maximum, 1000.0); // 2000 clipped to the limit maximum
  EXPECT_EQ(p.Minimum, 100.0);
  EXPECT_EQ(p.GetMinLimit(), 1.0);
  EXPECT_EQ(p.Changed[15], 1);
  EXPECT_EQ(p.Changed[17], 1);
}

TEST(OutputImage, Transfer) {
  SOutputImage a("trace", 2048, true);
  SSerialBlock b;
  a.WriteItems(b);
  SOutputImage c;
  EXPECT_EQ(c.ReadItems(b), 0x10000);
  EXPECT_EQ(c.Name, "trace");
  EXPECT_EQ(c.Size, 2048);
  EXPECT_TRUE(c.SizeNotGiven);

  SSerialBlock shortSize(1);
  shortSize.Data = "x";
  SSerialBlock bad = Packed({SSerialBlock(0, "n"), shortSize, SSerialBlock(2, int32_t(1))});
  SOutputImage d;
  EXPECT_EQ(d.ReadItems(bad), 0x10002);
  EXPECT_EQ(d.Changed[1], 2);
  EXPECT_FALSE(d.SizeNotGiven);
  d.Clear();
  EXPECT_EQ(d.Status, 0);
  EXPECT_EQ(d.Changed[1], 0);
}

// A received factor that is not a number, or a digit count at the edge of int32, leaves the
// conversion finite and the shown digits in range, through the item list as through the setters.
TEST(PropImage, ConversionOfExtremeReceivedValuesStaysInRange) {
  const double nan = std::nan("");
  struct Case {
    int32_t digits;
    double factor;
    double stored;
    int32_t shown;
  } cases[] = {
      {2, nan, 1.0, 2},
      {INT32_MAX, 0.1, 0.1, INT32_MAX},  // 1 + INT32_MAX does not fit
      {INT32_MIN, 10, 10, INT32_MIN},    // -1 + INT32_MIN neither
      {INT32_MAX, 1e-50, 1e-50, INT32_MAX},
      {3, 1e-50, 1e-50, 53},
  };
  for (const auto &c : cases) {
    for (int code : {SPropImage::piLinearConversion, SPropImage::piLinearConversionInverse}) {
      SPropImage p;
      SSerialBlock pair(code);
      SerializeDoubleVector(pair, {c.factor, 0.0});
      SSerialBlock list = Packed({SSerialBlock(SPropImage::piSignificantDigit, c.digits), pair});
      p.ReadFromBlock(list);
      EXPECT_EQ(p.SignificantDigit, c.digits);
      EXPECT_TRUE(std::isfinite(p.Factor[0][1]) && std::isfinite(p.Factor[1][0])) << c.factor;
      const double given = code == SPropImage::piLinearConversion ? p.Factor[1][0] : p.Factor[0][1];
      EXPECT_EQ(given, c.stored) << c.digits << " " << c.factor;
      if (code == SPropImage::piLinearConversion) {
        EXPECT_EQ(p.DisplaySignificantDigit, c.shown) << c.digits << " " << c.factor;
      }
    }
  }
}

// The direct write of a property gives the bytes of the packed item list, for random
// properties with random change flags, all items and the changed ones.
TEST(PropImage, WriteToBlockIsThePackOfItsItems) {
  std::mt19937 random(41);
  auto text = [&] { return std::string(random() % 24, static_cast<char>('a' + random() % 26)); };
  for (int round = 0; round < 300; ++round) {
    SPropImage p;
    p.Name = text();
    p.Unit = text();
    p.DisplayUnit = text();
    p.Group = text();
    p.Annotation = text();
    p.SetRange(-double(random() % 100), double(random() % 100), (random() & 1) != 0);
    p.SetValue(double(random() % 50));
    for (int k = static_cast<int>(random() % 4); k > 0; --k)
      p.ListTexts.push_back(text());
    for (int k = static_cast<int>(random() % 3); k > 0; --k)
      p.ConversionTable.push_back({double(k), double(2 * k)});
    for (auto &c : p.Changed)
      c = static_cast<int32_t>(random() % 2);
    for (bool changedOnly : {false, true}) {
      std::vector<SSerialBlock> items;
      p.WriteItems(items, changedOnly);
      SSerialBlock plain(SPropImage::piName + 9), direct(plain.Tag);
      plain.Pack(items);
      direct.Data = "old bytes";
      p.WriteToBlock(direct, changedOnly);
      ASSERT_EQ(direct.Data, plain.Data) << "round " << round << " changed only " << changedOnly;
    }
  }
}
