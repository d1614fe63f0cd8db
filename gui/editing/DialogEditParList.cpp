/*
 * Edits the value lists of an axis's parameters in a table, by hand, from a text file or by
 * arithmetic on columns. SetAxis fills two lists: the parameter descriptions and the value
 * columns, linked by each description's zero-based Column, which may be -1 for none. Loading,
 * calculating and cell editing change only these local columns, and ShowValues brings the grid in
 * line with them. Nothing reaches the engine until OK, which sends each column that has a
 * parameter as text.
 */
#include "gui/editing/DialogEditParList.h"
#include "gui/editing/DialogParts.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "gui/editing/ValueStripDialog.h"

#include "components/ControlSetup.h"
#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "experiment/Axis.h"
#include "experiment/Variable.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {
constexpr const char *kSender = "TEditParListDialog";

// The whole field as a number: leading blanks, the number, trailing blanks; false otherwise.
bool PlainNumber(const std::string &field, double &v) {
  // A result with end equal to s means no number was found at all. Text after the number fails
  // too, so "1.5 " gives 1.5 while "1.5 mT" is refused.
  const char *s = field.c_str();
  char *end = nullptr;
  v = std::strtod(s, &end);
  if (end == s)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  return *end == 0;
}
} // namespace

const char *const TEditParListDialog::kInfoText =
    "Parameter's loading routine recognises ASCII files with multiple\ncolumns.\n\nThe lines (rows) in the "
    "file should be separated by LFCR (0xD 0xA)\ncharacters. Column separators are customizable and defined in "
    "the\nSeparators edit box.\nFirst lines (header) of the ASCII file can be skipped by setting\nSkip lines edit "
    "box to the appropriate value above 0.\n\nTo assign file column to particular parameter, set this "
    "parameter's\nColumn value to the serial number of the column. By setting the\nColumn to -1, one can skip "
    "the assignement of parameter.\n\nCheck 'Raw' if the file has values with no units. In this case "
    "the\nloaded values will be multiplied by the Factor given in the\nparameter's table.";

