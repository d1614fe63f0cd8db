// The run panel and what the main window shows of a run: which run actions and buttons the
// daemon state and the access level allow, the glyphs, the panels of a run, the daemon's
// switches and the time panel. The window only shows here; the requests go from the actions'
// list handler.
#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/TimePanel.h"
#include "gui/views/FormScope.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/RadioGroup.h"

#include <initializer_list>
#include <utility>

namespace {

enum : int32_t { kOptQueueAddExperiment = 106 };

// The order of the values carries meaning: below 4 the daemon is not ready to run, and above 4
// something is in progress. Many tests in ApplyRunState use <= or > on kStateIdle instead of
// naming states.
enum : int32_t { kStateOff = 0, kStateIdle = 4, kStateTune = 5, kStateRun = 6, kStatePause = 8 };

// Daemon image items.
enum : int32_t {
  kItemState = 2,
  kItemStartTime = 4,
  kItemCurrentTime = 5,
  kItemPointsAtScanEnd = 9,
  kItemInfinite = 10,
  kItemRepeatQueue = 11,
  kItemFinish = 12,
  kItemStoring = 33,
};

// The run actions each state allows: Finish, Run, Tune, Pause, Terminate.
struct SRunRow {
  bool Finish, Run, Tune, Pause, Terminate;
};
// States without a row of their own, those below idle among them, allow none of the five actions;
// below idle ApplyRunState offers Reset instead. Tuning can be ended by Terminate alone, and a
// paused run keeps Pause enabled so that it can be pressed again.
SRunRow RunRow(int32_t state) {
  switch (state) {
  case kStateIdle:
    return {false, true, true, false, false};
  case kStateTune:
    return {false, false, false, false, true};
  case kStateRun:
    return {true, false, false, true, true};
  case kStatePause:
    return {false, false, false, true, true};
  default:
    return {false, false, false, false, false};
  }
}

// Accepts null, so the lists in ApplyRunState may name actions that have not been built. The run
// actions themselves are used there without this check and must exist.
void Enable(TAction *a, bool on) {
  if (a)
    a->SetEnabled(on);
}

// The suppression popup's entries by wait count.
const std::pair<int32_t, const char *> kWaitEntries[] = {{1, "Wait 1 scan"},   {2, "Wait 2 scans"},
                                                          {3, "Wait 3 scans"},  {5, "Wait 5 scans"},
                                                          {10, "Wait 10 scans"}, {-1, "Suppress storing"}};

// The character is both the menu entry's tag and the mode handed to TimePanelView, so a new entry
// needs a mode that function knows.
const std::pair<char, const char *> kTimeModes[] = {{'+', "Time elapsed from start"}, {'-', "Remaining time"},
                                                     {'>', "Finish time"},            {'t', "Total time"},
                                                     {'o', "Overhead"},               {'e', "Pure experiment time"}};

} // namespace

