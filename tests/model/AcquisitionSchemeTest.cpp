#include "model/AcquisitionScheme.h"

#include <gtest/gtest.h>

namespace {
std::vector<std::string> ParameterNames(const SAcquisitionScheme &s) {
  std::vector<std::string> names;
  for (const auto &p : s.Parameters)
    names.push_back(p.Name);
  return names;
}
} // namespace

TEST(AcquisitionScheme, TypeTable) {
  const std::vector<std::string> boxcar = {"start-point", "end-point"};
  const std::vector<std::string> baseline = {"start-point",     "end-point",     "baseline-type",
                                             "baseline1-start", "baseline1-end", "baseline2-start",
                                             "baseline2-end"};
  struct Case {
    int type;
    const char *name;
    const char *description;
    std::size_t channels;
    std::vector<std::string> parameters;
  } cases[] = {
      {0, "1ch->1ch", "1 channel as it is", 1, {}},
      {1, "1ch->INT->1ch", "box-car integration", 1, boxcar},
      {2, "1ch->INTBL->1ch", "box-car integration", 1, baseline},
      {3, "2ch->2ch", "2 channels as it is", 2, {}},
      {4, "2ch->INT->2ch", "box-car integration", 2, boxcar},
      {5, "2ch->INTBL->2ch", "box-car integration", 2, baseline},
  };
  for (const auto &c : cases) {
    SAcquisitionScheme s;
    s.SetType(c.type);
    EXPECT_EQ(s.TypeName, c.name);
    EXPECT_EQ(s.GetDescription(), c.description);
    EXPECT_EQ(s.Inputs.size(), c.channels) << c.type;
    EXPECT_EQ(s.Outputs.size(), c.channels) << c.type;
    EXPECT_EQ(ParameterNames(s), c.parameters) << c.type;
    for (const auto &p : s.Parameters) {
      EXPECT_EQ(p.Group, "Parameters");
      EXPECT_EQ(p.TypeFlags, SPropImage::tfPointParameter);
      EXPECT_EQ(p.LimitMinimum, 1.0);
      EXPECT_EQ(p.LimitMaximum, 100000.0);
      EXPECT_EQ(p.Value, 1.0);
      EXPECT_EQ(p.Increment, 1.0);
    }
  }
  // The Fourier types keep the channel counts they find.
  SAcquisitionScheme s;
  s.SetType(0);
  s.SetType(6);
  EXPECT_EQ(s.TypeName, "2ch->MAGPHASEFT->2ch");
  EXPECT_EQ(s.GetDescription(), "Magnitude and phase of FT");
  EXPECT_EQ(s.InputCount(), 1);
  EXPECT_EQ(s.Outputs.size(), 1u);
  s.SetType(7);
  EXPECT_EQ(s.TypeName, "2ch->FFT->2ch");
  EXPECT_EQ(s.GetDescription(), "Complex FT");
  // An unknown type keeps the type number and drops the parameters.
  s.SetType(2);
  s.SetType(42);
  EXPECT_EQ(s.Type, 42);
  EXPECT_TRUE(s.Parameters.empty());
}

