#include "components/SpinEdit.h"
#include "core/ValueWithUnit.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/QtBridge.h"

#include <QEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr double kTiny = 1e-25;
// Hexadecimal values stay within the integers a double holds exactly.
constexpr double kHexLimit = 9007199254740992.0; // 2^53

std::wstring Widen(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdWString(); }
std::string Narrow(const std::wstring &s) { return QString::fromStdWString(s).toUtf8().toStdString(); }

int SaturateInt(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= 2147483647.0)
    return std::numeric_limits<int>::max();
  if (v <= -2147483648.0)
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

int DigitsBeforePoint(double v) {
  const double l = std::log10(std::fabs(v)) + 1;
  if (!std::isfinite(l))
    return 1;
  return static_cast<int>(std::clamp(l, -400.0, 400.0));
}

std::wstring General(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", std::clamp(digits, 1, 30), v);
  return Widen(buf);
}

bool Held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

} // namespace

// Steps the value by the wheel while the edit has the focus; otherwise the wheel goes on to
// the parent, so scrolling a window never changes a value.
class SSpinEdit::WheelFilter : public QObject {
public:
  WheelFilter(SSpinEdit *owner, QObject *parent) : QObject(parent), owner_(owner) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::Wheel)
      return false;
    auto *w = static_cast<QWheelEvent *>(e);
    if (!owner_->edit_->Focused() || !owner_->Enabled() || owner_->readOnly_) {
      w->ignore();
      return false;
    }
    const QPoint d = w->angleDelta();
    owner_->wheelRest_ += (d.y() != 0 ? d.y() : d.x()) / 120.0;
    const Qt::KeyboardModifiers m = w->modifiers();
    while (std::fabs(owner_->wheelRest_) >= 1) {
      const bool up = owner_->wheelRest_ > 0;
      owner_->wheelRest_ += up ? -1 : 1;
      owner_->Step(up, m & Qt::ControlModifier, m & Qt::ShiftModifier, m & Qt::AltModifier);
    }
    w->accept();
    return true;
  }

private:
  SSpinEdit *owner_;
};

SSpinEdit::SSpinEdit(TComponent *owner) : TPanel(owner) {
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  SetParentCtl3D(false);
  TPanel::SetBounds(Left(), Top(), 121, 20);

  button_ = new SSpinButton(this);
  button_->SetParent(this);
  button_->SetFocusControl(this);
  button_->OnTopClick = [this](TObject *s) { UpClick(s); };
  button_->OnBottomClick = [this](TObject *s) { DownClick(s); };
  button_->SetShowHint(true);

  edit_ = new TEdit(this);
  edit_->SetParent(this);
  edit_->SetBorderStyle(borderStyle_);
  edit_->OnKeyDown = [this](TObject *s, uint16_t &k, TShiftState sh) { EditKeyDown(s, k, sh); };
  edit_->OnKeyUp = [this](TObject *s, uint16_t &k, TShiftState sh) { EditKeyUp(s, k, sh); };
  edit_->OnChange = [this](TObject *s) { EditChange(s); };
  edit_->OnEnter = [this](TObject *s) { EditOnEnter(s); };
  edit_->OnExit = [this](TObject *s) { EditOnExit(s); };
  edit_->LineEdit()->installEventFilter(new WheelFilter(this, edit_->LineEdit()));
  // Focusing the spin edit (also through the layer's base, as the arrow button does) focuses
  // its edit.
  Widget()->setFocusProxy(edit_->Widget());

  increment_ = 1;
  absolutePrecision_ = true;
  lastSignificantDigit_ = -1;
  SetLastSignificantDigit(0);

  timer_ = new TTimer(this);
  PostponeUpdate(false, 0);
  ChangeControlLayout(shownPrefix_);
  ApplyColors();
}

SSpinEdit::~SSpinEdit() {
  destroying_ = true;
  timer_->SetEnabled(false);
  timer_->OnTimer = nullptr;
  button_->OnTopClick = nullptr;
  button_->OnBottomClick = nullptr;
  edit_->OnKeyDown = nullptr;
  edit_->OnKeyUp = nullptr;
  edit_->OnKeyPress = nullptr;
  edit_->OnChange = nullptr;
  edit_->OnEnter = nullptr;
  edit_->OnExit = nullptr;
}

// --- value -------------------------------------------------------------------------------

double SSpinEdit::CheckValue(double x) const {
  if (std::fabs(minIncrement_) > kTiny)
    x = std::floor(x / minIncrement_ + 0.5) * minIncrement_;
  if (valueType_ != vtFloat)
    x = std::floor(x + 0.5);
  if (std::fabs(maxValue_ - minValue_) >= kTiny) {
    if (maxValue_ < minValue_ || x < minValue_)
      return minValue_;
    if (x > maxValue_)
      return maxValue_;
  }
  return x;
}

