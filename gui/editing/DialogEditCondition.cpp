/*
 * Shows a decision variable's threshold test and turns each change of a control into a message
 * with a single item. SetCondition must run first: it stores the variable's name, unit and axis
 * type, which SendItem puts into each message, and fills the controls from the decision. After
 * that the handlers only choose an item number from the control that changed and pass its value
 * on; the decision object itself is not written here.
 */
#include "gui/editing/DialogParts.h"
#include "gui/editing/DialogEditCondition.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "gui/editing/ValueStripDialog.h"

#include "components/ControlSetup.h"
#include "experiment/Condition.h"

namespace {
// The list style allows no typed text, so the index identifies the choice. The first entry is
// preselected.
TComboBox *MakeList(TWinControl *parent, int left, int top, std::initializer_list<const char *> items) {
  auto *c = new TComboBox(parent);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  for (const char *t : items)
    c->Items().Add(t);
  c->SetItemIndex(0);
  c->SetBounds(left, top, 120, 22);
  return c;
}
} // namespace

void TVariableEditDialog::TakeAddress(const SVariable &variable) {
  VariableName = variable.name;
  UnitText = variable.GetUnits();
  AxisType = variable.GetAxisType();
}

void TVariableEditDialog::SendItem(const SSerialBlock &item) const {
  // The form's Tag gives the panel the message is addressed to, so it has to be set before any
  // control changes.
  expedit::Send(expedit::VariableEdit(expedit::PanelOfDialog(Tag()), AxisType, VariableName, {item}));
}

TEditConditionDialog::TEditConditionDialog(TComponent *owner) : TVariableEditDialog(owner) {
  SetCaption("Condition");
  SetDialogBorder(true);
  SetClientSize(420, 232);
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetCaption("Acquisition parameters");
  GroupBox1->SetBounds(8, 6, 200, 48);
  Label1 = AddLabel(GroupBox1, "Trace Length", 10, 22);
  GroupAcqOrder = new TRadioGroup(this);
  GroupAcqOrder->SetParent(this);
  GroupAcqOrder->SetCaption("Acquisition sequence");
  GroupAcqOrder->SetBounds(214, 6, 198, 64);
  GroupAcqOrder->AddItem("Before faster axes");
  GroupAcqOrder->AddItem("After faster axes");
  GroupAcqOrder->SetItemIndex(0);
  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetParent(this);
  GroupBox2->SetCaption("Condition");
  GroupBox2->SetBounds(8, 76, 404, 116);
  Label4 = AddLabel(GroupBox2, "Arguments", 10, 24);
  Label3 = AddLabel(GroupBox2, "Positive result", 10, 54);
  Label2 = AddLabel(GroupBox2, "Negative result", 10, 84);
  // The index of each entry is stored and sent as the number of the operator or decision, so the
  // order of these texts must follow the values in SDecision.
  ComboBoxCondition = MakeList(GroupBox2, 100, 20, {"csBiggerThan", "csSmallerThan"});
  ComboBoxPosDecision = MakeList(GroupBox2, 100, 50, {"dtAccept", "dtRepeat"});
  ComboBoxNegDecision = MakeList(GroupBox2, 100, 80, {"dtAccept", "dtRepeat"});
  EditArgValue1 = CreateSpinEdit(GroupBox2, 226, 20, 84, 22);
  EditArgValue2 = CreateSpinEdit(GroupBox2, 314, 20, 84, 22);
  for (SSpinEdit *e : {EditArgValue1, EditArgValue2}) {
    e->SetValueType(vtFloat);
    e->SetMinValue(-1e300);
    e->SetMaxValue(1e300);
    e->OnValueModified = [this](TObject *s) { EditArgValueModified(s); };
  }
  AddOkCancel(this, ButtonOk, ButtonCancel, 256, 200);
  // These handlers and the one of the radio group are attached last, after the preselection of the
  // first entries, so building the dialog sends nothing through them.
  for (TComboBox *c : {ComboBoxCondition, ComboBoxPosDecision, ComboBoxNegDecision})
    c->OnChange = [this](TObject *s) { ComboBoxCondResultChange(s); };
  GroupAcqOrder->OnClick = [this](TObject *s) { GroupAcqOrderClick(s); };
}

void TEditConditionDialog::SetCondition(SDecision *decision) {
  if (!decision)
    return;
  // Comes first because the caption and the units below use the name and unit it stores.
  TakeAddress(*decision);
  SetCaption("Condition for: " + VariableName + " (" + decision->GetDeviceText() + ")");
  const std::wstring unit = ToWide(UnitText);
  EditArgValue1->SetUnit(unit);
  EditArgValue2->SetUnit(unit);
  EditArgValue1->SetValue(decision->GetThreshold(false));
  EditArgValue2->SetValue(decision->GetThreshold(true));
  ComboBoxCondition->SetItemIndex(decision->conditionOperator);
  // The second threshold can be edited only if the operator compares with more than one.
  EditArgValue2->SetEnabled(SCondition::ThresholdCount(decision->conditionOperator) > 1);
  ComboBoxPosDecision->SetItemIndex(decision->decisionIfTrue);
  ComboBoxNegDecision->SetItemIndex(decision->decisionIfFalse);
  GroupAcqOrder->SetItemIndex(decision->beforeFaster ? 0 : 1);
}

void TEditConditionDialog::ComboBoxCondResultChange(TObject *sender) {
  int32_t item = -1;
  if (sender == ComboBoxCondition)
    item = expedit::kVarOperator;
  else if (sender == ComboBoxPosDecision)
    item = expedit::kVarIfTrue;
  else if (sender == ComboBoxNegDecision)
    item = expedit::kVarIfFalse;
  else
    return;
  // The cast holds because the branches above let only the three combo boxes through.
  SendItem(SSerialBlock(item, int32_t{static_cast<TComboBox *>(sender)->ItemIndex()}));
}

void TEditConditionDialog::EditArgValueModified(TObject *sender) {
  if (sender == EditArgValue1)
    SendItem(SSerialBlock(expedit::kVarThreshold1, EditArgValue1->GetValue()));
  else if (sender == EditArgValue2)
    SendItem(SSerialBlock(expedit::kVarThreshold2, EditArgValue2->GetValue()));
}

void TEditConditionDialog::GroupAcqOrderClick(TObject *) {
  // The radio index runs opposite to the flag: index 0, before the faster axes, sends 1 and index
  // 1 sends 0. SetCondition applies the same mapping in reverse.
  SendItem(SSerialBlock(expedit::kVarBeforeFaster, int32_t{GroupAcqOrder->ItemIndex() == 0 ? 1 : 0}));
}