TEditParListDialog::TEditParListDialog(TComponent *owner) : TForm(owner) {
  SetCaption("Edit/Load parameters");
  SetClientSize(520, 420);
  StrGridParameters = new TStringGrid(this);
  StrGridParameters->SetParent(this);
  StrGridParameters->SetBounds(6, 6, 400, 120);
  StrGridParameters->SetColCount(3);
  StrGridParameters->SetRowCount(2);
  StrGridParameters->SetDefaultRowHeight(19);
  StrGridParameters->SetColWidths(0, 200);
  StrGridParameters->SetColWidths(1, 80);
  StrGridParameters->SetColWidths(2, 110);
  StrGridParameters->SetOptions(StrGridParameters->Options() | goEditing | goAlwaysShowEditor | goTabs);
  // The value grid stores no text for its data cells. It asks ValueText while drawing, so a change
  // in the columns needs only a repaint.
  StrGridValues = new TValueGrid(this);
  StrGridValues->CellText = [this](int c, int r) { return ValueText(c, r); };
  StrGridValues->SetParent(this);
  StrGridValues->SetBounds(6, 132, 400, 282);
  // The point number in column 0 is an ordinary cell, not a fixed one. The editor handlers
  // therefore have to turn it away themselves, as value column -1.
  StrGridValues->SetFixedCols(0);
  StrGridValues->SetDefaultRowHeight(19);
  StrGridValues->SetColCount(1);
  StrGridValues->SetRowCount(2);

  CheckBoxRaw = new TCheckBox(this);
  CheckBoxRaw->SetParent(this);
  CheckBoxRaw->SetCaption("Raw (no units)");
  CheckBoxRaw->SetHint("Read unit-less table");
  CheckBoxRaw->SetChecked(true);
  CheckBoxRaw->SetBounds(414, 6, 100, 22);
  Label1 = AddLabel(this, "Skip lines", 414, 34);
  EditSkipLines = CreateIntSpinEdit(this, 414, 52, 100, 22, 0, 0, 100, 1, 1);
  EditSkipLines->SetHint("Skip first N lines in the file\n(File header)");
  Label2 = AddLabel(this, "Separators", 414, 80);
  EditSeparators = new TEdit(this);
  EditSeparators->SetParent(this);
  EditSeparators->SetText(" ,;");
  EditSeparators->SetHint("Separators of table columns, e.g. ','");
  EditSeparators->SetBounds(414, 98, 100, 22);
  BitBtnLoad = AddButton(this, "Load", 422, 132, 84);
  btnMath = AddButton(this, "Math", 422, 162, 84);
  BitBtnInfo = AddButton(this, "Help", 422, 192, 84);
  BtnOk = AddButton(this, "OK", 422, 356, 84);
  BtnOk->SetModalResult(mrOk);
  BitCancel = AddButton(this, "Cancel", 422, 388, 84);
  BitCancel->SetModalResult(mrCancel);
  BitCancel->SetCancel(true);
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = "All Files (*.*)|*.*";

  // The editor is a child of the grid, so the cell rectangles the grid returns can be used as its
  // position without conversion.
  InGridValueSpinEdit = CreateSpinEdit(StrGridValues, 0, 0, 80, 19);
  InGridValueSpinEdit->SetValueType(vtFloat);
  InGridValueSpinEdit->SetVisible(false);
  InGridValueSpinEdit->OnValueModified = [this](TObject *s) { InGridValueSpinEditValueModified(s); };
  InGridValueSpinEdit->OnKeyPress = [this](TObject *s, wchar_t &k) { StrGridParametersKeyPress(s, k); };

  CheckBoxRaw->OnClick = [this](TObject *s) { CheckBoxRawClick(s); };
  BitBtnLoad->OnClick = [this](TObject *s) { BitBtnLoadClick(s); };
  btnMath->OnClick = [this](TObject *s) { btnMathClick(s); };
  BtnOk->OnClick = [this](TObject *s) { BtnOkClick(s); };
  BitBtnInfo->OnClick = [this](TObject *s) { BitBtnInfoClick(s); };
  StrGridParameters->OnKeyPress = [this](TObject *s, wchar_t &k) { StrGridParametersKeyPress(s, k); };
  StrGridParameters->OnDblClick = [this](TObject *s) { StrGridParametersDblClick(s); };
  StrGridParameters->OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) {
    StrGridParametersMouseMove(s, sh, x, y);
  };
  StrGridValues->OnSelectCell = [this](TObject *s, int c, int r, bool &can) { StrGridValuesSelectCell(s, c, r, can); };
  StrGridValues->OnTopLeftChanged = [this](TObject *s) { StrGridValuesTopLeftChanged(s); };
  // The box was checked before its handler was attached, so the handler is called once here to set
  // the number of fixed columns.
  CheckBoxRawClick(CheckBoxRaw);
}

void TEditParListDialog::SetAxis(SAxis *axis, const SSpecImage *spec) {
  // Looks up each variable's property by its device and property index. Without an image every
  // lookup gives null, and the dialog then lists no parameters.
  SetAxis(axis, [spec](const SVariable &v) -> const SPropImage * {
    return spec ? spec->GetPropImage(v.deviceIndex, v.propertyIndex) : nullptr;
  });
}

void TEditParListDialog::SetAxis(SAxis *axis, const TPropLookup &lookup) {
  if (!axis)
    return;
  // The axis size fixes the number of grid rows and the number of points LoadFile reads.
  points_ = axis->GetSize();
  axisType_ = axis->GetType();
  columns_.clear();
  descriptions_.clear();
  for (SVariable *v : *axis) {
    // Variables of another kind, and those with no property image, are left out of the table and
    // so are never sent from here.
    if (!v || v->kind != 1)
      continue;
    const SPropImage *image = lookup ? lookup(*v) : nullptr;
    if (!image)
      continue;
    SParameterDescription d;
    d.Image = *image;
    // The image is a copy, so it can carry the variable's name. SendParameterValues later uses
    // this name as the address of the variable.
    d.Image.Name = v->name;
    d.Image.Group.clear();
    // Both lists grow together, so at the start parameter k owns column k. Loading a file or
    // typing a column number can break this pairing, which is why other code goes through
    // ParameterOfColumn.
    descriptions_.push_back(std::move(d));
    columns_.push_back(v->GetValues());
  }
  StrGridParameters->SetRowCount(static_cast<int>(descriptions_.size()) + 1);
  StrGridParameters->SetCells(0, 0, "Parameter (dbl-click to skip)");
  StrGridParameters->SetCells(1, 0, "Factor");
  StrGridParameters->SetCells(2, 0, "Column (-1 to skip)");
  for (std::size_t k = 0; k < descriptions_.size(); ++k) {
    SParameterDescription &d = descriptions_[k];
    // Column counts from 0 inside and from 1 in the table: the first parameter has Column 0 and
    // shows "1".
    d.Column = static_cast<int32_t>(k);
    d.Factor = 1.0;
    const int row = static_cast<int>(k) + 1;
    StrGridParameters->SetCells(0, row, d.Image.Name + " [" + d.Image.GetUnit() + "]");
    StrGridParameters->SetCells(1, row, "1");
    StrGridParameters->SetCells(2, row, std::to_string(d.Column + 1));
  }
  ShowValues();
}

