/*
 * Keeps one list of values in step with three ways of describing it: a start with a step, a start
 * with an end, or single values. ParseValues splits a text into one of these forms and checks its
 * radio button; the matching Update method then reads the edits, refills values_, writes the text
 * to the memo and sends it. Each Update method returns at once unless its own button is checked,
 * so the button must be checked first. Nothing is sent until SetParameter has set sending_.
 */
#include "gui/editing/DialogEditParameter.h"

#include "gui/editing/DialogParts.h"

#include "components/ControlSetup.h"
#include "core/MailBox.h"
#include "core/ValueWithUnit.h"
#include "experiment/Variable.h"
#include "model/PropImage.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {
constexpr const char *kSender = "TEditParameterDialog";

SSpinEdit *FloatEdit(TWinControl *parent, int left, int top, int width) {
  SSpinEdit *e = CreateSpinEdit(parent, left, top, width, 22);
  e->SetValueType(vtFloat);
  return e;
}

TRadioButton *ModeButton(TForm *form, const char *caption, int left, int top, int width) {
  auto *b = new TRadioButton(form);
  b->SetParent(form);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, 22);
  return b;
}
} // namespace

TEditParameterDialog::TEditParameterDialog(TComponent *owner) : TValueStripDialog(owner) {
  SetCaption("Parameter");
  SetDialogBorder(true);
  RadioButtonStep = ModeButton(this, "From", 8, 80, 56);
  EditFromStep = FloatEdit(this, 66, 80, 112);
  Label5 = AddLabel(this, "step", 184, 83, 30);
  EditStep = FloatEdit(this, 216, 80, 112);
  RadioButtonTo = ModeButton(this, "From", 8, 106, 56);
  EditFromTo = FloatEdit(this, 66, 106, 112);
  Label6 = AddLabel(this, "to", 184, 109, 30);
  EditTo = FloatEdit(this, 216, 106, 112);
  ButtonLogTo = new TSpeedButton(this);
  ButtonLogTo->SetParent(this);
  ButtonLogTo->SetCaption("log");
  // A non-zero group index makes the button stay down when clicked, and AllowAllUp lets a second
  // click release it, so it works as a switch.
  ButtonLogTo->SetGroupIndex(1000);
  ButtonLogTo->SetAllowAllUp(true);
  ButtonLogTo->SetBounds(330, 106, 28, 22);
  RadioButtonArray = ModeButton(this, "Array", 8, 132, 70);
  EditArrayValue = FloatEdit(this, 0, 0, 80);
  // The edit covers the middle cell of the strip, so the current value is edited where it is
  // shown.
  const TRect mid = MiddleCell();
  EditArrayValue->SetBounds(mid.Left, mid.Top, mid.Width(), mid.Height());
  SetClientSize(366, 224);
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = "Text files (*.txt)|*.txt|ASCII files (*.dat)|*.dat|All files (*.*)|*.*";
  OpenDialog1->DefaultExt = "*.txt";

  RadioButtonStep->OnClick = [this](TObject *s) { RadioButtonStepClick(s); };
  RadioButtonTo->OnClick = [this](TObject *s) { RadioButtonToClick(s); };
  RadioButtonArray->OnClick = [this](TObject *s) { RadioButtonArrayClick(s); };
  // Switching log on or off recomputes the range from the same From and To, hence the handler
  // shared with these two edits.
  ButtonLogTo->OnClick = [this](TObject *s) { OnToChange(s); };
  EditFromStep->OnValueModified = [this](TObject *s) { EditFromStepChange(s); };
  EditStep->OnValueModified = [this](TObject *s) { EditStepChange(s); };
  EditFromTo->OnValueModified = [this](TObject *s) { OnToChange(s); };
  EditTo->OnValueModified = [this](TObject *s) { OnToChange(s); };
  EditArrayValue->OnValueModified = [this](TObject *s) { EditArrayValueModified(s); };
  ButtonLoadFromFile->OnClick = [this](TObject *s) { ButtonLoadFromFileClick(s); };
  ButtonCancel->OnClick = [this](TObject *s) { ButtonCancelClick(s); };
  ButtonCancel->SetModalResult(mrCancel);

  // One zero gives the strip and ShowCurrent an element to show before a variable is set.
  values_.assign(1, 0.0);
  DrawArray();
}

