// The condition, stream-property, transient-settings and selection dialogs and the math
// dialog, driven with real clicks and typing: each control sends its one item, read back by the
// experiment's own reader.
#include "gui/editing/DialogEditCondition.h"
#include "gui/editing/DialogEditParameterSelect.h"
#include "gui/editing/DialogEditProperty.h"
#include "gui/editing/DialogEditTransProperty.h"
#include "gui/editing/ParMathForm.h"

#include "experiment/Condition.h"
#include "tests/gui/editing/DialogFixture.h"

#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace edittest;

namespace {

// Chooses an entry of a drop-down list with the keys, as a user would.
void Choose(TComboBox *c, int index) {
  QComboBox *box = c->ComboBox();
  box->setFocus();
  // Each key press moves one entry and counts as a pick of its own, so a choice two entries away
  // sends two changes. The index has to be an entry of the box, because the loops end only when
  // the box reaches it.
  while (box->currentIndex() < index)
    Key(box, Qt::Key_Down);
  while (box->currentIndex() > index)
    Key(box, Qt::Key_Up);
  QApplication::processEvents();
}

// Starts each test with two variables on the X axis: D, made with type 2 and the values 0.5 and
// 2.0 that later appear as its thresholds, and Mon, made with type 0. ChangedBy repeats the same
// two edits, so a change to one set has to be made in the other as well.
class Condition : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    Prepare(expedit::PanelEdit(
        9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{2}), SSerialBlock(0, "D"),
                                                            SSerialBlock(91, 0.5), SSerialBlock(92, 2.0)}))));
    Prepare(expedit::PanelEdit(
        9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{0}), SSerialBlock(0, "Mon")}))));
    // The tests check that opening a dialog sends nothing, so the list has to start empty.
    sent.clear();
  }
  // What the one message sent changes in a fresh copy of the experiment prepared as ours.
  std::vector<std::string> ChangedBy(const SDataBlock &m) {
    // Each message is judged on an untouched experiment, not on top of the earlier ones. That is
    // why the order step expects a threshold of 0.5 again after the threshold step has sent 1.25.
    SExperiment e;
    LoadFieldSweep(e);
    Apply(e, *expedit::PanelEdit(
                 9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{2}), SSerialBlock(0, "D"),
                                                                     SSerialBlock(91, 0.5), SSerialBlock(92, 2.0)}))));
    Apply(e, *expedit::PanelEdit(
                 9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{0}), SSerialBlock(0, "Mon")}))));
    // Taken after the preparation, so that the comparison holds the effect of this one message and
    // nothing of the setup.
    const auto before = Dump(e);
    Apply(e, m);
    // The cast relies on D having been created with type 2 above.
    auto *d = static_cast<SDecision *>(e.sweepAxes.FindVariable("D"));
    std::vector<std::string> out = Changed(before, Dump(e));
    // The summary of D goes last. Callers read it with back(), or cut it off with end() - 1 when
    // they want the other changes alone.
    out.push_back("D " + std::to_string(d->conditionOperator) + " " + std::to_string(d->decisionIfTrue) + " " +
                  std::to_string(d->decisionIfFalse) + " " + std::to_string(d->thresholds[0]) + " " +
                  std::to_string(d->thresholds[1]));
    return out;
  }
};

} // namespace

