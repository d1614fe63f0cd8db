#include "gui/editing/ParMathForm.h"
#include "gui/editing/DialogParts.h"

#include "components/ControlSetup.h"

namespace {
TComboBox *List(TForm *form, int left, int top, int width) {
  auto *c = new TComboBox(form);
  c->SetParent(form);
  c->SetStyle(csDropDownList);
  c->SetBounds(left, top, width, 22);
  return c;
}
} // namespace

TFormParMath::TFormParMath(TComponent *owner, const std::vector<SPropImage> &parameters)
    : TForm(owner), parameters_(parameters) {
  SetCaption("Math operations");
  SetDialogBorder(true);
  SetClientSize(433, 120);
  cbArg1 = List(this, 8, 8, 112);
  cbArg2 = List(this, 176, 8, 112);
  cbOps = List(this, 128, 32, 40);
  for (const char *op : {"+", "-", "*", "/"})
    cbOps->Items().Add(op);
  cbOps->SetItemIndex(0);
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetCaption("=");
  Label1->Font()->Style = fsBold;
  Label1->SetBounds(296, 35, 12, 16);
  cbRes = List(this, 312, 32, 112);
  AddOkCancel(this, BitBtn1, BitBtn2, 269, 84);

  // 1. the value editors and the generic image of * and /
  ValueEdit1 = CreateSpinEdit(this, 8, 48, 112, 21);
  ValueEdit2 = CreateSpinEdit(this, 176, 48, 112, 21);
  ValueEdit1->SetValueType(vtFloat);
  ValueEdit2->SetValueType(vtFloat);
  generic_.Maximum = generic_.LimitMaximum = 1e12;
  generic_.Minimum = generic_.LimitMinimum = -1e12;
  generic_.Increment = generic_.Step = 1;
  // 2. the names, and "Value" as the last argument
  n_ = static_cast<int>(parameters_.size());
  for (const SPropImage &p : parameters_) {
    cbArg1->Items().Add(p.GetName());
    cbArg2->Items().Add(p.GetName());
    cbRes->Items().Add(p.GetName());
  }
  cbArg1->Items().Add("Value");
  cbArg2->Items().Add("Value");
  // 3. the first parameter with a constant, into the first parameter
  cbArg1->SetItemIndex(0);
  cbArg2->SetItemIndex(n_);
  cbRes->SetItemIndex(0);

  cbArg1->OnChange = [this](TObject *s) { cbArg1Change(s); };
  cbArg2->OnChange = [this](TObject *s) { cbArg2Change(s); };
  cbOps->OnChange = [this](TObject *s) { cbOpsChange(s); };
  ValueEdit1->OnValueModified = [this](TObject *s) { cbArg1Change(s); };
  ValueEdit2->OnValueModified = [this](TObject *s) { cbArg2Change(s); };
  OnCloseQuery = [this](TObject *s, bool &canClose) { FormCloseQuery(s, canClose); };
  // 4.
  cbArg1Change(nullptr);
  cbArg2Change(nullptr);
}

void TFormParMath::SetupConstant(SSpinEdit *edit, int otherArgument) {
  const int op = cbOps->ItemIndex();
  const SPropImage &image = op == 2 || op == 3 ? generic_ : parameters_[static_cast<std::size_t>(otherArgument)];
  SetupSpinEditFromProp(edit, &image, edit->GetValue(), false);
  edit->SetEnabled(true);
}

void TFormParMath::cbArg1Change(TObject *) {
  Choice.Argument1 = cbArg1->ItemIndex();
  if (Choice.Argument1 >= 0 && Choice.Argument1 < n_)
    SetupConstant(ValueEdit2, Choice.Argument1);
  else
    ValueEdit2->SetEnabled(false);
}

void TFormParMath::cbArg2Change(TObject *) {
  Choice.Argument2 = cbArg2->ItemIndex();
  if (Choice.Argument2 >= 0 && Choice.Argument2 < n_)
    SetupConstant(ValueEdit1, Choice.Argument2);
  else
    ValueEdit1->SetEnabled(false);
}

void TFormParMath::cbOpsChange(TObject *) {
  cbArg1Change(nullptr);
  cbArg2Change(nullptr);
}

void TFormParMath::FormCloseQuery(TObject *, bool &canClose) {
  if (ModalResult() != mrOk)
    return; // Cancel leaves the result as it was
  SResult r = Choice;
  const int a1 = cbArg1->ItemIndex(), a2 = cbArg2->ItemIndex();
  r.Argument1 = a1 >= n_ || a1 < 0 ? -1 : a1;
  r.Argument2 = a2 >= n_ || a2 < 0 ? -1 : a2;
  if (r.Argument1 == -1 && r.Argument2 == -1) {
    canClose = false;
    return;
  }
  r.Result = cbRes->ItemIndex();
  r.Constant1 = ValueEdit1->GetValue();
  r.Constant2 = ValueEdit2->GetValue();
  const int op = cbOps->ItemIndex();
  r.Operation = op >= 1 && op <= 3 ? op : 0;
  Choice = r;
}