std::string TEditParameterDialog::Format(double v, int digit) const {
  return FormatValueWithUnit(v, unit_, fvAutoPrefix, digit, true);
}

// The index is not checked here; it has to be below StripCount.
std::string TEditParameterDialog::StripText(int index) const {
  return Format(values_[static_cast<std::size_t>(index)], varDigit_);
}

void TEditParameterDialog::ShowCurrent() {
  if (!values_.empty())
    EditArrayValue->SetValue(values_[static_cast<std::size_t>(CurrentIndex())]);
}

void TEditParameterDialog::Refuse(const std::string &text) const {
  GetMailBox()->Post(kSender, 2, "%s: %s", name_.c_str(), text.c_str());
}

// The order matters: TakeVariable supplies the copy and name, and the unit and digits must be
// known before ParseValues reads and formats numbers with them.
void TEditParameterDialog::SetParameter(SVariable *variable, const SPropImage *prop) {
  if (!variable)
    return;
  TakeVariable(variable);
  // Without a property image a default-constructed one supplies unit, digits and limits, so the
  // code below needs no null checks.
  static const SPropImage none;
  if (!prop)
    prop = &none;
  unit_ = prop->GetUnit();
  SetCaption("Variable: " + name_ + " (" + copy_.GetDeviceText() + ")");
  digit_ = prop->GetSignificantDigit();
  varDigit_ = copy_.digits;
  const std::wstring unit = ToWide(unit_);
  // The step's lower limit is the negated maximum, so a sweep can run downwards: with a maximum of
  // 10 the step may lie between -10 and 10.
  for (SSpinEdit *e : {EditFromStep, EditStep, EditFromTo, EditTo, EditArrayValue})
    SetupSpinEdit(e, e->GetValue(), unit, digit_, e == EditStep ? -prop->GetMaxLimit() : prop->GetMinLimit(),
                  prop->GetMaxLimit(), prop->GetIncrement(), prop->GetMinIncrement());
  openingText_ = copy_.GetText(0);
  ParseValues(openingText_);
  // Must follow ParseValues, which checks the button tested here. For a list property a range mode
  // stays available only if the text opened in it: "0 step 1" leaves Step and Array, "0 to 3"
  // leaves To and Array, and "0,2,1" leaves Array alone.
  if (prop->IsList()) {
    if (!RadioButtonTo->Checked()) {
      RadioButtonTo->SetEnabled(false);
      EditStep->SetMinIncrement(1);
    }
    if (!RadioButtonStep->Checked())
      RadioButtonStep->SetEnabled(false);
  }
  // Set after the parse, because the Update methods called from there test this flag before
  // sending.
  sending_ = true;
}

void TEditParameterDialog::EnableModes(bool step, bool to, bool array) {
  EditFromStep->SetEnabled(step);
  EditStep->SetEnabled(step);
  EditFromTo->SetEnabled(to);
  EditTo->SetEnabled(to);
  EditArrayValue->SetEnabled(array);
}

