#include "experiment/Axis.h"

#include "experiment/Condition.h"
#include "Helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

TEST(SAxis, TypesLettersAndNames) {
  struct Case {
    int32_t type;
    char letter;
    const char *name;
    int dimension;
  } cases[] = {{0x100, 'P', "parameter", -1}, {0x201, 'S', "axis", -1},     {0x202, 'S', "axis", -1},
               {0x800, 'X', "axis", 1},       {0x1000, 'Y', "axis", 2},     {0x2000, 'Z', "axis", 3},
               {0x10001, 'T', "signa", 0},    {0x10002, 'F', "signa", 0},   {0x10010, 'I', "signa", 0},
               {0x10011, 'A', "signa", 0},    {0x10012, 'R', "signa", 0},   {0x100002, 'V', "axis", -1},
               {0x10000, 'T', "signa", -1},   {0x7, 'P', "parameter", -1}};
  for (const auto &c : cases) {
    SAxis a(c.type);
    EXPECT_EQ(a.GetTypeLetter(), c.letter) << std::hex << c.type;
    EXPECT_EQ(a.name, c.name) << std::hex << c.type;
    EXPECT_EQ(SAxis::DimensionOfType(c.type), c.dimension) << std::hex << c.type;
    EXPECT_EQ(a.kind, 3);
  }
}

TEST(SAxis, OwnParameterLengths) {
  SAxis integrate(atIntegrate);
  integrate.SetSize(100);
  integrate.SetLengths(0, 4);
  EXPECT_EQ(integrate.ownLength, 4);

  SAxis transient(atTransient);
  transient.SetSize(512);
  transient.SetLengths(0, 4);
  EXPECT_EQ(transient.ownLength, 2048);
  EXPECT_EQ(transient.ownParameter.GetSize(), 2048);
  EXPECT_TRUE(transient.ownParameter.IsBound());
  EXPECT_EQ(transient.ownParameter.name, "<t>");
  EXPECT_EQ(transient.ownParameter.units, "s");

  SAxis x(atX);
  x.SetSize(10);
  x.SetLengths(0, 4);
  EXPECT_EQ(x.ownLength, 10);
  EXPECT_EQ(x.ownParameter.GetSize(), 1);

  SAxis p(atParameter);
  p.SetSize(10);
  EXPECT_EQ(p.ownLength, 1);
}

TEST(SAxis, SignalAxisIsCutAtTheLimitWithItsLogLine) {
  LogCapture log;
  SAxis t(atTransient);
  t.name = "transient";
  t.SetLengths(0, 4);
  t.SetSize(kMaxAxisPoints / 4);
  EXPECT_EQ(t.ownLength, kMaxAxisPoints) << "exactly the limit is kept";
  EXPECT_TRUE(log.lines.empty());
  t.SetSize(kMaxAxisPoints / 4 + 1);
  EXPECT_EQ(t.ownLength, kMaxAxisPoints);
  EXPECT_EQ(t.ownParameter.GetSize(), kMaxAxisPoints);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].Text, "Axis transient: 16777220 points are more than 16777216; the axis is cut.");
  EXPECT_EQ(log.lines[0].Sender, "SAxis");
  EXPECT_EQ(log.lines[0].Level, 2);
}

TEST(SAxis, VariablesFollowTheSize) {
  SAxis a(atX);
  SVariable *v = a.CreateVariable("B0", 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetAxis(), &a);
  EXPECT_EQ(v->GetAxisType(), atX);
  a.SetSize(5);
  EXPECT_EQ(SAxis::AsParameter(v)->GetSize(), 5);
  EXPECT_EQ(a.CreateVariable("bad", 7), nullptr);
  EXPECT_NE(dynamic_cast<SDecision *>(a.CreateVariable("ok", 2)), nullptr);
  EXPECT_EQ(a.AsParameter(a.FindVariable("ok")), nullptr);
}

