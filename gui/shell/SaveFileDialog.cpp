/*
 * Extends the save-file dialog with a side pane and a name edit, built once in the constructor and
 * handed to the base class through its pane and bottom-control fields. The information lists are
 * copied into members first, and the frame is built from those copies. Execute loads the name into
 * its edit, and the close handler reads the edit and the frame back. The check boxes instead
 * update their flags at each click.
 */
#include "gui/shell/SaveFileDialog.h"

#include "gui/shell/InfoFieldFrame.h"

SSaveFileDialog::SSaveFileDialog(TComponent *owner, const SInfoFieldOptions &sampleOptions,
                                 const SInfoFields &sampleFields, const SInfoFieldOptions &experimentOptions,
                                 const SInfoFields &experimentFields)
    : TPaneFileDialog(owner), SampleInfo(sampleFields), ExperimentInfo(experimentFields) {
  SaveMode = true;
  FileMustExist = false;
  PathMustExist = true;
  // The pane: no parent of its own; the dialog hosts it while it is shown.
  RightPanel = new TPanel(this);
  RightPanel->SetName("RightPanel");
  RightPanel->SetBevelOuter(bvNone);
  // The pane is 250 - 4 = 246 wide.
  RightPanel->SetBounds(0, 0, kExtraWidth - 4, 420);
  RightPanel->SetVisible(false);
  OptionsPanel = new TPanel(this);
  OptionsPanel->SetName("OptionsPanel");
  OptionsPanel->SetParent(RightPanel);
  OptionsPanel->SetBevelOuter(bvNone);
  OptionsPanel->SetHeight(150);
  // The options take 150 at the bottom and the client-aligned frame gets the rest, 420 - 150 = 270
  // at the initial size.
  OptionsPanel->SetAlign(alBottom);
  OptionsGroup = new TGroupBox(this);
  OptionsGroup->SetName("OptionsGroup");
  OptionsGroup->SetParent(OptionsPanel);
  OptionsGroup->SetCaption("Options");
  OptionsGroup->SetAlign(alClient);
  SaveASCIIBox = new TCheckBox(this);
  SaveASCIIBox->SetName("SaveASCIIBox");
  SaveASCIIBox->SetParent(OptionsGroup);
  SaveASCIIBox->SetCaption("Save a copy of data to ASCII");
  SaveASCIIBox->SetBounds(10, 15, OptionsGroup->Width() - 20, 17);
  SaveASCIIBox->OnClick = [this](TObject *) { saveASCII_ = SaveASCIIBox->Checked(); };
  CopySampleBox = new TCheckBox(this);
  CopySampleBox->SetName("CopySampleBox");
  CopySampleBox->SetParent(OptionsGroup);
  CopySampleBox->SetCaption("Copy sample description");
  CopySampleBox->SetHint("Copy sample description from Save ... dialog to the experiment");
  CopySampleBox->SetShowHint(true);
  CopySampleBox->SetBounds(10, 37, OptionsGroup->Width() - 20, 17);
  CopySampleBox->OnClick = [this](TObject *) { copySample_ = CopySampleBox->Checked(); };
  Frame = new TCustomInfoFrame(this, "S", sampleOptions, SampleInfo, "E", experimentOptions, ExperimentInfo);
  Frame->SetParent(RightPanel);
  Frame->SetAlign(alClient);
  NameEdit = new TEdit(this);
  NameEdit->SetName("NameEdit");
  NameEdit->SetVisible(false);
  SidePane = RightPanel;
  BottomControl = NameEdit;
  BottomLabel = "Experiment name:";
  OnClose = [this] { DialogClose(); };
}

SSaveFileDialog::~SSaveFileDialog() = default;

void SSaveFileDialog::SetSaveASCII(bool on) {
  // The flag is set here as well, so the getter is right whether or not SetChecked raises OnClick.
  saveASCII_ = on;
  SaveASCIIBox->SetChecked(on);
}

void SSaveFileDialog::SetCopySampleDescription(bool on) {
  copySample_ = on;
  CopySampleBox->SetChecked(on);
}

bool SSaveFileDialog::Execute() {
  NameEdit->SetText(ExperimentName);
  return TPaneFileDialog::Execute();
}

// The handler is not told how the dialog ended, so edits reach the public fields after Cancel too;
// the caller has to check Execute's result before using them.
void SSaveFileDialog::DialogClose() {
  ExperimentName = NameEdit->Text();
  Frame->ReadBack(SampleInfo, ExperimentInfo);
}
