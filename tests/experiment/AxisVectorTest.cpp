#include "experiment/AxisVector.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::string Shape(const SAxisVector &list) {
  std::string s;
  for (SAxis *a : list) {
    s += a->GetTypeLetter();
    s += "(";
    for (SVariable *v : *a)
      s += v->name + (v == a->back() ? "" : ",");
    s += ")";
  }
  return s;
}

SAxis *Add(SAxisVector &list, int32_t type, const std::vector<const char *> &names) {
  SAxis *a = list.CreateAxis(1, nullptr, type);
  for (const char *n : names)
    a->CreateVariable(n, 1);
  return a;
}

TEST(SAxisVector, EnsureStandardAxes) {
  struct Case {
    const char *what;
    std::vector<std::pair<int32_t, std::vector<const char *>>> axes;
    const char *expected;
  } cases[] = {
      {"empty list", {}, "T()P()"},
      {"stray parameter axes fold into the last",
       {{atTransient, {}}, {atX, {"b"}}, {atX, {}}, {atParameter, {"p1", "p2"}}, {atParameter, {"q"}}},
       "T()X(b)P(q,p1,p2)"},
      {"parameter axis not last", {{atTransient, {}}, {atParameter, {"p"}}, {atY, {"y"}}}, "T()Y(y)P(p)"},
      {"no parameter axis", {{atTransient, {}}, {atX, {"x"}}}, "T()X(x)P()"},
      {"empty sum and Z axes go", {{atTransient, {}}, {atSum, {}}, {atZ, {}}, {atParameter, {}}}, "T()P()"},
      {"set-up list is left alone", {{0x100001, {}}, {0x100002, {}}, {0x100003, {}}}, "V()V()V()"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SAxisVector list;
    for (const auto &[type, names] : c.axes)
      Add(list, type, names);
    list.EnsureStandardAxes();
    EXPECT_EQ(Shape(list), c.expected);
  }
}

TEST(SAxisVector, SumAxesAreNumberedInOrder) {
  SAxisVector list;
  list.EnsureStandardAxes();
  SAxis *s1 = list.FindAxis(atSum, true);
  s1->CreateVariable("a", 0);
  SAxis *s2 = list.CreateAxis(2, s1, atSum);
  s2->CreateVariable("b", 0);
  list.EnsureStandardAxes();
  EXPECT_EQ(Shape(list), "T()S(b)S(a)P()");
  EXPECT_EQ(list.GetAxis(1)->GetType(), 0x201);
  EXPECT_EQ(list.GetAxis(2)->GetType(), 0x202);
  EXPECT_EQ(list.GetAxis(2)->name, "axis");
  EXPECT_EQ(list.CountSumAxes(), 2);
}

TEST(SAxisVector, MakeNamesUnique) {
  SAxisVector list;
  Add(list, atTransient, {"B1"});
  Add(list, atX, {"B1", "C"});
  Add(list, atParameter, {"C", "B1"});
  list.MakeNamesUnique();
  EXPECT_EQ(Shape(list), "T(B1)X(B1M,C)P(CM,B1N)");
  auto *b1n = list.FindVariable("B1N");
  ASSERT_NE(b1n, nullptr);
  EXPECT_EQ(b1n->itemFlags[0], 1);
}

TEST(SAxisVector, FindAndCreatePlaceAxes) {
  SAxisVector list;
  list.EnsureStandardAxes();
  EXPECT_EQ(list.FindAxis(atX, false), nullptr);
  SAxis *x = list.FindAxis(atX, true);
  EXPECT_EQ(x, list.GetAxis(1));
  list.FindAxis(atY, true);
  list.FindAxis(0x10000, true); // any signal axis matches
  EXPECT_EQ(Shape(list), "T()X()Y()P()");
  EXPECT_EQ(list.FindAxis(atFFT, false), list.GetAxis(0));
  SAxis outside(atZ);
  EXPECT_EQ(list.CreateAxis(2, &outside, atZ), nullptr) << "reference not in the list";
  EXPECT_EQ(list.CreateAxis(9, nullptr, atZ), nullptr);
  list.CreateAxis(3, list.GetAxis(1), atZ);
  EXPECT_EQ(Shape(list), "T()X()Z()Y()P()");
}

TEST(SAxisVector, MoveAxes) {
  SAxisVector list;
  list.EnsureStandardAxes();
  list.FindAxis(atX, true);
  list.FindAxis(atY, true);
  EXPECT_FALSE(list.MoveAxisUp(atX)) << "its neighbour is the signal axis";
  EXPECT_FALSE(list.MoveAxisUp(atTransient));
  EXPECT_FALSE(list.MoveAxisDown(atY)) << "its neighbour is the parameter axis";
  EXPECT_FALSE(list.MoveAxisUp(atParameter));
  EXPECT_FALSE(list.MoveAxisUp(atZ));
  EXPECT_EQ(Shape(list), "T()X()Y()P()");
  EXPECT_TRUE(list.MoveAxisDown(atX));
  EXPECT_EQ(Shape(list), "T()Y()X()P()");
}

TEST(SAxisVector, LengthsUnitsAndLookups) {
  SAxisVector list;
  list.EnsureStandardAxes();
  list.GetAxis(0)->SetSize(100);
  list.SetLengths(0);
  EXPECT_EQ(list.triggers, 1);
  list.SetLengths(3);
  EXPECT_EQ(list.GetAxis(0)->ownLength, 300);
  SAxis *x = list.FindAxis(atX, true);
  auto *p = SAxis::AsParameter(x->CreateVariable("B0", 1));
  ASSERT_NE(p, nullptr);
  p->SetValueText("1, 2");
  int32_t type = 0;
  std::string text;
  EXPECT_TRUE(list.GetVariableText("B0", type, text));
  EXPECT_EQ(type, atX);
  EXPECT_EQ(text, "1, 2");
  EXPECT_FALSE(list.GetVariableText("none", type, text));
  list.SetLive(true);
  EXPECT_TRUE(p->live);
  list.SetSignalUnits("0 s step 1 s", "s");
  EXPECT_TRUE(list.GetAxis(0)->ownParameter.compiled);
}

void Fill(SAxisVector &list) {
  list.EnsureStandardAxes();
  list.GetAxis(0)->SetSize(16);
  list.GetAxis(0)->CreateVariable("sig", 0);
  SAxis *x = list.FindAxis(atX, true);
  x->SetSize(4);
  auto *p = SAxis::AsParameter(x->CreateVariable("B0", 1));
  ASSERT_NE(p, nullptr);
  p->SetValueText("1 to 4");
  p->Compile();
  list.GetAxis(2)->CreateVariable("tau", 1);
}

TEST(SAxisVector, TransferRoundTrip) {
  SAxisVector list;
  Fill(list);
  SSerialBlock b;
  list.Write(b, false);
  SAxisVector copy;
  int32_t st = copy.Read(b);
  EXPECT_EQ(st & 0x2, 0);
  EXPECT_TRUE(st & kAxisListStructure);
  EXPECT_EQ(FullBytes(copy), FullBytes(list));
  EXPECT_EQ(Shape(copy), "T(sig)X(B0)P(tau)");
  SAxisVector live;
  live.live = true;
  live.Read(b);
  auto *b0 = live.FindVariable("B0");
  ASSERT_NE(b0, nullptr);
  EXPECT_TRUE(b0->live);
  EXPECT_EQ(b0->current, 1.0) << "a live copy takes the value of its point";

  copy.ClearChanged();
  SSerialBlock changed;
  copy.Write(changed, true);
  EXPECT_TRUE(TagsOf(changed).empty());

  copy.GetAxis(1)->SetPosition(2);
  copy.Write(changed, true);
  EXPECT_EQ(TagsOf(changed), (std::vector<int32_t>{1, 4}));
  list.ClearChanged();
  EXPECT_EQ(list.Read(changed) & 0x2, 0);
  EXPECT_EQ(list.GetAxis(1)->position, 2);
}

TEST(SAxisVector, EditCommandsNormalise) {
  SAxisVector list;
  Fill(list);
  list.ClearChanged();
  // The view toggles an axis's random flag: select by type, then a nested axis item.
  SSerialBlock axisItem(4);
  axisItem.Pack({SSerialBlock(26, int32_t(afRandom))});
  SSerialBlock b = Packed({SSerialBlock(2, int32_t(atX)), axisItem});
  EXPECT_EQ(list.Read(b) & 0x2, 0);
  EXPECT_EQ(list.GetAxis(1)->flags, afRandom);
  EXPECT_TRUE(list.GetAxis(1)->IsRandomOrder());

  // An axis read that changes structure normalises the list: the emptied X axis goes.
  SSerialBlock empty(4);
  empty.Pack({SSerialBlock(16, int32_t(0))});
  SSerialBlock c = Packed({SSerialBlock(3, "B0"), empty});
  list.Read(c);
  EXPECT_EQ(Shape(list), "T(sig)P(tau)");

  SSerialBlock d = Packed({SSerialBlock(5, int32_t(atY)), SSerialBlock(5, int32_t(atZ)), SSerialBlock(6, int32_t(atZ))});
  EXPECT_TRUE(list.Read(d) & kAxisListStructure);
  EXPECT_EQ(Shape(list), "T(sig)Z()Y()P(tau)");
  EXPECT_EQ(list.itemFlags[0], 1);
}

TEST(SAxisVector, MalformedItemsAreRefused) {
  struct Case {
    const char *what;
    SSerialBlock item;
    const char *errors;
  } cases[] = {{"count beyond the items", SSerialBlock(0, int32_t(1000)), "sidAxis_nAxes "},
               {"negative count", SSerialBlock(0, int32_t(-2)), "sidAxis_nAxes "},
               {"short index", ShortItem(1), "sidAxis_iAxis "},
               {"short move", ShortItem(7), "sidAxisDn "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SAxisVector list;
    Fill(list);
    SSerialBlock b = Packed({c.item, SSerialBlock(5, int32_t(atZ))});
    EXPECT_TRUE(list.Read(b) & 0x2);
    EXPECT_EQ(Shape(list), "T(sig)X(B0)P(tau)");
    EXPECT_EQ(list.GetErrorItems(), c.errors);
  }
  SAxisVector list;
  Fill(list);
  SSerialBlock axisItem(4);
  axisItem.Pack({ShortItem(28)});
  SSerialBlock b = Packed({SSerialBlock(1, int32_t(1)), axisItem});
  EXPECT_TRUE(list.Read(b) & 0x2);
  EXPECT_EQ(list.GetErrorItems(), "sidAxes Axis X 28 ");
}

// Which received axis lists keep the structure a run points to. A list that keeps it is read as
// well: the axes and variables stay the very objects they were, and the reader marks no
// structure change either.
TEST(SAxisVector, ReadKeepsStructureAgreesWithTheReader) {
  auto body = [](int32_t tag, const std::vector<SSerialBlock> &items) {
    SSerialBlock b(tag);
    b.Pack(items);
    return b;
  };
  const SSerialBlock valueText = body(22, {SSerialBlock(0, "B0")});
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    bool keeps;
  } cases[] = {
      {"nothing", {}, true},
      {"a position by index", {SSerialBlock(1, int32_t(1)), body(4, {SSerialBlock(29, int32_t(2))})}, true},
      {"repetitions by type", {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(31, int32_t(3)), SSerialBlock(32, int32_t(1))})}, true},
      {"a variable by name, same kind",
       {SSerialBlock(3, "B0"), body(4, {SSerialBlock(18, "B0"), valueText, SSerialBlock(30, int32_t(1))})}, true},
      {"a variable by slot, same kind", {SSerialBlock(1, int32_t(1)), body(4, {SSerialBlock(17, int32_t(0)), valueText})}, true},
      {"the axis after the selected one", {SSerialBlock(1, int32_t(1)), body(4, {}), body(4, {SSerialBlock(29, int32_t(0))})}, true},
      {"a body for no axis", {SSerialBlock(1, int32_t(9)), body(4, {SSerialBlock(28, int32_t(2))})}, true},
      {"a variable of another kind",
       {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(18, "B0"), body(22, {SSerialBlock(1, int32_t(2))})})}, false},
      {"a body without a variable", {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(17, int32_t(5)), valueText})}, false},
      {"a resize", {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(28, int32_t(8))})}, false},
      {"the flags", {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(26, int32_t(afFlyBack))})}, false},
      {"a variable deleted", {SSerialBlock(2, int32_t(atX)), body(4, {SSerialBlock(21, "B0")})}, false},
      {"the triggers", {SSerialBlock(1, int32_t(0)), body(4, {SSerialBlock(25, int32_t(2))})}, false},
      {"an axis renamed", {SSerialBlock(1, int32_t(1)), body(4, {SSerialBlock(0, "field")})}, false},
      {"a new axis count", {SSerialBlock(0, int32_t(0))}, false},
      {"a new axis", {SSerialBlock(5, int32_t(atY))}, false},
      {"an axis moved", {SSerialBlock(7, int32_t(atX))}, false},
      {"a short index", {ShortItem(1)}, false},
      {"an unknown list item", {SSerialBlock(9, int32_t(1))}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SAxisVector list;
    Fill(list);
    list.ClearChanged();
    const SSerialBlock item = Packed(c.items);
    EXPECT_EQ(list.ReadKeepsStructure(item), c.keeps);
    if (!c.keeps)
      continue;
    std::vector<std::pair<SAxis *, std::vector<SVariable *>>> before;
    for (SAxis *a : list)
      before.emplace_back(a, std::vector<SVariable *>(a->begin(), a->end()));
    SSerialBlock read = item;
    EXPECT_EQ(list.Read(read) & (kAxisStructure | kAxisListStructure | 0x2), 0);
    std::vector<std::pair<SAxis *, std::vector<SVariable *>>> after;
    for (SAxis *a : list)
      after.emplace_back(a, std::vector<SVariable *>(a->begin(), a->end()));
    EXPECT_EQ(after, before);
  }
}

