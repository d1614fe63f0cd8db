// The experiment view's actions: each edit leaves the frame as one experiment-edit message.
#include "gui/editing/ExperimentEditCompound.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/editing/FormNewVariable.h"

#include "components/ControlSetup.h"
#include "core/DataBlock.h"
#include "experiment/AxisVector.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"
#include "ppl/PulseConfig.h"

#include <QComboBox>

#include <cmath>
#include <cstdio>

using namespace expview;

namespace {
// One menu entry. An image of -1 stands for none, and separators use only the action field.
struct SActionDef {
  SExpAction action;
  const char *caption;
  const char *shortCut;
  int image;
};
// Menu order; eaCount marks a separator.
constexpr SActionDef kMenu[] = {
    {eaAxisRandom, "Random axis", "", -1},
    {eaAxisFlyBack, "Fly back", "", -1},
    {eaAxisForce2Pause, "Pause before each point", "", -1},
    {eaCount, "-", "", -1},
    {eaAxisExpand, "Expand", "", -1},
    {eaAxisCollapse, "Collapse", "", -1},
    {eaAxisEditSize, "Edit size", "", -1},
    {eaAxisEditRepeats, "Edit repeats", "Ctrl+Return", -1},
    {eaCount, "-", "", -1},
    {eaAxisSum, "Sum axis", "", 1},
    {eaAxisSum1, "Second sum axis", "", 1},
    {eaAxisX, "&X axis", "", 2},
    {eaAxisY, "&Y axis", "", 3},
    {eaAxisZ, "&Z axis", "", 4},
    {eaAxisTransient, "Transient axis", "", 5},
    {eaAxisIntegrate, "Integrate signal", "", 7},
    {eaAxisPar, "Parameter axis", "", 0},
    {eaAxisDFT, "Absolute FFT axis", "", 6},
    {eaAxisAmp, "Peak-to-peak amplitude", "", 8},
    {eaAxisAmpRMS, "Amplitude RMS", "", 9},
    {eaCount, "-", "", -1},
    {eaParamMoveUp, "Move &up", "Ctrl+U", -1},
    {eaParamMoveDn, "Move d&own", "Ctrl+D", -1},
    {eaCount, "-", "", -1},
    {eaParamAdd, "&Add variable", "Ctrl+Ins", -1},
    {eaParamEdit, "&Edit variable", "Ctrl+E", -1},
    {eaParamAddActive, "Make active", "", -1},
    {eaParamListEdit, "Table loader", "", -1},
    {eaParamDelete, "&Delete variable", "Ctrl+Del", -1},
    {eaParamAddQuickVar, "Add QuickSet", "", -1},
    {eaCount, "-", "", -1},
    {eaMagicButton, "Change &value", "", -1},
};

std::string IndexText(int i) {
  // Room for the longest 32-bit value: -2147483648 takes 11 characters and the closing zero.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%i", i);
  return buf;
}
} // namespace

