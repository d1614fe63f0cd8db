#include "platform/vcl/ValueListEditor.h"

#include <QLineEdit>

TValueListEditor::TValueListEditor(TComponent *owner) : TStringGrid(owner) {
  SetColCount(2);
  SetRowCount(1);
  SetFixedRows(1);
  SetFixedCols(1);
  SetOptions(Options() | goEditing | goColSizing);
  SetColWidths(0, 120);
  SetColWidths(1, 150);
  SetTitleCaptions("Key", "Value");
  QObject::connect(InplaceEditor(), &QLineEdit::editingFinished, InplaceEditor(), [this] {
    if (!Destroying())
      CheckValidate();
  });
  TakeSnapshot();
}

TValueListEditor::~TValueListEditor() { QObject::disconnect(InplaceEditor(), nullptr, nullptr, nullptr); }

void TValueListEditor::SetTitleCaptions(const std::string &key, const std::string &value) {
  SetCells(0, 0, key);
  SetCells(1, 0, value);
}

void TValueListEditor::Clear() {
  SetEditorMode(false);
  SetRowCount(1);
  TakeSnapshot();
}

void TValueListEditor::AddLine(const std::string &line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos)
    InsertRow(line, std::string());
  else
    InsertRow(line.substr(0, eq), line.substr(eq + 1));
}

void TValueListEditor::InsertRow(const std::string &key, const std::string &value) {
  int row = FindRow(key);
  if (row < 0) {
    row = RowCount();
    SetRowCount(row + 1);
    SetCells(0, row, key);
  }
  SetCells(1, row, value);
  if (row == shownRow_)
    shownText_ = value;
}

std::string TValueListEditor::Keys(int row) const {
  if (row < 1 || row >= RowCount())
    return {};
  return Cells(0, row);
}

std::string TValueListEditor::Values(const std::string &key) const {
  const int row = FindRow(key);
  return row < 0 ? std::string() : Cells(1, row);
}

void TValueListEditor::SetValues(const std::string &key, const std::string &value) {
  const int row = FindRow(key);
  if (row < 0)
    return;
  SetCells(1, row, value);
  if (row == shownRow_)
    shownText_ = value;
}

int TValueListEditor::FindRow(const std::string &key) const {
  for (int r = 1; r < RowCount(); ++r)
    if (Cells(0, r) == key)
      return r;
  return -1;
}

int TValueListEditor::RowAt(int x, int y) const {
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  return col < 0 ? -1 : row;
}

void TValueListEditor::TakeSnapshot() {
  shownCol_ = Col();
  shownRow_ = Row();
  shownText_ = Cells(shownCol_, shownRow_);
}

void TValueListEditor::CheckValidate() {
  if (validating_ || shownRow_ < 1 || shownRow_ >= RowCount())
    return;
  const std::string now = Cells(shownCol_, shownRow_);
  if (now == shownText_)
    return;
  shownText_ = now;
  if (!OnValidate)
    return;
  validating_ = true;
  OnValidate(this, shownCol_, shownRow_, Cells(0, shownRow_), now);
  validating_ = false;
}

void TValueListEditor::CurrentChanged() {
  CheckValidate(); // the cell being left
  TStringGrid::CurrentChanged();
  TakeSnapshot();
}

void TValueListEditor::KeyDown(uint16_t &key, TShiftState shift) {
  const bool enter = key == VK_RETURN;
  TStringGrid::KeyDown(key, shift);
  if (enter)
    CheckValidate();
}

void TValueListEditor::DoExit() {
  CheckValidate();
  TStringGrid::DoExit();
}