int TEditParListDialog::ParameterOfColumn(int column) const {
  // If two parameters name the same column, the first one in the table gets it and the other is
  // neither shown nor sent. Callers pass 0 or more, so a skipped parameter with Column -1 never
  // matches.
  for (std::size_t k = 0; k < descriptions_.size(); ++k)
    if (descriptions_[k].Column == column)
      return static_cast<int>(k);
  return -1;
}

std::string TEditParListDialog::FormatValue(int column, double v) const {
  // A column without a parameter has no property to take a unit from, so its values are shown
  // bare.
  const int p = ParameterOfColumn(column);
  if (p < 0)
    return FormatValueWithUnit(v, "", fvAutoPrefix, -3, true);
  const SPropImage &image = descriptions_[static_cast<std::size_t>(p)].Image;
  return FormatValueWithUnit(v, image.GetUnit(), fvAutoPrefix, image.GetSignificantDigit(), true);
}

void TEditParListDialog::ShowValues() {
  // The editor is hidden first because the cell under it may now belong to another column or
  // parameter, or be gone.
  InGridValueSpinEdit->SetVisible(false);
  const int cols = static_cast<int>(columns_.size());
  StrGridValues->SetColCount(cols + 1);
  StrGridValues->SetRowCount(points_ + 1);
  StrGridValues->SetCells(0, 0, "N");
  for (int c = 0; c < cols; ++c) {
    const int p = ParameterOfColumn(c);
    // A column that no parameter uses is headed by its number from 1 in brackets: the third one
    // shows "(3)".
    StrGridValues->SetCells(c + 1, 0, p >= 0 ? descriptions_[static_cast<std::size_t>(p)].Image.Name
                                             : "(" + std::to_string(c + 1) + ")");
  }
  StrGridValues->Invalidate();
}

std::string TEditParListDialog::ValueText(int col, int row) const {
  // Grid column 0 is the point number and grid column c shows value column c - 1, while row 0 is
  // the header. Indices outside the table give an empty text.
  if (row < 1 || row > points_ || col < 0 || col > static_cast<int>(columns_.size()))
    return {};
  if (col == 0)
    return std::to_string(row);
  const std::vector<double> &column = columns_[static_cast<std::size_t>(col - 1)];
  const auto r = static_cast<std::size_t>(row - 1);
  // Columns may be shorter than the axis, and the missing points are drawn empty.
  return r < column.size() ? FormatValue(col - 1, column[r]) : std::string();
}

void TValueGrid::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  // The header row goes to the base class, which draws the texts stored with SetCells. All other
  // rows are drawn from CellText.
  if (CellText && row > 0)
    DrawCellText(rect, CellText(col, row));
  else
    TStringGrid::DrawCell(col, row, rect, state);
}

