#include "platform/vcl/Grids.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {
constexpr int kDefaultColWidth = 64;
constexpr int kGridLine = 1;
} // namespace

// Scrolls the grid with the mouse wheel, three rows a notch.
class TStringGrid::WheelFilter : public QObject {
public:
  WheelFilter(TStringGrid *grid, QObject *parent) : QObject(parent), grid_(grid) {}

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::Wheel)
      return false;
    const int steps = static_cast<QWheelEvent *>(e)->angleDelta().y() / 120;
    grid_->SetTopRow(grid_->TopRow() - 3 * steps);
    return true;
  }

private:
  TStringGrid *grid_;
};

TStringGrid::TStringGrid(TComponent *owner) : TCustomControl(owner), bar_(new QScrollBar(Qt::Vertical, Widget())) {
  SetColor(clWindow);
  colWidths_.assign(static_cast<size_t>(colCount_), kDefaultColWidth);
  cells_.assign(static_cast<size_t>(rowCount_), std::vector<std::string>(static_cast<size_t>(colCount_)));
  QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int v) {
    if (v + fixedRows_ != topRow_)
      SetTopRow(v + fixedRows_);
  });
  Widget()->installEventFilter(new WheelFilter(this, Widget()));
  SetBounds(0, 0, 320, 120);
}

TStringGrid::~TStringGrid() { QObject::disconnect(bar_, nullptr, nullptr, nullptr); }

void TStringGrid::SetColCount(int n) {
  colCount_ = std::max(0, n);
  colWidths_.resize(static_cast<size_t>(colCount_), kDefaultColWidth);
  for (auto &row : cells_)
    row.resize(static_cast<size_t>(colCount_));
  Invalidate();
}

void TStringGrid::SetRowCount(int n) {
  rowCount_ = std::max(0, n);
  cells_.resize(static_cast<size_t>(rowCount_), std::vector<std::string>(static_cast<size_t>(colCount_)));
  SetTopRow(topRow_);
  UpdateScrollBar();
  Invalidate();
}

void TStringGrid::SetFixedRows(int n) {
  fixedRows_ = std::max(0, n);
  SetTopRow(topRow_);
  Invalidate();
}

void TStringGrid::SetFixedCols(int n) {
  fixedCols_ = std::max(0, n);
  Invalidate();
}

void TStringGrid::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(1, h);
  UpdateScrollBar();
  Invalidate();
}

int TStringGrid::ColWidths(int c) const {
  return c >= 0 && c < colCount_ ? colWidths_[static_cast<size_t>(c)] : 0;
}

void TStringGrid::SetColWidths(int c, int width) {
  if (c < 0 || c >= colCount_)
    return;
  colWidths_[static_cast<size_t>(c)] = std::max(0, width);
  Invalidate();
}

std::string TStringGrid::Cells(int c, int r) const {
  if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_)
    return {};
  return cells_[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

void TStringGrid::SetCells(int c, int r, const std::string &text) {
  if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_)
    return;
  std::string &cell = cells_[static_cast<size_t>(r)][static_cast<size_t>(c)];
  if (cell == text)
    return;
  cell = text;
  Invalidate();
}

int TStringGrid::VisibleRowCount() const {
  const int room = Height() - fixedRows_ * (rowHeight_ + kGridLine);
  return std::max(0, room / (rowHeight_ + kGridLine));
}

void TStringGrid::SetTopRow(int r) {
  const int last = std::max(fixedRows_, rowCount_ - VisibleRowCount());
  r = std::clamp(r, fixedRows_, last);
  if (r == topRow_ && bar_->value() == r - fixedRows_)
    return;
  topRow_ = r;
  UpdateScrollBar();
  Invalidate();
}

void TStringGrid::UpdateScrollBar() {
  const int scrolled = rowCount_ - fixedRows_;
  const int shown = VisibleRowCount();
  const bool need = scrolled > shown;
  bar_->setVisible(need);
  const int w = bar_->sizeHint().width();
  bar_->setGeometry(Width() - w, 0, w, Height());
  const QSignalBlocker block(bar_);
  bar_->setRange(0, std::max(0, scrolled - shown));
  bar_->setPageStep(std::max(1, shown));
  bar_->setValue(topRow_ - fixedRows_);
}

