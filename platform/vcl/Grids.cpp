#include "platform/vcl/Grids.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {
constexpr int kGridLine = 1;
} // namespace

// The grid widget's own events before Qt handles them: the wheel scrolls three rows a notch,
// and Tab moves between cells (goTabs) instead of leaving the grid.
class TCustomGrid::KeyFilter : public QObject {
public:
  KeyFilter(TCustomGrid *grid, QObject *parent) : QObject(parent), grid_(grid) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Wheel) {
      const int steps = static_cast<QWheelEvent *>(e)->angleDelta().y() / 120;
      grid_->SetTopRow(grid_->TopRow() - 3 * steps);
      return true;
    }
    if (e->type() == QEvent::KeyPress) {
      auto *k = static_cast<QKeyEvent *>(e);
      if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (grid_->Options() & goTabs))
        return grid_->TabCell(k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier));
    }
    return false;
  }

private:
  TCustomGrid *grid_;
};

TCustomGrid::TCustomGrid(TComponent *owner)
    : TCustomControl(owner), bar_(new QScrollBar(Qt::Vertical, Widget())), hbar_(new QScrollBar(Qt::Horizontal, Widget())) {
  SetColor(clWindow);
  colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int v) {
    if (v + fixedRows_ != topRow_)
      SetTopRow(v + fixedRows_);
  });
  hbar_->setVisible(false);
  QObject::connect(hbar_, &QScrollBar::valueChanged, hbar_, [this](int v) {
    if (v + fixedCols_ != leftCol_)
      SetLeftCol(v + fixedCols_);
  });
  Widget()->installEventFilter(new KeyFilter(this, Widget()));
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() {
  QObject::disconnect(bar_, nullptr, nullptr, nullptr);
  QObject::disconnect(hbar_, nullptr, nullptr, nullptr);
}

void TCustomGrid::SetColCount(int n) {
  colCount_ = std::max(0, n);
  colWidths_.resize(static_cast<size_t>(colCount_), defaultColWidth_);
  SizeChanged();
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, LastLeftCol()));
  UpdateScrollBar();
  if (col_ >= colCount_ || col_ < fixedCols_)
    col_ = std::max(fixedCols_, std::min(col_, colCount_ - 1));
  CurrentChanged();
  Invalidate();
}

void TCustomGrid::SetRowCount(int n) {
  rowCount_ = std::max(0, n);
  SizeChanged();
  if (row_ >= rowCount_ || row_ < fixedRows_)
    row_ = std::max(fixedRows_, std::min(row_, rowCount_ - 1));
  SetTopRow(topRow_);
  UpdateScrollBar();
  CurrentChanged();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int n) {
  fixedRows_ = std::max(0, n);
  row_ = std::max(row_, fixedRows_);
  SetTopRow(topRow_);
  CurrentChanged();
  Invalidate();
}

void TCustomGrid::SetFixedCols(int n) {
  fixedCols_ = std::max(0, n);
  col_ = std::max(col_, fixedCols_);
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, LastLeftCol()));
  UpdateScrollBar();
  CurrentChanged();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(1, h);
  SetTopRow(topRow_);
  UpdateScrollBar();
  CurrentChanged();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int w) {
  defaultColWidth_ = std::max(0, w);
  std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
  ColWidthsChanged();
  Invalidate();
}

int TCustomGrid::ColWidths(int c) const { return c >= 0 && c < colCount_ ? colWidths_[static_cast<size_t>(c)] : 0; }

void TCustomGrid::SetColWidths(int c, int width) {
  if (c < 0 || c >= colCount_)
    return;
  colWidths_[static_cast<size_t>(c)] = std::max(0, width);
  UpdateScrollBar();
  ColWidthsChanged();
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options) {
  options_ = options;
  Invalidate();
}

int TCustomGrid::VisibleRowCount() const {
  const int room = ClientHeightNoBar() - fixedRows_ * (rowHeight_ + kGridLine);
  return std::max(0, room / (rowHeight_ + kGridLine));
}

