// The dialog that asks the kind and the numbers of a new user device control: its label, its
// kind, an action button's value and a scroll bar's range and step count, in the bound
// property's units.
#pragma once
#include "components/SpinEdit.h"
#include "model/CustomControl.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"

class SPropImage;

class TFormDeviceControlOptions : public TForm {
public:
  // The dialog writes into record when one of its buttons is clicked; the caller keeps the
  // record only after OK.
  TFormDeviceControlOptions(TComponent *owner, const SPropImage *image, SCustomControl &record);
  ~TFormDeviceControlOptions() override;

  void ComboControlOptionsChange(TObject *sender);
  void BitBtn1Click(TObject *sender);

  TLabel *LabelControl = nullptr, *LabelType = nullptr, *LabelValue = nullptr, *LabelMin = nullptr,
         *LabelMax = nullptr, *LabelSteps = nullptr;
  TEdit *EditLabel = nullptr;
  TComboBox *ComboControlOptions = nullptr;
  TGroupBox *GroupAction = nullptr, *GroupScroll = nullptr;
  SSpinEdit *EditValue = nullptr, *EditMin = nullptr, *EditMax = nullptr, *EditSteps = nullptr;
  TBitBtn *BitBtn1 = nullptr, *BitBtn2 = nullptr;

private:
  SCustomControl &record_;
};
