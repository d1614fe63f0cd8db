/*
 * Builds the option dialog in code, loads its edits from a property image and a control record,
 * and copies them back into that record on a button click. The constructor creates the controls,
 * attaches the handlers and then calls the combo handler once, so the enabled state matches the
 * kind shown first. From then on the combo index alone decides which number edits accept input.
 * The record is held by reference and stays untouched until a click, so it has to outlive the
 * form.
 */
#include "gui/config/DeviceControlOptionForm.h"

#include "components/ControlSetup.h"
#include "model/PropImage.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A spin edit in the property's units over its default limits.
SSpinEdit *PropertySpinEdit(TWinControl *parent, const SPropImage *image, double value, int left, int top) {
  SSpinEdit *e = CreateSpinEdit(parent, left, top, 81, 21);
  SetEventAndHint(e, {}, "");
  e->SetLayout(slRightWithUnit);
  // Unit and limits come from the image. The image may be null here: the constructor then passes 0
  // as the value.
  SetupSpinEditFromProp(e, image, value, true);
  return e;
}

} // namespace

TFormDeviceControlOptions::TFormDeviceControlOptions(TComponent *owner, const SPropImage *image,
                                                     SCustomControl &record)
    : TForm(owner), record_(record) {
  SetName("FormDeviceControlOptions");
  SetCaption("Advance control options");
  SetDialogBorder(true);
  SetClientSize(361, 229);

  LabelControl = NewLabel(this, "Control label", 12, 14);
  EditLabel = new TEdit(this);
  EditLabel->SetParent(this);
  EditLabel->SetBounds(95, 10, 254, 21);
  EditLabel->SetText(record.Label);
  LabelType = NewLabel(this, "Control type", 12, 42);
  ComboControlOptions = new TComboBox(this);
  ComboControlOptions->SetParent(this);
  ComboControlOptions->SetStyle(csDropDownList);
  ComboControlOptions->SetBounds(95, 38, 254, 21);
  for (const char *kind : {"Edit box/Selection", "Action button", "Scroll bar"})
    ComboControlOptions->Items().Add(kind);
  ComboControlOptions->SetItemIndex(0);
  // Attached after the start index is set. The call at the end of the constructor does the first
  // enabling, when all four number edits exist.
  ComboControlOptions->OnChange = [this](TObject *sender) { ComboControlOptionsChange(sender); };

  GroupAction = new TGroupBox(this);
  GroupAction->SetParent(this);
  GroupAction->SetCaption("Action button options");
  GroupAction->SetBounds(8, 66, 345, 50);
  LabelValue = NewLabel(GroupAction, "Value", 200, 23);
  // The button value starts at the property's current value, while the scroll range below starts
  // at the property's own limits.
  const double display = image ? image->GetValue() : 0;
  EditValue = PropertySpinEdit(GroupAction, image, display, 248, 20);

  GroupScroll = new TGroupBox(this);
  GroupScroll->SetParent(this);
  GroupScroll->SetCaption("Scroll bar options");
  GroupScroll->SetBounds(8, 120, 345, 74);
  LabelMin = NewLabel(GroupScroll, "Min", 60, 19);
  EditMin = PropertySpinEdit(GroupScroll, image, image ? image->GetMinLimit() : 0, 95, 16);
  LabelMax = NewLabel(GroupScroll, "Max", 210, 19);
  EditMax = PropertySpinEdit(GroupScroll, image, image ? image->GetMaxLimit() : 0, 248, 16);
  LabelSteps = NewLabel(GroupScroll, "Steps", 52, 47);
  // A scroll bar has at least one position.
  EditSteps = CreateIntSpinEdit(GroupScroll, 95, 44, 73, 21, std::max(1, record.Steps), 1, 100000, 1, 1);
  SetEventAndHint(EditSteps, {}, "");

  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetBounds(190, 199, 75, 25);
  BitBtn2 = new TBitBtn(this);
  BitBtn2->SetParent(this);
  BitBtn2->SetKind(bkCancel);
  BitBtn2->SetBounds(274, 199, 75, 25);
  BitBtn1->OnClick = [this](TObject *sender) { BitBtn1Click(sender); };
  BitBtn2->OnClick = [this](TObject *sender) { BitBtn1Click(sender); };
  ComboControlOptionsChange(nullptr);
}

TFormDeviceControlOptions::~TFormDeviceControlOptions() = default;

// Index 0 disables all four number edits, 1 frees only the value, 2 frees the range and the steps.
// A disabled edit keeps its number.
void TFormDeviceControlOptions::ComboControlOptionsChange(TObject *) {
  const int kind = ComboControlOptions->ItemIndex();
  EditValue->SetEnabled(kind == 1);
  EditMin->SetEnabled(kind == 2);
  EditMax->SetEnabled(kind == 2);
  EditSteps->SetEnabled(kind == 2);
}

// Every field is written whatever the kind, so a scroll bar record also carries the button value
// and an action button record carries a range.
void TFormDeviceControlOptions::BitBtn1Click(TObject *) {
  const int kind = ComboControlOptions->ItemIndex();
  record_.Kind = kind == 0 ? 0 : kind == 1 ? 1 : 2;
  record_.Value = EditValue->GetValue();
  record_.Label = EditLabel->Text();
  const double steps = std::trunc(EditSteps->GetValue());
  // The range is tested before the cast because converting a double that does not fit an int32_t
  // is undefined. 12.9 is cut to 12, 0.4 is cut to 0 and becomes 1, and NaN fails both comparisons
  // and also becomes 1.
  record_.Steps = steps >= 1 && steps < INT_MAX ? static_cast<int32_t>(steps) : 1;
  record_.Minimum = EditMin->GetValue();
  record_.Maximum = EditMax->GetValue();
}