void TCustomGrid::SetTopRow(int r) {
  const int last = std::max(fixedRows_, rowCount_ - VisibleRowCount());
  r = std::clamp(r, fixedRows_, last);
  if (r == topRow_ && bar_->value() == r - fixedRows_)
    return;
  const bool moved = r != topRow_;
  topRow_ = r;
  UpdateScrollBar();
  Invalidate();
  if (moved)
    TopLeftChanged();
}

int TCustomGrid::VisibleColCount() const {
  int x = 0;
  for (int c = 0; c < fixedCols_ && c < colCount_; ++c)
    x += colWidths_[static_cast<size_t>(c)] + kGridLine;
  int n = 0;
  for (int c = leftCol_; c < colCount_; ++c, ++n) {
    x += colWidths_[static_cast<size_t>(c)] + kGridLine;
    if (x > ClientWidthNoBar())
      break;
  }
  return n;
}

// The largest first column that still fills the width with the last columns.
int TCustomGrid::LastLeftCol() const {
  int room = ClientWidthNoBar();
  for (int c = 0; c < fixedCols_ && c < colCount_; ++c)
    room -= colWidths_[static_cast<size_t>(c)] + kGridLine;
  int c = colCount_ - 1;
  for (; c > fixedCols_; --c) {
    room -= colWidths_[static_cast<size_t>(c)] + kGridLine;
    if (room < 0)
      return c + 1 < colCount_ ? c + 1 : c;
  }
  return fixedCols_;
}

void TCustomGrid::SetLeftCol(int c) {
  c = std::clamp(c, fixedCols_, std::max(fixedCols_, LastLeftCol()));
  if (c == leftCol_ && hbar_->value() == c - fixedCols_)
    return;
  const bool moved = c != leftCol_;
  leftCol_ = c;
  UpdateScrollBar();
  Invalidate();
  if (moved)
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  if (OnTopLeftChanged)
    OnTopLeftChanged(this);
}

bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell)
    OnSelectCell(this, col, row, can);
  return can;
}

bool TCustomGrid::CanCellFocus(int c, int r) const {
  return c >= fixedCols_ && r >= fixedRows_ && c < colCount_ && r < rowCount_;
}

bool TCustomGrid::FocusCell(int c, int r) {
  if (!CanCellFocus(c, r))
    return false;
  if ((c != col_ || r != row_) && !SelectCell(c, r))
    return false;
  col_ = c;
  row_ = r;
  // Into view: the row below the fixed ones, within the visible rows.
  if (r < topRow_)
    SetTopRow(r);
  else if (const int shown = std::max(1, VisibleRowCount()); r >= topRow_ + shown)
    SetTopRow(r - shown + 1);
  if (c < leftCol_) {
    SetLeftCol(c);
  } else if (ColLeftFrom(leftCol_, c) + colWidths_[static_cast<size_t>(c)] > ClientWidthNoBar()) {
    // The first column that shows the cell at the right edge.
    int room = ClientWidthNoBar() - ColLeftFrom(c, c) - colWidths_[static_cast<size_t>(c)];
    int left = c;
    while (left - 1 > leftCol_ && room - (colWidths_[static_cast<size_t>(left - 1)] + kGridLine) >= 0)
      room -= colWidths_[static_cast<size_t>(--left)] + kGridLine;
    SetLeftCol(left);
  }
  CurrentChanged();
  Invalidate();
  return true;
}

bool TCustomGrid::TabCell(bool back) {
  int c = col_, r = row_;
  for (;;) {
    if (back) {
      if (--c < fixedCols_) {
        c = colCount_ - 1;
        if (--r < fixedRows_)
          return false;
      }
    } else if (++c >= colCount_) {
      c = fixedCols_;
      if (++r >= rowCount_)
        return false;
    }
    if (FocusCell(c, r))
      return true;
  }
}