TEST(SAxis, PositionsMapThroughTheOrder) {
  LogCapture log;
  SAxis a(atX);
  a.Seed(7);
  a.flags = afRandom;
  auto *p = SAxis::AsParameter(a.CreateVariable("p", 1));
  ASSERT_NE(p, nullptr);
  a.SetSize(6);
  p->SetValueText("10, 11, 12, 13, 14, 15");
  p->Compile();
  a.SetLive(true);
  EXPECT_FALSE(a.shuffled) << "setting the size keeps an ordered axis ordered";
  a.BuildOrder(true);
  ASSERT_TRUE(a.shuffled);
  std::vector<int32_t> sorted = a.order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> plain(6);
  std::iota(plain.begin(), plain.end(), 0);
  EXPECT_EQ(sorted, plain);

  a.ClearChanged();
  a.SetPosition(2);
  EXPECT_EQ(a.position, 2);
  EXPECT_EQ(a.index, a.order[2]);
  EXPECT_EQ(a.PositionToIndex(2), a.order[2]);
  EXPECT_EQ(p->current, 10 + a.order[2]);
  EXPECT_TRUE(a.moved);
  EXPECT_EQ(a.status, 0x10100);

  a.SetPosition(6);
  EXPECT_EQ(a.position, 2) << "positions at the end are ignored";
  // So are indexes at the end; the last one is taken.
  a.ClearChanged();
  const int32_t held = a.index;
  a.SetIndex(6);
  EXPECT_EQ(a.index, held);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.itemFlags[30], 0);
  a.SetIndex(5);
  EXPECT_EQ(a.index, 5);
  EXPECT_EQ(p->current, 15);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(a.PositionToIndex(6), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].Text, "Index (6) out of bounds.");
  EXPECT_EQ(log.lines[0].Sender, "SAxis");
  EXPECT_EQ(log.lines[0].Level, 2);

  // The same seed gives the same order; a plain order restores the identity.
  SAxis b(atX);
  b.Seed(7);
  b.flags = afRandom;
  b.SetSize(6);
  b.BuildOrder(true);
  EXPECT_EQ(b.order, a.order);
  b.BuildOrder(false);
  EXPECT_EQ(b.order, plain);
  EXPECT_EQ(b.PositionToIndex(3), 3);
}

void Fill(SAxis &a) {
  a.SetSize(8);
  a.flags = afRandom | afPause;
  a.SetRepetitions(3);
  a.SetLengths(0, 2);
  auto *p = SAxis::AsParameter(a.CreateVariable("B0", 1));
  ASSERT_NE(p, nullptr);
  p->SetTarget("Field@Magnet");
  p->SetValueText("1 to 8");
  p->Compile();
  a.CreateVariable("sig", 0)->SetUnits("V");
  auto *d = dynamic_cast<SDecision *>(a.CreateVariable("check", 2));
  ASSERT_NE(d, nullptr);
  d->thresholds[0] = 0.5;
  a.SetCurrentRepetition(1);
}

TEST(SAxis, FullWriteReadsIntoEqualAxis) {
  SAxis a(atX);
  Fill(a);
  SSerialBlock b;
  a.Write(b, false);
  SAxis c;
  int32_t st = c.Read(b);
  EXPECT_EQ(st & 0x2, 0);
  EXPECT_TRUE(st & kAxisStructure);
  EXPECT_EQ(FullBytes(c), FullBytes(a));
  ASSERT_EQ(c.GetVariableCount(), 3);
  EXPECT_NE(SAxis::AsParameter(c.GetVariable(0)), nullptr);
  EXPECT_EQ(c.GetVariable(1)->kind, 0);
  EXPECT_NE(dynamic_cast<SDecision *>(c.GetVariable(2)), nullptr);
  EXPECT_EQ(c.GetVariable(2)->GetAxis(), &c);
  EXPECT_EQ(c.GetFlagsText(), "rp");
}

TEST(SAxis, ChangedOnlyWrite) {
  SAxis a(atX);
  Fill(a);
  a.ClearChanged();
  SSerialBlock b;
  a.Write(b, true);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1}));

  a.GetVariable(1)->SetUnits("mV");
  a.GetVariable(1)->status = 0x10000;
  a.GetVariable(2)->SetName("renamed");
  a.GetVariable(2)->status = 0x10000;
  a.SetPosition(3);
  a.Write(b, true);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1, 18, 22, 17, 22, 29, 30}));

  SAxis c;
  SSerialBlock full;
  a.Write(full, false);
  c.Read(full);
  c.ClearChanged();
  c.GetVariable(2)->name = "check";
  EXPECT_EQ(c.Read(b) & 0x2, 0);
  EXPECT_EQ(c.GetVariable(1)->units, "mV");
  EXPECT_EQ(c.GetVariable(2)->name, "renamed");
  EXPECT_EQ(c.position, 3);
}

