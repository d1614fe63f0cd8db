// What the main window shows of the daemon state: one table of the nine states at Observer and
// Basic, with the editor experiment ready and not, and the daemon's switches and storing
// control arriving from the engine.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run actions a state allows at Basic: Finish, Run, Tune, Pause, Terminate.
struct SRow {
  // The daemon state the row describes, 0 to 8.
  int32_t State;
  bool Finish, Run, Tune, Pause, Terminate;
  // The glyph number for the Run button, and the modes of the experiment and set-up trees as the
  // integers behind their enum.
  int32_t RunGlyph, ExpMode, SetupMode;
};
// Row 5, for example, allows Terminate alone, with run glyph 1, experiment tree mode 2 and set-up
// tree mode 1. The table holds for a level of 1 or more; at level 0 the test expects the five
// actions to be off.
const SRow kRows[] = {
    {0, 0, 0, 0, 0, 0, 2, 0, 0}, {1, 0, 0, 0, 0, 0, 2, 0, 0}, {2, 0, 0, 0, 0, 0, 2, 0, 0},
    {3, 0, 0, 0, 0, 0, 2, 0, 0}, {4, 0, 1, 1, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 1, 1, 2, 1},
    {6, 1, 0, 0, 1, 1, 1, 1, 1}, {7, 0, 0, 0, 0, 0, 1, 1, 1}, {8, 0, 0, 0, 1, 1, 1, 1, 1},
};

// Names the combination in a failure message, since the same checks run for each of them.
std::string Name(const SRow &r, int level, int ready) {
  return "state " + std::to_string(r.State) + " level " + std::to_string(level) + " ready " + std::to_string(ready);
}

} // namespace