bool SSpinEdit::isInRange(double x) const {
  if (std::fabs(maxValue_ - minValue_) < kTiny)
    return true;
  if (maxValue_ < minValue_)
    return false;
  return !(minValue_ - x > kTiny || x - maxValue_ > kTiny);
}

void SSpinEdit::SetShownPrefix(int index) {
  if (index == shownPrefix_)
    return;
  shownPrefix_ = index;
  SetLayout(layout_);
}

void SSpinEdit::SetValue(double x) {
  if (!(std::fabs(x) <= 1e100)) // also NaN and the infinities
    x = 0;
  const double v = CheckValue(x);
  const bool unitInText = layout_ == slLeftButton || layout_ == slRightButton;
  std::wstring text;
  if ((valueType_ == vtInt || valueType_ == vtHex) && shownPrefix_ >= 0 && shownPrefix_ != unitprefix::NoPrefix)
    SetShownPrefix(unitprefix::NoPrefix); // integers are read without a prefix: show none
  if (valueType_ == vtInt) {
    text = std::to_wstring(SaturateInt(v));
    if (!unit_.empty() && unitInText)
      text += L" " + unit_;
  } else if (valueType_ == vtHex) {
    const double h = std::clamp(v, -kHexLimit, kHexLimit);
    const auto n = static_cast<int64_t>(h);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llX", n < 0 ? "-" : "",
                  static_cast<unsigned long long>(n < 0 ? -n : n));
    text = Widen(buf);
    if (!unit_.empty() && unitInText)
      text += L" " + unit_;
  } else if (unit_.empty()) {
    SetShownPrefix(unitprefix::NoPrefix);
    const int p = std::fabs(v) >= 1e-12 ? std::max(3, DigitsBeforePoint(v) - lastSignificantDigit_) : 6;
    text = General(v, p);
  } else if (unitInText) {
    const uint16_t mode = fvAutoPrefix | (absolutePrecision_ ? 0 : fvDigitIsCount);
    text = FormatValueWithUnitW(v, unit_, mode, lastSignificantDigit_, true);
  } else {
    const int r = GetPrefixIndex(v);
    if (r < 10) {
      SetShownPrefix(r);
      const double vr = v / unitprefix::Scale[r];
      text = General(vr, std::max(4, DigitsBeforePoint(vr) + unitprefix::Exponent[r] - lastSignificantDigit_));
    } else {
      SetShownPrefix(unitprefix::NoPrefix);
      text = General(v, std::max(4, -lastSignificantDigit_));
    }
  }
  lastText_ = text;
  lastTextUtf8_ = Narrow(text);
  edit_->SetText(lastTextUtf8_);
}

double SSpinEdit::ReadHex(const std::wstring &text) const {
  size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
      ++i;
  };
  blanks();
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
    negative = text[i++] == L'-';
  if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X'))
    i += 2;
  double v = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const wchar_t c = text[i];
    int d;
    if (c >= L'0' && c <= L'9')
      d = c - L'0';
    else if (c >= L'a' && c <= L'f')
      d = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      d = c - L'A' + 10;
    else
      break;
    v = v * 16 + d;
  }
  if (digits == 0)
    throw EConvertError("Digits have to be first.");
  blanks();
  std::wstring rest = text.substr(i);
  while (!rest.empty() && (rest.back() == L' ' || rest.back() == L'\t'))
    rest.pop_back();
  if (!rest.empty() && rest != unit_)
    throw EConvertError("Unit does not match.");
  return negative ? -v : v;
}

double SSpinEdit::GetValueNoCatch() {
  const std::wstring text = GetValueString();
  if (valueType_ == vtHex)
    return ReadHex(text);
  const int prefixIn = valueType_ == vtInt ? unitprefix::NoPrefix : shownPrefix_;
  // Reading is a function of text, unit and assumed prefix: the change handler's read of a new
  // text serves the reads that follow it.
  ReadCache &c = readCache_;
  if (c.valid && c.prefixIn == prefixIn && c.text == text && c.unit == unit_) {
    parsePrefix_ = c.prefixOut;
    return c.value;
  }
  parsePrefix_ = prefixIn;
  const double v = static_cast<double>(ParseValueWithUnitPrefixW(text, unit_, parsePrefix_));
  c = ReadCache{true, text, unit_, prefixIn, parsePrefix_, v};
  return v;
}

double SSpinEdit::GetValue() {
  try {
    return GetValueNoCatch();
  } catch (const Exception &) {
    SetValue(lastValue_);
    return valueType_ == vtFloat ? lastValue_ : std::ceil(lastValue_);
  }
}

