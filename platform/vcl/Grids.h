// The string grid of the GUI toolkit layer: a table of texts with fixed header rows and
// columns, a default row height, column widths the user may drag, and a vertical scroll bar
// that scrolls the rows below the fixed ones.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>
#include <vector>

class QScrollBar;

class TStringGrid : public TCustomControl {
public:
  explicit TStringGrid(TComponent *owner);
  ~TStringGrid() override;

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  void SetColCount(int n);
  void SetRowCount(int n);
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }
  void SetFixedRows(int n);
  void SetFixedCols(int n);
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int c) const;
  void SetColWidths(int c, int width);
  // Lets the user drag the column borders in the fixed rows.
  void SetColSizing(bool on) { colSizing_ = on; }
  // Text of column c, row r; out-of-range cells read empty and ignore writes.
  std::string Cells(int c, int r) const;
  void SetCells(int c, int r, const std::string &text);
  // The first scrolled row shown below the fixed ones.
  int TopRow() const { return topRow_; }
  void SetTopRow(int r);
  int VisibleRowCount() const;
  // The cell under a point of the control; -1, -1 outside every cell.
  void MouseToCell(int x, int y, int &col, int &row) const;
  // The cell's rectangle in the control's coordinates (empty when scrolled away).
  TRect CellRect(int c, int r) const;

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  class WheelFilter;
  int RowTop(int r) const; // -1 when the row is scrolled away
  int ColLeft(int c) const;
  int ColumnBorderAt(int x, int y) const;
  void UpdateScrollBar();
  int ClientWidthNoBar() const;

  int colCount_ = 5, rowCount_ = 5, fixedRows_ = 1, fixedCols_ = 1;
  int rowHeight_ = 24;
  int topRow_ = 1;
  std::vector<int> colWidths_;
  std::vector<std::vector<std::string>> cells_; // by row
  QScrollBar *bar_ = nullptr;
  bool colSizing_ = false;
  int dragCol_ = -1, dragStartX_ = 0, dragStartWidth_ = 0;
};
