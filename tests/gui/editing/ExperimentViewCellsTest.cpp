// The experiment view's rows, cell attributes and action states, checked without pixels.
#include "gui/editing/ExperimentViewCells.h"

#include "ExperimentViewFixture.h"
#include "model/PropImage.h"

#include <gtest/gtest.h>

using namespace expview;
using expviewtest::ThreeAxes;

namespace {
// These offsets reappear in the expected edit texts: a value starts 40 right of its label (5 + 40
// = 45) or 44 right (100 + 44 = 144), and the text sits 4 below the top. The run and tune texts
// ignore the last one and sit at 2.
const SExpViewMetrics kMetrics{40, 44, 4};

// Axis rows become the type letter in brackets, so they can't be confused with a variable's name.
std::vector<std::string> Names(const SExpViewRows &rows) {
  std::vector<std::string> out;
  for (const auto &r : rows)
    out.push_back(r.IsAxis() ? std::string("[") + SAxis::TypeLetter(r.axis->type) + "]" : r.variable->name);
  return out;
}

// Looks at column 1 of an unselected row without a property, which is enough for axis rows because
// their texts come from the axis alone.
std::vector<SCellText> Texts(const SExpViewRows &rows, int row, STreeMode mode, int32_t triggers = 1,
                             int width = 200) {
  return ExpViewCellLook(rows, row, 1, mode, false, width, kMetrics, triggers, nullptr).texts;
}
} // namespace

// A collapsed axis keeps its own row and loses those of its variables: the ten rows shrink by the
// X axis's three to seven, and the parameter axis moves up from row 7 to row 4.
TEST(ExperimentView, RowsFollowTheExpandedFlags) {
  auto list = ThreeAxes();
  (*list)[1]->expanded = false;
  const SExpViewRows rows = BuildExpViewRows(list.get());
  std::vector<std::string> names = Names(rows);
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[1], "Sig");
  EXPECT_EQ(names[2], "Ref");
  EXPECT_TRUE(rows[3].IsAxis());
  EXPECT_EQ(rows[3].axis, (*list)[1]);
  EXPECT_TRUE(rows[4].IsAxis());
  EXPECT_EQ(names[5], "Atten");
  EXPECT_EQ(names[6], "Power");
  EXPECT_EQ(rows[6].axis, (*list)[2]);
  EXPECT_EQ(FindAxisRow(rows, (*list)[2]), 4);
  // A null axis is answered with -1, not with the row of some variable.
  EXPECT_EQ(FindAxisRow(rows, nullptr), -1);
  (*list)[1]->expanded = true;
  EXPECT_EQ(BuildExpViewRows(list.get()).size(), 10u);
  // No list and a list without axes both give zero rows, so callers need no check of their own.
  EXPECT_TRUE(BuildExpViewRows(nullptr).empty());
  SAxisVector empty;
  EXPECT_TRUE(BuildExpViewRows(&empty).empty());
}

