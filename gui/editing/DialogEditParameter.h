// The sweep-parameter dialog: the value list of one swept parameter as From and step, From to
// To (linear or logarithmic) or one value per point. Every change goes to the engine at once;
// OK only closes, Cancel sends back the text the dialog opened with.
#pragma once
#include "gui/editing/ValueStripDialog.h"

#include "components/SpinEdit.h"
#include "platform/vcl/OpenDialog.h"

#include <string>
#include <vector>

class SPropImage;
class SVariable;

class TEditParameterDialog : public TValueStripDialog {
public:
  explicit TEditParameterDialog(TComponent *owner);

  // Fills the dialog from the variable (nothing for null); sends nothing.
  void SetParameter(SVariable *variable, const SPropImage *prop);

  // Reads a text form into the mode controls and values. With `refuse` an unreadable list value
  // or a list shorter than the axis is refused (one error line, nothing changed, false);
  // without it the missing points are 0.
  bool ParseValues(const std::string &text, bool refuse = false);
  void FillArrayFromStep();
  // False (values untouched) for a log range with From or To not above 0.
  bool FillArrayFromTo();
  void UpdateStep();
  void UpdateTo();
  void UpdateArray();

  void RadioButtonStepClick(TObject *sender);
  void RadioButtonToClick(TObject *sender);
  void RadioButtonArrayClick(TObject *sender);
  void EditFromStepChange(TObject *sender);
  void EditStepChange(TObject *sender);
  void OnToChange(TObject *sender);
  void EditArrayValueModified(TObject *sender);
  void ButtonLoadFromFileClick(TObject *sender);
  void ButtonCancelClick(TObject *sender);

  const std::vector<double> &Values() const { return values_; }

  TRadioButton *RadioButtonStep = nullptr, *RadioButtonTo = nullptr, *RadioButtonArray = nullptr;
  TLabel *Label5 = nullptr, *Label6 = nullptr;
  TSpeedButton *ButtonLogTo = nullptr;
  SSpinEdit *EditFromStep = nullptr, *EditStep = nullptr, *EditFromTo = nullptr, *EditTo = nullptr,
            *EditArrayValue = nullptr;
  TOpenDialog *OpenDialog1 = nullptr;

protected:
  int StripCount() const override { return static_cast<int>(values_.size()); }
  std::string StripText(int index) const override;
  void ShowCurrent() override;

private:
  std::string Format(double v, int digit) const;
  void FillValues(double first, double step, bool log);
  void Refuse(const std::string &text) const;
  void EnableModes(bool step, bool to, bool array);

  std::string unit_;
  double from_ = 0, step_ = 0, to_ = 0;
  std::vector<double> values_;
  int digit_ = 0;    // the property's last significant digit (mode edits)
  int varDigit_ = 0; // the variable's own (the list)
};