void TCustomGrid::UpdateScrollBar() {
  // The columns first: a horizontal bar takes room from the rows.
  const int lastLeft = LastLeftCol();
  hbar_->setVisible(lastLeft > fixedCols_);
  const int scrolled = rowCount_ - fixedRows_;
  const int shown = VisibleRowCount();
  const bool need = scrolled > shown;
  bar_->setVisible(need);
  const int w = bar_->sizeHint().width();
  bar_->setGeometry(Width() - w, 0, w, ClientHeightNoBar());
  {
    const QSignalBlocker block(bar_);
    bar_->setRange(0, std::max(0, scrolled - shown));
    bar_->setPageStep(std::max(1, shown));
    bar_->setValue(topRow_ - fixedRows_);
  }
  const int h = hbar_->sizeHint().height();
  hbar_->setGeometry(0, Height() - h, ClientWidthNoBar(), h);
  const QSignalBlocker block(hbar_);
  hbar_->setRange(0, std::max(0, LastLeftCol() - fixedCols_));
  hbar_->setPageStep(std::max(1, VisibleColCount()));
  hbar_->setValue(leftCol_ - fixedCols_);
}

int TCustomGrid::ClientWidthNoBar() const { return Width() - (bar_->isVisible() ? bar_->sizeHint().width() : 0); }

int TCustomGrid::ClientHeightNoBar() const {
  return Height() - (hbar_->isVisible() ? hbar_->sizeHint().height() : 0);
}

int TCustomGrid::RowTop(int r) const {
  if (r < fixedRows_)
    return r * (rowHeight_ + kGridLine);
  if (r < topRow_)
    return -1;
  return (fixedRows_ + r - topRow_) * (rowHeight_ + kGridLine);
}

int TCustomGrid::ColLeft(int c) const {
  if (c >= fixedCols_ && c < leftCol_)
    return -1;
  return ColLeftFrom(leftCol_, c);
}

int TCustomGrid::ColLeftFrom(int left, int c) const {
  int x = 0;
  for (int i = 0; i < fixedCols_ && i < c && i < colCount_; ++i)
    x += colWidths_[static_cast<size_t>(i)] + kGridLine;
  for (int i = std::max(left, fixedCols_); i < c && i < colCount_; ++i)
    x += colWidths_[static_cast<size_t>(i)] + kGridLine;
  return x;
}

TRect TCustomGrid::CellRect(int c, int r) const {
  if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_)
    return {};
  const int top = RowTop(r);
  if (top < 0 || top >= ClientHeightNoBar())
    return {};
  const int left = ColLeft(c);
  if (left < 0 || left >= ClientWidthNoBar())
    return {};
  return {left, top, left + colWidths_[static_cast<size_t>(c)], top + rowHeight_};
}

void TCustomGrid::MouseToCell(int x, int y, int &col, int &row) const {
  col = row = -1;
  if (x < 0 || y < 0 || x >= ClientWidthNoBar() || y >= ClientHeightNoBar())
    return;
  int c = 0;
  for (int left = 0; c < colCount_; ++c) {
    if (c >= fixedCols_ && c < leftCol_)
      c = leftCol_;
    if (c >= colCount_)
      break;
    const int right = left + colWidths_[static_cast<size_t>(c)] + kGridLine;
    if (x < right)
      break;
    left = right;
  }
  const int line = y / (rowHeight_ + kGridLine);
  const int r = line < fixedRows_ ? line : topRow_ + line - fixedRows_;
  if (c >= colCount_ || r >= rowCount_)
    return;
  col = c;
  row = r;
}