// Reads the file into local columns and replaces the dialog's columns only at the end, so a failed
// load leaves the table as it was. Returns false after posting the reason.
bool TEditParListDialog::LoadFile(const std::string &path) {
  const std::string separators = EditSeparators->Text();
  const bool raw = CheckBoxRaw->Checked();
  // Binary mode leaves the carriage return in the line. It is cut off below, so files with and
  // without it read the same.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    GetMailBox()->Post(kSender, 2, "Cannot open \"%s\"; nothing was loaded.", path.c_str());
    return false;
  }
  std::string line;
  const int skip = EditSkipLines->GetAsInteger();
  // Skipped header lines are counted too, so messages give the true line of the file: with two
  // skipped, the first data line is 3.
  int lineNo = 0;
  for (int i = 0; i < skip && std::getline(in, line); ++i)
    ++lineNo;
  std::vector<std::vector<double>> columns;
  std::vector<int> param;
  std::vector<double> factor;
  std::vector<std::string> fields;
  int read = 0;
  // One line is one point. Lines beyond the number of points are not read.
  for (int i = 0; i < points_ && std::getline(in, line); ++i) {
    ++lineNo;
    ++read;
    // The line end and trailing blanks make no field.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty())
      continue; // an empty line takes its point and stores nothing
    SplitString(line, fields, 0, separators, "");
    while (columns.size() < fields.size()) {
      columns.emplace_back(static_cast<std::size_t>(points_), 0.0);
      // The size of param is the index of the column just added, because param gets its entry only
      // afterwards. Parameter and factor are looked up once per column, not for every field.
      const int p = ParameterOfColumn(static_cast<int>(param.size()));
      param.push_back(p);
      factor.push_back(p >= 0 ? descriptions_[static_cast<std::size_t>(p)].Factor : 1.0);
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const int p = param[k];
      double v = 0;
      bool ok;
      if (!raw && p >= 0) {
        // NaN marks a text that can't be read, since any ordinary number could be a valid value.
        const double bad = std::nan("");
        v = ParseValueOr(fields[k], descriptions_[static_cast<std::size_t>(p)].Image.GetUnit(), bad);
        ok = !std::isnan(v);
      } else {
        ok = PlainNumber(fields[k], v);
        if (!ok && p < 0) { // a column no parameter reads: its leading number, 0 when none
          v = std::strtod(fields[k].c_str(), nullptr);
          ok = true;
        }
        // The factor applies only to raw files. With factor 0.001 a raw field "250" is stored as
        // 0.25; where units are read, the text already gives the scale.
        v *= raw ? factor[k] : 1.0;
      }
      // Only a column with a parameter can fail, since the others fall back to a number above.
      // That is why p is a valid index in the message.
      if (!ok) {
        GetMailBox()->Post(kSender, 2,
                           "Line %d, column %d of \"%s\" (\"%s\") cannot be read as a value of %s; nothing was "
                           "loaded.",
                           lineNo, static_cast<int>(k) + 1, path.c_str(), fields[k].c_str(),
                           descriptions_[static_cast<std::size_t>(p)].Image.Name.c_str());
        return false;
      }
      columns[k][static_cast<std::size_t>(i)] = v;
    }
  }
  if (read < points_)
    GetMailBox()->Post(kSender, 3, "\"%s\" holds %d of the %d points; the other %d stay 0.", path.c_str(), read,
                       points_, points_ - read);
  // From here on the number of columns is that of the file. A parameter whose Column lies beyond
  // it has no values and is not sent on OK.
  columns_ = std::move(columns);
  ShowValues();
  return true;
}

void TEditParListDialog::BitBtnLoadClick(TObject *) {
  if (OpenDialog1->Execute())
    LoadFile(OpenDialog1->FileName);
}

