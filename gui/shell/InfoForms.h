// The "Sample & Experiment Information" dialog: the information-field frame over an OK and a
// Cancel button, sized to the frame's rows.
#pragma once
#include "gui/shell/InfoFieldFrame.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class TCustomInfoForm : public TForm {
public:
  // The arguments of the frame, passed through: the two lists are rebuilt from their
  // definitions at once and must outlive the dialog.
  TCustomInfoForm(TComponent *owner, const std::string &samplePrefix, const SInfoFieldOptions &sampleOptions,
                  SInfoFields &sampleFields, const std::string &experimentPrefix,
                  const SInfoFieldOptions &experimentOptions, SInfoFields &experimentFields);

  void ReadBack(SInfoFields &sampleFields, SInfoFields &experimentFields) const {
    Frame->ReadBack(sampleFields, experimentFields);
  }
  // Fits the window to the frame's rows once the frame has laid them out.
  void FormResize(TObject *sender);

  TPanel *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
  TButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  TCustomInfoFrame *Frame = nullptr;

private:
  bool fitting_ = false;
};