int TCustomGrid::ColumnBorderAt(int x, int y) const {
  if (!(options_ & goColSizing) || y >= fixedRows_ * (rowHeight_ + kGridLine))
    return -1;
  for (int c = 0; c < colCount_; ++c) {
    if (c >= fixedCols_ && c < leftCol_)
      c = leftCol_;
    if (c >= colCount_ || ColLeft(c) > ClientWidthNoBar())
      break;
    const int right = ColLeft(c) + colWidths_[static_cast<size_t>(c)];
    if (x >= right - 2 && x <= right + 2)
      return c;
  }
  return -1;
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  dragCol_ = button == mbLeft ? ColumnBorderAt(x, y) : -1;
  if (dragCol_ >= 0) {
    dragStartX_ = x;
    dragStartWidth_ = colWidths_[static_cast<size_t>(dragCol_)];
    return; // a border drag is no click on a cell
  }
  if (button == mbLeft) {
    int c, r;
    MouseToCell(x, y, c, r);
    if (!Focused())
      SetFocus();
    if (CanCellFocus(c, r))
      FocusCell(c, r);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
  if (dragCol_ >= 0) {
    SetColWidths(dragCol_, std::max(4, dragStartWidth_ + x - dragStartX_));
    return;
  }
  SetCursor(ColumnBorderAt(x, y) >= 0 ? crSizeWE : crDefault);
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (dragCol_ >= 0) {
    dragCol_ = -1;
    return;
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomGrid::KeyDown(uint16_t &key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const int page = std::max(1, VisibleRowCount());
  int c = col_, r = row_;
  switch (key) {
  case VK_UP: r = std::max(fixedRows_, r - 1); break;
  case VK_DOWN: r = std::min(rowCount_ - 1, r + 1); break;
  case VK_LEFT: c = std::max(fixedCols_, c - 1); break;
  case VK_RIGHT: c = std::min(colCount_ - 1, c + 1); break;
  case VK_PRIOR: r = std::max(fixedRows_, r - page); break;
  case VK_NEXT: r = std::min(rowCount_ - 1, r + page); break;
  case VK_HOME: r = shift.Contains(ssCtrl) ? fixedRows_ : r; c = fixedCols_; break;
  case VK_END: r = shift.Contains(ssCtrl) ? rowCount_ - 1 : r; c = colCount_ - 1; break;
  default: return;
  }
  key = 0;
  FocusCell(c, r);
}

void TCustomGrid::Resize() {
  SetTopRow(topRow_);
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, LastLeftCol()));
  UpdateScrollBar();
  CurrentChanged();
  TCustomControl::Resize();
}

void TCustomGrid::DrawCell(int, int, const TRect &, TGridDrawState) {}

void TCustomGrid::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  const int width = ClientWidthNoBar();
  auto paintRow = [&](int r, int top) {
    int left = 0;
    for (int col = 0; col < colCount_ && left < width; ++col) {
      if (col >= fixedCols_ && col < leftCol_)
        col = leftCol_;
      if (col >= colCount_)
        break;
      const int w = colWidths_[static_cast<size_t>(col)];
      const bool fixed = r < fixedRows_ || col < fixedCols_;
      const bool current = !fixed && r == row_ && (col == col_ || (options_ & goRowSelect));
      TGridDrawState state = fixed ? TGridDrawState{gdFixed} : 0u;
      if (current)
        state |= gdSelected | (Focused() ? TGridDrawState{gdFocused} : 0u);
      const TRect cell{left, top, left + w, top + rowHeight_};
      const bool highlight = current && ((options_ & goRowSelect) || Focused() || (options_ & goDrawFocusSelected));
      c->Brush = TBrush{fixed ? clBtnFace : highlight ? TColor(0xD77800) : Color(), bsSolid};
      c->FillRect(cell);
      c->Font.Color = highlight ? clWhite : clWindowText;
      DrawCell(col, r, cell, state);
      const bool vert = fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine);
      const bool horz = fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
      c->Pen = TPen{clSilver, 1, psSolid, pmCopy};
      if (vert) {
        c->MoveTo(cell.Right, cell.Top);
        c->LineTo(cell.Right, cell.Bottom + 1);
      }
      if (horz) {
        c->MoveTo(cell.Left, cell.Bottom);
        c->LineTo(cell.Right + 1, cell.Bottom);
      }
      left += w + kGridLine;
    }
  };
  for (int r = 0; r < fixedRows_ && r < rowCount_; ++r)
    paintRow(r, RowTop(r));
  for (int r = topRow_; r < rowCount_; ++r) {
    const int top = RowTop(r);
    if (top >= ClientHeightNoBar())
      break;
    paintRow(r, top);
  }
  c->Font.Color = clWindowText;
}

// --- TCustomDrawGrid -------------------------------------------------------------------------

void TCustomDrawGrid::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  if (OnDrawCell)
    OnDrawCell(this, col, row, rect, state);
}