// Each row is built alone from an axis and an optional variable, so the colour can depend on
// nothing but the row, the mode and the selection.
TEST(ExperimentView, Backgrounds) {
  auto list = ThreeAxes();
  // The shared axis list has neither a set-up axis nor a running one, so those are made here; the
  // rows only point to them, and they must outlive the loop.
  SAxis setup(atSetup | 1);
  SAxis running(atY);
  running.flags = afRunning;
  // A running signal axis meets two conditions at once and shows that running is tested before
  // signal.
  SAxis runningSignal(atTransient);
  runningSignal.flags = afRunning;
  SVariable v("v");
  struct Case {
    SExpViewRow row;
    STreeMode mode;
    bool selected;
    TColor expect;
  } cases[] = {
      // The first matching condition wins: flag 8 in tmRun, set-up, signal, parameter, other.
      {{&running, nullptr}, tmRun, false, kRunningAxis},
      {{&running, nullptr}, tmRun, true, kRunningAxis},
      {{&runningSignal, nullptr}, tmRun, false, kRunningAxis},
      {{&running, nullptr}, tmEdit, true, kSweepAxisSelected},
      {{&running, nullptr}, tmTune, false, kSweepAxis},
      {{&setup, nullptr}, tmEdit, true, kGreyAxisSelected},
      {{&setup, nullptr}, tmEdit, false, kGreyAxis},
      {{(*list)[0], nullptr}, tmEdit, true, kSignalAxisSelected},
      {{(*list)[0], nullptr}, tmEdit, false, kSignalAxis},
      {{(*list)[2], nullptr}, tmTune, true, kGreyAxisSelected},
      {{(*list)[2], nullptr}, tmEdit, false, kGreyAxis},
      // Selection shows only outside tmRun.
      {{(*list)[1], nullptr}, tmRun, true, kSweepAxis},
      {{(*list)[1], nullptr}, tmEdit, true, kSweepAxisSelected},
      {{(*list)[1], &v}, tmEdit, true, kVariableSelected},
      {{(*list)[1], &v}, tmRun, true, clWhite},
      {{(*list)[1], &v}, tmEdit, false, clWhite},
  };
  for (const auto &c : cases) {
    const SExpViewRows rows{c.row};
    // Both columns must agree, or a row would show two background colours.
    for (int col : {0, 1}) {
      const SCellLook look = ExpViewCellLook(rows, 0, col, c.mode, c.selected, 100, kMetrics, 1, nullptr);
      EXPECT_EQ(look.background, c.expect) << c.row.AxisType() << " mode " << c.mode << " col " << col;
      // Bold marks the selection and is dropped in tmRun, even where the background is the running
      // colour for selected and unselected rows alike.
      EXPECT_EQ(look.bold, c.selected && c.mode != tmRun);
    }
  }
}

// Covers the name column: the variable icons tell how a variable is applied and whether it is the
// last of its axis, while the axis icons depend on the type and the flags.
TEST(ExperimentView, TextColoursAndIcons) {
  auto list = ThreeAxes();
  const SExpViewRows rows = BuildExpViewRows(list.get());
  struct Case {
    int row;
    TColor color;
    int icon;
  } cases[] = {
      {0, clBtnText, -1},
      {1, kPlainVariable, kIconVarLinked},     // signal axis
      {2, kPlainVariable, kIconVarLinkedLast}, // signal axis, last
      {4, clBlack, kIconVarBefore},            // parameter, before faster axes
      {5, kUnbound, kIconVarAfter},            // unbound, after faster axes
      {6, kDecision, kIconVarBeforeLast},      // decision, last of its axis
      {8, clBlack, kIconVarBefore},
      {9, kPlainVariable, kIconVarLinkedLast}, // a program variable, last of all
  };
  for (const auto &c : cases) {
    const SCellLook look = ExpViewCellLook(rows, c.row, 0, tmEdit, false, 90, kMetrics, 1, nullptr);
    EXPECT_EQ(look.textColor, c.color) << c.row;
    EXPECT_EQ(look.icon, c.icon) << c.row;
    if (!rows[static_cast<size_t>(c.row)].IsAxis()) {
      // The name starts at 22, which leaves room for the icon on its left.
      EXPECT_EQ(look.texts, (std::vector<SCellText>{{22, 2, rows[static_cast<size_t>(c.row)].variable->name}}));
    }
  }
  // Axis-type icons.
  struct TypeCase {
    int32_t type;
    int icon;
  } types[] = {{atParameter, 0}, {atSum1, 1}, {atSum2, 1}, {atX, 2}, {atY, 3}, {atZ, 4},
               {atTransient, 5}, {atFFT, 6}, {atIntegrate, 7}, {atPeakToPeak, 8}, {atRMS, 9},
               {atSetup | 1, 10}, {atSetup | 2, 11}, {atSetup | 3, 12}};
  for (const auto &t : types) {
    SAxis axis(t.type);
    // A row without a variable is an axis row, so a single pair with a null second member is
    // enough to test an axis.
    const SExpViewRows one{{&axis, nullptr}};
    EXPECT_EQ(ExpViewCellLook(one, 0, 0, tmEdit, false, 90, kMetrics, 1, nullptr).axisIcon, t.icon) << t.type;
  }
  // Order, fly-back and pause marks of a sweep axis; none on signal, parameter and set-up axes.
  SAxis y(atY);
  // All three marks are set together to show that each has its own place and none hides another.
  y.flags = afRandom | afFlyBack | afPause;
  // The row holds a pointer to y, so clearing its flags below changes the next look without
  // building the row again.
  SExpViewRows one{{&y, nullptr}};
  SCellLook look = ExpViewCellLook(one, 0, 0, tmRun, false, 90, kMetrics, 1, nullptr);
  EXPECT_EQ(look.orderIcon, kIconRandom);
  EXPECT_TRUE(look.flyBack);
  EXPECT_EQ(look.pauseIcon, kIconPause);
  EXPECT_TRUE(look.rightLine);
  y.flags = 0;
  look = ExpViewCellLook(one, 0, 0, tmEdit, false, 90, kMetrics, 1, nullptr);
  // A sweep axis without the random flag still gets an order icon, the ordered one; the pause icon
  // goes to -1 instead.
  EXPECT_EQ(look.orderIcon, kIconOrdered);
  EXPECT_FALSE(look.flyBack);
  EXPECT_EQ(look.pauseIcon, -1);
  EXPECT_FALSE(look.rightLine);
  for (int32_t type : {atParameter, atTransient, atSetup | 2}) {
    SAxis a(type);
    const SExpViewRows r{{&a, nullptr}};
    look = ExpViewCellLook(r, 0, 0, tmRun, false, 90, kMetrics, 1, nullptr);
    EXPECT_EQ(look.orderIcon, -1) << type;
    // In tmRun the line at the right is drawn for the sweep axis above and for the set-up axis,
    // but not for the parameter or the signal axis.
    EXPECT_EQ(look.rightLine, type == (atSetup | 2)) << type;
  }
}

