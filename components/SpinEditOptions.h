// The set-up record of a spin edit (SSpinEdit::SetOptions): range, steps, value, precision,
// unit and the quantity's name. Free of the GUI toolkit, so calculators and their tests can
// hold it without a widget.
#pragma once
#include <string>

struct SSpinEditOptions {
  SSpinEditOptions() = default;
  // The digit is truncated toward zero (and saturated) into LastSignificantDigit; Modifier is 10.
  SSpinEditOptions(const std::string &caption, const std::string &unit, double value, double lastSignificantDigit,
                   double minValue, double maxValue, double minIncrement, double increment);
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  double Modifier = 10;
  double MinIncrement = 0;
  double Value = 0;
  int LastSignificantDigit = 0;
  std::string Unit;
  std::string Caption; // the quantity's name, shown by the owner
};
