// The condition dialog of a decision variable: the threshold test that accepts or repeats a
// point, its results, and the acquisition order. Each change goes to the engine at once.
#pragma once
#include "components/SpinEdit.h"
#include "core/SerialBlock.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <string>

class SDecision;
class SVariable;

// The variable address the condition and property dialogs share: every change is one item of
// the variable, under the opener's panel.
class TVariableEditDialog : public TForm {
public:
  using TForm::TForm;
  // Name, unit and axis type of the variable that the changes address.
  void TakeAddress(const SVariable &variable);
  // Sends one changed item of the variable.
  void SendItem(const SSerialBlock &item) const;

  std::string VariableName, UnitText;
  int32_t AxisType = 0;
};

class TEditConditionDialog : public TVariableEditDialog {
public:
  explicit TEditConditionDialog(TComponent *owner);

  void SetCondition(SDecision *decision);
  void ComboBoxCondResultChange(TObject *sender);
  void EditArgValueModified(TObject *sender);
  void GroupAcqOrderClick(TObject *sender);

  TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  TRadioGroup *GroupAcqOrder = nullptr;
  TComboBox *ComboBoxCondition = nullptr, *ComboBoxPosDecision = nullptr, *ComboBoxNegDecision = nullptr;
  SSpinEdit *EditArgValue1 = nullptr, *EditArgValue2 = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;
};