// The same axis gives different pieces by mode: run and tune join label and value and show
// progress, edit places label and value apart so that the value can be edited in place.
TEST(ExperimentView, AxisTexts) {
  auto list = ThreeAxes();
  const SExpViewRows rows = BuildExpViewRows(list.get());
  using T = std::vector<SCellText>;
  // Run and tune: at top + 2.
  EXPECT_EQ(Texts(rows, 0, tmRun), (T{{5, 2, "trace  1024"}, {100, 2, "shots  3"}}));
  // Two triggers add x2 to the trace length; with one trigger nothing is added.
  EXPECT_EQ(Texts(rows, 0, tmTune, 2), (T{{5, 2, "trace  1024x2"}, {100, 2, "shots  3"}}));
  // The scans show currentRepetition unchanged (2 gives 2/3), unlike the X axis below, whose
  // zero-based position and repetition are shown plus one (5 gives 6/16, 1 gives 2/4).
  EXPECT_EQ(Texts(rows, 7, tmRun), (T{{100, 2, "scans"}, {144, 2, "2/3"}}));
  EXPECT_EQ(Texts(rows, 3, tmRun), (T{{5, 2, "6/16"}}));
  (*list)[1]->repetitions = 4;
  (*list)[1]->currentRepetition = 1;
  EXPECT_EQ(Texts(rows, 3, tmRun), (T{{5, 2, "6/16"}, {100, 2, "2/4"}}));
  (*list)[1]->flags = afRunning;
  // A running axis falls back to its plain size: position and repetitions are left out.
  EXPECT_EQ(Texts(rows, 3, tmRun), (T{{5, 2, "size 16"}}));
  // Edit: at the text offset.
  EXPECT_EQ(Texts(rows, 0, tmEdit), (T{{5, 4, "trace"}, {45, 4, "1024  "}, {100, 4, "shots"}, {144, 4, "3"}}));
  // The number field is six characters wide: 1024x2 fills it, while 1024 and 16 are padded with
  // blanks. The comparison therefore includes the trailing blanks.
  EXPECT_EQ(Texts(rows, 0, tmEdit, 2), (T{{5, 4, "trace"}, {45, 4, "1024x2"}, {100, 4, "shots"}, {144, 4, "3"}}));
  EXPECT_EQ(Texts(rows, 3, tmEdit), (T{{5, 4, "size"}, {45, 4, "16    "}}));
  // The acquired count comes last in the list though it is drawn furthest left, and the comparison
  // depends on that order. With currentRepetition at 1 it is left out, as the next check shows.
  EXPECT_EQ(Texts(rows, 7, tmEdit), (T{{100, 4, "scans"}, {144, 4, "3"}, {5, 4, "(acquired 2)"}}));
  (*list)[2]->currentRepetition = 1;
  EXPECT_EQ(Texts(rows, 7, tmEdit), (T{{100, 4, "scans"}, {144, 4, "3"}}));
  // A set-up axis shows nothing.
  SAxis setup(atSetup | 1);
  EXPECT_TRUE(Texts({{&setup, nullptr}}, 0, tmRun).empty());
}

