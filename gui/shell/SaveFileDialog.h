// The experiment save dialog: a save-file dialog with an experiment-name edit under its file
// fields and, at its right, the sample and experiment information fields above an "Options"
// group ("Save a copy of data to ASCII", "Copy sample description"). It edits copies of the
// two field lists; the caller reads the name, the lists and the boxes after Execute.
#pragma once
#include "experiment/InfoField.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/StdCtrls.h"

#include <memory>
#include <string>

class TCustomInfoFrame;

class SSaveFileDialog : public TPaneFileDialog {
public:
  static constexpr int kExtraWidth = 250;

  SSaveFileDialog(TComponent *owner, const SInfoFieldOptions &sampleOptions, const SInfoFields &sampleFields,
                  const SInfoFieldOptions &experimentOptions, const SInfoFields &experimentFields);
  ~SSaveFileDialog() override;

  void SetSaveASCII(bool on);
  void SetCopySampleDescription(bool on);
  bool SaveASCII() const { return saveASCII_; }
  bool CopySampleDescription() const { return copySample_; }

  // Set before Execute, read after it (OK or Cancel).
  std::string ExperimentName;
  // The dialog's copies, edited by the frame and written back when the dialog closes.
  SInfoFields SampleInfo;
  SInfoFields ExperimentInfo;

  bool Execute() override;

  // The pane's controls (they exist from construction on).
  TPanel *RightPanel = nullptr, *OptionsPanel = nullptr;
  TCustomInfoFrame *Frame = nullptr;
  TGroupBox *OptionsGroup = nullptr;
  TCheckBox *SaveASCIIBox = nullptr, *CopySampleBox = nullptr;
  TEdit *NameEdit = nullptr;

private:
  void DialogClose();

  bool saveASCII_ = false;
  bool copySample_ = false;
};