// Creates the widgets and actions without connecting the requests, which BuildRunControls does
// afterwards. PanelLeft and ProgressGauge must already exist, as they are used here and not
// created.
void TFormCorvane::BuildRunPanel() {
  actStateButtons = new TActionList(this);
  actStateButtons->SetName("actStateButtons");
  // The pointer is taken by reference so that the member itself is filled. Joining the list is
  // what routes the action to the common handler, since none of these actions gets an OnExecute of
  // its own here.
  auto stateAction = [this](TAction *&a, const std::string &name, const std::string &caption) {
    a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetActionList(actStateButtons);
  };
  stateAction(ActionRun, "ActionRun", "Run");
  stateAction(ActionTune, "ActionTune", "Tune");
  ActionTune->AutoCheck = true;
  stateAction(ActionFinish, "ActionFinish", "Finish");
  stateAction(ActionPause, "ActionPause", "Pause");
  ActionPause->SetShortCut("Ctrl+Alt+P");
  stateAction(ActionTerminate, "ActionTerminate", "Terminate");
  stateAction(ActionReset, "ActionReset", "Reset");
  stateAction(ActionQueue, "ActionQueue", "Queue");
  // Nothing can be pressed until ApplyRunState has seen a daemon state and an access level.
  for (int i = 0; i < actStateButtons->ActionCount(); ++i)
    actStateButtons->Actions(i)->SetEnabled(false);
  ExpInfiniteReps = NewAction("ExpInfiniteReps", "Infinite Scans", "Experiment will continue unless Finish button pressed");
  ExpNoStoring = NewAction("ExpNoStoring", "Suppress Storing");
  BatchInfiniteRep = NewAction("BatchInfiniteRep", "Repeat queue", "Repeat queue");

  panExpButtons = new TPanel(this);
  panExpButtons->SetName("panExpButtons");
  panExpButtons->SetParent(PanelLeft);
  panExpButtons->SetAlign(alTop);
  panExpButtons->SetHeight(40);
  panExpButtons->SetBevelOuter(bvNone);
  auto button = [this](TSpeedButton *&b, const std::string &name, const std::string &caption, const std::string &hint,
                       int left) {
    b = new TSpeedButton(this);
    b->SetName(name);
    b->SetParent(panExpButtons);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->SetShowHint(true);
    b->SetBounds(left, 4, 48, 32);
  };
  button(ButtonRun, "ButtonRun", "Run", "Run/Stop", 4);
  button(ButtonFinish, "ButtonFinish", "Finish", "Finish", 54);
  button(ButtonPause, "ButtonPause", "Pause", "Pause", 104);
  // A group index with all-up allowed makes this a button that can stay pressed with no partner in
  // its group; ApplyRunState holds it down while the state is pause.
  ButtonPause->SetGroupIndex(8);
  ButtonPause->SetAllowAllUp(true);
  button(ButtonTune, "ButtonTune", "Tune", "Tune", 154);
  button(ButtonBatch, "ButtonBatch", "Queue", "Execute the queue", 204);
  ButtonFinish->SetEnabled(false);
  ButtonPause->SetEnabled(false);
  ImageCVlogo = new TImage(this);
  ImageCVlogo->SetName("ImageCVlogo");
  ImageCVlogo->SetParent(panExpButtons);
  ImageCVlogo->SetBounds(260, 4, 112, 32);
  TimePanel = new TLabel(this);
  TimePanel->SetName("TimePanel");
  TimePanel->SetParent(panExpButtons);
  TimePanel->SetAutoSize(false);
  TimePanel->SetBounds(260, 10, 112, 20);
  TimePanel->SetHint("Time elapsed from start");
  TimePanel->SetShowHint(true);
  TimePanel->SetVisible(false);
  // This maximum is passed to TimePanelView as the scale of the progress it returns, so the gauge
  // and the computed value keep to the same range.
  ProgressGauge->SetMaxValue(200);

  // Takes the place of the button panel when the daemon is not ready: ApplyRunState shows one of
  // the two and hides the other.
  panExpErrors = new TPanel(this);
  panExpErrors->SetName("panExpErrors");
  panExpErrors->SetParent(PanelLeft);
  panExpErrors->SetAlign(alTop);
  panExpErrors->SetHeight(72);
  panExpErrors->SetBevelOuter(bvNone);
  panExpErrors->SetVisible(false);
  lbErrorDisplay = new TMemo(this);
  lbErrorDisplay->SetName("lbErrorDisplay");
  lbErrorDisplay->SetParent(panExpErrors);
  lbErrorDisplay->SetAlign(alClient);
  lbErrorDisplay->SetReadOnly(true);

  TimePanelPopup = new TPopupMenu(this);
  TimePanelPopup->SetName("TimePanelPopup");
  for (const auto &[mode, caption] : kTimeModes) {
    auto *m = new TMenuItem(this);
    m->Caption = caption;
    m->SetTag(mode);
    m->Checked = mode == TimeMode;
    // A plain copy is captured because C++ before C++20 does not let a lambda capture a structured
    // binding.
    const char chosen = mode;
    m->OnClick = [this, chosen](TObject *) { SetTimePanelMode(chosen); };
    TimePanelPopup->Items()->Add(m);
  }
  SuppressStoringPopup = new TPopupMenu(this);
  SuppressStoringPopup->SetName("SuppressStoringPopup");
  for (const auto &[count, caption] : kWaitEntries) {
    auto *m = new TMenuItem(this);
    m->Caption = caption;
    // The tag is the wait count itself. BuildRunControls reads it for the click handler, and
    // UpdateDaemonInfo compares it with the daemon's value to place the tick.
    m->SetTag(count);
    SuppressStoringPopup->Items()->Add(m);
  }
}

