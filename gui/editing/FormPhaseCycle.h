// The phase-cycle generator window: the operator picks one of the standard sequences, the layout
// of the phase channels, a rotation of the detection phase and the channel exchange; the phase
// and detection arrays (optionally inside a program skeleton) appear in the memo to be copied
// into a pulse program. The window sends no messages and is closed by its OK or Cancel button.
#pragma once
#include "components/SpinEdit.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/StdCtrls.h"

class TPhaseCycleForm : public TForm {
public:
  explicit TPhaseCycleForm(TComponent *owner);

  void SequenceComboBoxChange(TObject *sender);
  void SpinEditRotateValueModified(TObject *sender);
  void cbFullScriptClick(TObject *sender);
  void ExhangeChannelCheckBoxClick(TObject *sender);
  // The four layout values of EditPhaseChannel; the edit is rewritten with them.
  void ReadPhaseLayout(int &c0, int &c1, int &c2, int &c3);
  // Fills the memo from the controls.
  void Generate();

  TMemo *OutMemo = nullptr;
  TButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  TCheckBox *cbFullScript = nullptr;
  TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
  TComboBox *SequenceComboBox = nullptr;
  TEdit *Edit1 = nullptr, *EditPhaseChannel = nullptr;
  TCheckBox *ExhangeChannelCheckBox = nullptr;
  SSpinEdit *SpinEditRotate = nullptr;
  TEdit *eChanA = nullptr, *eChanB = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
         *Label5 = nullptr, *Label6 = nullptr;
};