bool TEditParameterDialog::ParseValues(const std::string &text, bool refuse) {
  // At least one value is kept, even for an axis without points.
  const std::size_t n = static_cast<std::size_t>(points_ < 1 ? 1 : points_);
  // "logto" is looked for first because it also contains "to", and a plain "to" would cut the text
  // in the wrong place. A text with none of the three words is taken as a list.
  const std::size_t log = text.find("logto");
  const std::size_t step = log == std::string::npos ? text.find("step") : std::string::npos;
  const std::size_t to = log == std::string::npos && step == std::string::npos ? text.find("to") : std::string::npos;
  if (log == std::string::npos && step == std::string::npos && to == std::string::npos) {
    // A list: one value per point, each followed by one separator character.
    std::vector<double> read(n, 0.0);
    // Values are read into a local list, so a refusal leaves values_ as it was. For four points,
    // "1,2" is refused as holding 2 values, or becomes 1,2,0,0 without refuse. Values beyond the
    // last point are not read.
    std::istringstream in(text);
    for (std::size_t i = 0; i < n; ++i) {
      try {
        read[i] = static_cast<double>(ParseStreamValue(in, unit_));
      } catch (const std::exception &) {
        if (refuse) {
          // With error bits left set, peek would report the end whatever comes next. Once they are
          // cleared it tells a list that is too short from a value that cannot be read.
          in.clear();
          if (in.peek() == std::char_traits<char>::eof())
            Refuse("the list holds " + std::to_string(i) + " values for " + std::to_string(n) +
                   " points; nothing was changed.");
          else
            Refuse("value " + std::to_string(i + 1) + " of the list cannot be read; nothing was changed.");
          return false;
        }
        break;
      }
      SkipSeparator(in);
    }
    values_ = std::move(read);
    SetIndex(0);
    RadioButtonArray->SetChecked(true);
    EnableModes(false, false, true);
    ShowCurrent();
    DrawArray();
    UpdateArray();
    return true;
  }
  // The size set here is the point count that the fill methods use; they overwrite elements but
  // never resize.
  values_.assign(n, 0.0);
  SetIndex(0);
  if (log != std::string::npos || to != std::string::npos) {
    const std::size_t p = log != std::string::npos ? log : to;
    RadioButtonTo->SetChecked(true);
    EnableModes(false, true, false);
    EditFromTo->SetString(ToWide(text.substr(0, p)));
    // Skips the keyword, 5 characters for "logto" and 2 for "to". In "1 logto 100" the word starts
    // at 2, so From gets "1 " and To gets " 100".
    EditTo->SetString(ToWide(text.substr(p + (log != std::string::npos ? 5 : 2))));
    // Must come before UpdateTo, which reads this button to choose the linear or logarithmic fill.
    ButtonLogTo->SetDown(log != std::string::npos);
    UpdateTo();
  } else {
    RadioButtonStep->SetChecked(true);
    EnableModes(true, false, false);
    EditFromStep->SetString(ToWide(text.substr(0, step)));
    EditStep->SetString(ToWide(text.substr(step + 4)));
    UpdateStep();
  }
  return true;
}

void TEditParameterDialog::FillArrayFromStep() {
  const std::size_t n = values_.size();
  EditFromTo->SetValue(from_);
  // The end follows from the number of intervals, one less than the values: from 2 with step 0.5
  // and five values gives 4 * 0.5 + 2 = 4.
  to_ = static_cast<double>(n ? n - 1 : 0) * step_ + from_;
  EditTo->SetValue(to_);
  FillValues(from_, step_, false);
}

// With log, first and step are already base-10 logarithms. Because the step is added repeatedly,
// rounding adds up and the last value can differ slightly from To.
void TEditParameterDialog::FillValues(double first, double step, bool log) {
  // Each value the previous one plus the step (of the logarithm with log).
  double x = first;
  for (double &v : values_) {
    v = log ? std::pow(10.0, x) : x;
    x += step;
  }
  ShowCurrent();
  DrawArray();
}

// The log check comes before any write, so a refused range leaves edits and values untouched. For
// 1 to 100 with three points the exponents run 0, 1, 2 and the values are 1, 10, 100, while step_
// and the step edit get the linear 49.5.
bool TEditParameterDialog::FillArrayFromTo() {
  const std::size_t n = values_.size();
  const bool log = ButtonLogTo->Down();
  if (log && !(from_ > 0 && to_ > 0))
    return false;
  EditFromStep->SetValue(from_);
  // A single value has no interval, and dividing by n - 1 would divide by zero; the step is then
  // the whole span and the list holds From alone.
  step_ = n < 2 ? to_ - from_ : (to_ - from_) / static_cast<double>(n - 1);
  EditStep->SetValue(step_);
  if (log)
    FillValues(std::log10(from_),
               n < 2 ? to_ - from_ : (std::log10(to_) - std::log10(from_)) / static_cast<double>(n - 1), true);
  else
    FillValues(from_, step_, false);
  return true;
}

void TEditParameterDialog::UpdateStep() {
  if (!RadioButtonStep->Checked())
    return;
  from_ = EditFromStep->GetValue();
  step_ = EditStep->GetValue();
  FillArrayFromStep();
  // The text has the form that ParseValues splits at "step", with each number written to the
  // digits of its own edit.
  MemoArray->SetText(Format(from_, EditFromStep->LastSignificantDigit()) + " step " +
                     Format(step_, EditStep->LastSignificantDigit()));
  if (sending_)
    SendValues(Tag(), axisType_, name_, MemoArray->Text());
}