// --- TStringGrid ------------------------------------------------------------------------------

// The editor's keys go to the grid first (its OnKeyDown and OnKeyPress, then the grid's own
// moves), as the keys of the grid itself.
class TStringGrid::EditorFilter : public QObject {
public:
  EditorFilter(TStringGrid *grid, QObject *parent) : QObject(parent), grid_(grid) {}
  void Detach() { grid_ = nullptr; }

protected:
  bool eventFilter(QObject *obj, QEvent *e) override {
    if (!grid_ || grid_->Destroying())
      return false;
    switch (e->type()) {
    case QEvent::KeyPress: {
      auto *k = static_cast<QKeyEvent *>(e);
      if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (grid_->Options() & goTabs))
        return grid_->TabCell(k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier));
      // Left and right move the text cursor inside the editor.
      if (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Home ||
          k->key() == Qt::Key_End)
        return false;
      wchar_t replaced = 0;
      if (TControlWidget::KeyPress(obj, grid_, k, &replaced))
        return true;
      if (replaced) {
        const char32_t ch = static_cast<char32_t>(replaced);
        static_cast<QLineEdit *>(obj)->insert(QString::fromUcs4(&ch, 1));
        return true;
      }
      return false;
    }
    case QEvent::KeyRelease:
      return TControlWidget::KeyRelease(obj, grid_, static_cast<QKeyEvent *>(e));
    case QEvent::Wheel:
      grid_->SetTopRow(grid_->TopRow() - 3 * static_cast<QWheelEvent *>(e)->angleDelta().y() / 120);
      return true;
    default:
      return false;
    }
  }

private:
  TStringGrid *grid_;
};

TStringGrid::TStringGrid(TComponent *owner) : TDrawGrid(owner), editor_(new QLineEdit(Widget())) {
  cells_.assign(static_cast<size_t>(RowCount()), std::vector<std::string>(static_cast<size_t>(ColCount())));
  editor_->setFrame(false);
  editor_->hide();
  editorFilter_ = new EditorFilter(this, editor_);
  editor_->installEventFilter(editorFilter_);
  QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this](const QString &text) {
    if (Destroying())
      return;
    EditorWrote(FromQString(text));
  });
}

TStringGrid::~TStringGrid() {
  editorFilter_->Detach();
  editor_->removeEventFilter(editorFilter_);
  QObject::disconnect(editor_, nullptr, nullptr, nullptr);
}

void TStringGrid::EditorWrote(const std::string &text) {
  if (Col() < 0 || Row() < 0 || Row() >= RowCount() || Col() >= ColCount())
    return;
  cells_[static_cast<size_t>(Row())][static_cast<size_t>(Col())] = text;
  if (OnSetEditText)
    OnSetEditText(this, Col(), Row(), text);
}

void TStringGrid::SizeChanged() {
  cells_.resize(static_cast<size_t>(RowCount()));
  for (auto &row : cells_)
    row.resize(static_cast<size_t>(ColCount()));
}