TEST(SAxis, VariableOfAnotherKindIsReplaced) {
  SAxis a(atX);
  a.CreateVariable("v", 0);
  SParameter incoming("v");
  SSerialBlock nested(22);
  incoming.Write(nested, false);
  SSerialBlock b = Packed({SSerialBlock(17, int32_t(0)), nested});
  int32_t st = a.Read(b);
  EXPECT_TRUE(st & kAxisStructure);
  ASSERT_EQ(a.GetVariableCount(), 1);
  EXPECT_NE(SAxis::AsParameter(a.GetVariable(0)), nullptr);
  EXPECT_EQ(a.GetVariable(0)->GetAxis(), &a);
}

TEST(SAxis, EditCommands) {
  SAxis a(atX);
  a.CreateVariable("a", 0);
  a.CreateVariable("b", 0);
  a.CreateVariable("c", 0);
  SSerialBlock b = Packed({SSerialBlock(23, "c"), SSerialBlock(21, "a"), SSerialBlock(20, int32_t(9))});
  EXPECT_EQ(a.Read(b), kAxisStructure);
  ASSERT_EQ(a.GetVariableCount(), 2);
  EXPECT_EQ(a.GetVariable(0)->name, "c");
  EXPECT_EQ(a.GetVariable(1)->name, "b");
  EXPECT_FALSE(a.MoveVariableUp("c"));
  EXPECT_FALSE(a.MoveVariableDown("b"));
  EXPECT_FALSE(a.MoveVariableDown("zz"));
  // An appended slot that no variable fills leaves nothing behind.
  SSerialBlock append = Packed({SSerialBlock(19)});
  a.Read(append);
  EXPECT_EQ(a.GetVariableCount(), 2);
}

TEST(SAxis, MalformedItemsAreRefused) {
  struct Case {
    const char *what;
    SSerialBlock item;
  } cases[] = {{"short int", ShortItem(26)},
               {"more variables than items", SSerialBlock(16, int32_t(5))},
               {"one variable more than the items", SSerialBlock(16, int32_t(2))},
               {"negative variable count", SSerialBlock(16, int32_t(-1))},
               {"size beyond the limit", SSerialBlock(28, int32_t(kMaxAxisPoints + 1))},
               {"triggers beyond the limit", SSerialBlock(25, int32_t(0x7fffffff))}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SAxis a(atX);
    a.CreateVariable("keep", 0);
    a.ClearChanged();
    SSerialBlock b = Packed({c.item, SSerialBlock(31, int32_t(9))});
    EXPECT_TRUE(a.Read(b) & 0x2);
    EXPECT_EQ(a.itemFlags[c.item.Tag], 2);
    EXPECT_EQ(a.repetitions, 1) << "reading ends at the malformed item";
    EXPECT_EQ(a.GetVariableCount(), 1);
    EXPECT_EQ(a.GetErrorItems(), std::to_string(c.item.Tag) + " ");
  }
}

TEST(SAxis, FailedVariableIsReported) {
  SAxis a(atX);
  a.CreateVariable("v", 0);
  SSerialBlock nested(22);
  nested.Pack({SSerialBlock(0, "v"), SSerialBlock(1, int32_t(0)), ShortItem(54)});
  SSerialBlock b = Packed({SSerialBlock(17, int32_t(0)), nested});
  EXPECT_TRUE(a.Read(b) & 0x2);
  EXPECT_EQ(a.GetErrorItems(), "22 v 54  ");
}

TEST(SAxis, SignalUnitsCompileTheOwnParameter) {
  SAxis t(atTransient);
  t.SetSize(4);
  t.SetSignalUnits("0 ns step 2 ns", "s");
  EXPECT_TRUE(t.ownParameter.compiled);
  EXPECT_THAT(t.ownParameter.GetValues(), ::testing::Pointwise(::testing::DoubleEq(), {0.0, 2e-9, 4e-9, 6e-9}));
}

TEST(SAxis, AddVariableCopy) {
  SAxis from(atParameter), to(atParameter);
  auto *p = SAxis::AsParameter(from.CreateVariable("tau", 1));
  ASSERT_NE(p, nullptr);
  p->SetValueText("5");
  from.CreateVariable("twice", 0);
  to.CreateVariable("twice", 1);
  to.AddVariablesFrom(from);
  ASSERT_EQ(to.GetVariableCount(), 2);
  EXPECT_EQ(to.GetVariable(0)->kind, 1) << "an existing name of another kind is not replaced";
  EXPECT_EQ(to.GetVariable(1)->name, "tau");
  EXPECT_EQ(to.GetVariable(1)->valueText, "5");
}

} // namespace
