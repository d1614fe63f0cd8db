// The grids of the GUI toolkit layer.
//
// TCustomGrid lays out a table over a virtual cell model: fixed header rows and columns, a
// default row height, column widths the user may drag, grid lines, a current cell the mouse and
// the keys move (Tab too, with goTabs), and scroll bars for the rows below and the columns right
// of the fixed ones. It asks for the visible cells only (DrawCell), so a table of 1e5 rows costs no more to
// show than one of ten. TDrawGrid hands the drawing to OnDrawCell; TStringGrid stores a text
// per cell and edits it in place (goEditing; with goAlwaysShowEditor the editor stays open on
// the current cell).
#pragma once
#include "platform/vcl/Controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QScrollBar;

enum TGridOption : uint32_t {
  goFixedVertLine = 0x1,
  goFixedHorzLine = 0x2,
  goVertLine = 0x4,
  goHorzLine = 0x8,
  goRangeSelect = 0x10,
  goDrawFocusSelected = 0x20,
  goColSizing = 0x80,
  goEditing = 0x400,
  goTabs = 0x800,
  goRowSelect = 0x1000,
  goAlwaysShowEditor = 0x2000,
  goThumbTracking = 0x4000,
};
using TGridOptions = uint32_t;
inline constexpr TGridOptions kDefaultGridOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

// Draw state bits of a cell.
enum TGridDrawStateFlag : uint32_t { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = uint32_t;

using TSelectCellEvent = std::function<void(TObject *sender, int col, int row, bool &canSelect)>;
using TDrawCellEvent = std::function<void(TObject *sender, int col, int row, const TRect &rect, TGridDrawState state)>;
using TSetEditEvent = std::function<void(TObject *sender, int col, int row, const std::string &value)>;

class TCustomGrid : public TCustomControl {
public:
  explicit TCustomGrid(TComponent *owner);
  ~TCustomGrid() override;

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
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int ColWidths(int c) const;
  void SetColWidths(int c, int width);
  TGridOptions Options() const { return options_; }
  virtual void SetOptions(TGridOptions options);
  // Lets the user drag the column borders in the fixed rows (goColSizing).
  void SetColSizing(bool on) { SetOptions(on ? options_ | goColSizing : options_ & ~goColSizing); }
  // The first scrolled row shown below the fixed ones.
  int TopRow() const { return topRow_; }
  void SetTopRow(int r);
  int VisibleRowCount() const;
  // The first scrolled column shown after the fixed ones (a wide grid scrolls sideways).
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int c);
  int VisibleColCount() const;
  // The width the columns may fill: the control's width less the scroll bar while it shows.
  int ClientWidth() const { return ClientWidthNoBar(); }
  // The current cell (column, row).
  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCol(int c) { FocusCell(c, row_); }
  void SetRow(int r) { FocusCell(col_, r); }
  // Moves the current cell there when SelectCell allows it, and scrolls it into view.
  bool FocusCell(int c, int r);
  // The cell under a point of the control; -1, -1 outside every cell.
  void MouseToCell(int x, int y, int &col, int &row) const;
  // The cell's rectangle in the control's coordinates (empty when scrolled away).
  TRect CellRect(int c, int r) const;

  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

protected:
  // Draws one visible cell; the grid has filled it and draws the lines.
  virtual void DrawCell(int col, int row, const TRect &rect, TGridDrawState state);
  // May the cell become the current one? (OnSelectCell)
  virtual bool SelectCell(int col, int row);
  // The first scrolled row changed. (OnTopLeftChanged)
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged() {}
  // The row or column count changed (cells stored by a derived grid follow).
  virtual void SizeChanged() {}
  // The current cell moved (the string grid's editor follows).
  virtual void CurrentChanged() {}
  bool CanCellFocus(int col, int row) const;

  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t &key, TShiftState shift) override;
  bool CanFocus() const override { return true; }
  // Tab or Shift+Tab, with goTabs: the next or previous cell; false at the grid's ends.
  bool TabCell(bool back);

private:
  class KeyFilter;
  int RowTop(int r) const; // -1 when the row is scrolled away
  int ColLeft(int c) const;  // -1 when the column is scrolled away
  int ColLeftFrom(int left, int c) const;
  int LastLeftCol() const;
  int ColumnBorderAt(int x, int y) const;
  void UpdateScrollBar();
  int ClientWidthNoBar() const;
  int ClientHeightNoBar() const;

  int colCount_ = 5, rowCount_ = 5, fixedRows_ = 1, fixedCols_ = 1;
  int rowHeight_ = 24, defaultColWidth_ = 64;
  int topRow_ = 1;
  int leftCol_ = 1;
  int col_ = 1, row_ = 1;
  TGridOptions options_ = kDefaultGridOptions;
  std::vector<int> colWidths_;
  QScrollBar *bar_ = nullptr;
  QScrollBar *hbar_ = nullptr;
  int dragCol_ = -1, dragStartX_ = 0, dragStartWidth_ = 0;
};

class TCustomDrawGrid : public TCustomGrid {
public:
  using TCustomGrid::TCustomGrid;
  TDrawCellEvent OnDrawCell;

protected:
  void DrawCell(int col, int row, const TRect &rect, TGridDrawState state) override;
};

class TDrawGrid : public TCustomDrawGrid {
public:
  using TCustomDrawGrid::TCustomDrawGrid;
};

class TStringGrid : public TDrawGrid {
public:
  explicit TStringGrid(TComponent *owner);
  ~TStringGrid() override;

  // Text of column c, row r; out-of-range cells read empty and ignore writes.
  std::string Cells(int c, int r) const;
  void SetCells(int c, int r, const std::string &text);
  void SetOptions(TGridOptions options) override;

  // The in-place editor: shown over the current cell (goEditing), its text written to the cell
  // as it is typed. Escape restores the cell's text from before the edit.
  bool EditorMode() const;
  void SetEditorMode(bool on);
  QLineEdit *InplaceEditor() const { return editor_; }

  // The editor wrote a cell's text: each change the user types, and Escape's restored text.
  TSetEditEvent OnSetEditText;

protected:
  void DrawCell(int col, int row, const TRect &rect, TGridDrawState state) override;
  void SizeChanged() override;
  void CurrentChanged() override;
  void TopLeftChanged() override;
  void ColWidthsChanged() override;
  void Resize() override;
  void KeyDown(uint16_t &key, TShiftState shift) override;
  void KeyPress(wchar_t &key) override;
  void DblClick() override;
  // Draws a cell's text as the grid draws its own.
  void DrawCellText(const TRect &rect, const std::string &text);

private:
  class EditorFilter;
  void PlaceEditor();
  // Writes the current cell's text as the editor has it and tells OnSetEditText.
  void EditorWrote(const std::string &text);
  std::vector<std::vector<std::string>> cells_; // by row
  QLineEdit *editor_ = nullptr;
  EditorFilter *editorFilter_ = nullptr;
  std::string editStart_;
  bool placing_ = false;
};
