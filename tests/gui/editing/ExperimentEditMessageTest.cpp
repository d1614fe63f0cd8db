// The experiment-edit message: the item tree an independent decoder reads from its bytes, and
// what the experiment's own reader makes of it on the example experiment.
#include "gui/editing/ExperimentEditMessage.h"

#include "tests/gui/editing/EditFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace edittest;

namespace {

// The decoder prints axis types in decimal, so 0x100003 appears in the expected trees and dumps as
// 1048579 (1048576 + 3).
constexpr int32_t kEachPoint = 0x100003;

// One edit with two independent expectations: the bytes as the decoder reads them, and the effect
// on the experiment. The message comes from a function, so it is built inside the loop, where a
// failure already carries the case's name.
struct EditCase {
  const char *what;
  std::function<std::unique_ptr<STCPIPSerialBlock>()> build;
  // Two blanks of indent are one nesting level. An item with a value prints its number, kind and
  // value; an item holding a list prints its number alone with its items below.
  const char *tree;                    // the decoder's output
  // An empty list demands that the edit leaves the dump as it was, which is how the cases that
  // match nothing are expressed.
  std::vector<std::string> changed;    // dump lines the edit adds
};

} // namespace

// In the trees item 9 addresses the sweep axes and 10 the set-up axes, 2 picks the axis by type
// and 4 holds its body; inside that, 18 picks the variable by name and 22 holds the changes to it.
// An address that finds nothing is skipped, with no other item touched.
TEST(ExperimentEdit, EachBuilderGivesItsTreeAndChangesExactlyItsItem) {
  const std::vector<EditCase> cases = {
      {"variable under the sweep panel",
       [] { return expedit::VariableEdit(9, atX, "B", {SSerialBlock(58, "3000 G step 2 G")}); },
       "frame 18 err 0 handle 0 tag 0\n"
       "  9\n    2 int 2048\n    4\n      18 text 'B'\n      22\n        58 text '3000 G step 2 G'\n",
       {"sweep axis#1 2048 var#0 text 3000 G step 2 G"}},
      {"variable under the set-up panel",
       [] { return expedit::VariableEdit(10, kEachPoint, "Wait", {SSerialBlock(58, "10 ms")}); },
       "frame 18 err 0 handle 0 tag 0\n"
       "  10\n    2 int 1048579\n    4\n      18 text 'Wait'\n      22\n        58 text '10 ms'\n",
       {"setup axis#2 1048579 var#0 text 10 ms"}},
      {"set-up variable addressed under the sweep panel matches nothing",
       [] { return expedit::VariableEdit(9, kEachPoint, "Wait", {SSerialBlock(58, "10 ms")}); },
       "frame 18 err 0 handle 0 tag 0\n"
       "  9\n    2 int 1048579\n    4\n      18 text 'Wait'\n      22\n        58 text '10 ms'\n",
       {}},
      {"unknown variable name matches nothing",
       [] { return expedit::VariableEdit(9, atX, "Nope", {SSerialBlock(58, "1 G")}); },
       "frame 18 err 0 handle 0 tag 0\n"
       "  9\n    2 int 2048\n    4\n      18 text 'Nope'\n      22\n        58 text '1 G'\n",
       {}},
      {"axis size",
       [] { return expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{128})}); },
       "frame 18 err 0 handle 0 tag 0\n  9\n    2 int 2048\n    4\n      28 int 128\n",
       {"sweep axis#1 2048 size 128"}},
      {"acquisition order flag",
       [] { return expedit::VariableEdit(9, atParameter, "RepTime", {SSerialBlock(57, int32_t{0})}); },
       "frame 18 err 0 handle 0 tag 0\n"
       "  9\n    2 int 256\n    4\n      18 text 'RepTime'\n      22\n        57 int 0\n",
       {"sweep axis#2 256 var#0 before 0"}},
      {"scope integration width",
       [] { return expedit::ScopeIntegrationEdit(SSerialBlock(1, int32_t{50})); },
       "frame 18 err 0 handle 0 tag 0\n  13\n    1 int 50\n",
       {"scope 1 50"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = c.build();
    EXPECT_EQ(m->MessageType, tcpEditTPLEXPfile);
    EXPECT_EQ(DecodeTree(*m), c.tree);
    // A fresh experiment for each case keeps an earlier edit from showing up in a later case's
    // difference.
    SExperiment e;
    LoadFieldSweep(e);
    const auto before = Dump(e);
    Apply(e, *m);
    // The whole difference is compared, so an edit that also touched a second item would fail, not
    // just one that missed its own.
    EXPECT_EQ(Changed(before, Dump(e)), c.changed);
  }
}

// Walks down through the last item of each list: depth 0 is the panel item 10, depth 1 the axis
// body 4, depth 2 the variable body 22. It works because the builder puts the body after its
// address.
TEST(ExperimentEdit, NestedListsCarryOwnTagZero) {
  auto m = expedit::VariableEdit(10, kEachPoint, "Wait", {SSerialBlock(58, "1 s")});
  SSerialBlock outer;
  outer.Data = m->Payload;
  std::vector<SSerialView> level;
  outer.Unpack(level); // own tag of the message list
  EXPECT_EQ(outer.Tag, 0);
  ASSERT_EQ(level.size(), 1u);
  for (int depth = 0; depth < 3; ++depth) {
    ASSERT_GE(level.back().Data.size(), 8u);
    EXPECT_EQ(level.back().Data.substr(0, 4), std::string(4, '\0')) << "depth " << depth;
    std::vector<SSerialView> next;
    level.back().Unpack(next);
    level = next;
  }
}