// Sets what received axes may hold for one test.
class AxesBudget {
public:
  explicit AxesBudget(uint64_t bytes) { SetReceivedAxesBudget(bytes); }
  ~AxesBudget() { SetReceivedAxesBudget(0); }
};

SSerialBlock SizeItem(int32_t points) {
  SSerialBlock item(4);
  item.Pack({SSerialBlock(28, points)});
  return item;
}

// A received list may not make the axes hold more than the budget (the machine's memory unless
// set lower): one large axis, several that are only too large together, or the sweep and set-up
// lists of one experiment message together. A refused list changes nothing.
TEST(SAxisVector, ReceivedListsBeyondTheMemoryBudgetAreRefusedWhole) {
  constexpr int32_t kPoints = 1 << 20; // 12 MB for an axis with one parameter
  struct Case {
    const char *what;
    uint64_t budget;
    std::vector<SSerialBlock> items;
    bool refused;
  } cases[] = {
      {"one axis within", 64u << 20, {SSerialBlock(1, int32_t(1)), SizeItem(kPoints)}, false},
      {"one axis beyond", 8u << 20, {SSerialBlock(1, int32_t(1)), SizeItem(kPoints)}, true},
      {"three axes, each within, beyond together", 30u << 20,
       {SSerialBlock(1, int32_t(0)), SizeItem(kPoints), SizeItem(kPoints), SizeItem(kPoints)}, true},
      {"axis found by type", 8u << 20, {SSerialBlock(2, int32_t(atX)), SizeItem(kPoints)}, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    AxesBudget budget(c.budget);
    SAxisVector list;
    Fill(list);
    list.ClearChanged();
    const std::string before = FullBytes(list);
    SSerialBlock b = Packed(c.items);
    const int32_t st = list.Read(b);
    EXPECT_EQ((st & 0x2) != 0, c.refused);
    if (c.refused) {
      EXPECT_EQ(FullBytes(list), before);
      EXPECT_EQ(list.GetErrorItems(), "sidAxis_nAxes ");
    } else {
      EXPECT_EQ(list.GetAxis(1)->GetSize(), kPoints);
      EXPECT_LE(list.HeldBytes(), c.budget);
    }
  }

  // An axis read on its own keeps to the budget as well.
  AxesBudget budget(8u << 20);
  SAxis axis(atX);
  axis.CreateVariable("B0", 1);
  SSerialBlock own = SizeItem(kPoints);
  EXPECT_TRUE(axis.Read(own) & 0x2);
  EXPECT_EQ(axis.GetSize(), 1);
}

} // namespace