// The bar's width is position / (size - 1) of the cell: position 5 of 16 gives 5 / 15 of 300 =
// 100, and the last position, 15, fills the cell. For sizes 1 and 0 that divisor would be 0 or
// negative, and the width is 0.
TEST(ExperimentView, ProgressWidth) {
  SAxis x(atX);
  const SExpViewRows rows{{&x, nullptr}};
  struct Case {
    int size, position, expect;
  } cases[] = {{16, 0, 0}, {16, 15, 300}, {16, 5, 100}, {3, 1, 150}, {1, 0, 0}, {0, 0, 0}};
  for (const auto &c : cases) {
    x.size = c.size;
    x.position = c.position;
    EXPECT_EQ(ExpViewCellLook(rows, 0, 1, tmRun, false, 300, kMetrics, 1, nullptr).progressWidth, c.expect)
        << c.size << " " << c.position;
  }
  // Outside a run -1 means no bar at all, which is different from a bar of width 0 at the first
  // position.
  EXPECT_EQ(ExpViewCellLook(rows, 0, 1, tmEdit, false, 300, kMetrics, 1, nullptr).progressWidth, -1);
}

// Follows the value cell through its sources: the target text when no property is known or the
// variable is a plain one, otherwise the parameter's own definition.
TEST(ExperimentView, VariableValueCell) {
  auto list = ThreeAxes();
  const SExpViewRows rows = BuildExpViewRows(list.get());
  // Without a property the target text, in the variable's colour.
  SCellLook look = ExpViewCellLook(rows, 1, 1, tmEdit, false, 200, kMetrics, 1, nullptr);
  EXPECT_EQ(look.texts, (std::vector<SCellText>{{0, 2, "Sig@Dev"}}));
  EXPECT_TRUE(look.clip);
  EXPECT_TRUE(look.editButton);
  // The edit button belongs to tmEdit here; a run shows the same cell without it.
  EXPECT_FALSE(ExpViewCellLook(rows, 1, 1, tmRun, false, 200, kMetrics, 1, nullptr).editButton);
  // With one: a plain variable shows its binding in tmEdit.
  SPropImage p;
  p.SetUnit("dB");
  look = ExpViewCellLook(rows, 1, 1, tmEdit, false, 200, kMetrics, 1, &p);
  EXPECT_EQ(look.texts[0].text, "Sig@Dev");
  EXPECT_EQ(look.textColor, kPlainVariable);
  // A parameter shows its definition; an invalid one in the unbound colour.
  SParameter &atten = static_cast<SParameter &>(*rows[8].variable);
  atten.SetValueText("1 dB, 2 dB");
  atten.SetUnits("dB");
  // The size is 3 while the text lists two values. Whether that counts as valid is left to the
  // parameter, and the colour check below follows its answer either way.
  atten.SetSize(3);
  atten.Compile();
  // The colour comes back through the last argument, so it starts at a value of its own rather
  // than at one of the expected colours.
  TColor color = 0;
  const std::string shown = VariableValueText(atten, tmEdit, &p, color);
  EXPECT_EQ(shown, atten.GetDisplayText(128));
  EXPECT_EQ(color, atten.IsValid() ? clBlack : kUnbound);
}

