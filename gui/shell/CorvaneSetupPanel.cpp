// The main window's small senders of the set-up page (sequence on hardware, stream axis, auto
// save of this experiment, the warm-up action), the console line and the performance log. Each
// user change becomes one experiment edit; what the window writes itself (update guard) sends
// nothing.
#include "gui/shell/CorvaneForm.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Object.h"
#include "gui/shell/GUIClient.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/RichEdit.h"

#include <QComboBox>

#include <cmath>
#include <cstdio>

namespace {

// Item numbers that tell the engine which experiment setting an edit message carries. Each handler
// below wraps one of them with its new value in a tcpEditTPLEXPfile message. In the other
// direction, RefreshSetupControls copies the experiment's values into the controls with
// ControlUpdateGuard set, and the handlers return early while it is set, so values shown by the
// window are not sent back as edits.
enum : int32_t {
  kItemSequenceOnHardware = 15,
  kItemWarmUp = 16,
  kItemWarmUpScans = 17,
  kItemWarmUpTime = 18,
  kItemStreamAxis = 20,
  kItemNoAutoSave = 21,
};

constexpr uint16_t kKeyEnter = 13;
constexpr int32_t kExpertLevel = 3;

// The owner and the parent are separate: the owner is the component passed to the constructor, the
// parent is the control the label is placed in.
TLabel *NewLabel(TComponent *owner, TWinControl *parent, const std::string &caption, int left, int top) {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

} // namespace

// Creates the combo boxes, check box and radio buttons of the page and connects their events. The
// group box, warm-up edits and console box are used without being created here, so they must exist
// before this call.
void TFormCorvane::BuildSetupPanel() {
  auto *sequence = new TGroupBox(this);
  sequence->SetName("GroupSequenceOnHardware");
  sequence->SetParent(TabSetup);
  sequence->SetCaption("Sequence-On-Hardware options");
  sequence->SetHeight(48);
  sequence->SetAlign(alTop);
  cbSequenceOnHardware = new TComboBox(this);
  cbSequenceOnHardware->SetName("cbSequenceOnHardware");
  cbSequenceOnHardware->SetParent(sequence);
  cbSequenceOnHardware->SetStyle(csDropDownList);
  for (const char *text : {"Disable", "Apply to 1 axis", "Apply to 2 axis", "Apply to 3 axis"})
    cbSequenceOnHardware->Items().Add(text);
  // Selected before OnChange is connected, so this initial choice can't reach the handler.
  cbSequenceOnHardware->SetItemIndex(0);
  cbSequenceOnHardware->SetBounds(8, 18, 160, 22);
  cbSequenceOnHardware->OnChange = [this](TObject *s) { cbSequenceOnHardwareChange(s); };

  auto *saving = new TPanel(this);
  saving->SetName("PanelSetupSaving");
  saving->SetParent(TabSetup);
  saving->SetHeight(56);
  saving->SetAlign(alTop);
  saving->SetBevelOuter(bvNone);
  NewLabel(this, saving, "Stream when", 8, 7);
  SetupComboDataStream = new TComboBox(this);
  SetupComboDataStream->SetName("SetupComboDataStream");
  SetupComboDataStream->SetParent(saving);
  SetupComboDataStream->SetStyle(csDropDownList);
  SetupComboDataStream->SetBounds(84, 4, 80, 22);
  SetupComboDataStream->OnChange = [this](TObject *s) { SetupComboDataStreamChange(s); };
  NewLabel(this, saving, "axis advances.", 170, 7);
  cbSetup_donotsave = new TCheckBox(this);
  cbSetup_donotsave->SetName("cbSetup_donotsave");
  cbSetup_donotsave->SetParent(saving);
  cbSetup_donotsave->SetCaption("Do not auto save this experiment.");
  cbSetup_donotsave->SetHint("Save in the end of experiment");
  cbSetup_donotsave->SetShowHint(true);
  cbSetup_donotsave->SetBounds(8, 30, 260, 20);
  cbSetup_donotsave->OnClick = [this](TObject *s) { cbSetup_donotsaveClick(s); };

  GroupBox3->SetCaption("Warm-up action");
  GroupBox3->SetHeight(96);
  // Each row holds the address of a member pointer, so the loop can store the new button in the
  // form's own field.
  struct {
    TRadioButton **button;
    const char *name, *caption;
  } options[] = {{&SetupWarmUpOption1, "SetupWarmUpOption1", "None"},
                 {&SetupWarmUpOption2, "SetupWarmUpOption2", "Wait scans"},
                 {&SetupWarmUpOption3, "SetupWarmUpOption3", "Wait time"}};
  int top = 18;
  for (auto &o : options) {
    auto *b = new TRadioButton(this);
    b->SetName(o.name);
    b->SetParent(GroupBox3);
    b->SetCaption(o.caption);
    b->SetBounds(8, top, 100, 22);
    b->OnClick = [this](TObject *s) { SetupWarmUpOptionClick(s); };
    *o.button = b;
    top += 24;
  }
  SetupWarmUpOption1->SetChecked(true);
  // The buttons sit 24 apart from 18, at 18, 42 and 66, so the two edits line up with "Wait scans"
  // and "Wait time". A change to the spacing must be repeated here.
  SetupWarmUpEditScans->SetBounds(116, 42, 100, 22);
  SetupWarmUpEditTime->SetBounds(116, 66, 100, 22);
  SetupWarmUpEditScans->OnValueModified = [this](TObject *s) { SetupWarmUpEditScansValueModified(s); };
  SetupWarmUpEditTime->OnValueModified = [this](TObject *s) { SetupWarmUpEditTimeValueModified(s); };

  // The history is ours: newest first, duplicates kept (the box itself would append on Enter).
  cbConsoleCmd->ComboBox()->setInsertPolicy(QComboBox::NoInsert);
  cbConsoleCmd->OnKeyDown = [this](TObject *s, uint16_t &key, TShiftState shift) { EditConsoleKeyDown(s, key, shift); };

  PerformanceLogShow = NewAction("PerformanceLogShow", "Show Performance Log");
  PerformanceLogShow->OnExecute = [this](TObject *s) { PerformanceLogShowExecute(s); };
  PerformanceResetCounters = NewAction("PerformanceResetCounters", "Reset Perfromance Counters");
  PerformanceResetCounters->OnExecute = [this](TObject *s) { PerformanceResetCountersExecute(s); };
}

// Sends the axis type code kept at the same position in StreamAxisCodes, not the list position.
// With no selection, or an index beyond the codes, nothing is sent.
void TFormCorvane::SetupComboDataStreamChange(TObject *) {
  const int i = SetupComboDataStream->ItemIndex();
  if (ControlUpdateGuard || i < 0 || std::size_t(i) >= StreamAxisCodes.size())
    return;
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemStreamAxis, StreamAxisCodes[std::size_t(i)])});
}

