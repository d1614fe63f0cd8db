/*
 * Shows whether a variable is acquired before or after the faster axes and sends the new flag as
 * soon as one of these two entries is clicked. SetAxis has to run first, as it takes the
 * variable's address and shows its present setting.
 */
#include "gui/editing/DialogParts.h"
#include "gui/editing/DialogEditProperty.h"
#include "gui/editing/ExperimentEditMessage.h"

#include "experiment/Variable.h"

TEditPropertyDialog::TEditPropertyDialog(TComponent *owner) : TVariableEditDialog(owner) {
  SetCaption("Stream");
  SetDialogBorder(true);
  SetClientSize(260, 124);
  GroupAcqOrder = new TRadioGroup(this);
  GroupAcqOrder->SetParent(this);
  GroupAcqOrder->SetCaption("Acquisition sequence");
  GroupAcqOrder->SetBounds(8, 6, 244, 80);
  GroupAcqOrder->AddItem("Before faster axes");
  GroupAcqOrder->AddItem("After faster axes");
  GroupAcqOrder->AddItem("Asynchronous with period of");
  GroupAcqOrder->SetItemIndex(0);
  AddOkCancel(this, ButtonOk, ButtonCancel, 96, 94);
  GroupAcqOrder->OnClick = [this](TObject *s) { GroupAcqOrderClick(s); };
}

void TEditPropertyDialog::SetAxis(SVariable *variable) {
  if (!variable)
    return;
  TakeAddress(*variable);
  SetCaption("Stream: " + VariableName + " (" + variable->GetDeviceText() + ")");
  GroupAcqOrder->SetItemIndex(variable->beforeFaster ? 0 : 1);
  // A variable with a negative device index shows its order but does not let it be changed.
  GroupAcqOrder->SetEnabled(variable->deviceIndex >= 0);
}

// Item 0 sends 1 and item 1 sends 0, the reverse of the item index.
void TEditPropertyDialog::GroupAcqOrderClick(TObject *) {
  const int i = GroupAcqOrder->ItemIndex();
  if (i == 0 || i == 1) // "Asynchronous with period of" has no item to send
    SendItem(SSerialBlock(expedit::kVarBeforeFaster, int32_t{i == 0 ? 1 : 0}));
}