TEST(AcquisitionScheme, NewSchemeIsTwoChannels) {
  SAcquisitionScheme s;
  EXPECT_EQ(s.TypeName, "2ch->2ch");
  ASSERT_EQ(s.InputCount(), 2);
  EXPECT_EQ(s.Inputs[0].FirstNumber, -1);
  EXPECT_EQ(s.Inputs[1].SecondNumber, -1);
  EXPECT_EQ(s.Inputs[0].FirstText, "");
  EXPECT_EQ(s.Outputs, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(s.InputSize, 1);
  EXPECT_EQ(s.Status, 0);
}

TEST(AcquisitionScheme, InputSizeBoundsPointParameters) {
  SAcquisitionScheme s;
  s.SetType(1);
  s.SetInputSize(512);
  for (const auto &p : s.Parameters) {
    EXPECT_EQ(p.LimitMaximum, 512.0);
    EXPECT_EQ(p.Maximum, 512.0);
    EXPECT_EQ(p.Minimum, 1.0);
  }
}

TEST(AcquisitionScheme, TransferRoundTrip) {
  SAcquisitionScheme a;
  a.Name = "boxcar";
  a.SetType(5);
  a.Description = "my windows";
  a.SetInputSize(2048);
  a.Option = 3;
  a.Inputs[0].FirstText = "ch1";
  a.Inputs[0].SecondText = "Digitizer";
  a.Inputs[1].FirstNumber = 7;
  a.Outputs = {"re", "im"};
  auto *endPoint = a.FindParameter("end-point");
  ASSERT_NE(endPoint, nullptr);
  endPoint->Value = 300;
  auto *baseline2 = a.FindParameter("baseline2-start");
  ASSERT_NE(baseline2, nullptr);
  baseline2->Value = 1900;

  SSerialBlock block(4);
  a.WriteToBlock(block, false);
  SAcquisitionScheme b;
  int32_t st = b.ReadFromBlock(block);
  EXPECT_EQ(st & 0x2, 0);
  EXPECT_TRUE(st & 0x40000);
  EXPECT_EQ(b.Name, "boxcar");
  EXPECT_EQ(b.Type, 5);
  EXPECT_EQ(b.Description, "my windows");
  EXPECT_EQ(b.InputSize, 2048);
  EXPECT_EQ(b.Option, 3);
  ASSERT_EQ(b.InputCount(), 2);
  EXPECT_EQ(b.Inputs[0].FirstText, "ch1");
  EXPECT_EQ(b.Inputs[0].SecondText, "Digitizer");
  EXPECT_EQ(b.Inputs[1].FirstNumber, 7);
  EXPECT_EQ(b.Outputs, a.Outputs);
  auto *endBack = b.FindParameter("end-point");
  ASSERT_NE(endBack, nullptr);
  EXPECT_EQ(endBack->Value, 300.0);
  auto *baseline2Back = b.FindParameter("baseline2-start");
  ASSERT_NE(baseline2Back, nullptr);
  EXPECT_EQ(baseline2Back->Value, 1900.0);
  EXPECT_EQ(baseline2Back->LimitMaximum, 2048.0);
}

TEST(AcquisitionScheme, ChangedOnlyWriteAndBadItems) {
  SAcquisitionScheme a;
  a.ClearChanged();
  SSerialBlock empty(0);
  a.WriteToBlock(empty, true);
  EXPECT_EQ(empty.Data.size(), 8u);

  // A parameter item before any name, or after an unknown name, is ignored.
  SAcquisitionScheme s;
  s.SetType(1);
  SPropImage value;
  value.Name = "end-point";
  value.Value = 99;
  SSerialBlock par(7);
  value.WriteToBlock(par, false);
  SSerialBlock block;
  block.Pack({par, SSerialBlock(8, "nosuch"), par, SSerialBlock(8, "end-point"), par});
  s.ReadFromBlock(block);
  auto *startPoint = s.FindParameter("start-point");
  ASSERT_NE(startPoint, nullptr);
  EXPECT_EQ(startPoint->Value, 1.0);
  auto *endPoint = s.FindParameter("end-point");
  ASSERT_NE(endPoint, nullptr);
  EXPECT_EQ(endPoint->Value, 99.0);

  // A short channel number stops the read with bit 0x2.
  SSerialBlock channel(0);
  SSerialBlock shortNumber(2);
  shortNumber.Data = "x";
  channel.Pack({SSerialBlock(0, "a"), shortNumber});
  SSerialBlock inputs(3);
  inputs.Pack({SSerialBlock(-1, int32_t(1)), channel});
  SSerialBlock bad;
  bad.Pack({inputs, SSerialBlock(0, "late")});
  SAcquisitionScheme t;
  EXPECT_TRUE(t.ReadFromBlock(bad) & 0x2);
  EXPECT_EQ(t.Changed[3], 2);
  EXPECT_EQ(t.Name, "");

  // A count far beyond what the payload holds is refused, not allocated.
  SSerialBlock huge(3);
  huge.Pack({SSerialBlock(-1, int32_t(0x7fffffff))});
  SSerialBlock hb;
  hb.Pack({huge});
  SAcquisitionScheme u;
  EXPECT_TRUE(u.ReadFromBlock(hb) & 0x2);
}

TEST(AcquisitionSchemes, ListTransfer) {
  SAcquisitionSchemes a;
  a.resize(2);
  a[0].Name = "one";
  a[1].Name = "two";
  a[1].SetType(1);
  SSerialBlock full(33);
  a.WriteToBlock(full, false);

  SAcquisitionSchemes b;
  int32_t st = b.ReadFromBlock(full);
  EXPECT_EQ(st, 0x100);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].Name, "two");
  EXPECT_EQ(b[1].Parameters.size(), 2u);

  // Nothing changed and the list flag clear: no item at all.
  a.ClearChanged();
  SSerialBlock none(33);
  a.WriteToBlock(none, false);
  a.WriteToBlock(none, true);
  EXPECT_EQ(none.Data.size(), 8u);

  // A changed scheme travels by position.
  a[1].Description = "edited";
  a[1].Changed[SAcquisitionScheme::asDescription] = 1;
  a[1].Status = 1;
  SSerialBlock changes(33);
  a.WriteToBlock(changes, true);
  st = b.ReadFromBlock(changes);
  EXPECT_EQ(b[1].Description, "edited");
  EXPECT_EQ(b[0].Description, "2 channels as it is");
  EXPECT_EQ(st & 0x300, 0x300);

  // Selection by name; positions past the end are ignored.
  SSerialBlock inner(4);
  inner.Pack({SSerialBlock(0, "renamed")});
  SSerialBlock byName;
  byName.Pack({SSerialBlock(2, "one"), inner});
  b.ReadFromBlock(byName);
  EXPECT_EQ(b[0].Name, "renamed");
  SSerialBlock past;
  past.Pack({SSerialBlock(1, int32_t(5)), inner});
  EXPECT_EQ(b.ReadFromBlock(past), 0);
  SSerialBlock shortPos(1);
  shortPos.Data = "ab";
  SSerialBlock badPos;
  badPos.Pack({shortPos});
  EXPECT_EQ(b.ReadFromBlock(badPos), 0x2);

  // Item 3 appends a scheme.
  SSerialBlock add(3);
  a[0].WriteToBlock(add, false);
  SSerialBlock append;
  append.Pack({add});
  EXPECT_EQ(b.ReadFromBlock(append), 0x100);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2].Name, "one");
}

TEST(AcquisitionSchemes, CountBeyondTheItemsIsRefused) {
  SSerialBlock list(4);
  list.Pack({SSerialBlock(-1, int32_t(1000000))});
  SSerialBlock b;
  b.Pack({list});
  SAcquisitionSchemes s;
  EXPECT_EQ(s.ReadFromBlock(b), 0x2);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.Changed[4], 2);
  // A count a little above what was sent still sizes the list with default schemes.
  SSerialBlock few(4);
  few.Pack({SSerialBlock(-1, int32_t(3))});
  SSerialBlock c;
  c.Pack({few});
  EXPECT_EQ(s.ReadFromBlock(c), 0x100);
  EXPECT_EQ(s.size(), 3u);
}
