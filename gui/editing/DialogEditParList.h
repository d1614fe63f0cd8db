// The table loader ("Edit/Load parameters"): the value lists of all swept parameters of one
// axis at once, from the columns of an ASCII table, shown and edited in a grid, combined
// through the math dialog, and sent on OK, one message per parameter.
#pragma once
#include "gui/editing/ParMathForm.h"

#include "components/SpinEdit.h"
#include "model/PropImage.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/OpenDialog.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SAxis;

// The value grid: headers are stored, the values are formatted when their cells are drawn, so
// a table of 1e5 rows costs only the rows on screen.
class TValueGrid : public TStringGrid {
public:
  using TStringGrid::TStringGrid;
  std::function<std::string(int col, int row)> CellText;

protected:
  void DrawCell(int col, int row, const TRect &rect, TGridDrawState state) override;
};
class SSpecImage;
class SVariable;

class TEditParListDialog : public TForm {
public:
  struct SParameterDescription {
    SPropImage Image; // the property's image, named after the variable
    int32_t Column = -1; // the value column it reads; -1 skipped
    double Factor = 1.0; // raw mode
  };
  // The property image of a variable (null when it has none).
  using TPropLookup = std::function<const SPropImage *(const SVariable &variable)>;

  explicit TEditParListDialog(TComponent *owner);

  void SetAxis(SAxis *axis, const SSpecImage *spec);
  void SetAxis(SAxis *axis, const TPropLookup &lookup);
  // Position of the first description reading `column`, -1 when none does.
  int ParameterOfColumn(int column) const;
  // Reads the table file into the value columns; false (columns unchanged, one error line)
  // when it cannot be opened or a parameter's field cannot be read.
  bool LoadFile(const std::string &path);
  void ShowValues();
  // The text of a cell of the value grid below its header (row numbers and values).
  std::string ValueText(int col, int row) const;
  // Applies the math dialog's choice to the value columns.
  void ApplyMath(const TFormParMath::SResult &choice);

  void CheckBoxRawClick(TObject *sender);
  void BitBtnLoadClick(TObject *sender);
  void btnMathClick(TObject *sender);
  void BtnOkClick(TObject *sender);
  void BitBtnInfoClick(TObject *sender);
  void StrGridParametersKeyPress(TObject *sender, wchar_t &key);
  void StrGridParametersDblClick(TObject *sender);
  void StrGridParametersMouseMove(TObject *sender, TShiftState shift, int x, int y);
  void StrGridValuesSelectCell(TObject *sender, int col, int row, bool &canSelect);
  void StrGridValuesTopLeftChanged(TObject *sender);
  void InGridValueSpinEditValueModified(TObject *sender);

  const std::vector<SParameterDescription> &Descriptions() const { return descriptions_; }
  const std::vector<std::vector<double>> &Columns() const { return columns_; }
  int32_t PointCount() const { return points_; }

  TCheckBox *CheckBoxRaw = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TEdit *EditSeparators = nullptr;
  TButton *BitBtnLoad = nullptr, *btnMath = nullptr, *BtnOk = nullptr, *BitCancel = nullptr, *BitBtnInfo = nullptr;
  TStringGrid *StrGridParameters = nullptr;
  TValueGrid *StrGridValues = nullptr;
  SSpinEdit *InGridValueSpinEdit = nullptr, *EditSkipLines = nullptr;
  TOpenDialog *OpenDialog1 = nullptr;

  static const char *const kInfoText;

private:
  std::string FormatValue(int column, double v) const;
  void PlaceEditor();
  void SendParameterValues(int parameter, int column);

  std::vector<SParameterDescription> descriptions_;
  int32_t points_ = 0;
  int32_t axisType_ = 0;
  std::vector<std::vector<double>> columns_;
  int mouseX_ = 0, mouseY_ = 0;
};