// Moves the tick and takes the matching caption as the panel's hint. A mode with no entry clears
// every tick but leaves TimeMode and the hint as they were. The displayed text changes with the
// next time values handled by UpdateDaemonInfo.
void TFormCorvane::SetTimePanelMode(char mode) {
  for (int i = 0; i < TimePanelPopup->Items()->Count(); ++i) {
    TMenuItem *m = TimePanelPopup->Items()->Items(i);
    m->Checked = m->Tag() == mode;
    if (m->Checked) {
      TimeMode = mode;
      TimePanel->SetHint(m->Caption);
    }
  }
}

// The result depends on the queue's length and an option as well as the state, so it goes stale if
// either changes and this is not called again. An empty queue is enough when the option is
// non-zero, because the queue request then adds the editor's experiment itself. States below idle
// are allowed too.
void TFormCorvane::UpdateQueueAction(int32_t state, int32_t level) {
  const bool senders = level >= 1 && bool(actStateButtons->OnExecute);
  const bool queueAllowed =
      Queue.GetCount() > 0 || (Options && Options->GetIntValue(kOptQueueAddExperiment) != 0);
  ActionQueue->SetEnabled(senders && state <= kStateIdle && queueAllowed);
  ButtonBatch->SetEnabled(ActionQueue->Enabled());
}

// Shown in idle and tune, and then only if there are patterns to choose from.
void TFormCorvane::UpdateMovablePatternPanel(int32_t state) {
  PanelVarPatterns->SetVisible((state == kStateIdle || state == kStateTune) && ComboVarPatterns &&
                               ComboVarPatterns->Items().Count() > 0);
}