TEST_F(Condition, EachControlSendsItsItem) {
  auto *dec = static_cast<SDecision *>(exp.sweepAxes.FindVariable("D"));
  ASSERT_NE(dec, nullptr);
  TEditConditionDialog d(nullptr);
  d.SetCondition(dec);
  d.Show();
  QApplication::processEvents();
  EXPECT_EQ(d.Caption(), "Condition for: D (Unknown device)");
  EXPECT_FALSE(d.EditArgValue2->Enabled()); // both kinds take one argument
  EXPECT_NEAR(d.EditArgValue1->GetValue(), 0.5, 1e-12);
  EXPECT_EQ(d.GroupAcqOrder->ItemIndex(), 0);
  EXPECT_TRUE(sent.empty());

  // One control at a time: the input to make, the item expected in the message, and D as it stands
  // after that message alone.
  struct Step {
    const char *what;
    std::function<void()> act;
    const char *tree; // the variable body sent
    const char *after;
  };
  // D starts as "D 0 0 1 0.500000 2.000000". Each target in a drop-down list is one entry away
  // from the current one, so Choose presses a single key and one message goes out. The order click
  // leaves the D line alone, since item 57 changes none of the five figures in it.
  const std::vector<Step> steps = {
      {"condition kind", [&] { Choose(d.ComboBoxCondition, 1); }, "88 int 1", "D 1 0 1 0.500000 2.000000"},
      {"positive result", [&] { Choose(d.ComboBoxPosDecision, 1); }, "89 int 1", "D 0 1 1 0.500000 2.000000"},
      {"negative result", [&] { Choose(d.ComboBoxNegDecision, 0); }, "90 int 0", "D 0 0 0 0.500000 2.000000"},
      {"threshold", [&] { TypeInto(d.EditArgValue1, "1.25"); }, "91 double 1.25", "D 0 0 1 1.250000 2.000000"},
      {"order", [&] { ClickItem(d.GroupAcqOrder, 1); }, "57 int 0", "D 0 0 1 0.500000 2.000000"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    sent.clear();
    s.act();
    ASSERT_EQ(sent.size(), 1u);
    // The path to the change is the same for every control: axis 2048, then the variable named by
    // item 18, then item 22 with the single changed item inside. A second item in the body would
    // break the match.
    EXPECT_EQ(DecodeTree(*sent[0]), std::string("frame 18 err 0 handle 0 tag 0\n  9\n    2 int 2048\n    4\n"
                                                 "      18 text 'D'\n      22\n        ") +
                                        s.tree + "\n");
    EXPECT_EQ(ChangedBy(*sent[0]).back(), s.after);
  }
}

TEST_F(Condition, PropertyDialogSendsOrderButNotAsynchronous) {
  SVariable *mon = exp.sweepAxes.FindVariable("Mon");
  ASSERT_NE(mon, nullptr);
  mon->deviceIndex = 0;
  TEditPropertyDialog d(nullptr);
  d.SetTag(9);
  d.SetAxis(mon);
  d.Show();
  EXPECT_TRUE(d.GroupAcqOrder->Enabled());
  ClickItem(d.GroupAcqOrder, 2); // "Asynchronous with period of"
  EXPECT_TRUE(sent.empty());
  ClickItem(d.GroupAcqOrder, 1);
  ASSERT_EQ(sent.size(), 1u);
  // The second button arrives as "before 0", the same value that the condition dialog sends as
  // item 57. The last line, the summary of D, is cut off before comparing.
  const auto changed = ChangedBy(*sent[0]);
  EXPECT_EQ(std::vector<std::string>(changed.begin(), changed.end() - 1),
            (std::vector<std::string>{"sweep axis#1 2048 var#2 before 0"}));

  mon->deviceIndex = kDevicePPLVariable;
  // This dialog is not shown, so the caption and the disabled group have to be in place once
  // SetAxis returns.
  TEditPropertyDialog ppl(nullptr);
  ppl.SetAxis(mon);
  EXPECT_FALSE(ppl.GroupAcqOrder->Enabled());
  EXPECT_EQ(ppl.Caption(), "Stream: Mon (PPL variable)");
}

TEST_F(Condition, TransientEditsSendScopeItemsAndOffShowsZero) {
  SVariable *sig = exp.sweepAxes.FindVariable("sig");
  ASSERT_NE(sig, nullptr);
  sig->scope.value[sidBFirstPoint] = -1; // the first baseline window is off
  sig->scope.value[sidBOption] = 0;
  TEditTransPropertyDialog d(nullptr);
  d.SetTransient(sig);
  d.Show();
  QApplication::processEvents();
  // The stored -1 must not reach the user: the edit shows 0 for a window that is off.
  EXPECT_EQ(d.Edits[2]->GetAsInteger(), 0);
  // The radio group stands one above the stored option: option 0 selects button 1, and the click
  // on button 2 below sends 1.
  EXPECT_EQ(d.RadioGroupBaseline->ItemIndex(), 1);
  TypeInto(d.Edits[2], "12");
  ClickItem(d.RadioGroupBaseline, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(DecodeTree({sent[0].get(), sent[1].get()}),
            "frame 18 err 0 handle 0 tag 0\n  13\n    2 int 12\nframe 18 err 0 handle 0 tag 0\n  13\n    6 int 1\n");
  // Taken after the values set by hand above, so those don't count as changes. It also shows that
  // the dialog leaves the variable alone: had it written 12 itself, applying the message would
  // change nothing.
  const auto before = Dump(exp);
  Apply(exp, *sent[0]);
  Apply(exp, *sent[1]);
  EXPECT_EQ(Changed(before, Dump(exp)), (std::vector<std::string>{"scope 2 12", "scope 6 1"}));
}

namespace {
class ParameterSelect : public DialogTest {};
class ParMath : public DialogTest {};
} // namespace

TEST_F(ParameterSelect, PicksSendTheIndexListAndOutsideIndexesShowNothing) {
  // With four points on the axis the index list is filled up to four entries, so "1,7.9" is shown
  // as "1,7,0,0": the fraction is cut and the missing entries become 0.
  Prepare(expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{4})}));
  Prepare(expedit::VariableEdit(9, atX, "B", {SSerialBlock(58, "1,7.9")})); // short, fractional, 7 outside
  SPropImage mode;
  mode.TypeFlags |= SPropImage::tfList;
  mode.ListTexts = {"Low", "Mid", "High"};
  TEditParameterSelectDialog d(nullptr);
  SPropImage plain;
  // Without the tfList flag the call leaves the caption as it was. The same dialog is then filled
  // by the second call, which has the flag and the three texts.
  d.SetParameter(B(), &plain); // not a list: stays unfilled
  EXPECT_EQ(d.Caption(), "Parameter");
  d.SetTag(9);
  d.SetParameter(B(), &mode);
  d.Show();
  QApplication::processEvents();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(d.MemoArray->Text(), "1,7,0,0");
  EXPECT_EQ(d.EditArray->ItemIndex(), 1);
  EXPECT_FALSE(d.ButtonLoadFromFile->Enabled());
  const int right = d.ArrayImage->Width() - 4;
  // A click close to the right edge moves from entry 0 to 1, not to the last of the four, so it is
  // a step and not a jump to the place clicked.
  Click(d.ArrayImage->Widget(), {}, right);
  EXPECT_EQ(d.CurrentIndex(), 1);
  EXPECT_EQ(d.EditArray->ItemIndex(), -1); // index 7 is outside the list
  // The list stands at -1 because of the 7, so the keys pass 0, 1 and 2, and each is written at
  // position 1 of the index list.
  Choose(d.EditArray, 2);
  // Each entry the keys pass is a pick of its own.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"1,0,0,0", "1,1,0,0", "1,2,0,0"}));
  Click(d.SpeedButtonIncrease->Widget());
  EXPECT_EQ(d.CurrentIndex(), 3);
  Click(d.ArrayImage->Widget(), {}, 2);
  // Only the end is checked: from entry 3, a plain click and a Control click near the left edge
  // arrive at 0.
  Click(d.ArrayImage->Widget(), Qt::ControlModifier, 2);
  EXPECT_EQ(d.CurrentIndex(), 0);
  sent.clear();
  B()->deviceIndex = 0;
  Click(d.ButtonCancel->Widget());
  EXPECT_TRUE(sent.empty()); // Cancel restores nothing here
}