TEST(RunStateRule, NineStatesByLevelAndReadiness) {
  // Option 106 at 1 lets the queue action be enabled with an empty queue, so that its rule here
  // depends on state and level alone.
  SMainWindowHarness h({[](SOptionsStore &o) { o.SetIntValue(106, 1); }}, false);
  TFormCorvane &w = *h.Window;
  // Reports each action as handled, so that nothing reaches the daemon while the states are only
  // being displayed.
  w.actStateButtons->OnExecute = [](TAction *, bool &handled) { handled = true; };
  // One window passes through all 9 x 2 x 2 = 36 combinations. ApplyRunState therefore has to set
  // each control both ways; anything left over from the previous combination fails here.
  for (const SRow &r : kRows)
    for (int level : {0, 1})
      for (int ready : {0, 1}) {
        SCOPED_TRACE(Name(r, level, ready));
        // Held at 1 so that the check mark on Finish depends on the state alone. The case with 0
        // follows after the loop.
        w.DaemonImage.finish.store(1);
        w.ApplyRunState(r.State, ready, level);
        const bool on = level >= 1;
        EXPECT_EQ(w.ActionFinish->Enabled(), on && r.Finish);
        EXPECT_EQ(w.ActionRun->Enabled(), on && r.Run);
        EXPECT_EQ(w.ActionTune->Enabled(), on && r.Tune);
        EXPECT_EQ(w.ActionPause->Enabled(), on && r.Pause);
        EXPECT_EQ(w.ActionTerminate->Enabled(), on && r.Terminate);
        // Reset belongs to the states below 4, while the queue action also covers state 4.
        EXPECT_EQ(w.ActionReset->Enabled(), on && r.State < 4);
        EXPECT_EQ(w.ActionQueue->Enabled(), on && r.State <= 4);
        EXPECT_EQ(w.ButtonBatch->Enabled(), w.ActionQueue->Enabled());
        EXPECT_EQ(w.ButtonFinish->Enabled(), w.ActionFinish->Enabled());
        EXPECT_EQ(w.ButtonPause->Enabled(), w.ActionPause->Enabled());
        // Check marks: Finish only with the finish byte, in a run or tune.
        EXPECT_EQ(w.ActionFinish->Checked(), r.State > 4);
        // A check mark does not imply an enabled action: in state 7 Finish and Terminate are both
        // checked although row 7 enables neither.
        EXPECT_EQ(w.ActionTerminate->Checked(), r.State > 4);
        EXPECT_EQ(w.ActionPause->Checked(), r.State == 8);
        EXPECT_EQ(w.ActionRun->Checked(), r.State == 6);
        EXPECT_EQ(w.ButtonPause->Down(), r.State == 8);
        // Readiness: the run panel or the error list.
        EXPECT_EQ(w.ActionRun->Visible(), ready != 0);
        // Readiness changes what is visible, not what is enabled: the Enabled checks above do not
        // use it.
        EXPECT_EQ(w.ActionReset->Visible(), ready != 0);
        EXPECT_EQ(w.panExpButtons->Visible(), ready != 0);
        EXPECT_EQ(w.panExpErrors->Visible(), ready == 0);
        EXPECT_EQ(w.RunGlyph, r.RunGlyph);
        EXPECT_EQ(w.TuneGlyph, r.State == 5 ? 1 : 0);
        // The button stays enabled in state 5 although the Tune action is off there, because a
        // press during a tune asks for the return to state 4.
        EXPECT_EQ(w.ButtonTune->Enabled(), on && (r.State == 4 || r.State == 5));
        EXPECT_EQ(w.ImageCVlogo->Visible(), r.State != 6);
        // State 8 shows the time panel and the logo together; state 6 shows the panel and hides
        // the logo.
        EXPECT_EQ(w.TimePanel->Visible(), r.State == 6 || r.State == 8);
        EXPECT_EQ(w.ProgressGauge->Visible(), w.TimePanel->Visible());
        EXPECT_EQ(int(w.ExpParTreeView->Mode()), r.ExpMode);
        EXPECT_EQ(int(w.SetupParTreeView->Mode()), r.SetupMode);
        EXPECT_EQ(w.ExpParTreeView->Enabled(), on);
        EXPECT_EQ(w.SetupParTreeView->Enabled(), on);
        // The program and the warm-up fields lock as soon as the state passes 4, but the trigger
        // and the repeat switch stay usable at this level.
        const bool editable = on && r.State <= 4;
        EXPECT_EQ(w.TabPpl->Enabled(), editable);
        EXPECT_EQ(w.SetupWarmUpEditScans->Enabled(), editable);
        EXPECT_EQ(w.EditTrigger->Enabled(), on);
        EXPECT_EQ(w.ExpInfiniteReps->Enabled(), on);
        EXPECT_FALSE(w.cbConsoleCmd->Enabled()) << "below Expert";
      }
  // Level 3 is Expert, the level at which the console line opens.
  w.ApplyRunState(4, 1, 3);
  EXPECT_TRUE(w.cbConsoleCmd->Enabled());
  // Without the finish byte Finish stays unchecked in a run.
  w.DaemonImage.finish.store(0);
  w.ApplyRunState(6, 1, 1);
  EXPECT_FALSE(w.ActionFinish->Checked());
}

TEST(RunStateRule, TheQueueActionNeedsJobsOrTheAddOption) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.actStateButtons->OnExecute = [](TAction *, bool &handled) { handled = true; };
  w.ApplyRunState(4, 1, 1);
  EXPECT_FALSE(w.ActionQueue->Enabled()) << "an empty queue, option 106 = 0";
  w.Options->SetIntValue(106, -1);
  // The option is read when the state is applied, so the call has to be repeated after the change.
  // Any job would do as well, but here -1 alone enables the action.
  w.ApplyRunState(4, 1, 1);
  EXPECT_TRUE(w.ActionQueue->Enabled());
  w.ApplyRunState(4, 1, 0);
  EXPECT_FALSE(w.ActionQueue->Enabled()) << "Observer";
}

TEST(RunStateRule, TheRunActionsSendThroughTheListHandler) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The handler is left in place here, unlike in the tests that replace it, and the actions must
  // still be enabled with it.
  ASSERT_TRUE(w.actStateButtons->OnExecute);
  w.ApplyRunState(4, 1, 3);
  EXPECT_TRUE(w.ActionRun->Enabled());
  EXPECT_TRUE(w.ActionTune->Enabled());
  w.ApplyRunState(6, 1, 3);
  EXPECT_TRUE(w.ActionTerminate->Enabled());
  EXPECT_TRUE(w.ActionPause->Enabled());
}