// Creates the actions first, with their menu items, and then attaches the handlers; a handler can
// only be attached to an action that make has already stored in actions_.
void TframeExperimentView::BuildActions() {
  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  // An action runs only for the grid: from its menu, its keys or its mouse rules.
  ActionList1->OnExecute = [this](TAction *, bool &handled) {
    // Setting handled stops the action. Run sets running_, so a call from code gets through even
    // when the grid lacks the focus.
    if (!running_ && !DrawGrid->Focused())
      handled = true;
  };
  MenuExp = new TPopupMenu(this);
  MenuExp->SetName("MenuExp");
  MenuExp->Images = Images;
  auto make = [this](SExpAction a, const char *caption, const char *shortCut, int image) {
    auto *act = new TAction(this);
    act->SetName(ExpActionName(a));
    act->SetCaption(caption);
    act->SetShortCut(shortCut);
    act->SetImageIndex(image);
    act->SetActionList(ActionList1);
    // Stored under its enum value, which is how Run and the handler setup below find it.
    actions_[static_cast<size_t>(a)] = act;
    return act;
  };
  for (const SActionDef &d : kMenu) {
    auto *item = new TMenuItem(MenuExp);
    if (d.action == eaCount) {
      item->Caption = "-";
    } else {
      item->SetName(std::string("mi") + ExpActionName(d.action));
      item->SetAction(make(d.action, d.caption, d.shortCut, d.image));
    }
    MenuExp->Items()->Add(item);
  }
  // Has no menu entry of its own and shares Ctrl+Return with the repeats action. The two handlers
  // tell the rows apart: AxisEditRepeats works only on axis rows, ParamChangeValue only on rows of
  // Kind() 1.
  make(eaParamChangeValue, "Change &value", "Ctrl+Return", -1);
  actions_[eaAxisSum1]->SetVisible(false);
  for (const char *name : {"AxisConfirm", "ParamConfirm", "ParamEscape", "AxisParamExit", "TrackLeft", "TrackRight"}) {
    auto *act = new TAction(this);
    act->SetName(name);
    act->SetActionList(ActionList1);
  }
  auto on = [this](SExpAction a, std::function<void()> f) {
    actions_[static_cast<size_t>(a)]->OnExecute = [f = std::move(f)](TObject *) { f(); };
  };
  on(eaAxisEditSize, [this] { AxisEditSize(); });
  on(eaAxisEditRepeats, [this] { AxisEditRepeats(); });
  on(eaParamChangeValue, [this] { ParamChangeValue(); });
  on(eaMagicButton, [this] { MagicButton(); });
  on(eaParamMoveUp, [this] { ParamMove(true); });
  on(eaParamMoveDn, [this] { ParamMove(false); });
  on(eaParamAdd, [this] { ParamAdd(); });
  on(eaParamEdit, [this] { ParamEdit(); });
  on(eaParamDelete, [this] { ParamDelete(); });
  on(eaParamListEdit, [this] { ParamListEdit(); });
  on(eaParamAddQuickVar, [this] { ParamAddQuickVar(); });
  on(eaAxisRandom, [this] { ToggleAxisFlag(afRandom); });
  on(eaAxisFlyBack, [this] { ToggleAxisFlag(afFlyBack); });
  on(eaAxisForce2Pause, [this] { ToggleAxisFlag(afPause); });
  on(eaAxisExpand, [this] { ExpandAxis(true); });
  on(eaAxisCollapse, [this] { ExpandAxis(false); });
  // Each of these actions stands for one axis type; a is captured by value, so every handler keeps
  // its own.
  for (SExpAction a : {eaAxisX, eaAxisY, eaAxisZ, eaAxisSum, eaAxisSum1, eaAxisPar, eaAxisTransient, eaAxisDFT,
                       eaAxisIntegrate, eaAxisAmp, eaAxisAmpRMS})
    on(a, [this, a] { ChangeAxisType(ExpActionAxisType(a)); });
  // "Make active" has no operation yet; it stays disabled where it is shown.
  actions_[eaParamAddActive]->SetEnabled(false);
}

// Runs an action from code, past the focus test in OnExecute. Gives false for a value out of
// range, an action not made or a disabled one.
bool TframeExperimentView::Run(SExpAction a) {
  TAction *act = a >= 0 && a < eaCount ? actions_[static_cast<size_t>(a)] : nullptr;
  if (!act || !act->Enabled())
    return false;
  // The old value is put back rather than false, so a Run inside another Run leaves the outer one
  // still marked as running.
  const bool was = running_;
  running_ = true;
  const bool done = act->Execute();
  running_ = was;
  return done;
}

