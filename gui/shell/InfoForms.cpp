// The information dialog: the frame fills the client area above the button panel, and the
// window takes the height the frame's rows need.
#include "gui/shell/InfoForms.h"

TCustomInfoForm::TCustomInfoForm(TComponent *owner, const std::string &samplePrefix,
                                 const SInfoFieldOptions &sampleOptions, SInfoFields &sampleFields,
                                 const std::string &experimentPrefix, const SInfoFieldOptions &experimentOptions,
                                 SInfoFields &experimentFields)
    : TForm(owner) {
  SetName("CustomInfoForm");
  SetCaption("Sample & Experiment Information");
  SetClientSize(364, 290);
  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(this);
  Panel2->SetHeight(41);
  Panel2->SetAlign(alBottom);
  Panel2->SetBevelOuter(bvNone);
  Panel3 = new TPanel(this);
  Panel3->SetName("Panel3");
  Panel3->SetParent(Panel2);
  Panel3->SetBounds(0, 0, 180, 41);
  Panel3->SetAlign(alRight);
  Panel3->SetBevelOuter(bvNone);
  BitBtn1 = new TButton(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(Panel3);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetDefault(true);
  BitBtn1->SetModalResult(mrOk);
  BitBtn1->SetBounds(8, 8, 75, 25);
  BitBtn2 = new TButton(this);
  BitBtn2->SetName("BitBtn2");
  BitBtn2->SetParent(Panel3);
  BitBtn2->SetCaption("Cancel");
  BitBtn2->SetCancel(true);
  BitBtn2->SetModalResult(mrCancel);
  BitBtn2->SetBounds(94, 8, 75, 25);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelOuter(bvNone);
  Frame = new TCustomInfoFrame(this, samplePrefix, sampleOptions, sampleFields, experimentPrefix, experimentOptions,
                               experimentFields);
  Frame->SetParent(Panel1);
  Frame->SetAlign(alClient);
  OnResize = [this](TObject *sender) { FormResize(sender); };
  FormResize(this);
}

void TCustomInfoForm::FormResize(TObject *) {
  if (fitting_ || !Frame)
    return;
  if (Frame->ComputedHeight() == 0)
    Frame->FrameResize(Frame);
  const int height = Frame->ComputedHeight();
  if (height <= 0)
    return;
  fitting_ = true;
  SetClientSize(ClientWidth(), height + Panel2->Height() + 10);
  fitting_ = false;
}
