/*
 * Lays out equal-height rows in two columns and tracks a current row and a top row. Mouse, keys,
 * wheel and scroll bar all end in SetRow or SetTopRow, which clamp their argument, store it and
 * then call the owner back. CellRect holds the geometry that painting and cell repaints rely on,
 * and the scroll bar is a mirror of topRow_ refreshed by UpdateScrollBar.
 */
#include "gui/editing/ExperimentViewGrid.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

// Scrolls the rows with the mouse wheel, three a notch.
class SExpViewGrid::WheelFilter : public QObject {
public:
  WheelFilter(SExpViewGrid *grid, QObject *parent) : QObject(parent), grid_(grid) {}

protected:
  // Qt reports 120 units a notch, positive when turned away from the user, so a delta of 240 moves
  // the top row from 10 to 4. Wheel events are consumed even at the end of the range.
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::Wheel)
      return false;
    const int steps = static_cast<QWheelEvent *>(e)->angleDelta().y() / 120;
    grid_->SetTopRow(grid_->TopRow() - 3 * steps);
    return true;
  }

private:
  SExpViewGrid *grid_;
};

SExpViewGrid::SExpViewGrid(TComponent *owner) : TCustomControl(owner), bar_(new QScrollBar(Qt::Vertical, Widget())) {
  SetColor(clWindow);
  SetTabStop(true);
  bar_->hide();
  QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int v) {
    if (v != topRow_)
      SetTopRow(v);
  });
  // The filter is a child of the widget, which deletes it.
  Widget()->installEventFilter(new WheelFilter(this, Widget()));
  SetBounds(0, 0, 320, 120);
}

// The scroll bar's lambda and the owner's callbacks are cut first, so nothing calls into a
// half-destroyed grid.
SExpViewGrid::~SExpViewGrid() {
  OnDrawCell = nullptr;
  OnSelectCell = nullptr;
  OnTopLeftChanged = nullptr;
  QObject::disconnect(bar_, nullptr, nullptr, nullptr);
}

// Qt counts the bar as visible only once its parents are shown as well, so before that this is the
// full width.
int SExpViewGrid::ClientWidth() const { return Width() - (bar_->isVisible() ? bar_->sizeHint().width() : 0); }

// Rounds down: a height of 100 with rows of 24 gives 4. The row height is never below 1, which
// keeps the division valid.
int SExpViewGrid::VisibleRowCount() const { return std::max(0, Height() / rowHeight_); }

// Does not call OnSelectCell even when the current row moves; an owner that needs the report calls
// SetRow afterwards.
void SExpViewGrid::SetRowCount(int n) {
  rowCount_ = std::max(0, n);
  row_ = rowCount_ == 0 ? -1 : std::clamp(row_, 0, rowCount_ - 1);
  UpdateScrollBar();
  SetTopRow(topRow_);
  Invalidate();
}

void SExpViewGrid::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(1, h);
  UpdateScrollBar();
  Invalidate();
}

void SExpViewGrid::SetColWidths(int c, int width) {
  if (c != 0 && c != 1)
    return;
  colWidths_[c] = std::max(0, width);
  Invalidate();
}

void SExpViewGrid::SetTopRow(int r) {
  // The last page stays full: 20 rows with 6 visible allow a top row of at most 14.
  r = std::clamp(r, 0, std::max(0, rowCount_ - VisibleRowCount()));
  if (r == topRow_) {
    UpdateScrollBar();
    return;
  }
  // Stored before the bar and the owner are told, so both read the new value through the grid.
  topRow_ = r;
  UpdateScrollBar();
  Invalidate();
  if (OnTopLeftChanged)
    OnTopLeftChanged(this);
}

// Scrolls no further than needed: with top row 3 and 6 visible, choosing row 10 makes the top row
// 5. The callback comes last, once CellRect is right for the new position, and also when the row
// did not change.
void SExpViewGrid::SetRow(int r) {
  if (rowCount_ == 0)
    return;
  row_ = std::clamp(r, 0, rowCount_ - 1);
  if (row_ < topRow_)
    SetTopRow(row_);
  else if (row_ >= topRow_ + VisibleRowCount())
    SetTopRow(row_ - VisibleRowCount() + 1);
  Invalidate();
  if (OnSelectCell)
    OnSelectCell(row_);
}