namespace {

// Builds an edit as the engine would send it. The caller owns the block; items are packed before
// Finalize closes it.
SDataBlock *DaemonEdit(std::vector<SSerialBlock> items) {
  auto *b = new STCPIPSerialBlock(tcpEditDemon);
  b->Pack(items);
  b->Finalize();
  return b;
}

} // namespace

TEST(RunStateRule, TheDaemonsSwitchesAndStoringControl) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // Hands the block straight to the window, so no engine round trip or waiting is involved.
  auto apply = [&](std::vector<SSerialBlock> items) {
    std::unique_ptr<SDataBlock> b(DaemonEdit(std::move(items)));
    w.ProcessBlock(*b);
  };
  apply({SSerialBlock(12, int32_t(1)), SSerialBlock(10, int32_t(1)), SSerialBlock(11, int32_t(1))});
  EXPECT_TRUE(w.ActionFinish->Checked());
  EXPECT_TRUE(w.ExpInfiniteReps->Checked());
  EXPECT_TRUE(w.BatchInfiniteRep->Checked());
  apply({SSerialBlock(10, int32_t(0))});
  EXPECT_FALSE(w.ExpInfiniteReps->Checked());
  EXPECT_TRUE(w.BatchInfiniteRep->Checked()) << "only the changed switch follows";

  // Joins the captions of all checked entries, so two entries checked at once give a text that
  // matches no row.
  auto checkedEntry = [&]() -> std::string {
    std::string caption;
    for (int i = 0; i < w.SuppressStoringPopup->Items()->Count(); ++i)
      if (w.SuppressStoringPopup->Items()->Items(i)->Checked)
        caption += w.SuppressStoringPopup->Items()->Items(i)->Caption;
    return caption;
  };
  // The order of the rows matters. The 0 row follows -1 and expects the wait of -1 and its menu
  // entry to remain while the action is unchecked. The value 4 has no entry of its own, so nothing
  // is checked in the menu.
  const struct {
    int32_t Value;
    bool Checked;
    int32_t Wait, Image;
    const char *Entry;
  } storing[] = {
      {5, true, 5, 35, "Wait 5 scans"}, {-1, true, -1, 34, "Suppress storing"}, {0, false, -1, 14, "Suppress storing"},
      {4, true, 4, 35, ""},             {1, true, 1, 35, "Wait 1 scan"},
  };
  for (const auto &s : storing) {
    SCOPED_TRACE(s.Value);
    apply({SSerialBlock(33, s.Value)});
    EXPECT_EQ(w.ExpNoStoring->Checked(), s.Checked);
    EXPECT_EQ(w.SuppressStoringWait, s.Wait);
    EXPECT_EQ(w.ExpNoStoring->ImageIndex(), s.Image);
    EXPECT_EQ(checkedEntry(), s.Entry);
  }
}

TEST(RunStateRule, AStateChangeFromTheEngineUpdatesTheRunView) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.actStateButtons->OnExecute = [](TAction *, bool &handled) { handled = true; };
  // Run is shown and usable only for a ready experiment, so readiness is set before the state
  // arrives.
  w.Experiments[0]->readyState = 1;
  // In a daemon edit the state is item 2, whereas a state request carries it as item 0.
  std::unique_ptr<SDataBlock> run(DaemonEdit({SSerialBlock(2, int32_t(6))}));
  w.ProcessBlock(*run);
  EXPECT_TRUE(w.ActionPause->Enabled());
  EXPECT_TRUE(w.TimePanel->Visible());
  EXPECT_EQ(w.RunGlyph, 1);
  // Sent to the same window, so the time panel and the glyph must be taken back and not just left
  // at their first values.
  std::unique_ptr<SDataBlock> idle(DaemonEdit({SSerialBlock(2, int32_t(4))}));
  w.ProcessBlock(*idle);
  EXPECT_TRUE(w.ActionRun->Enabled());
  EXPECT_FALSE(w.TimePanel->Visible());
  EXPECT_EQ(w.RunGlyph, 0);
}