// Lays the spin editor over column 1 of the current row, x pixels into the cell. The state also
// goes into the editor's tag and decides when the value is sent.
void TframeExperimentView::OpenSpinEditor(int state, int x, bool repetitions, double increment) {
  const SExpViewRow *r = Current();
  const int row = DrawGrid->Row();
  const TRect cell = DrawGrid->CellRect(1, row);
  // An empty cell rectangle leaves no place for the editor, so nothing is opened and editState_
  // stays as it was.
  if (!r || cell.Right <= cell.Left)
    return;
  editState_ = state;
  editRow_ = row;
  int value = 1;
  {
    // The list is locked only to read the number, not while the editor is set up and shown.
    SAxisListRead lock(list_);
    value = repetitions ? r->axis->repetitions : r->axis->size;
  }
  SetupSpinEdit(SpinEditInGrid, value, L"", 0, 1, 1e8, increment, 1);
  SpinEditInGrid->SetBkgColor(kEditorBack);
  SpinEditInGrid->SetTag(state); // 1 sends on Enter, 2 on every change
  // The cell rectangle is relative to the grid, while the editor is placed in the frame's
  // coordinates, so the grid's own position is added.
  SpinEditInGrid->SetBounds(DrawGrid->Left() + cell.Left + x, DrawGrid->Top() + cell.Top + 2, 72, cell.Height() - 4);
  SpinEditInGrid->Show();
  SpinEditInGrid->SetFocus();
  SpinEditInGrid->SelectAll();
}

void TframeExperimentView::AxisEditSize() {
  const SExpViewRow *r = Current();
  // Refused while another editor is open and during a run.
  if (editState_ != 0 || mode_ == tmRun || !r || !r->IsAxis())
    return;
  OpenSpinEditor(1, 5, false, 10);
}

void TframeExperimentView::AxisEditRepeats() {
  const SExpViewRow *r = Current();
  if (editState_ != 0 || !r || !r->IsAxis())
    return;
  // Which axes have editable repeats depends on the mode: X, Y, Z and sum axes never do; when
  // tuning only signal and parameter axes do, and during a run only the parameter axis.
  const int32_t type = r->axis->type;
  if (type & (atX | atY | atZ | atSum))
    return;
  if (mode_ == tmTune && !(type & atSignal) && type != atParameter)
    return;
  if (mode_ == tmRun && type != atParameter)
    return;
  OpenSpinEditor(2, 100, true, 1);
}

// Enter and Escape both close the editor, other keys pass through. Enter sends the size only for
// tag 1; with tag 2 each change has already been sent by InGridValueModified.
void TframeExperimentView::SpinEditInGridKeyPress(TObject *, wchar_t &key) {
  if (key != 13 && key != 27)
    return;
  if (key == 13 && SpinEditInGrid->Tag() == 1) {
    if (const SExpViewRow *r = Current(); r && r->IsAxis())
      Send(expedit::AxisEdit(PanelItem(), r->axis->type,
                             {SSerialBlock(expedit::kAxisSize, static_cast<int32_t>(SpinEditInGrid->GetAsInteger()))}));
  }
  CloseEditors();
  // Clearing the key keeps it from being handled further.
  key = 0;
}

// With tag 2, the repeats, every change goes out at once; the size waits for Enter.
void TframeExperimentView::InGridValueModified(TObject *) {
  if (SpinEditInGrid->Tag() != 2)
    return;
  const SExpViewRow *r = Current();
  if (!r || !r->IsAxis())
    return;
  Send(expedit::AxisEdit(PanelItem(), r->axis->type,
                         {SSerialBlock(expedit::kAxisScans, static_cast<int32_t>(SpinEditInGrid->GetAsInteger()))}));
}