void TEditParListDialog::ApplyMath(const TFormParMath::SResult &m) {
  // Turns a position in the parameter table into its value column. The result is null for a bad
  // position, a skipped parameter or a column that isn't loaded.
  auto columnOf = [&](int position) -> std::vector<double> * {
    if (position < 0 || position >= static_cast<int>(descriptions_.size()))
      return nullptr;
    const int c = descriptions_[static_cast<std::size_t>(position)].Column;
    return c >= 0 && c < static_cast<int>(columns_.size()) ? &columns_[static_cast<std::size_t>(c)] : nullptr;
  };
  std::vector<double> *res = columnOf(m.Result);
  std::vector<double> *a = m.Argument1 >= 0 ? columnOf(m.Argument1) : nullptr;
  std::vector<double> *b = m.Argument2 >= 0 ? columnOf(m.Argument2) : nullptr;
  // A negative argument position means its constant is used instead. Nothing is calculated without
  // a result column, when a named argument has no column, or when both arguments are constants.
  if (!res || (m.Argument1 >= 0 && !a) || (m.Argument2 >= 0 && !b) || (!a && !b))
    return;
  // Over the shortest of the columns taking part; no column is read or written past its end.
  std::size_t n = res->size();
  if (a)
    n = std::min(n, a->size());
  if (b)
    n = std::min(n, b->size());
  // Columns are copied and constants spread to n equal values, so the loop treats both alike. The
  // copies also let the result column be one of the arguments.
  const std::vector<double> x = a ? *a : std::vector<double>(n, m.Constant1);
  const std::vector<double> y = b ? *b : std::vector<double>(n, m.Constant2);
  for (std::size_t i = 0; i < n; ++i) {
    switch (m.Operation) {
    case 1: (*res)[i] = x[i] - y[i]; break;
    case 2: (*res)[i] = x[i] * y[i]; break;
    case 3:
      // A divisor of magnitude 1e-20 or less leaves the point as it was.
      if (std::fabs(y[i]) > 1e-20)
        (*res)[i] = x[i] / y[i];
      break;
    // Any operation number other than 1, 2 and 3 adds.
    default: (*res)[i] = x[i] + y[i]; break;
    }
  }
  ShowValues();
}

void TEditParListDialog::btnMathClick(TObject *) {
  std::vector<SPropImage> images;
  // The images are passed in table order, so the positions in the returned choice can be used by
  // ApplyMath as indices of descriptions_.
  for (const auto &d : descriptions_)
    images.push_back(d.Image);
  if (images.empty())
    return;
  TFormParMath math(this, images);
  math.CenterOver(this);
  if (math.ShowModal() == mrOk)
    ApplyMath(math.Choice);
}

void TEditParListDialog::SendParameterValues(int parameter, int column) {
  const SParameterDescription &d = descriptions_[static_cast<std::size_t>(parameter)];
  const std::vector<double> &values = columns_[static_cast<std::size_t>(column)];
  std::string text;
  // Twelve characters per value is only a starting guess to save reallocations; longer texts still
  // fit.
  text.reserve(values.size() * 12);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i)
      text += ',';
    // Values go out as text with unit and prefix, separated by commas, so the receiver gets the
    // formatted precision rather than the full double.
    text += FormatValueWithUnit(values[i], d.Image.GetUnit(), fvAutoPrefix, d.Image.GetSignificantDigit(), true);
  }
  expedit::Send(expedit::VariableEdit(expedit::PanelOfDialog(Tag()), axisType_, d.Image.Name,
                                      {SSerialBlock(expedit::kVarValueText, text)}));
}

void TEditParListDialog::BtnOkClick(TObject *) {
  // Goes through the columns, not the parameters, so a skipped parameter or one without a loaded
  // column sends nothing and keeps its present values. One message goes out per column.
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (const int p = ParameterOfColumn(c); p >= 0)
      SendParameterValues(p, c);
}

void TEditParListDialog::BitBtnInfoClick(TObject *) { MessageDlg(kInfoText, mtInformation, mbOK); }

void TEditParListDialog::CheckBoxRawClick(TObject *) {
  // Fixed columns can't be edited. In raw mode only the name is fixed; otherwise the factor is
  // fixed too, because LoadFile doesn't use it then.
  StrGridParameters->SetFixedCols(CheckBoxRaw->Checked() ? 1 : 2);
}

void TEditParListDialog::StrGridParametersKeyPress(TObject *, wchar_t &key) {
  // A typed factor or column number takes effect on Enter; until then the description keeps the
  // old one.
  if (key != L'\r')
    return;
  const int row = StrGridParameters->Row();
  const int col = StrGridParameters->Col();
  if (row < 1 || row > static_cast<int>(descriptions_.size()))
    return;
  SParameterDescription &d = descriptions_[static_cast<std::size_t>(row - 1)];
  double v = 0;
  if (!PlainNumber(StrGridParameters->Cells(col, row), v))
    return; // not a number: ignored
  if (col == 1) {
    d.Factor = v;
  } else if (col == 2) {
    // The fraction is cut off and the number turned into a zero-based index: 3 becomes column 2,
    // while 0 and negative numbers become -1 and skip the parameter.
    const int n = static_cast<int>(v);
    d.Column = n > 0 ? n - 1 : -1;
    // A new column number changes headings, units and which cells can be edited, so the grid is
    // set up again. A new factor matters only at the next load.
    ShowValues();
  }
}

