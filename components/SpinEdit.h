// The numeric entry field: an edit for the number and an arrow button, with an optional unit
// and SI prefix, a range, a resolution (minimum increment) and a step that Ctrl and Alt
// multiply or divide. The text turns blue while it is out of range and red while it cannot be
// read; values pushed from outside wait while the user types.
#pragma once
#include "components/SpinButton.h"
#include "components/SpinEditOptions.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <functional>
#include <string>

enum TSpinLayout { slLeftButton = 0, slRightButton, slLeftWithUnit, slRightWithUnit, slLeftUnit, slRightUnit };
enum TValueType { vtInt = 0, vtFloat, vtHex, vtPower2 };
enum TValueState { vsAcceptable = 0, vsOutOfRange = 1, vsInvalid = 2 };

using TComputedIncrementEvent = std::function<void(TObject *sender, bool increment)>;
using TValueVerifyEvent = std::function<void(TObject *sender, const std::string &text, TValueState &state)>;
using TSpinKeyPressEvent = std::function<void(TObject *sender, wchar_t &key)>;
using SChange = TNotifyEvent;

class SSpinEdit : public TPanel {
public:
  explicit SSpinEdit(TComponent *owner);
  ~SSpinEdit() override;

  // Value.
  double GetValue();
  double GetValueNoCatch();
  void SetValue(double x);
  int GetAsInteger();
  void SetAsInteger(int v) { SetValue(v); }
  bool IsValueStored() { return GetValue() != 0; }
  std::wstring GetValueString() const;
  void SetString(const std::wstring &text);
  void SetValueExt(double value, const std::wstring &unit);
  void SetValueExt(double value, const std::wstring &unit, double minValue, double maxValue, double minIncrement,
                   double increment, int lastSignificantDigit);
  void SetOptions(SSpinEditOptions options);

  // Limits, steps and type.
  double MinValue() const { return minValue_; }
  double MaxValue() const { return maxValue_; }
  double Increment() const { return increment_; }
  double MinIncrement() const { return minIncrement_; }
  double Modifier() const { return modifier_; }
  void SetModifier(double m) { modifier_ = m; }
  bool UseUpModifiers() const { return useUpModifiers_; }
  bool UseDownModifiers() const { return useDownModifiers_; }
  void SetUseUpModifiers(bool on) { useUpModifiers_ = on; }
  void SetUseDownModifiers(bool on) { useDownModifiers_ = on; }
  int LastSignificantDigit() const { return lastSignificantDigit_; }
  bool AbsolutePrecision() const { return absolutePrecision_; }
  void SetAbsolutePrecision(bool on) { absolutePrecision_ = on; }
  TValueType ValueType() const { return valueType_; }
  const std::wstring &Unit() const { return unit_; }
  void SetMinValue(double v);
  void SetMaxValue(double v);
  void SetIncrement(double v);
  void SetMinIncrement(double v);
  void SetLastSignificantDigit(int digit);
  void SetValueType(TValueType t);
  void SetUnit(const std::wstring &unit);
  bool isInRange(double x) const;
  double CheckValue(double x) const;
  void CheckIncDec(bool increment);
  void MakeHint();
  virtual void UpClick(TObject *sender);
  virtual void DownClick(TObject *sender);

  // Input.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  void SetFocus();
  void SelectAll();

  // Layout and look.
  TSpinLayout Layout() const { return layout_; }
  void SetLayout(TSpinLayout layout);
  void ChangeControlLayout(int prefixIndex);
  void SetDisplayColors(TColor background, TColor normal, TColor outOfRange, TColor invalid);
  void SetFocusColors(TColor background, TColor normal, TColor outOfRange, TColor invalid);
  void SetBkgColor(TColor c);
  void SetColor(TColor c) override { SetBkgColor(c); }
  void SetEnabled(bool on) override;
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  void Invalidate();
  void GetTextHeight(int &screenFontHeight, int &controlFontHeight);
  int GetMinHeight();
  void OnResizeControl(TObject *sender);

  // Postponed updates.
  void PostponeUpdate(bool on, int milliseconds);
  void OnTimerSetValue(TObject *sender);

  // What tests and owners look at.
  TValueState State() const { return state_; }
  int ShownPrefixIndex() const { return shownPrefix_; }
  int ParsePrefixIndex() const { return parsePrefix_; }
  double LastAcceptedValue() const { return lastValue_; }
  bool Postponing() const { return postponing_; }
  bool ValueHeld() const { return valueHeld_; }
  TTimer *PostponeTimer() const { return timer_; }
  SSpinButton *Button() const { return button_; }
  TEdit *Edit() const { return edit_; }
  // The unit area (x range, full height); empty in layouts 0 and 1 and without a unit.
  TRect UnitRect() const;
  int UnitWidth() const { return unitWidth_; }
  int PrefixWidth() const { return prefixWidth_; }
  // The text colour and background the edit shows now.
  TColor TextColor() const;
  TColor BackgroundColor() const;

  SChange OnValueModified;
  TSpinKeyPressEvent OnEnterPress;
  TValueVerifyEvent OnValueVerifyEvent;
  TComputedIncrementEvent OnComputedIncrement;

protected:
  void Paint() override;
  void Resize() override;
  void EditKeyDown(TObject *sender, uint16_t &key, TShiftState shift);
  void EditKeyUp(TObject *sender, uint16_t &key, TShiftState shift);
  void EditChange(TObject *sender);
  void EditOnEnter(TObject *sender);
  void EditOnExit(TObject *sender);

private:
  class WheelFilter;
  void Step(bool increment, bool ctrl, bool shift, bool alt);
  void Deliver(double value);
  void ApplyColors();
  void SetShownPrefix(int index);
  std::wstring FormatHintValue(double v) const;
  double ReadHex(const std::wstring &text) const;

  SSpinButton *button_ = nullptr;
  TEdit *edit_ = nullptr;
  TTimer *timer_ = nullptr;
  bool destroying_ = false;
  std::wstring lastText_;
  std::string lastTextUtf8_; // the same, as the edit holds it
  struct ReadCache {
    bool valid = false;
    std::wstring text, unit;
    int prefixIn = 0, prefixOut = 0;
    double value = 0;
  } readCache_;
  double lastValue_ = 0;
  double heldValue_ = 0;
  bool valueHeld_ = false;
  bool postponing_ = false;
  TValueState state_ = vsAcceptable;
  int shownPrefix_ = -1;
  int parsePrefix_ = -1;
  int textHeight_ = 0;
  int unitWidth_ = 0;
  int prefixWidth_ = 0;
  TColor colors_[4] = {0xFFFFFF, clBlack, 0xFF0000, 0x0000FF};
  TColor focusColors_[4] = {0xFFF4F2, 0x800000, 0xFF0000, 0x0000FF};
  TColor bkgColor_ = clWindow;

  double value_ = 0;
  double minValue_ = 0;
  double maxValue_ = 0;
  double increment_ = 1;
  double minIncrement_ = 0;
  double modifier_ = 10;
  bool useUpModifiers_ = true;
  bool useDownModifiers_ = true;
  int lastSignificantDigit_ = 0;
  bool absolutePrecision_ = true;
  TValueType valueType_ = vtInt;
  TSpinLayout layout_ = slRightWithUnit;
  std::wstring unit_;
  bool readOnly_ = false;
  TFormBorderStyle borderStyle_ = bsNone;
  double wheelRest_ = 0;
};

namespace Spinedit {
void Register();
}