int TStringGrid::ClientWidthNoBar() const { return Width() - (bar_->isVisible() ? bar_->sizeHint().width() : 0); }

int TStringGrid::RowTop(int r) const {
  if (r < fixedRows_)
    return r * (rowHeight_ + kGridLine);
  if (r < topRow_)
    return -1;
  return (fixedRows_ + r - topRow_) * (rowHeight_ + kGridLine);
}

int TStringGrid::ColLeft(int c) const {
  int x = 0;
  for (int i = 0; i < c && i < colCount_; ++i)
    x += colWidths_[static_cast<size_t>(i)] + kGridLine;
  return x;
}

TRect TStringGrid::CellRect(int c, int r) const {
  if (c < 0 || r < 0 || c >= colCount_ || r >= rowCount_)
    return {};
  const int top = RowTop(r);
  if (top < 0 || top >= Height())
    return {};
  const int left = ColLeft(c);
  return {left, top, left + colWidths_[static_cast<size_t>(c)], top + rowHeight_};
}

void TStringGrid::MouseToCell(int x, int y, int &col, int &row) const {
  col = row = -1;
  if (x < 0 || y < 0 || x >= ClientWidthNoBar())
    return;
  int c = 0;
  for (int left = 0; c < colCount_; ++c) {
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

int TStringGrid::ColumnBorderAt(int x, int y) const {
  if (!colSizing_ || y >= fixedRows_ * (rowHeight_ + kGridLine))
    return -1;
  for (int c = 0; c < colCount_; ++c) {
    const int right = ColLeft(c) + colWidths_[static_cast<size_t>(c)];
    if (x >= right - 2 && x <= right + 2)
      return c;
  }
  return -1;
}

void TStringGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  dragCol_ = button == mbLeft ? ColumnBorderAt(x, y) : -1;
  if (dragCol_ >= 0) {
    dragStartX_ = x;
    dragStartWidth_ = colWidths_[static_cast<size_t>(dragCol_)];
    return; // a border drag is no click on a cell
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TStringGrid::MouseMove(TShiftState shift, int x, int y) {
  if (dragCol_ >= 0) {
    SetColWidths(dragCol_, std::max(4, dragStartWidth_ + x - dragStartX_));
    return;
  }
  SetCursor(ColumnBorderAt(x, y) >= 0 ? crSizeWE : crDefault);
  TCustomControl::MouseMove(shift, x, y);
}

void TStringGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (dragCol_ >= 0) {
    dragCol_ = -1;
    return;
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TStringGrid::Resize() {
  SetTopRow(topRow_);
  UpdateScrollBar();
  TCustomControl::Resize();
}

void TStringGrid::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  const int width = ClientWidthNoBar();
  auto paintRow = [&](int r, int top) {
    int left = 0;
    for (int col = 0; col < colCount_ && left < width; ++col) {
      const int w = colWidths_[static_cast<size_t>(col)];
      const bool fixed = r < fixedRows_ || col < fixedCols_;
      const TRect cell{left, top, left + w, top + rowHeight_};
      c->Brush = TBrush{fixed ? clBtnFace : Color(), bsSolid};
      c->FillRect(cell);
      c->Pen = TPen{clSilver, 1, psSolid, pmCopy};
      c->MoveTo(cell.Right, cell.Top);
      c->LineTo(cell.Right, cell.Bottom + 1);
      c->MoveTo(cell.Left, cell.Bottom);
      c->LineTo(cell.Right + 1, cell.Bottom);
      const std::string &text = cells_[static_cast<size_t>(r)][static_cast<size_t>(col)];
      if (!text.empty()) {
        c->Brush = TBrush{fixed ? clBtnFace : Color(), bsSolid};
        c->TextRect(cell, left + 2, top + (rowHeight_ - c->TextHeight(text)) / 2, text);
      }
      left += w + kGridLine;
    }
  };
  for (int r = 0; r < fixedRows_ && r < rowCount_; ++r)
    paintRow(r, RowTop(r));
  for (int r = topRow_; r < rowCount_; ++r) {
    const int top = RowTop(r);
    if (top >= Height())
      break;
    paintRow(r, top);
  }
}