std::string TStringGrid::Cells(int c, int r) const {
  if (c < 0 || r < 0 || c >= ColCount() || r >= RowCount())
    return {};
  return cells_[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

void TStringGrid::SetCells(int c, int r, const std::string &text) {
  if (c < 0 || r < 0 || c >= ColCount() || r >= RowCount())
    return;
  std::string &cell = cells_[static_cast<size_t>(r)][static_cast<size_t>(c)];
  if (cell == text)
    return;
  cell = text;
  if (c == Col() && r == Row() && EditorMode())
    editor_->setText(ToQString(text));
  // Filling a large table repaints once, not once per cell: only a cell on screen asks.
  if (r < FixedRows() || (r >= TopRow() && r <= TopRow() + VisibleRowCount()))
    Invalidate();
}

void TStringGrid::SetOptions(TGridOptions options) {
  TDrawGrid::SetOptions(options);
  if (!(options & goEditing))
    SetEditorMode(false);
  else if (options & goAlwaysShowEditor)
    SetEditorMode(true);
}

bool TStringGrid::EditorMode() const { return !editor_->isHidden(); }

void TStringGrid::SetEditorMode(bool on) {
  if (on && (Options() & goEditing) && CanCellFocus(Col(), Row())) {
    editStart_ = Cells(Col(), Row());
    editor_->setText(ToQString(editStart_));
    editor_->show();
    PlaceEditor();
    if (Focused() || Widget()->hasFocus())
      editor_->setFocus();
  } else if (!editor_->isHidden()) {
    const bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus)
      SetFocus();
    Invalidate();
  }
}

void TStringGrid::PlaceEditor() {
  if (editor_->isHidden())
    return;
  const TRect r = CellRect(Col(), Row());
  if (r.Width() <= 0) {
    editor_->setGeometry(0, 0, 0, 0); // scrolled away; comes back with its row
    return;
  }
  editor_->setGeometry(r.Left + 1, r.Top + 1, std::max(0, r.Width() - 2), std::max(0, r.Height() - 2));
}

void TStringGrid::CurrentChanged() {
  if (placing_)
    return;
  placing_ = true;
  const bool keep = (Options() & goEditing) && ((Options() & goAlwaysShowEditor) || EditorMode());
  if (keep) {
    const bool focus = editor_->hasFocus();
    editStart_ = Cells(Col(), Row());
    editor_->setText(ToQString(editStart_));
    if (editor_->isHidden())
      editor_->show();
    PlaceEditor();
    if (focus)
      editor_->setFocus();
  }
  placing_ = false;
}

void TStringGrid::TopLeftChanged() {
  PlaceEditor();
  TDrawGrid::TopLeftChanged();
}

void TStringGrid::ColWidthsChanged() { PlaceEditor(); }

void TStringGrid::Resize() {
  TDrawGrid::Resize();
  PlaceEditor();
}

void TStringGrid::KeyDown(uint16_t &key, TShiftState shift) {
  if (key == VK_ESCAPE && EditorMode() && !(Options() & goAlwaysShowEditor)) {
    SetCells(Col(), Row(), editStart_);
    EditorWrote(editStart_);
    SetEditorMode(false);
    key = 0;
    return;
  }
  if (key == VK_RETURN && (Options() & goEditing)) {
    // Enter belongs to the grid: its OnKeyPress sees it, the dialog's default button does not.
    TCustomControl::KeyDown(key, shift);
    if (!key)
      return;
    key = 0;
    wchar_t ch = L'\r';
    KeyPress(ch);
    if (ch && !(Options() & goAlwaysShowEditor))
      SetEditorMode(!EditorMode());
    return;
  }
  TDrawGrid::KeyDown(key, shift);
}

void TStringGrid::KeyPress(wchar_t &key) {
  TDrawGrid::KeyPress(key);
  // A character typed on the grid opens the editor with it.
  if (key >= 32 && (Options() & goEditing) && !EditorMode() && CanCellFocus(Col(), Row())) {
    SetEditorMode(true);
    editor_->setText(QString());
    const char32_t ch = static_cast<char32_t>(key);
    editor_->insert(QString::fromUcs4(&ch, 1));
    EditorWrote(FromQString(editor_->text()));
    editor_->setFocus();
    key = 0;
  }
}

void TStringGrid::DblClick() {
  TDrawGrid::DblClick();
  if ((Options() & goEditing) && !EditorMode())
    SetEditorMode(true);
}

void TStringGrid::DrawCell(int col, int row, const TRect &rect, TGridDrawState state) {
  if (OnDrawCell) {
    TDrawGrid::DrawCell(col, row, rect, state);
    return;
  }
  DrawCellText(rect, cells_[static_cast<size_t>(row)][static_cast<size_t>(col)]);
}

void TStringGrid::DrawCellText(const TRect &rect, const std::string &text) {
  if (text.empty())
    return;
  TCanvas *c = Canvas();
  c->Brush.Style = bsClear;
  c->TextRect(rect, rect.Left + 2, rect.Top + (rect.Height() - c->TextHeight(text)) / 2, text);
  c->Brush.Style = bsSolid;
}