// Checks for each kind of row and each mode which actions are shown, then the cases where shown
// and enabled differ. In the states -1 means not set, 0 off and 1 on.
TEST(ExperimentView, ActionStates) {
  auto list = ThreeAxes();
  SExpViewRows rows = BuildExpViewRows(list.get());
  // The set-up axis and its variable are appended by hand as rows 10 and 11, which lets one row
  // list cover all eight kinds.
  SAxis setup(atSetup | 2);
  setup.CreateVariable("Pre", 1);
  rows.push_back({&setup, nullptr});
  rows.push_back({&setup, setup[0]});
  // Row indexes in the list above. Inside this test kSignalAxis is such an index and hides the
  // background colour of the same name.
  const int kSignalAxis = 0, kSignalVar = 1, kAxis = 3, kVar = 4, kParAxis = 7, kPar = 8, kSetup = 10,
            kSetupVar = 11;
  struct Case {
    SExpAction action;
    // visible for: axis, variable, signal axis, signal variable, parameter axis, parameter, set-up axis,
    // set-up variable; in tmEdit, tmRun, tmTune
    const char *visible[3];
  } cases[] = {
      {eaAxisRandom, {"V-------", "--------", "--------"}},
      {eaAxisFlyBack, {"V-------", "--------", "V-------"}},
      {eaAxisForce2Pause, {"V-------", "--------", "V-------"}},
      {eaAxisExpand, {"V-V-V-V-", "V-V-V-V-", "V-V-V-V-"}},
      {eaAxisEditSize, {"V-V-V-V-", "--------", "--------"}},
      {eaAxisEditRepeats, {"V-V-V-V-", "V-V-V-V-", "V-V-V-V-"}},
      {eaAxisX, {"----VV--", "--------", "--------"}},
      {eaAxisY, {"VV--VV--", "--------", "--------"}},
      {eaAxisSum, {"VV--VV--", "--------", "--------"}},
      {eaAxisPar, {"VV------", "--------", "--------"}},
      {eaAxisSum1, {"--------", "--------", "--------"}},
      {eaAxisTransient, {"--------", "--------", "--------"}},
      {eaAxisDFT, {"--V-----", "--------", "--------"}},
      {eaParamMoveUp, {"VV-V-V-V", "--------", "--------"}},
      {eaParamEdit, {"-V-V-V-V", "--------", "--------"}},
      {eaParamDelete, {"-V-V-V-V", "--------", "--------"}},
      {eaParamAdd, {"VV--VVVV", "--------", "--------"}},
      {eaParamListEdit, {"V---V-V-", "--------", "--------"}},
      {eaParamChangeValue, {"-V-V-V-V", "--------", "-V-V-V-V"}},
      {eaParamAddActive, {"-V---V-V", "--------", "-V---V-V"}},
      {eaMagicButton, {"-V---V-V", "--------", "-V---V-V"}},
  };
  // The order must match the letters of the visible strings. For eaAxisDFT, --V----- has its V at
  // index 2, the signal axis, in the tmEdit string.
  const int rowOf[8] = {kAxis, kVar, kSignalAxis, kSignalVar, kParAxis, kPar, kSetup, kSetupVar};
  for (const auto &c : cases)
    for (int m = 0; m < 3; ++m)
      for (int k = 0; k < 8; ++k) {
        // The mode is the index of the string, so the strings have to stay in the order of the
        // mode's values.
        const SExpActionStates s = ExpActionStates(rows, rowOf[k], static_cast<STreeMode>(m), false);
        // Comparing with exactly 0 or 1 also fails for an action whose visibility was left at -1.
        EXPECT_EQ(s[c.action].visible, c.visible[m][k] == 'V' ? 1 : 0)
            << ExpActionName(c.action) << " mode " << m << " row kind " << k;
      }
  // Enabling where it differs from visibility.
  SExpActionStates s = ExpActionStates(rows, kParAxis, tmEdit, false);
  // The size entry of a parameter axis stays in the menu but is switched off; its repetitions can
  // still be edited.
  EXPECT_EQ(s[eaAxisEditSize].enabled, 0);
  EXPECT_EQ(s[eaAxisEditRepeats].enabled, 1);
  // Here -1 shows that no enabled state is given, even for eaParamAdd, which is visible on this
  // row.
  EXPECT_EQ(s[eaParamAdd].enabled, -1);
  EXPECT_EQ(s[eaAxisRandom].enabled, -1);
  s = ExpActionStates(rows, kSetup, tmEdit, false);
  EXPECT_EQ(s[eaAxisEditRepeats].enabled, 0);
  s = ExpActionStates(rows, kSignalAxis, tmTune, false);
  // Hidden and enabled are independent: in tmTune the entry is off the menu yet still enabled,
  // while in tmRun it is disabled too.
  EXPECT_EQ(s[eaAxisDFT].visible, 0);
  EXPECT_EQ(s[eaAxisDFT].enabled, 1);
  EXPECT_EQ(ExpActionStates(rows, kSignalAxis, tmRun, false)[eaAxisDFT].enabled, 0);
  EXPECT_EQ(ExpActionStates(rows, kVar, tmEdit, false)[eaParamAddActive].enabled, 0);
  // "Second sum axis" only while the list holds a sum axis.
  s = ExpActionStates(rows, kAxis, tmEdit, true);
  // The last argument changes only the visibility here; the action is enabled with and without a
  // sum axis.
  EXPECT_EQ(s[eaAxisSum1].visible, 1);
  EXPECT_EQ(s[eaAxisSum1].enabled, 1);
  EXPECT_EQ(ExpActionStates(rows, kAxis, tmEdit, false)[eaAxisSum1].visible, 0);
  EXPECT_EQ(ExpActionStates(rows, kAxis, tmEdit, false)[eaAxisSum1].enabled, 1);
  // Check marks follow the axis flags.
  (*list)[1]->flags = afFlyBack;
  s = ExpActionStates(rows, kAxis, tmEdit, false);
  EXPECT_EQ(s[eaAxisRandom].checked, 0);
  EXPECT_EQ(s[eaAxisFlyBack].checked, 1);
  EXPECT_EQ(s[eaAxisForce2Pause].checked, 0);
  // A variable row leaves the mark unset, even though its axis has the flag.
  EXPECT_EQ(ExpActionStates(rows, kVar, tmEdit, false)[eaAxisFlyBack].checked, -1);
  // Nothing for a row out of range.
  EXPECT_EQ(ExpActionStates(rows, 99, tmEdit, false)[eaAxisX], SExpActionState{});
  // With no rows even index 0 is out of range, so the default state must come back before any row
  // is read.
  EXPECT_EQ(ExpActionStates({}, 0, tmEdit, false)[eaAxisX], SExpActionState{});
}