void TEditParameterDialog::UpdateTo() {
  if (!RadioButtonTo->Checked())
    return;
  from_ = EditFromTo->GetValue();
  to_ = EditTo->GetValue();
  // On refusal the memo keeps its previous text, although from_ and to_ already hold the refused
  // entries.
  if (!FillArrayFromTo()) {
    Refuse("a logarithmic range needs From and To above 0; nothing was sent.");
    return;
  }
  MemoArray->SetText(Format(from_, EditFromTo->LastSignificantDigit()) +
                     (ButtonLogTo->Down() ? " logto " : " to ") + Format(to_, EditTo->LastSignificantDigit()));
  if (sending_)
    SendValues(Tag(), axisType_, name_, MemoArray->Text());
}

void TEditParameterDialog::UpdateArray() {
  if (!RadioButtonArray->Checked())
    return;
  std::string text;
  text.reserve(values_.size() * 12);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i)
      text += ',';
    text += Format(values_[i], varDigit_);
  }
  MemoArray->SetText(text);
  // A list has no end or step, so these edits go to 0 and both From edits take the first value.
  // After 3,5,9, a change to Step mode therefore starts as 3,3,3.
  EditTo->SetValue(0);
  EditStep->SetValue(0);
  const double first = values_.empty() ? 0.0 : values_.front();
  EditFromStep->SetValue(first);
  EditFromTo->SetValue(first);
  if (sending_)
    SendValues(Tag(), axisType_, name_, text);
}


void TEditParameterDialog::RadioButtonStepClick(TObject *) {
  RadioButtonStep->SetChecked(true);
  EnableModes(true, false, false);
  UpdateStep();
}

void TEditParameterDialog::RadioButtonToClick(TObject *) {
  RadioButtonTo->SetChecked(true);
  EnableModes(false, true, false);
  UpdateTo();
}

// The values computed by the previous mode are kept and become the list: from 0 with step 2 and
// three points turns into 0,2,4, open to single edits.
void TEditParameterDialog::RadioButtonArrayClick(TObject *) {
  RadioButtonArray->SetChecked(true);
  EnableModes(false, false, true);
  UpdateArray();
}

void TEditParameterDialog::EditFromStepChange(TObject *) {
  from_ = EditFromStep->GetValue();
  UpdateStep();
}

void TEditParameterDialog::EditStepChange(TObject *) {
  step_ = EditStep->GetValue();
  UpdateStep();
}

void TEditParameterDialog::OnToChange(TObject *) { UpdateTo(); }

void TEditParameterDialog::EditArrayValueModified(TObject *) {
  if (values_.empty())
    return;
  // Only the current point changes, but UpdateArray then rebuilds and sends the whole list.
  values_[static_cast<std::size_t>(CurrentIndex())] = EditArrayValue->GetValue();
  DrawArray();
  UpdateArray();
}

void TEditParameterDialog::ButtonLoadFromFileClick(TObject *) {
  if (!OpenDialog1->Execute())
    return;
  std::ifstream in(OpenDialog1->FileName, std::ios::binary);
  if (!in) {
    Refuse("cannot open \"" + OpenDialog1->FileName + "\"; nothing was changed.");
    return;
  }
  std::ostringstream all;
  all << in.rdbuf();
  // The lines as the memo would join them.
  std::string text;
  std::istringstream lines(all.str());
  for (std::string line; std::getline(lines, line);) {
    // The file is opened in binary mode, so a carriage return can remain at the line end. It is
    // dropped because the list parser skips just one separator character after each value.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!text.empty())
      text += "\n";
    text += line;
  }
  // The file may also hold a range such as "0 to 10", which switches the mode. With refuse set, a
  // short or unreadable list changes nothing.
  ParseValues(text, true);
}

// Earlier changes have already reached the engine, so cancelling means sending the opening text
// again. If no variable was ever taken, there is nothing to restore.
void TEditParameterDialog::ButtonCancelClick(TObject *) {
  if (sending_)
    SendValues(Tag(), axisType_, name_, openingText_);
}
