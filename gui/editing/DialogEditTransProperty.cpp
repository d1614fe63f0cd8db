/*
 * Shows a variable's six window numbers and its baseline algorithm, and sends each change at once
 * as an item number with a value. The position of an edit in Edits, its row in kPlaces and its
 * item in the scope record are the same number, which ties layout, display and sending together.
 * SetTransient loads the controls; the buttons only set a modal result.
 */
#include "gui/editing/DialogParts.h"
#include "gui/editing/DialogEditTransProperty.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"

#include "components/ControlSetup.h"
#include "experiment/ScopeIntegration.h"
#include "experiment/Variable.h"

#include <climits>

namespace {
constexpr TColor clFuchsia = 0xFF00FF;

// Where one window edit goes, with its hint and the number it shows until SetTransient replaces
// it.
struct EditPlace {
  int page; // 0 Baseline, 1 Integration
  int left, top;
  const char *hint;
  int start;
};
// The rows must stay in the order of the record's items, because the row index is also sent as the
// item number.
const EditPlace kPlaces[6] = {
    {1, 16, 36, "First point of boxcar integrator", 0},
    {1, 120, 36, "Integration window width", 0},
    {0, 170, 40, "First point of base line window 1", 0},
    {0, 274, 40, "Width of base line window 1", 50},
    {0, 170, 70, "First point of base line window 2", 0},
    {0, 274, 70, "Width of base line window 2", 50},
};
} // namespace

TEditTransPropertyDialog::TEditTransPropertyDialog(TComponent *owner) : TForm(owner) {
  SetCaption("Transient Acquisition Settings");
  SetDialogBorder(true);
  SetClientSize(392, 196);
  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(6, 6, 380, 150);
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetCaption("Baseline");
  TabSheet1->SetPageControl(PageControl1);
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetCaption("Integration");
  TabSheet2->SetPageControl(PageControl1);
  TabSheet3 = new TTabSheet(this);
  TabSheet3->SetCaption("Postprocessing");
  TabSheet3->SetPageControl(PageControl1);
  // The controls on this page are built but have no handlers, and the page itself is disabled.
  TabSheet3->SetEnabled(false);
  PageControl1->SetActivePage(TabSheet1);

  RadioGroupBaseline = new TRadioGroup(this);
  RadioGroupBaseline->SetParent(TabSheet1);
  RadioGroupBaseline->SetCaption("Algorithm");
  RadioGroupBaseline->SetBounds(6, 6, 140, 86);
  RadioGroupBaseline->AddItem("No correction");
  RadioGroupBaseline->AddItem("Zero order");
  RadioGroupBaseline->AddItem("First order");
  RadioGroupBaseline->SetItemIndex(0);
  AddLabel(TabSheet1, "Baseline regions [pts]", 170, 16, 180);
  AddLabel(TabSheet1, "1", 156, 43, 12);
  AddLabel(TabSheet1, "2", 156, 73, 12);
  AddLabel(TabSheet2, "Integration region [pts]", 16, 14, 180);
  auto *memo = new TMemo(this);
  memo->SetParent(TabSheet3);
  memo->SetReadOnly(true);
  memo->SetBounds(6, 6, 200, 100);
  auto *kind = new TComboBox(this);
  kind->SetParent(TabSheet3);
  kind->SetStyle(csDropDownList);
  kind->Items().Add("Direct");
  kind->Items().Add("FFT");
  kind->SetBounds(214, 6, 100, 22);
  const char *buttons[] = {"Add", "Remove", "Default"};
  for (int i = 0; i < 3; ++i) {
    AddButton(TabSheet3, buttons[i], 214, 36 + 26 * i, 75, 24)->SetEnabled(false);
  }

  for (int i = 0; i < 6; ++i) {
    const EditPlace &p = kPlaces[i];
    TWinControl *page = p.page == 0 ? static_cast<TWinControl *>(TabSheet1) : TabSheet2;
    // The lower limit is 0, so the -1 of a window that is off cannot be entered here.
    Edits[i] = CreateIntSpinEdit(page, p.left, p.top, 100, 22, p.start, 0, INT_MAX, 1, 1);
    // All six edits share one handler, which finds the item by comparing the sender.
    SetEventAndHint(Edits[i], [this](TObject *s) { EditProcParsModified(s); }, p.hint);
  }
  Edits[2]->SetDisplayColors(clWindow, clFuchsia, clBlue, clRed);
  Edits[3]->SetDisplayColors(clWindow, clFuchsia, clBlue, clRed);
  Edits[4]->SetDisplayColors(clWindow, clFuchsia, clBlue, clRed);
  Edits[5]->SetDisplayColors(clWindow, clFuchsia, clBlue, clRed);

  AddOkCancel(this, ButtonOk, ButtonCancel, 230, 164);
  RadioGroupBaseline->OnClick = [this](TObject *s) { RadioButtonBlineClick(s); };
}

// Copies the stored numbers into the controls and keeps no pointer to the variable. Null leaves
// the dialog as it is.
void TEditTransPropertyDialog::SetTransient(SVariable *variable) {
  if (!variable)
    return;
  VariableName = variable->name;
  UnitText = variable->GetUnits();
  SetCaption("Transient Acquisition Settings");
  for (int i = 0; i < 6; ++i) // a window that is off (-1) shows the edit's minimum
    Edits[i]->SetValue(variable->scope.value[i] < 0 ? 0 : variable->scope.value[i]);
  // The record counts the algorithm from -1 and the group from 0: -1 selects "No correction", 1
  // selects "First order". RadioButtonBlineClick subtracts the 1 again.
  RadioGroupBaseline->SetItemIndex(variable->scope.value[sidBOption] + 1);
}

void TEditTransPropertyDialog::EditProcParsModified(TObject *sender) {
  for (int i = 0; i < 6; ++i)
    if (sender == Edits[i]) {
      // The value is fixed to 32 bits so that the block's layout does not depend on the type the
      // edit returns.
      expedit::Send(expedit::ScopeIntegrationEdit(SSerialBlock(i, int32_t{Edits[i]->GetAsInteger()})));
      return;
    }
}

void TEditTransPropertyDialog::RadioButtonBlineClick(TObject *) {
  const int i = RadioGroupBaseline->ItemIndex();
  // With nothing selected the index is -1, which would be sent as -2; the range check prevents
  // this.
  if (i >= 0 && i <= 2)
    expedit::Send(expedit::ScopeIntegrationEdit(SSerialBlock(sidBOption, int32_t{i - 1})));
}