void TEditParListDialog::StrGridParametersMouseMove(TObject *, TShiftState, int x, int y) {
  // The double-click event carries no position, so the last one seen is kept for it.
  mouseX_ = x;
  mouseY_ = y;
}

void TEditParListDialog::StrGridParametersDblClick(TObject *) {
  int col, row;
  StrGridParameters->MouseToCell(mouseX_, mouseY_, col, row);
  // Only the name column of a parameter row reacts; the header and the other columns are ignored.
  if (col != 0 || row < 1 || row > static_cast<int>(descriptions_.size()))
    return;
  StrGridParameters->SetCells(2, row, "-1");
  descriptions_[static_cast<std::size_t>(row - 1)].Column = -1;
  ShowValues();
}

void TEditParListDialog::PlaceEditor() {
  const TRect r = StrGridValues->CellRect(StrGridValues->Col(), StrGridValues->Row());
  // An empty rectangle means the cell is scrolled out of view. The editor then stays hidden until
  // a cell is selected again, because scrolling only moves a visible editor.
  if (r.Width() <= 0) {
    InGridValueSpinEdit->SetVisible(false);
    return;
  }
  InGridValueSpinEdit->SetBounds(r.Left + 1, r.Top + 1, r.Width() - 1, r.Height() - 1);
}

void TEditParListDialog::StrGridValuesSelectCell(TObject *, int col, int row, bool &) {
  // The position comes from the arguments, since the grid raises this event before its own Col and
  // Row change. The selection itself is never refused; cells without a parameter or a value only
  // get no editor.
  const int c = col - 1;
  const int p = c >= 0 ? ParameterOfColumn(c) : -1;
  if (p < 0 || row < 1 || static_cast<std::size_t>(row - 1) >= columns_[static_cast<std::size_t>(c)].size()) {
    InGridValueSpinEdit->SetVisible(false);
    return;
  }
  const SPropImage &image = descriptions_[static_cast<std::size_t>(p)].Image;
  const TRect r = StrGridValues->CellRect(col, row);
  InGridValueSpinEdit->SetBounds(r.Left + 1, r.Top + 1, r.Width() - 1, r.Height() - 1);
  // The editor takes its unit, limits and steps from the property of the parameter that owns the
  // column.
  InGridValueSpinEdit->SetValueExt(columns_[static_cast<std::size_t>(c)][static_cast<std::size_t>(row - 1)],
                                   ToWide(image.GetUnit()), image.GetMinLimit(), image.GetMaxLimit(),
                                   image.GetMinIncrement(), image.GetIncrement(), image.GetSignificantDigit());
  InGridValueSpinEdit->SetAbsolutePrecision(image.GetSignificantDigit() != 0);
  InGridValueSpinEdit->SetVisible(true);
  InGridValueSpinEdit->SetFocus();
}

void TEditParListDialog::StrGridValuesTopLeftChanged(TObject *) {
  if (InGridValueSpinEdit->Visible())
    PlaceEditor();
}

void TEditParListDialog::InGridValueSpinEditValueModified(TObject *) {
  const int col = StrGridValues->Col(), row = StrGridValues->Row();
  const int c = col - 1;
  // The number column, the header and columns without a parameter take no value.
  if (c < 0 || ParameterOfColumn(c) < 0 || row < 1)
    return;
  std::vector<double> &column = columns_[static_cast<std::size_t>(c)];
  if (static_cast<std::size_t>(row - 1) >= column.size())
    return;
  // The value goes straight into the column that OK sends, and the repaint shows it because the
  // grid draws from the columns.
  column[static_cast<std::size_t>(row - 1)] = InGridValueSpinEdit->GetValue();
  StrGridValues->Invalidate();
}