void TFormCorvane::cbSetup_donotsaveClick(TObject *) {
  if (ControlUpdateGuard)
    return;
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemNoAutoSave, int32_t(cbSetup_donotsave->Checked() ? 1 : 0))});
}

// Shared by the three buttons, and also called directly by the two edit handlers. It ignores the
// sender and reads the checked states: 0 for none, 1 for scans, 2 for time.
void TFormCorvane::SetupWarmUpOptionClick(TObject *) {
  if (ControlUpdateGuard)
    return;
  const int32_t mode = SetupWarmUpOption2->Checked() ? 1 : SetupWarmUpOption3->Checked() ? 2 : 0;
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemWarmUp, mode)});
}

// Entering a scan count also selects the scans mode. The rounded count goes out first, so 4.6 is
// sent as 5, and the mode follows as a second message only if it wasn't already selected.
void TFormCorvane::SetupWarmUpEditScansValueModified(TObject *) {
  if (ControlUpdateGuard)
    return;
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemWarmUpScans, int32_t(std::lround(SetupWarmUpEditScans->GetValue())))});
  // Checking from code raises no click: the mode follows as the button's own click would send it.
  if (!SetupWarmUpOption2->Checked()) {
    SetupWarmUpOption2->SetChecked(true);
    SetupWarmUpOptionClick(SetupWarmUpOption2);
  }
}

void TFormCorvane::SetupWarmUpEditTimeValueModified(TObject *) {
  if (ControlUpdateGuard)
    return;
  // Unlike the scan count, the time is sent as the edit returns it, without rounding.
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemWarmUpTime, SetupWarmUpEditTime->GetValue())});
  if (!SetupWarmUpOption3->Checked()) {
    SetupWarmUpOption3->SetChecked(true);
    SetupWarmUpOptionClick(SetupWarmUpOption3);
  }
}

void TFormCorvane::cbSequenceOnHardwareChange(TObject *) {
  if (ControlUpdateGuard)
    return;
  // The list position is itself the value: 0 disables, 1 to 3 give the number of axes.
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(kItemSequenceOnHardware, int32_t(cbSequenceOnHardware->ItemIndex()))});
}

