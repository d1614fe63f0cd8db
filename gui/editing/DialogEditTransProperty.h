// The transient-settings dialog of a signal-axis variable: the boxcar integration window and
// the two baseline windows with the baseline algorithm. Each change edits the experiment's
// scope-integration record, which the engine copies into every variable of the signal axis.
#pragma once
#include "components/SpinEdit.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class SVariable;

class TEditTransPropertyDialog : public TForm {
public:
  explicit TEditTransPropertyDialog(TComponent *owner);

  void SetTransient(SVariable *variable);
  void EditProcParsModified(TObject *sender);
  void RadioButtonBlineClick(TObject *sender);

  // Boxcar first point and width, baseline 1 and 2 first point and width: the record's
  // items 0 to 5 in this order.
  SSpinEdit *Edits[6] = {};
  TPageControl *PageControl1 = nullptr;
  TTabSheet *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
  TRadioGroup *RadioGroupBaseline = nullptr;
  TButton *ButtonOk = nullptr, *ButtonCancel = nullptr;
  std::string VariableName, UnitText;
};