// The order of the steps matters: the buttons in steps 5 and 6 copy the enabled state that step 3
// and UpdateQueueAction gave the actions, and the gauge copies the time panel's visibility. Moving
// the buttons ahead would show them as they were in the previous state.
void TFormCorvane::ApplyRunState(int32_t state, int32_t ready, int32_t level) {
  // Editing is open at idle and below it, and closes as soon as anything runs. The controls that
  // depend on level alone stay usable during a run.
  const bool editable = state <= kStateIdle && level >= 1;
  const bool basic = level >= 1;
  // 1. Actions of the other windows.
  Enable(FileNew, editable);
  Enable(FileSaveIniAs, level >= 2);
  for (TAction *a : {FileRenameExp, ExpInfiniteReps, ExpNoStoring, ExpSaveAllExp, actFileAutoSave})
    Enable(a, basic);
  Enable(FileSaveAs, state > kStateOff);
  for (TAction *a : {ExperimentCopyFromData, ExpAddExpToBatch, ExpRemoveFromBatch, ExpRemoveAllFromBatch, ExpFromBatch,
                     ExpRevert})
    Enable(a, editable);
  // 2. Check marks.
  ActionFinish->SetChecked(state > kStateIdle && DaemonImage.finish.load() != 0);
  ActionTerminate->SetChecked(state > kStateIdle);
  ActionPause->SetChecked(state == kStatePause);
  ActionRun->SetChecked(state == kStateRun);
  // 3. The run actions by the state table. They send through the list's handler: without it
  // they stay off.
  const bool senders = basic && bool(actStateButtons->OnExecute);
  const SRunRow row = RunRow(state);
  ActionFinish->SetEnabled(senders && row.Finish);
  ActionRun->SetEnabled(senders && row.Run);
  ActionTune->SetEnabled(senders && row.Tune);
  ActionPause->SetEnabled(senders && row.Pause);
  ActionTerminate->SetEnabled(senders && row.Terminate);
  // Reset is the way out of the states below idle, where the table allows nothing else. It sends
  // the same idle request as Terminate.
  ActionReset->SetEnabled(senders && state < kStateIdle);
  UpdateQueueAction(state, level);
  // 4. Readiness.
  for (TAction *a : {ActionFinish, ActionRun, ActionTune, ActionPause, ActionReset})
    a->SetVisible(ready != 0);
  panExpButtons->SetVisible(ready != 0);
  panExpErrors->SetVisible(ready == 0);
  // 5. Glyphs.
  RunGlyph = state < kStateIdle ? 2 : state == kStateIdle ? 0 : 1;
  // Glyph 0 is idle and follows ActionRun, glyph 1 is any state above idle and follows
  // ActionTerminate, and glyph 2 is below idle and keeps the button off. In tune, state 5, the
  // glyph is 1, so this button reads "Stop" and ends the tuning.
  ButtonRun->SetCaption(RunGlyph == 1 ? "Stop" : "Run");
  ButtonRun->SetEnabled(RunGlyph == 0 ? ActionRun->Enabled() : RunGlyph == 1 && ActionTerminate->Enabled());
  TuneGlyph = state == kStateTune ? 1 : 0;
  ButtonTune->SetCaption(TuneGlyph == 1 ? "Stop" : "Tune");
  // The button stops a tuning and starts one from idle. During a run, state 6, neither case holds
  // and it is disabled, leaving the stop to ButtonRun.
  ButtonTune->SetEnabled(state == kStateTune ? ActionTerminate->Enabled()
                                             : state == kStateIdle && ActionTune->Enabled());
  // 6. The other buttons follow their actions.
  ButtonFinish->SetEnabled(ActionFinish->Enabled());
  ButtonPause->SetEnabled(ActionPause->Enabled());
  ButtonPause->SetDown(state == kStatePause);
  // 7. Panels of a run.
  ImageCVlogo->SetVisible(state != kStateRun);
  TimePanel->SetVisible(state == kStateRun || state == kStatePause);
  // Tied to the time panel because UpdateDaemonInfo updates the two together and skips both while
  // the panel is hidden.
  ProgressGauge->SetVisible(TimePanel->Visible());
  UpdateMovablePatternPanel(state);
  // 8. The view frames' modes.
  const STreeMode experimentMode = state == kStateTune ? tmTune : state >= kStateRun ? tmRun : tmEdit;
  // The set-up tree knows no tune mode here: in state 5 the experiment tree gets tmTune while this
  // one gets tmRun.
  const STreeMode setupMode = state > kStateIdle ? tmRun : tmEdit;
  for (auto [frame, mode] : {std::pair{ExpParTreeView, experimentMode}, std::pair{SetupParTreeView, setupMode}})
    if (frame) {
      // The mode is set only when it differs, so calling this again with the same state does not
      // put the frame through a mode change.
      if (frame->Mode() != mode)
        frame->SetMode(mode);
      frame->SetEnabled(basic);
    }
  // 9. Controls of the experiment page.
  EditTrigger->SetEnabled(basic);
  eMovablePatternTime->SetEnabled(basic);
  if (ComboVarPatterns)
    ComboVarPatterns->SetEnabled(basic);
  TabPpl->SetEnabled(editable);
  SetupWarmUpEditScans->SetEnabled(editable);
  SetupWarmUpEditTime->SetEnabled(editable);
  // The console depends on the access level alone and stays available during a run.
  cbConsoleCmd->SetEnabled(level >= 3);
  for (TControl *c : std::initializer_list<TControl *>{RadioBScopeStart, RadioBScopeEnd})
    if (c)
      c->SetEnabled(basic);
  for (TControl *c : std::initializer_list<TControl *>{ButtonCompile, cbSequenceOnHardware, SetupComboDataStream,
                                                       cbSetup_donotsave, SetupWarmUpOption1, SetupWarmUpOption2,
                                                       SetupWarmUpOption3})
    if (c)
      c->SetEnabled(editable);
  // 10. The device page and panels.
  ApplyDeviceFramesState(state, level);
}