TEST_F(ParMath, OpensOnTheFirstParameterWithAConstantAndFollowsTheOperation) {
  SPropImage time;
  time.Name = "T";
  time.Unit = "s";
  time.Minimum = 0;
  time.Maximum = 1;
  std::vector<SPropImage> params = {field, time, field};
  params[2].Name = "B2";
  TFormParMath m(nullptr, params);
  m.Show();
  QApplication::processEvents();
  EXPECT_EQ(m.cbArg1->ItemIndex(), 0);
  // The entry after the three parameters is the constant. The result list has three entries,
  // because a result has to go into a parameter.
  EXPECT_EQ(m.cbArg2->ItemIndex(), 3);
  EXPECT_EQ(m.cbArg2->Items()[3], "Value");
  EXPECT_EQ(m.cbRes->Items().Count(), 3);
  EXPECT_TRUE(m.ValueEdit2->Enabled());
  EXPECT_FALSE(m.ValueEdit1->Enabled());
  // The constant takes its unit and range from the field parameter chosen as the first argument;
  // time would show "s" and a maximum of 1.
  EXPECT_EQ(m.ValueEdit2->Unit(), L"T");
  EXPECT_EQ(m.ValueEdit2->MaxValue(), 2);
  Choose(m.cbOps, 2); // "*": the generic range
  EXPECT_EQ(m.ValueEdit2->MaxValue(), 1e12);
  EXPECT_EQ(m.ValueEdit2->MinValue(), -1e12);
  Choose(m.cbOps, 0); // "+": the parameter's again
  EXPECT_EQ(m.ValueEdit2->MaxValue(), 2);
  Choose(m.cbArg2, 1); // two parameters: both editors usable
  EXPECT_TRUE(m.ValueEdit1->Enabled());
  EXPECT_TRUE(m.ValueEdit2->Enabled());
}