// Opens an editor over the value of a variable row: a drop-down list for a list property on the
// parameter axis, else a text field. Nothing is sent here; the key and change handlers do that.
void TframeExperimentView::ParamChangeValue() {
  const SExpViewRow *r = Current();
  if (mode_ == tmRun || !r || r->Kind() != 1)
    return;
  const int row = DrawGrid->Row();
  const TRect cell = DrawGrid->CellRect(1, row);
  if (cell.Right <= cell.Left)
    return;
  std::string text;
  SPropImage *prop = nullptr;
  int index = 0;
  {
    SAxisListRead lock(list_);
    text = r->variable->GetText(0);
    prop = FindVariableProperty(*r->variable, spec_, pulse_);
    const double current = r->variable->current;
    // Converting a double beyond the int range is undefined, so NaN, infinities and values from
    // 1e9 up become 0; 2.0 gives entry 2.
    index = std::isfinite(current) && std::fabs(current) < 1e9 ? static_cast<int>(std::trunc(current)) : 0;
  }
  if (!prop)
    return;
  editRow_ = row;
  const int left = DrawGrid->Left() + cell.Left, top = DrawGrid->Top() + cell.Top + 2;
  if (prop->IsList() && r->axis->type == atParameter) {
    // The handler is taken off while the list is filled and the entry set, else ComboInGridChange
    // could send a value nobody chose.
    const auto keep = ComboInGrid->OnChange;
    ComboInGrid->OnChange = nullptr; // filling is no choice
    FillComboFromProp(ComboInGrid, prop);
    // An index outside the list selects nothing: a value of 5 with three texts gives -1.
    ComboInGrid->SetItemIndex(index >= 0 && index < static_cast<int>(prop->ListTexts.size()) ? index : -1);
    ComboInGrid->OnChange = keep;
    ComboInGrid->SetBounds(left, top, cell.Width() - 24, cell.Height() - 2);
    ComboInGrid->Show();
    ComboInGrid->SetFocus();
    ComboInGrid->ComboBox()->showPopup();
  } else {
    EditInGrid->SetText(text);
    EditInGrid->SetBounds(left, top, cell.Width() - 24, cell.Height() - 2);
    EditInGrid->Show();
    EditInGrid->SetFocus();
    EditInGrid->SelectAll();
  }
}

// Only Enter in the text field sends. For the combo box Enter and Escape just close, since
// ComboInGridChange sends the choice.
void TframeExperimentView::EditInGridKeyPress(TObject *sender, wchar_t &key) {
  if (key != 13 && key != 27)
    return;
  if (key == 13 && sender == EditInGrid) {
    if (const SExpViewRow *r = Current(); r && !r->IsAxis())
      Send(expedit::VariableEdit(PanelItem(), r->axis->type, r->variable->name,
                                 {SSerialBlock(expedit::kVarValueText, EditInGrid->Text())}));
  }
  ComboInGrid->ComboBox()->hidePopup();
  CloseEditors();
  key = 0;
}

void TframeExperimentView::ComboInGridChange(TObject *) {
  const SExpViewRow *r = Current();
  // A change while the box is hidden, or to no entry at all, is no choice by the user.
  if (!ComboInGrid->Visible() || !r || r->IsAxis() || ComboInGrid->ItemIndex() < 0)
    return;
  // The value travels as the entry's zero-based index in text form, so the third entry sends "2";
  // ParamChangeValue reads it back as an index.
  Send(expedit::VariableEdit(PanelItem(), r->axis->type, r->variable->name,
                             {SSerialBlock(expedit::kVarValueText, IndexText(ComboInGrid->ItemIndex()))}));
  ComboInGrid->ComboBox()->hidePopup();
  CloseEditors();
}

// Picks the dialog by the variable's kind: 0 opens the property dialog, 1 the selection or the
// sweep dialog, and any other kind the condition dialog. Unbound variables and axis rows open
// none.
void TframeExperimentView::MagicButton() {
  const SExpViewRow *r = Current();
  if (!r || !list_ || mode_ == tmRun || r->IsAxis())
    return;
  SAxisListRead lock(list_);
  SVariable &v = *r->variable;
  if (!v.IsBound())
    return;
  const bool signal = (r->axis->type & atSignal) != 0;
  const int tag = PanelItem();
  switch (v.kind) {
  case 0:
    // The lock is given up before the dialog opens, so the axis list isn't held for as long as the
    // user takes; the other branches do the same.
    lock.Leave();
    if (Dialogs.property)
      Dialogs.property(v, signal, tag);
    break;
  case 1: {
    // A parameter needs its device property, as that decides between the list dialog and the sweep
    // dialog; without one nothing opens.
    SPropImage *prop = spec_ ? spec_->GetPropImage(v.deviceIndex, v.propertyIndex) : nullptr;
    SParameter *param = SAxis::AsParameter(&v);
    if (!prop || !param)
      return;
    SParameter &p = *param;
    lock.Leave();
    if (prop->IsList()) {
      if (Dialogs.selection)
        Dialogs.selection(p, *prop, tag);
    } else if (Dialogs.sweep) {
      Dialogs.sweep(p, *prop, tag);
    }
    break;
  }
  default:
    lock.Leave();
    if (Dialogs.condition)
      Dialogs.condition(v, tag);
    break;
  }
}

