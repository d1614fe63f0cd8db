#include "components/MultyPanel.h"

#include <algorithm>
#include <cmath>

TFrameAttached::TFrameAttached(TComponent *owner) : TFrame(owner) {
  SetName("FrameAttached");
  OnMouseMove = [this](TObject *sender, TShiftState shift, int x, int y) { FrameMouseMove(sender, shift, x, y); };
}

void TFrameAttached::FrameMouseMove(TObject *, TShiftState shift, int x, int y) {
  MouseX = x;
  MouseY = y;
  MouseShift = shift;
}

SMultyPanel::SMultyPanel(TComponent *owner) : TCustomPanel(owner) {
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  SetParentCtl3D(false);
  SetAutoSize(false);
}

SMultyPanel::~SMultyPanel() = default;

void SMultyPanel::Resize() {
  TCustomPanel::Resize();
  if (ComponentCount() == 0)
    return;
  std::vector<TControl *> left, right;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto *c = dynamic_cast<TControl *>(Components(i));
    if (!c || !c->Visible())
      continue;
    if (c->Tag() >= 0 && c->Tag() <= 999)
      left.push_back(c);
    else if (c->Tag() >= 1000 && c->Tag() <= 1999)
      right.push_back(c);
  }
  auto byKey = [](TControl *a, TControl *b) { return a->Tag() % 100 < b->Tag() % 100; };
  std::stable_sort(left.begin(), left.end(), byKey);
  std::stable_sort(right.begin(), right.end(), byKey);
  const int w = Width(), h = Height();
  const int nL = static_cast<int>(left.size()), nR = static_cast<int>(right.size());
  if (nL > 0) {
    const int width = nR > 0 ? static_cast<int>((w - 8) * ratio_ - 2) : w - 1;
    for (int i = 0; i < nL; ++i) {
      TControl *c = left[static_cast<size_t>(i)];
      c->SetBounds(0, i * h / nL, width, h / nL);
    }
  }
  if (nR == 0) {
    splitters_.clear();
    return;
  }
  const int x0 = nL > 0 ? static_cast<int>(w * ratio_ + 4 - 1) : 0;
  const int width = nL > 0 ? static_cast<int>((w - 8) * (1 - ratio_) - 2) : w - 1;
  const int hE = (h - (nR - 1) * 8) / nR;
  std::vector<TRect> cells;
  std::vector<bool> fixed(static_cast<size_t>(nR), false);
  int fixedTotal = 0, fixedCount = 0;
  for (int i = 0; i < nR; ++i) {
    TRect cell = Rect(x0, (hE + 8) * i, x0 + width, (hE + 8) * i + hE);
    if (nR > 1 && right[static_cast<size_t>(i)]->Tag() >= 1100) {
      if (auto *f = dynamic_cast<TFrameAttached *>(right[static_cast<size_t>(i)]); f && f->CanAutoSize()) {
        f->AdjustHeight(cell);
        fixed[static_cast<size_t>(i)] = true;
        fixedTotal += cell.Height();
        ++fixedCount;
      }
    }
    cells.push_back(cell);
  }
  splitters_.clear();
  if (nL > 0)
    splitters_.push_back(Rect(static_cast<int>(w * ratio_ - 4), 0, static_cast<int>(w * ratio_ + 4), h));
  if (fixedCount > 0) {
    const int hF = fixedCount == nR ? 1 : (h - fixedTotal - (nR - 1) * 8) / (nR - fixedCount);
    int y = 0;
    for (int i = 0; i < nR; ++i) {
      TRect &cell = cells[static_cast<size_t>(i)];
      const int height = fixed[static_cast<size_t>(i)] ? cell.Height() : hF;
      cell.Top = y;
      cell.Bottom = y + height;
      y = cell.Bottom + 8;
    }
  }
  for (int i = 0; i < nR; ++i) {
    const TRect &cell = cells[static_cast<size_t>(i)];
    right[static_cast<size_t>(i)]->SetBounds(cell.Left, cell.Top, cell.Width(), cell.Height());
  }
}

void SMultyPanel::SetSplitRatio(double r) {
  ratio_ = std::isnan(r) ? 0.5 : std::clamp(r, 0.2, 0.8);
  doLayout();
}

void SMultyPanel::MouseDown(TMouseButton, TShiftState, int x, int y) { press_ = {x, y}; }

void SMultyPanel::MouseMove(TShiftState, int x, int) {
  if (splitters_.empty())
    return;
  const TRect &s = splitters_.front();
  SetCursor(x >= s.Left && x <= s.Right ? crSizeAll : crDefault);
}

void SMultyPanel::MouseUp(TMouseButton, TShiftState, int x, int) {
  if (splitters_.empty())
    return;
  const TRect &s = splitters_.front();
  if (press_.x < s.Left || press_.x > s.Right || Width() <= 0)
    return;
  ratio_ = std::clamp(static_cast<double>(x) / Width(), 0.2, 0.8);
  doLayout();
}

namespace MultyPanel {
void Register() { RegisterComponents("Corvane", {"SMultyPanel"}); }
} // namespace MultyPanel