TEST_F(ParMath, CloseQueryReturnsTheChoiceOrStaysOpen) {
  std::vector<SPropImage> params = {field, field};
  // The first four numbers are entries to choose in the lists. With two parameters entry 2 is
  // "Value", which the result holds as -1: the row 2, 2, 1, 1 closes with operation 2, first
  // argument -1, second argument 1 and result 1.
  struct Case {
    int arg1, op, arg2, res;
    bool closes;
    TFormParMath::SResult want;
  };
  const std::vector<Case> cases = {
      {2, 0, 2, 0, false, {}},                 // "Value" for both arguments
      {0, 0, 2, 1, true, {0, 0, -1, 1, 0, 0}}, // every operation index to its code
      {0, 1, 1, 0, true, {1, 0, 1, 0, 0, 0}},
      {2, 2, 1, 1, true, {2, -1, 1, 1, 0, 0}},
      {1, 3, 0, 0, true, {3, 1, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.arg1) + " " + std::to_string(c.op) + " " + std::to_string(c.arg2));
    TFormParMath m(nullptr, params);
    bool stayed = false;
    // ShowModal blocks until the form closes, so the input is queued first and runs inside the
    // modal loop.
    QTimer::singleShot(0, [&] {
      // The choices may pass through a state that OK would refuse, such as "Value" on both sides,
      // because the rule is applied when the form closes and not while choosing.
      Choose(m.cbArg1, c.arg1);
      Choose(m.cbOps, c.op);
      Choose(m.cbArg2, c.arg2);
      Choose(m.cbRes, c.res);
      Click(m.BitBtn1->Widget());
      stayed = m.ModalResult() == mrNone; // a refused close takes the result back
      // After a refused close the form is still open, and without this Cancel ShowModal would not
      // return.
      if (stayed)
        Click(m.BitBtn2->Widget());
    });
    const TModalResult r = m.ShowModal();
    EXPECT_EQ(stayed, !c.closes);
    if (!c.closes) {
      EXPECT_EQ(r, mrCancel);
      continue;
    }
    EXPECT_EQ(r, mrOk);
    EXPECT_EQ(m.Choice.Operation, c.want.Operation);
    EXPECT_EQ(m.Choice.Argument1, c.want.Argument1);
    EXPECT_EQ(m.Choice.Argument2, c.want.Argument2);
    EXPECT_EQ(m.Choice.Result, c.want.Result);
  }
  // Cancel leaves the record as it was.
  TFormParMath m(nullptr, params);
  // The copy is needed because the choices below are made on the same form; Cancel must not carry
  // operation 3 into Choice.
  const TFormParMath::SResult before = m.Choice;
  QTimer::singleShot(0, [&] {
    Choose(m.cbOps, 3);
    Choose(m.cbArg2, 1);
    Click(m.BitBtn2->Widget());
  });
  EXPECT_EQ(m.ShowModal(), mrCancel);
  EXPECT_EQ(m.Choice.Operation, before.Operation);
}