void TframeExperimentView::ParamListEdit() {
  const SExpViewRow *r = Current();
  if (!r || !list_ || mode_ == tmRun)
    return;
  // Stays null on a variable row. The table loader then still opens, but with neither axis nor
  // device.
  SAxis *axis = nullptr;
  {
    SAxisListRead lock(list_);
    if (r->IsAxis())
      axis = r->axis;
  }
  if (Dialogs.tableLoader)
    Dialogs.tableLoader(axis, axis ? spec_ : nullptr, PanelItem());
}

// Sends only the request to move; the row itself isn't touched here.
void TframeExperimentView::ParamMove(bool up) {
  const SExpViewRow *r = Current();
  if (!r)
    return;
  const int row = DrawGrid->Row();
  if (r->IsAxis()) {
    if (Tag() != 0)
      return; // the set-up list keeps its order
    Send(expedit::MoveAxis(PanelItem(), r->axis->type, up));
    return;
  }
  // The neighbour must be a variable too, so a variable can't leave its axis this way. For the
  // first one below its axis, at row 4 say, moving up finds the axis at row 3 and nothing is sent.
  const SExpViewRow *next = RowAt(up ? row - 1 : row + 1);
  if (!next || next->IsAxis())
    return;
  Send(expedit::AxisEdit(PanelItem(), r->axis->type,
                         {SSerialBlock(up ? expedit::kVariableUp : expedit::kVariableDown, r->variable->name)}));
}

void TframeExperimentView::ParamAdd() {
  if (!list_)
    return;
  TNewVariable dlg(this);
  dlg.SetTag(PanelItem());
  dlg.SetVariableName(true, "");
  dlg.PropertyName.clear();
  dlg.FilterMask = 11;
  dlg.FillItems(spec_, pulse_);
  if (dlg.Execute() != mrOk)
    return;
  // The row is fetched only after the dialog has closed, as the rows may have changed while it was
  // open.
  const SExpViewRow *r = Current();
  if (!r)
    return;
  // The chosen name is looked up among the device properties first and then as a pulse shape
  // address. If neither knows it, no variable is added.
  SPropImage *prop = spec_ ? spec_->FindPropImageByName(dlg.PropertyName) : nullptr;
  if (!prop && pulse_) {
    int command = -1, pattern = -1, parameter = -1, state = 0;
    prop = pulse_->ResolveShapeAddress(dlg.PropertyName, command, pattern, parameter, state);
  }
  if (!prop)
    return;
  // The new variable starts with the value text of the property it is bound to.
  Send(expedit::AddVariable(PanelItem(), r->axis->type, dlg.Kind, dlg.GetVariableName(), dlg.PropertyName,
                            prop->GetValueText()));
}

