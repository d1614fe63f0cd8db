#include "gui/editing/FormPhaseCycle.h"

#include "components/ControlSetup.h"
#include "gui/editing/PhaseCycleScheme.h"

#include <QComboBox>

#include <exception>

namespace {

TLabel *MakeLabel(TComponent *owner, TWinControl *parent, const char *caption, int left, int top) {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

TEdit *MakeEdit(TComponent *owner, TWinControl *parent, const char *text, int left, int top, int width,
                bool readOnly) {
  auto *e = new TEdit(owner);
  e->SetParent(parent);
  e->SetBounds(left, top, width, 21);
  TFont bold = *e->Font();
  bold.Style = fsBold;
  e->SetFont(bold);
  e->SetText(text);
  if (readOnly) {
    e->SetReadOnly(true);
    e->SetColor(clBtnFace);
  }
  return e;
}

} // namespace

TPhaseCycleForm::TPhaseCycleForm(TComponent *owner) : TForm(owner) {
  SetCaption("Phase Cycling Scheme Generator");
  SetClientSize(560, 470);
  SetDialogBorder(true);

  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetParent(this);
  GroupBox1->SetCaption("Excitation:   (p) = x,-x;   <p> = x,-x,y,-y ");
  GroupBox1->SetBounds(8, 4, 318, 108);
  SequenceComboBox = new TComboBox(this);
  SequenceComboBox->SetParent(GroupBox1);
  SequenceComboBox->SetStyle(csDropDownList);
  SequenceComboBox->SetBounds(10, 20, 298, 22);
  for (const std::string &name : phasecycle::SequenceNames())
    SequenceComboBox->Items().Add(name);
  SequenceComboBox->ComboBox()->setMaxVisibleItems(12);
  SequenceComboBox->SetItemIndex(0);
  SequenceComboBox->OnChange = [this](TObject *s) { SequenceComboBoxChange(s); };
  Edit1 = MakeEdit(this, GroupBox1, "+x, -x, +y, -y", 108, 50, 200, true);
  Label1 = MakeLabel(this, GroupBox1, "Layout of", 10, 74);
  Label2 = MakeLabel(this, GroupBox1, "phase", 10, 88);
  Label3 = MakeLabel(this, GroupBox1, "channels", 58, 88);
  EditPhaseChannel = MakeEdit(this, GroupBox1, "0, 1, 2, 3", 108, 78, 200, false);

  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetParent(this);
  GroupBox2->SetCaption("Detection");
  GroupBox2->SetBounds(334, 4, 218, 108);
  ExhangeChannelCheckBox = new TCheckBox(this);
  ExhangeChannelCheckBox->SetParent(GroupBox2);
  ExhangeChannelCheckBox->SetCaption("Exhange Channels");
  ExhangeChannelCheckBox->SetBounds(10, 20, 150, 18);
  ExhangeChannelCheckBox->OnClick = [this](TObject *s) { ExhangeChannelCheckBoxClick(s); };
  Label4 = MakeLabel(this, GroupBox2, "Rotate", 10, 50);
  SpinEditRotate = CreateSpinEdit(GroupBox2, 60, 46, 90, 21);
  SpinEditRotate->SetValueType(vtInt);
  SpinEditRotate->SetValueExt(0, L"x", -4, 4, 1, 1, 0);
  SpinEditRotate->SetHint("");
  SpinEditRotate->SetShowHint(false);
  SpinEditRotate->OnValueModified = [this](TObject *s) { SpinEditRotateValueModified(s); };
  Label5 = MakeLabel(this, GroupBox2, "pi/2", 158, 50);
  Label6 = MakeLabel(this, GroupBox2, "Channels:", 10, 80);
  eChanA = MakeEdit(this, GroupBox2, "a", 80, 76, 50, true);
  eChanB = MakeEdit(this, GroupBox2, "b", 140, 76, 50, true);

  OutMemo = new TMemo(this);
  OutMemo->SetParent(this);
  OutMemo->SetBounds(8, 118, 544, 310);

  cbFullScript = new TCheckBox(this);
  cbFullScript->SetParent(this);
  cbFullScript->SetCaption("Full script");
  cbFullScript->SetBounds(12, 440, 120, 18);
  cbFullScript->OnClick = [this](TObject *s) { cbFullScriptClick(s); };
  BitBtn1 = new TButton(this);
  BitBtn1->SetParent(this);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetDefault(true);
  BitBtn1->SetModalResult(mrOk);
  BitBtn1->SetBounds(396, 436, 75, 25);
  BitBtn1->OnClick = [this](TObject *) { Close(); };
  BitBtn2 = new TButton(this);
  BitBtn2->SetParent(this);
  BitBtn2->SetCaption("Cancel");
  BitBtn2->SetCancel(true);
  BitBtn2->SetModalResult(mrCancel);
  BitBtn2->SetBounds(477, 436, 75, 25);
  BitBtn2->OnClick = [this](TObject *) { Close(); };
}

void TPhaseCycleForm::SequenceComboBoxChange(TObject *) { Generate(); }
void TPhaseCycleForm::SpinEditRotateValueModified(TObject *) { Generate(); }
void TPhaseCycleForm::cbFullScriptClick(TObject *) { Generate(); }
void TPhaseCycleForm::ExhangeChannelCheckBoxClick(TObject *) { Generate(); }

void TPhaseCycleForm::ReadPhaseLayout(int &c0, int &c1, int &c2, int &c3) {
  int v[4];
  EditPhaseChannel->SetText(phasecycle::ReadPhaseLayout(EditPhaseChannel->Text(), v));
  c0 = v[0], c1 = v[1], c2 = v[2], c3 = v[3];
}

void TPhaseCycleForm::Generate() {
  try {
    phasecycle::SPhaseCycleInput in;
    in.Sequence = SequenceComboBox->ItemIndex();
    in.Layout = EditPhaseChannel->Text();
    in.Exchange = ExhangeChannelCheckBox->Checked();
    in.Rotate = SpinEditRotate->GetValue();
    in.ChannelA = eChanA->Text();
    in.ChannelB = eChanB->Text();
    in.FullScript = cbFullScript->Checked();
    const std::vector<std::string> lines = phasecycle::GenerateLines(in);
    EditPhaseChannel->SetText(in.Layout);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
      text += (i ? "\n" : "") + lines[i];
    OutMemo->SetText(text);
  } catch (const std::exception &) {
    OutMemo->SetText("An error encountered.");
  }
}