int SSpinEdit::GetAsInteger() { return SaturateInt(std::floor(GetValue() + 0.5)); }

std::wstring SSpinEdit::GetValueString() const {
  if (!Enabled())
    return lastText_;
  const std::string text = edit_->Text();
  return text == lastTextUtf8_ ? lastText_ : Widen(text);
}

void SSpinEdit::SetString(const std::wstring &text) {
  lastText_ = text;
  lastTextUtf8_ = Narrow(text);
  edit_->SetText(lastTextUtf8_);
  SetValue(GetValue());
}

void SSpinEdit::Deliver(double value) {
  if (edit_->Focused() && postponing_) {
    heldValue_ = value;
    valueHeld_ = true;
    return;
  }
  lastValue_ = value;
  SetValue(value);
}

void SSpinEdit::SetValueExt(double value, const std::wstring &unit) {
  unit_ = unit;
  SetLayout(layout_);
  Deliver(value);
}

void SSpinEdit::SetValueExt(double value, const std::wstring &unit, double minValue, double maxValue,
                            double minIncrement, double increment, int lastSignificantDigit) {
  if (unit != unit_) {
    unit_ = unit;
    SetLayout(layout_);
  }
  SetLastSignificantDigit(lastSignificantDigit);
  increment_ = increment;
  minIncrement_ = minIncrement;
  maxValue_ = maxValue;
  minValue_ = minValue;
  MakeHint();
  Deliver(value);
}

void SSpinEdit::SetOptions(SSpinEditOptions o) {
  absolutePrecision_ = true;
  SetLastSignificantDigit(o.LastSignificantDigit);
  minValue_ = o.MinValue;
  maxValue_ = o.MaxValue;
  increment_ = o.Increment;
  modifier_ = o.Modifier;
  minIncrement_ = o.MinIncrement;
  SetUnit(Widen(o.Unit));
  MakeHint();
  SetValue(o.Value);
}

// --- limits, steps, type -----------------------------------------------------------------

void SSpinEdit::SetMinValue(double v) {
  minValue_ = v;
  MakeHint();
}
void SSpinEdit::SetMaxValue(double v) {
  maxValue_ = v;
  MakeHint();
}
void SSpinEdit::SetIncrement(double v) {
  increment_ = v;
  MakeHint();
}
void SSpinEdit::SetMinIncrement(double v) {
  minIncrement_ = v;
  MakeHint();
}

void SSpinEdit::SetLastSignificantDigit(int digit) {
  if (digit != lastSignificantDigit_) {
    lastSignificantDigit_ = digit;
    SetValue(GetValue());
  }
  MakeHint();
}

void SSpinEdit::SetValueType(TValueType t) {
  if (t != valueType_) {
    // The text is read as it was written, then shown in the new type.
    const double v = GetValue();
    valueType_ = t;
    SetValue(v);
    if (t == vtInt || t == vtHex) {
      increment_ = std::floor(increment_ + 0.5);
      if (increment_ == 0)
        increment_ = 1;
    }
  }
  MakeHint();
}

void SSpinEdit::SetUnit(const std::wstring &unit) {
  unit_ = unit;
  SetLayout(layout_);
  SetValue(lastValue_);
  MakeHint();
}

std::wstring SSpinEdit::FormatHintValue(double v) const {
  const uint16_t mode = fvAutoPrefix | (absolutePrecision_ ? 0 : fvDigitIsCount);
  return FormatValueWithUnitW(v, unit_, mode, lastSignificantDigit_, true);
}

void SSpinEdit::MakeHint() {
  if (!button_)
    return;
  std::wstring h;
  if (std::fabs(maxValue_ - minValue_) >= kTiny)
    h = L"Min " + FormatHintValue(minValue_) + L"\nMax " + FormatHintValue(maxValue_);
  if (std::fabs(minIncrement_) > kTiny) {
    if (!h.empty())
      h += L"\n";
    h += L"Resolution " + FormatHintValue(minIncrement_);
  }
  if (std::fabs(increment_) > kTiny && std::fabs(minIncrement_ - increment_) > std::fabs(increment_) * kTiny) {
    if (!h.empty())
      h += L"\n";
    h += L"Increment " + FormatHintValue(increment_);
  }
  button_->SetHint(Narrow(h));
}

void SSpinEdit::Step(bool increment, bool ctrl, bool shift, bool alt) {
  if (OnComputedIncrement) {
    OnComputedIncrement(this, increment);
  } else {
    double factor = 1;
    if (ctrl && useUpModifiers_)
      factor = shift ? modifier_ * modifier_ : modifier_;
    else if (alt && useDownModifiers_)
      factor = shift ? 1 / (modifier_ * modifier_) : 1 / modifier_;
    double step = increment_ * factor;
    if (std::fabs(step) < minIncrement_)
      step = minIncrement_;
    SetValue(increment ? GetValue() + step : GetValue() - step);
    lastValue_ = GetValue();
    if (OnValueModified)
      OnValueModified(this);
  }
  PostponeUpdate(true, 2000);
}