// Copies what it needs under the lock, lets the user edit it without the lock, then sends kind,
// name and target as one redefinition.
void TframeExperimentView::ParamEdit() {
  const SExpViewRow *r = Current();
  if (!r || !list_ || r->IsAxis())
    return;
  std::string name, binding;
  int32_t axisType = 0, kind = 0;
  bool signal = false;
  {
    SAxisListRead lock(list_);
    const SVariable &v = *r->variable;
    if (v.kind == 1 && v.deviceIndex == kDevicePPLVariable) {
      // The lock must not be held while the message box waits for the user.
      lock.Leave();
      MessageDlg("This is a special variable defined in PPL.\nRe-assignement of this variable is not allowed.",
                 mtInformation, mbOK);
      return;
    }
    name = v.name;
    binding = v.GetDeviceText();
    kind = v.kind;
    axisType = r->axis->type;
    signal = (axisType & atSignal) != 0;
  }
  TNewVariable dlg(this);
  dlg.SetTag(PanelItem());
  dlg.SetVariableName(!signal, name);
  dlg.PropertyName = binding;
  dlg.Kind = kind;
  dlg.FilterMask = signal ? 1 : 11;
  dlg.FillItems(spec_, pulse_);
  if (dlg.Execute() != mrOk)
    return;
  // The current row must still be a variable, but the message uses the name and axis type copied
  // before the dialog, so it addresses the variable that was opened for editing.
  const SExpViewRow *now = Current();
  if (!now || now->IsAxis())
    return;
  Send(expedit::RedefineVariable(PanelItem(), axisType, name, dlg.Kind, dlg.GetVariableName(), dlg.PropertyName));
}

void TframeExperimentView::ParamDelete() {
  const SExpViewRow *r = Current();
  if (!r || !list_ || r->IsAxis())
    return;
  // Name and type are copied before the question, so the row isn't needed after the user has
  // answered.
  const std::string name = r->variable->name;
  const int32_t type = r->axis->type;
  if (MessageDlg("You are going to delete variable.\nAre you sure ?", mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  Send(expedit::DeleteVariable(PanelItem(), type, name));
}

void TframeExperimentView::ParamAddQuickVar() {
  const SExpViewRow *r = Current();
  if (!r || !list_ || r->Kind() != 1 || !OnNewQuickSet)
    return;
  std::string name, text;
  {
    // Name and text are copied under the lock, and the callback runs after it is released.
    SAxisListRead lock(list_);
    name = r->variable->name;
    text = r->variable->GetText(0);
  }
  OnNewQuickSet(0, name, text);
}

// On an axis row the whole axis gets the new type. On a variable row only that variable moves, to
// the axis of that type.
void TframeExperimentView::ChangeAxisType(int32_t type) {
  const SExpViewRow *r = Current();
  if (!r || !list_)
    return;
  if (r->IsAxis()) {
    Send(expedit::ChangeAxisType(expedit::kPanelSweep, r->axis->type, type));
    return;
  }
  SSerialBlock all;
  std::string name;
  int32_t oldType = 0;
  {
    SAxisListRead lock(list_);
    // The move removes the variable and appends it again, so its complete transfer is written out
    // to go along.
    r->variable->Write(all, false);
    name = r->variable->name;
    oldType = r->axis->type;
  }
  Send(expedit::MoveVariableToAxis(PanelItem(), oldType, name, type, UnpackItems(all)));
}

void TframeExperimentView::ToggleAxisFlag(int32_t bit) {
  const SExpViewRow *r = Current();
  if (!r || !r->IsAxis())
    return;
  // The complete flag word is sent with one bit inverted: flags 5 with bit 4 gives 1, and with bit
  // 2 gives 7. The local axis keeps its old flags.
  Send(expedit::AxisEdit(PanelItem(), r->axis->type, {SSerialBlock(expedit::kAxisFlags, r->axis->flags ^ bit)}));
}

void TframeExperimentView::ExpandAxis(bool expand) {
  const SExpViewRow *r = Current();
  if (!r || !r->IsAxis())
    return;
  // Folding belongs to the display, so it is set on the axis directly and no message is sent;
  // setting the same list again then renews the view.
  r->axis->expanded = expand;
  SetExperiment(list_);
}

void TframeExperimentView::TrackBarChangedValue(TObject *, int position) {
  // The track bar acts only while tuning and while it belongs to a row; a negative trackRow_ means
  // none.
  if (mode_ != tmTune || trackRow_ < 0)
    return;
  const SExpViewRow *r = RowAt(trackRow_);
  if (!r || !r->IsAxis())
    return;
  // The bar counts from 1 and the axis position from 0, so the leftmost position 1 sends 0.
  Send(expedit::AxisEdit(expedit::kPanelSweep, r->axis->type, {SSerialBlock(expedit::kAxisPosition, position - 1)}));
}