// Rebuilds the axis list and StreamAxisCodes together, since the change handler uses the list
// index to look up the code. The previous guard value is restored rather than cleared, because
// RefreshSetupControls calls this while its own guard is still on.
void TFormCorvane::FillStreamAxisList(int32_t streamAxis) {
  const bool guard = ControlUpdateGuard;
  ControlUpdateGuard = true;
  SetupComboDataStream->Items().Clear();
  StreamAxisCodes.clear();
  int selected = -1;
  if (!Experiments.empty() && Experiments[0]) {
    SExperiment &e = *Experiments[0];
    // The axes are read between Lock and Unlock; an early exit added inside the loop would have to
    // unlock first.
    e.Lock();
    for (int32_t i = 0; i < e.sweepAxes.GetCount(); ++i) {
      const SAxis *axis = e.sweepAxes.GetAxis(i);
      char text[16];
      std::snprintf(text, sizeof text, "%c axis", axis->GetTypeLetter());
      SetupComboDataStream->Items().Add(text);
      StreamAxisCodes.push_back(axis->GetType());
      // The first axis of the wanted type wins if several share it.
      if (selected < 0 && axis->GetType() == streamAxis)
        selected = i;
    }
    e.Unlock();
  }
  // Without a match the last axis is selected: with three axes that is index 2. An empty list
  // gives -1, which is no selection.
  SetupComboDataStream->SetItemIndex(selected >= 0 ? selected : SetupComboDataStream->Items().Count() - 1);
  ControlUpdateGuard = guard;
}

void TFormCorvane::EditConsoleKeyDown(TObject *, uint16_t &key, TShiftState) {
  // The engine runs console lines for Expert clients only; the line is off below that.
  if (key != kKeyEnter || AccessLevel < kExpertLevel || !cbConsoleCmd->Enabled())
    return;
  // The text is copied before the box is cleared, as both the history entry and the message need
  // it.
  const std::string text = cbConsoleCmd->Text();
  cbConsoleCmd->Items().Insert(0, text);
  SendItems(tcpConsoleCommand, {SSerialBlock(0, text)});
  cbConsoleCmd->SetText("");
  // A zero key marks Enter as handled, so the control doesn't process it further.
  key = 0;
}

// Counters that never ran are left out, so right after a reset this logs nothing until something
// is counted again.
void TFormCorvane::PerformanceLogShowExecute(TObject *) {
  for (const SPerformanceCounter &c : MainCounters.Counters)
    if (c.Count != 0)
      Log(mlNotice, CounterLine(c, MainCounters.Frequency));
}

void TFormCorvane::PerformanceResetCountersExecute(TObject *) {
  // Count and ticks are cleared together, so that later figures don't mix old time with new calls.
  for (SPerformanceCounter &c : MainCounters.Counters) {
    c.Count = 0;
    c.Ticks = 0;
  }
}

// Copies the editor experiment's settings into the controls: every one when all is true, otherwise
// those whose item flag says changed. Without an editor experiment the controls stay as they are.
void TFormCorvane::RefreshSetupControls(bool all) {
  if (Experiments.empty() || !Experiments[0])
    return;
  SExperiment &e = *Experiments[0];
  auto changed = [&](int item) { return all || e.itemFlags[item] == kItemChanged; };
  const bool guard = ControlUpdateGuard;
  ControlUpdateGuard = true;
  if (changed(SExperiment::sidProgText)) {
    RichEditPPL->Lines().Clear();
    for (const std::string &line : e.programText)
      RichEditPPL->Lines().Add(line);
    // Filling the box is not a user edit, so the modified mark is cleared after the last line is
    // added.
    RichEditPPL->SetModified(false);
  }
  // A value outside 0 to 3 has no list entry and shows as the first one, "Disable"; 5 would be
  // shown that way.
  if (changed(SExperiment::sidPackAxis))
    cbSequenceOnHardware->SetItemIndex(e.packAxis >= 0 && e.packAxis <= 3 ? e.packAxis : 0);
  if (changed(SExperiment::sidNoAutoSave))
    cbSetup_donotsave->SetChecked(e.noAutoSave);
  // Any mode other than 1 or 2 selects "None".
  if (changed(SExperiment::sidWarmUp))
    (e.warmUp == 1 ? SetupWarmUpOption2 : e.warmUp == 2 ? SetupWarmUpOption3 : SetupWarmUpOption1)->SetChecked(true);
  if (changed(SExperiment::sidScopeOnStart))
    (e.scopeOnStart ? RadioBScopeStart : RadioBScopeEnd)->SetChecked(true);
  if (all || changed(SExperiment::sidStreamAxis))
    FillStreamAxisList(e.streamAxis);
  ControlUpdateGuard = guard;
}