void SSpinEdit::CheckIncDec(bool increment) {
  Step(increment, Held(VK_CONTROL), Held(VK_SHIFT), Held(VK_MENU));
}

void SSpinEdit::UpClick(TObject *) { CheckIncDec(true); }
void SSpinEdit::DownClick(TObject *) { CheckIncDec(false); }

// --- input -------------------------------------------------------------------------------

void SSpinEdit::SetReadOnly(bool on) {
  readOnly_ = on;
  edit_->SetReadOnly(on);
}

void SSpinEdit::SetFocus() { edit_->SetFocus(); }
void SSpinEdit::SelectAll() { edit_->SelectAll(); }

void SSpinEdit::EditChange(TObject *) {
  if (destroying_)
    return;
  const TValueState old = state_;
  state_ = vsAcceptable;
  if (OnValueVerifyEvent) {
    OnValueVerifyEvent(this, Narrow(GetValueString()), state_);
  } else {
    try {
      // Reading the text must not move the prefix the parser assumes for the next read.
      const int keep = parsePrefix_;
      const double v = GetValueNoCatch();
      parsePrefix_ = keep;
      if (!isInRange(v))
        state_ = vsOutOfRange;
    } catch (...) {
      state_ = vsInvalid;
    }
  }
  if (state_ != old)
    ApplyColors();
}

void SSpinEdit::EditKeyDown(TObject *, uint16_t &key, TShiftState shift) {
  if (key == VK_UP) {
    key = 0;
    UpClick(this);
  } else if (key == VK_DOWN) {
    key = 0;
    DownClick(this);
  } else if (key == 'U' && shift.Contains(ssCtrl)) {
    // Ctrl+U cycles the layout on release; the edit's own line deletion must not run.
    key = 0;
  }
  PostponeUpdate(true, 5000);
}

void SSpinEdit::EditKeyUp(TObject *, uint16_t &key, TShiftState shift) {
  if (destroying_) {
    key = 0;
    return;
  }
  if (shift.Contains(ssCtrl)) {
    if (key == 'A') {
      SelectAll();
      key = 0;
    } else if (key == 'U') {
      key = 0;
      const double v = GetValue();
      static constexpr TSpinLayout next[6] = {slLeftWithUnit, slRightWithUnit, slLeftUnit,
                                              slRightUnit,    slLeftButton,    slRightButton};
      SetLayout(next[layout_]);
      SetValue(v);
    }
    return;
  }
  if (key == VK_RETURN || key == 10) {
    key = 0;
    const double v = GetValue();
    lastValue_ = v;
    SetValue(v);
    wchar_t k = 13;
    if (OnEnterPress)
      OnEnterPress(this, k);
    if (OnValueModified)
      OnValueModified(this);
    PostponeUpdate(true, 2000);
  } else if (key == VK_ESCAPE) {
    key = 0;
    SetValue(lastValue_);
    SelectAll();
    wchar_t k = 27;
    if (OnEnterPress)
      OnEnterPress(this, k);
    PostponeUpdate(false, 0);
  }
}

void SSpinEdit::EditOnEnter(TObject *) {
  PostponeUpdate(true, 5000);
  ApplyColors();
  Invalidate();
  DoEnter(); // the focus arrives at the spin edit through its edit
}

void SSpinEdit::EditOnExit(TObject *) {
  ApplyColors();
  Invalidate();
  DoExit();
}

// --- postponed updates -------------------------------------------------------------------

void SSpinEdit::PostponeUpdate(bool on, int milliseconds) {
  if (on) {
    if (timer_->Enabled() && timer_->OnTimer)
      PostponeUpdate(false, 0);
    timer_->SetEnabled(false);
    timer_->SetInterval(milliseconds);
    timer_->OnTimer = [this](TObject *s) { OnTimerSetValue(s); };
    timer_->SetEnabled(true);
    postponing_ = true;
    valueHeld_ = false;
  } else {
    timer_->SetEnabled(false);
    timer_->OnTimer = nullptr;
    postponing_ = false;
    valueHeld_ = false;
  }
}

void SSpinEdit::OnTimerSetValue(TObject *) {
  if (valueHeld_) {
    lastValue_ = heldValue_;
    SetValue(heldValue_);
  }
  PostponeUpdate(false, 0);
}

namespace Spinedit {
void Register() { RegisterComponents("Corvane", {"SSpinEdit"}); }
} // namespace Spinedit
