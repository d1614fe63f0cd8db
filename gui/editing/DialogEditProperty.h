// The stream-property dialog of a plain variable of a sweep axis: its acquisition order.
#pragma once
#include "gui/editing/DialogEditCondition.h"

class TEditPropertyDialog : public TVariableEditDialog {
public:
  explicit TEditPropertyDialog(TComponent *owner);

  void SetAxis(SVariable *variable);
  void GroupAcqOrderClick(TObject *sender);

  TRadioGroup *GroupAcqOrder = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;
};
