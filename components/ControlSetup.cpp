#include "components/ControlSetup.h"
#include "model/PropImage.h"

#include <QString>

namespace {
std::wstring Widen(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdWString(); }
} // namespace

SPlot1D *CreatePlot1D(TWinControl *owner, TAlign align) {
  auto *plot = new SPlot1D(owner);
  plot->SetParent(owner);
  plot->SetAlign(align);
  return plot;
}

void SetEventAndHint(SSpinEdit *edit, SChange handler, const std::string &hint) {
  if (!edit)
    return;
  edit->OnValueModified = std::move(handler);
  if (!hint.empty()) {
    edit->SetHint(hint);
    edit->SetShowHint(true);
  } else {
    edit->SetShowHint(false);
  }
}

static SSpinEdit *NewSpinEdit(TWinControl *owner, int left, int top, int width, int height, TValueType type) {
  auto *e = new SSpinEdit(owner);
  e->SetParent(owner);
  e->SetBounds(left, top, width, height);
  e->SetValueType(type);
  return e;
}

// Minimum, maximum, value, minimum increment and increment, in this order: the value is
// checked against the range set just before it.
static void SetRangeAndSteps(SSpinEdit *e, double value, double minimum, double maximum, double minIncrement,
                             double increment) {
  e->SetMinValue(minimum);
  e->SetMaxValue(maximum);
  e->SetValue(value);
  e->SetMinIncrement(minIncrement);
  e->SetIncrement(increment);
}

SSpinEdit *CreateIntSpinEdit(TWinControl *owner, int left, int top, int width, int height, int value, int minimum,
                             int maximum, int minIncrement, int increment) {
  SSpinEdit *e = NewSpinEdit(owner, left, top, width, height, vtInt);
  SetRangeAndSteps(e, value, minimum, maximum, minIncrement, increment);
  return e;
}

SSpinEdit *CreateFloatSpinEdit(TWinControl *owner, int left, int top, int width, int height,
                               const std::wstring &unit, double value, double minimum, double maximum,
                               double minIncrement, double increment) {
  SSpinEdit *e = NewSpinEdit(owner, left, top, width, height, vtFloat);
  e->SetUnit(unit);
  SetRangeAndSteps(e, value, minimum, maximum, minIncrement, increment);
  return e;
}

SSpinEdit *CreateSpinEdit(TWinControl *owner, int left, int top, int width, int height) {
  return NewSpinEdit(owner, left, top, width, height, vtFloat);
}

void SetupSpinEditFromProp(TControl *control, const SPropImage *prop, double value, bool useLimitRange) {
  auto *e = dynamic_cast<SSpinEdit *>(control);
  if (!e || !prop)
    return;
  const double minimum = useLimitRange ? prop->GetMinValue() : prop->GetMinLimit();
  const double maximum = useLimitRange ? prop->GetMaxValue() : prop->GetMaxLimit();
  e->SetValueExt(value, Widen(prop->GetUnit()), minimum, maximum, prop->GetMinIncrement(), prop->GetIncrement(),
                 prop->GetSignificantDigit());
}

void SetupSpinEdit(TControl *control, double value, const std::wstring &unit, int digit, double minimum,
                   double maximum, double increment, double minIncrement) {
  auto *e = dynamic_cast<SSpinEdit *>(control);
  if (!e)
    return;
  e->SetUnit(unit);
  e->SetLastSignificantDigit(digit);
  e->SetMaxValue(maximum);
  e->SetMinValue(minimum);
  e->SetIncrement(increment);
  e->SetMinIncrement(minIncrement);
  e->SetValue(value);
}

void FillComboFromProp(TComboBox *combo, const SPropImage *prop) {
  if (!combo)
    return;
  combo->Items().Clear();
  combo->SetStyle(csDropDownList);
  if (prop && prop->IsList())
    for (const std::string &t : prop->ListTexts)
      combo->Items().Add(t);
}