void SExpViewGrid::UpdateScrollBar() {
  const int shown = VisibleRowCount();
  const bool need = rowCount_ > shown;
  const int w = bar_->sizeHint().width();
  bar_->setGeometry(Width() - w, 0, w, Height());
  bar_->setVisible(need);
  // Setting range and value would otherwise emit valueChanged and re-enter SetTopRow.
  const QSignalBlocker block(bar_);
  bar_->setRange(0, std::max(0, rowCount_ - shown));
  bar_->setPageStep(std::max(1, shown));
  bar_->setValue(topRow_);
}

// With top row 3 and a height of 24, row 5 spans 48 to 72. A row cut off at the bottom still gets
// its full rectangle; callers detect a hidden cell by Right not exceeding Left.
TRect SExpViewGrid::CellRect(int col, int row) const {
  if ((col != 0 && col != 1) || row < topRow_ || row >= rowCount_)
    return {};
  const int top = (row - topRow_) * rowHeight_;
  if (top >= Height())
    return {};
  const int left = col == 0 ? 0 : colWidths_[0];
  return {left, top, left + colWidths_[col], top + rowHeight_};
}

void SExpViewGrid::MouseToCell(int x, int y, int &col, int &row) const {
  col = row = -1;
  if (x < 0 || y < 0 || x >= ClientWidth() || x >= colWidths_[0] + colWidths_[1])
    return;
  const int r = topRow_ + y / rowHeight_;
  if (r >= rowCount_)
    return;
  col = x < colWidths_[0] ? 0 : 1;
  row = r;
}

void SExpViewGrid::InvalidateCell(int col, int row) {
  const TRect r = CellRect(col, row);
  if (r.Right > r.Left)
    Widget()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void SExpViewGrid::Paint() {
  TCanvas *c = Canvas();
  // Only the cells the window system asks for: a changed value repaints its own cell.
  TRect dirty = ClientRect();
  // The system clip is in device pixels: a grab of a parent window paints the grid at its
  // offset there, and a high-density screen scales it; the device transform takes both back.
  if (QPainter *p = c->Painter(); p && p->paintEngine() && !p->paintEngine()->systemClip().isEmpty()) {
    const QRect b = p->deviceTransform().inverted().mapRect(QRectF(p->paintEngine()->systemClip().boundingRect()))
                        .toAlignedRect();
    // QRect's right and bottom are the last pixels inside, while TRect's edges lie outside: one of
    // the two added pixels converts, the other widens the area.
    dirty = {b.left(), b.top(), b.right() + 2, b.bottom() + 2};
  }
  auto meets = [&](const TRect &r) {
    return r.Left < dirty.Right && dirty.Left < r.Right && r.Top < dirty.Bottom && dirty.Top < r.Bottom;
  };
  // Also clears the space beside the columns and below the last row, which no cell covers.
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(dirty);
  for (int r = topRow_; r < rowCount_; ++r) {
    if ((r - topRow_) * rowHeight_ >= Height())
      break;
    for (int col = 0; col < 2; ++col) {
      const TRect rect = CellRect(col, r);
      if (rect.Right > rect.Left && OnDrawCell && meets(rect))
        OnDrawCell(*c, col, r, rect, r == row_);
    }
  }
}

void SExpViewGrid::Resize() {
  UpdateScrollBar();
  // A taller grid can leave blank space under the last row; setting the same top row again clamps
  // it.
  SetTopRow(topRow_);
  TCustomControl::Resize();
}

void SExpViewGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  SetFocus();
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  // Selection comes before the base call, so the owner's mouse handler already finds the clicked
  // row current. A click on the current row is not reported again.
  if (row >= 0 && button == mbLeft && row != row_)
    SetRow(row);
  TCustomControl::MouseDown(button, shift, x, y);
}

void SExpViewGrid::KeyDown(uint16_t &key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift); // the owner's handler first; it may consume the key
  if (rowCount_ == 0)
    return;
  int to = row_;
  switch (key) {
  case VK_UP: to = row_ - 1; break;
  case VK_DOWN: to = row_ + 1; break;
  // A page is the number of whole visible rows, at least 1 so the key still moves in a very low
  // grid; from row 2 with 6 visible, page down goes to row 8.
  case VK_PRIOR: to = row_ - std::max(1, VisibleRowCount()); break;
  case VK_NEXT: to = row_ + std::max(1, VisibleRowCount()); break;
  case VK_HOME: to = 0; break;
  case VK_END: to = rowCount_ - 1; break;
  default: return;
  }
  key = 0;
  to = std::clamp(to, 0, rowCount_ - 1);
  if (to != row_)
    SetRow(to);
}