// The plain states show both move entries; the refinement then looks at the neighbours and
// switches off a move that has nowhere to go.
TEST(ExperimentView, RightClickRefinements) {
  auto list = ThreeAxes();
  const SExpViewRows rows = BuildExpViewRows(list.get());
  struct Case {
    int row;
    int up, down;
  } cases[] = {
      {1, 0, 1}, // first variable
      {2, 1, 0}, // last variable of its axis
      {5, 1, 1},
      {0, 0, 1}, // the signal axis: nothing above that is not a signal axis
      {3, 0, 0}, // the X axis: only the parameter axis below
      {7, 1, 0}, // the parameter axis: nothing below but its variables
  };
  for (const auto &c : cases) {
    SExpActionStates s = ExpActionStates(rows, c.row, tmEdit, false);
    // The refinement changes the given states in place and needs the same rows and row index they
    // were made from.
    RefineOnRightClick(rows, c.row, s);
    EXPECT_EQ(s[eaParamMoveUp].enabled, c.up) << c.row;
    EXPECT_EQ(s[eaParamMoveDn].enabled, c.down) << c.row;
  }
  (*list)[1]->expanded = false;
  const SExpViewRows collapsed = BuildExpViewRows(list.get());
  // Row 3 is still the X axis after collapsing, because only rows below it went away. Of expand
  // and collapse, just the one that would change something stays enabled.
  SExpActionStates s = ExpActionStates(collapsed, 3, tmEdit, false);
  RefineOnRightClick(collapsed, 3, s);
  EXPECT_EQ(s[eaAxisExpand].enabled, 1);
  EXPECT_EQ(s[eaAxisCollapse].enabled, 0);
}