// Reads the message into the shared image and then updates just the controls whose items are
// marked as changed. Other methods read the same image, among them the Finish toggle and the
// automatic saving switch, so they act on what the daemon last reported.
void TFormCorvane::UpdateDaemonInfo(SDataBlock &block) {
  STCPIPSerialBlock msg(block);
  DaemonImage.Deserialize(msg);
  SCustomExperimentDaemonImage &d = DaemonImage;
  auto changed = [&d](int item) { return d.ItemStatus(item) == SDaemon::isChanged; };
  if (changed(kItemFinish))
    ActionFinish->SetChecked(d.finish.load() != 0);
  if (changed(kItemInfinite))
    ExpInfiniteReps->SetChecked(d.continuousScans.load() != 0);
  if (changed(kItemRepeatQueue))
    BatchInfiniteRep->SetChecked(d.repeatQueue.load() != 0);
  // Items 14 to 17 are the four saving settings, and a change to any one of them can alter whether
  // some saving is on. The action may not exist yet, hence the null check.
  if (actFileAutoSave && (changed(14) || changed(15) || changed(16) || changed(17)))
    actFileAutoSave->SetImageIndex(d.IsAnySaveOn() ? 83 : 82);
  if (changed(kItemStoring)) {
    const int32_t v = d.storingControl.load();
    ExpNoStoring->SetChecked(v != 0);
    // Values below 1 fold to -1. A report of 5 checks the action, remembers 5, picks image 35 and
    // ticks "Wait 5 scans". A report of 0 unchecks it, picks image 14 and sets the remembered wait
    // back to -1, so the next plain toggle suppresses storing without a count.
    SuppressStoringWait = v < 1 ? -1 : v;
    ExpNoStoring->SetImageIndex(v == 0 ? 14 : SuppressStoringWait == -1 ? 34 : 35);
    for (int i = 0; i < SuppressStoringPopup->Items()->Count(); ++i) {
      TMenuItem *m = SuppressStoringPopup->Items()->Items(i);
      m->Checked = m->Tag() == SuppressStoringWait;
    }
  }
  if (changed(kItemState)) {
    UpdateRunView();
    const int32_t state = d.GetState();
    // When the daemon is off or idle no stream can still be running, so a stream state left over
    // in the editor's experiment is set back to 0.
    if ((state == kStateIdle || state == kStateOff) && !Experiments.empty() && Experiments[0] &&
        Experiments[0]->streamRunState != 0)
      Experiments[0]->SetStreamState(0);
    // The scope is locked during a run proper; pause and tune leave it unlocked.
    if (Scope)
      Scope->SetLocked(state == kStateRun);
  }
  bool times = false;
  // The time and point items are numbered consecutively from 4 to 9, and a change to any of them
  // is reason enough to recompute the panel.
  for (int item = kItemStartTime; item <= kItemPointsAtScanEnd; ++item)
    times = times || changed(item);
  if (times && TimePanel->Visible()) {
    STimePanelTimes t;
    t.StartTime = d.startTime.load();
    t.CurrentTime = d.currentTime.load();
    t.Elapsed = d.elapsedTime.load();
    t.PureTime = d.measuringTime.load();
    t.PointsDone = d.pointsDone.load();
    t.PointsAtScanEnd = d.pointsAtScanEnd.load();
    // Tells TimePanelView whether one of the two clock values moved, as opposed to the point
    // counts or durations alone.
    t.StartOrCurrentChanged = changed(kItemStartTime) || changed(kItemCurrentTime);
    const STimePanelView view = TimePanelView(TimeMode, t, ProgressGauge->MaxValue());
    // An empty text or a negative progress means there is no new value, and the control keeps what
    // it shows.
    if (!view.Text.empty())
      TimePanel->SetCaption(view.Text);
    if (view.Progress >= 0)
      ProgressGauge->SetProgress(view.Progress);
  }
  // Must stay last: the tests above depend on the change marks, and clearing them sooner would
  // hide the remaining items from their controls.
  d.ClearChanged();
}
