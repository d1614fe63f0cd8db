// Helpers that create spin edits and plots and set them up from a device property: the
// property's unit, limits, steps and precision.
#pragma once
#include "components/Plot1D.h"
#include "components/SpinEdit.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class SPropImage;

SPlot1D *CreatePlot1D(TWinControl *owner, TAlign align);
void SetEventAndHint(SSpinEdit *edit, SChange handler, const std::string &hint);
SSpinEdit *CreateIntSpinEdit(TWinControl *owner, int left, int top, int width, int height, int value, int minimum,
                             int maximum, int minIncrement, int increment);
SSpinEdit *CreateFloatSpinEdit(TWinControl *owner, int left, int top, int width, int height,
                               const std::wstring &unit, double value, double minimum, double maximum,
                               double minIncrement, double increment);
SSpinEdit *CreateSpinEdit(TWinControl *owner, int left, int top, int width, int height);
// With useLimitRange the property's limit range, else its current range. Nothing happens for a
// control that is no spin edit or without a property image.
void SetupSpinEditFromProp(TControl *control, const SPropImage *prop, double value, bool useLimitRange);
void SetupSpinEdit(TControl *control, double value, const std::wstring &unit, int digit, double minimum,
                   double maximum, double increment, double minIncrement);
// Clears the items, makes the box a drop-down list and, for a list property, adds its texts.
void FillComboFromProp(TComboBox *combo, const SPropImage *prop);