// Item 0 renames and item 58 sets the text. The variable is looked up once by its old name, so the
// text that follows the rename still lands on it.
TEST(ExperimentEdit, RenameInTheBodyActsAfterTheAddress) {
  SExperiment e;
  LoadFieldSweep(e);
  auto m = expedit::VariableEdit(9, atX, "B", {SSerialBlock(0, "Field"), SSerialBlock(58, "1 G to 2 G")});
  Apply(e, *m);
  EXPECT_EQ(e.sweepAxes.FindVariable("B"), nullptr);
  SVariable *v = e.sweepAxes.FindVariable("Field");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->valueText, "1 G to 2 G");
}

// Addresses are resolved when a message is applied, not when it is built, so an edit by a new name
// works only after the rename has been applied.
TEST(ExperimentEdit, TwoEditsApplyInTheOrderSent) {
  auto rename = expedit::VariableEdit(9, atX, "B", {SSerialBlock(0, "C")});
  auto byNewName = expedit::VariableEdit(9, atX, "C", {SSerialBlock(58, "5 G step 1 G")});
  {
    SExperiment e;
    LoadFieldSweep(e);
    Apply(e, *rename);
    Apply(e, *byNewName);
    ASSERT_NE(e.sweepAxes.FindVariable("C"), nullptr);
    EXPECT_EQ(e.sweepAxes.FindVariable("C")->valueText, "5 G step 1 G");
  }
  {
    SExperiment e; // the other order: the second edit names a variable not there yet
    LoadFieldSweep(e);
    Apply(e, *byNewName);
    Apply(e, *rename);
    ASSERT_NE(e.sweepAxes.FindVariable("C"), nullptr);
    // The early edit found no C and was dropped, so the renamed variable keeps the text it was
    // loaded with.
    EXPECT_EQ(e.sweepAxes.FindVariable("C")->valueText, "3352 G step 1 G");
  }
}

TEST(ExperimentEdit, MovesAndNewVariables) {
  SExperiment e;
  LoadFieldSweep(e);
  // The types in list order stand for the axis order, which is what the moves change.
  auto types = [&] {
    std::vector<int32_t> t;
    for (int i = 0; i < e.sweepAxes.GetCount(); ++i)
      t.push_back(e.sweepAxes[static_cast<std::size_t>(i)]->GetType());
    return t;
  };
  // A Y axis made by the create address, then moved past the X axis and back.
  auto items = expedit::NewVariablePath({SSerialBlock(1, int32_t{1}), SSerialBlock(0, "Q"), SSerialBlock(58, "1,2,3,4")});
  // The size item goes ahead of the path to the new variable, so one axis body both sizes the new
  // axis and fills it.
  items.insert(items.begin(), SSerialBlock(28, int32_t{4}));
  Apply(e, *expedit::PanelEdit(9, expedit::AxisPath(atY, items, true)));
  const auto start = types();
  // When no Y axis exists, this gives the list size; the next check stops the test before that is
  // used as an index.
  const auto y = std::find(start.begin(), start.end(), atY) - start.begin();
  ASSERT_LT(y, static_cast<std::ptrdiff_t>(start.size()));
  ASSERT_EQ(e.sweepAxes[static_cast<std::size_t>(y)]->GetSize(), 4);
  // The entry before y is read next and swapped later, so y must not be 0.
  ASSERT_GT(y, 0);
  ASSERT_EQ(start[static_cast<std::size_t>(y - 1)], atX);
  auto up = expedit::MoveAxis(9, atY, true);
  EXPECT_EQ(DecodeTree(*up), "frame 18 err 0 handle 0 tag 0\n  9\n    6 int 4096\n");
  Apply(e, *up);
  auto moved = start;
  std::swap(moved[static_cast<std::size_t>(y)], moved[static_cast<std::size_t>(y - 1)]);
  EXPECT_EQ(types(), moved);
  // Moving down must undo the move up exactly, so the order is compared with the one at the start.
  Apply(e, *expedit::MoveAxis(9, atY, false));
  EXPECT_EQ(types(), start);

  auto add = expedit::PanelEdit(
      10, expedit::AxisPath(kEachPoint, expedit::NewVariablePath({SSerialBlock(1, int32_t{1}),
                                                                  SSerialBlock(0, "Delay"),
                                                                  SSerialBlock(58, "2 ms")})));
  // Item 19 stands where an existing variable would have its name in item 18: it makes a new
  // variable, and the following 22 fills in kind, name and text.
  EXPECT_EQ(DecodeTree(*add), "frame 18 err 0 handle 0 tag 0\n  10\n    2 int 1048579\n    4\n"
                              "      19 int 0\n      22\n        1 int 1\n        0 text 'Delay'\n"
                              "        58 text '2 ms'\n");
  Apply(e, *add);
  SVariable *v = e.setupAxes.FindVariable("Delay");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->valueText, "2 ms");
  EXPECT_EQ(v->GetAxisType(), kEachPoint);
}

// The two mappings differ for 1: as a page it means the set-up panel 10, as a dialog's tag it
// gives 9. Of the dialog tags tried, only 10 itself leads to panel 10.
TEST(ExperimentEdit, PanelOfOpener) {
  EXPECT_EQ(expedit::PanelOfPage(0), 9);
  EXPECT_EQ(expedit::PanelOfPage(1), 10);
  EXPECT_EQ(expedit::PanelOfDialog(0), 9);
  EXPECT_EQ(expedit::PanelOfDialog(9), 9);
  EXPECT_EQ(expedit::PanelOfDialog(10), 10);
  EXPECT_EQ(expedit::PanelOfDialog(1), 9);
}
