// The experiment view's tree grid: owner-drawn rows of two columns without fixed cells or grid
// lines, one current row, a vertical scroll bar, the arrow and page keys and the wheel. The
// frame draws every cell; the grid only lays the cells out and reports selection and scrolling.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>

class QScrollBar;

class SExpViewGrid : public TCustomControl {
public:
  explicit SExpViewGrid(TComponent *owner);
  ~SExpViewGrid() override;

  int RowCount() const { return rowCount_; }
  // The current row stays inside the rows (0 when there are some, -1 without).
  void SetRowCount(int n);
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int c) const { return c == 0 || c == 1 ? colWidths_[c] : 0; }
  void SetColWidths(int c, int width);
  // The width without the scroll bar.
  int ClientWidth() const;
  int Row() const { return row_; }
  // Makes r the current row (kept inside the rows), scrolls it into view and reports it.
  void SetRow(int r);
  int TopRow() const { return topRow_; }
  void SetTopRow(int r);
  // Whole rows that fit.
  int VisibleRowCount() const;
  // The cell's rectangle; empty when out of range or scrolled away.
  TRect CellRect(int col, int row) const;
  // Repaints only that cell (nothing when it is scrolled away).
  void InvalidateCell(int col, int row);
  // The cell under a point; -1, -1 outside the cells.
  void MouseToCell(int x, int y, int &col, int &row) const;

  // Draws one cell into the canvas at its rectangle.
  std::function<void(TCanvas &canvas, int col, int row, const TRect &rect, bool selected)> OnDrawCell;
  // The current row changed (by the user or by SetRow).
  std::function<void(int row)> OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t &key, TShiftState shift) override;

private:
  class WheelFilter;
  void UpdateScrollBar();
  int rowCount_ = 0, rowHeight_ = 24, row_ = -1, topRow_ = 0;
  int colWidths_[2] = {90, 64};
  QScrollBar *bar_ = nullptr;
};
