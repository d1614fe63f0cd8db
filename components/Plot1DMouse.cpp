// SPlot1D: the legend row, zoom, pan and drag scale with the mouse, the popup menus, the
// coordinate hint and the 500 ms timer.
#include "components/Plot1D.h"
#include "core/ValueWithUnit.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kLegendHeight = 15;
constexpr int kButtonWidth = 30;
constexpr int kNoHit = -2;
constexpr int kCommonButton = -1;
} // namespace

int SPlot1D::LegendHit(int x) const {
  const int W = overlay ? overlay->Width() : Width();
  if (x >= W - kButtonWidth)
    return kCommonButton;
  const int n = GetVisibleTraceNumber();
  const int start = W - kButtonWidth * n - kButtonWidth;
  for (int k = 0, seen = 0; k < TraceCount(); ++k) {
    if (!traces[size_t(k)].visible)
      continue;
    if (x >= start + kButtonWidth * seen && x < start + kButtonWidth * (seen + 1))
      return k;
    ++seen;
  }
  return kNoHit;
}

void SPlot1D::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (buttonsDown == 0) {
    buttonsDown = button == mbLeft ? 1 : button == mbRight ? 2 : 4;
    const uint32_t now = GetTickCount();
    (buttonsDown == 1 ? leftDownTick : buttonsDown == 2 ? rightDownTick : middleDownTick) = now;
  }
  int hit = kNoHit;
  if ((buttonsDown & 3) && y < kLegendHeight)
    hit = LegendHit(x);
  if (buttonsDown & 1) {
    if (hit == kCommonButton) {
      SetActiveDataset(-1);
      DrawAll(true);
      return;
    }
    if (hit >= 0) {
      SetCommonScale(false);
      SetActiveDataset(hit);
      DrawAll(true);
      return;
    }
    const SPlotTransform back = PrimaryToPixels().Inverse();
    referenceX = back.X(x);
    referenceY = back.Y(y);
    dragRect = TRect{x, y, x, y};
    OutLineRegion(&dragRect);
    dragMode = 1;
  } else if (buttonsDown & 2) {
    if (hit == kCommonButton) {
      ShowGeneralMenu(x, y);
      buttonsDown &= ~2;
      return;
    }
    if (hit >= 0) {
      ShowTraceMenu(hit, x, y);
      buttonsDown &= ~2;
      return;
    }
    dragMode = 3;
    dragRect = TRect{x, y, x, y};
    dragStartBox = primaryBox;
  } else if (buttonsDown & 4) {
    dragMode = 2;
    dragRect = TRect{x, y, x, y};
  }
  SetMouseCapture(true);
}

void SPlot1D::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (!overlay)
    return;
  if (freeMouseAction == 1)
    DrawHint(shift, x, y);
  if (buttonsDown & 1) {
    if (dragMode == 1 && (x != dragRect.Right || y != dragRect.Bottom)) {
      OutLineRegion(&dragRect);
      dragRect.Right = x;
      dragRect.Bottom = y;
      OutLineRegion(&dragRect);
      Paint();
    }
  } else if (buttonsDown & 4) {
    if (dragMode != 2)
      return;
    const SPlotTransform m = PrimaryToPixels();
    double dx = 0, dy = 0;
    if (!shift.Contains(ssCtrl)) {
      dragRect.Right = x;
      dx = -(dragRect.Right - dragRect.Left) / m.xScale;
    }
    if (!shift.Contains(ssShift)) {
      dragRect.Bottom = y;
      dy = -(dragRect.Bottom - dragRect.Top) / m.yScale;
    }
    if (dragRect.Width() == 0 && dragRect.Height() == 0) {
      dragRect = TRect{x, y, x, y};
      return;
    }
    ChangeDataScale(dx / primaryBox.Width(), dy / primaryBox.Height(), 1, 1);
    dragRect = TRect{x, y, x, y};
    DrawAll(true);
  } else if (buttonsDown & 2) {
    if (dragMode != 3)
      return;
    const double W = std::max(1, Width()), H = std::max(1, Height());
    double fx = 0, fy = 0;
    if (!shift.Contains(ssCtrl)) {
      const bool above = dragRect.Height() < 0;
      dragRect.Right = x;
      fx = -(dragRect.Right - dragRect.Left) / W;
      fx = above ? std::fabs(fx) * 8 * fx : fx * 1.2;
      fx = std::clamp(fx, -0.9, 5.0);
    }
    if (!shift.Contains(ssShift)) {
      dragRect.Bottom = y;
      fy = (dragRect.Bottom - dragRect.Top) / H;
      fy = dragRect.Bottom - dragRect.Top > 0 ? fy * 2 : fy * 1.2;
      fy = std::clamp(fy, -0.9, 2.0);
    }
    if (std::fabs(fx) < 1e-25 && std::fabs(fy) < 1e-25)
      return;
    const SFloatRect start = dragStartBox;
    if (CommonScale || HasActiveDataset()) {
      primaryBox = start;
    } else {
      const double w = primaryBox.Width(), h = primaryBox.Height();
      ChangeDataScale((start.xFrom - primaryBox.xFrom) / w, (start.yFrom - primaryBox.yFrom) / h,
                      std::fabs(start.Width() / w), std::fabs(start.Height() / h));
    }
    ChangeDataScale(-fx * dragRect.Left / W, -fy * (H - dragRect.Top) / H, std::fabs(1 + fx), std::fabs(1 + fy));
    DrawAll(true);
  }
}

void SPlot1D::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (buttonsDown & 1) {
    if (dragMode == 1) {
      dragMode = 0;
      // Signed: a rectangle dragged up and to the left is discarded.
      if (dragRect.Width() >= 10 || dragRect.Height() >= 10) {
        TRect r = dragRect;
        if (r.Left > r.Right)
          std::swap(r.Left, r.Right);
        if (r.Top > r.Bottom)
          std::swap(r.Top, r.Bottom);
        const SPlotTransform back = PrimaryToPixels().Inverse();
        SFloatRect z{back.X(r.Left), back.X(r.Right), back.Y(r.Top), back.Y(r.Bottom)};
        z.Normalize();
        const double w = primaryBox.Width(), h = primaryBox.Height();
        ChangeDataScale(std::fabs(z.xFrom - primaryBox.xFrom) / w, std::fabs(z.yFrom - primaryBox.yFrom) / h,
                        std::fabs(z.Width() / w), std::fabs(z.Height() / h));
        dragRect = TRect{0, -1, 0, -1};
        if (OnMouseZoom)
          OnMouseZoom(this);
        DrawAll(true);
      } else {
        OutLineRegion(&dragRect);
        dragRect = TRect{0, -1, 0, -1};
        Paint();
      }
    }
    SetMouseCapture(false);
  } else if (buttonsDown & 4) {
    dragMode = 0;
    dragRect = TRect{0, -1, 0, -1};
    SetMouseCapture(false);
  } else if (buttonsDown & 2) {
    dragMode = 0;
    dragRect = TRect{0, -1, 0, -1};
    SetMouseCapture(false);
    if (GetTickCount() - rightDownTick < 250) {
      double xs = -0.5, xk = 2, ys = -0.5, yk = 2;
      if (shift.Contains(ssCtrl)) {
        xs = 0;
        xk = 1;
      }
      if (shift.Contains(ssShift)) {
        ys = 0;
        yk = 1;
      }
      ChangeDataScale(xs, ys, xk, yk);
      DrawAll(true);
    }
  }
  buttonsDown &= ~(button == mbLeft ? 1 : button == mbRight ? 2 : 4);
}

void SPlot1D::DblClick() {
  TGraphicControl::DblClick();
  SetFullScale(false);
  DrawAll(true);
}

// --- popup menus --------------------------------------------------------------------------

namespace {
TMenuItem *AddItem(TPopupMenu *menu, const std::string &caption, const std::string &name, int tag,
                   TNotifyEvent onClick, bool checked = false) {
  auto *item = new TMenuItem(menu);
  item->Caption = caption;
  item->SetName(name);
  item->SetTag(tag);
  item->Checked = checked;
  item->OnClick = std::move(onClick);
  menu->Items()->Add(item);
  return item;
}
} // namespace

void SPlot1D::ShowGeneralMenu(int x, int y) {
  auto *menu = new TPopupMenu(this);
  auto call = [this](void (SPlot1D::*f)(TObject *)) { return [this, f](TObject *s) { (this->*f)(s); }; };
  AddItem(menu, "Common scale", "Item32", 0, call(&SPlot1D::MenuSetCommonScale), CommonScale);
  AddItem(menu, "Full scale", "Item7", 0, call(&SPlot1D::MenuSetFullScale));
  AddItem(menu, "Show hint", "Item9", 0, call(&SPlot1D::SetHintState), freeMouseAction != 0);
  AddItem(menu, "-", "Item9", 0, nullptr);
  AddItem(menu, "Allow X shift", "m100", 100, call(&SPlot1D::MenuScalePermission), ScalePermission & 1);
  AddItem(menu, "Allow Y shift", "m101", 101, call(&SPlot1D::MenuScalePermission), ScalePermission & 2);
  AddItem(menu, "Allow X scale", "m102", 102, call(&SPlot1D::MenuScalePermission), ScalePermission & 4);
  AddItem(menu, "Allow Y scale", "m103", 103, call(&SPlot1D::MenuScalePermission), ScalePermission & 8);
  AddItem(menu, "-", "Item10", 0, nullptr);
  AddItem(menu, "Delete All", "Item11", -1, call(&SPlot1D::DeleteSelectedDataset));
  const TPoint p = ClientToScreen({x, y});
  menu->Popup(p.x, p.y);
  delete menu;
}

void SPlot1D::ShowTraceMenu(int index, int x, int y) {
  auto *menu = new TPopupMenu(this);
  AddItem(menu, traces[size_t(index)].name, "Item1", 1, nullptr);
  AddItem(menu, "-", "Item7", 0, nullptr);
  AddItem(menu, "Rescale dataset", "Item8", 0, [this](TObject *s) { SetFullScaleDataset(s); });
  if (OnDeleteDataset) {
    AddItem(menu, "-", "Item2", 0, nullptr);
    AddItem(menu, "Delete", "Item3", index, [this](TObject *s) { DeleteSelectedDataset(s); });
  }
  const TPoint p = ClientToScreen({x, y});
  menu->Popup(p.x, p.y);
  delete menu;
}

void SPlot1D::MenuSetCommonScale(TObject *) {
  SetCommonScale(true);
  SetFullScale(false);
  DrawAll(true);
}

void SPlot1D::MenuSetFullScale(TObject *) {
  SetFullScale(false);
  DrawAll(true);
}

void SPlot1D::SetHintState(TObject *) {
  if (freeMouseAction != 0) {
    freeMouseAction = 0;
    DestroyHint();
  } else {
    freeMouseAction = 1;
  }
}

void SPlot1D::MenuScalePermission(TObject *sender) {
  auto *item = dynamic_cast<TComponent *>(sender);
  if (!item)
    return;
  const int tag = item->Tag();
  if (tag >= 100 && tag <= 103)
    ScalePermission ^= 1 << (tag - 100);
}

void SPlot1D::DeleteSelectedDataset(TObject *sender) {
  auto *item = dynamic_cast<TComponent *>(sender);
  if (OnDeleteDataset && item)
    OnDeleteDataset(this, item->Tag());
}

// --- hint and timer -----------------------------------------------------------------------

void SPlot1D::SetFreeMouseAction(SFreeMouseAction a) {
  freeMouseAction = a;
  if (a == 0)
    DestroyHint();
}

void SPlot1D::DestroyHint() {
  delete hintWindow;
  hintWindow = nullptr;
}

void SPlot1D::DrawHint(TShiftState shift, int x, int y) {
  const SPlotTransform back = SPlotTransform(GetActiveBoundBox(), PixelBoxNow()).Inverse();
  const double px = back.X(x), py = back.Y(y);
  if (!hintWindow) {
    hintWindow = new THintWindow(this);
    hintWindow->SetColor(HintColor);
  }
  const std::string xu = GetDataUnit(xAxis), yu = GetDataUnit(yAxis);
  std::string text;
  if (shift.Contains(ssAlt)) {
    if (!lastShift.Contains(ssAlt) && buttonsDown == 0) {
      referenceX = px;
      referenceY = py;
    }
    text.append(">")
        .append(FormatValueWithUnit(px - referenceX, xu, 768, HintPrecX, true))
        .append(",")
        .append(FormatValueWithUnit(py - referenceY, yu, 768, HintPrecY, true))
        .append("<");
  } else {
    text = FormatValueWithUnit(px, xu, 768, HintPrecX, true) + "," + FormatValueWithUnit(py, yu, 768, HintPrecY, true);
  }
  if (HasActiveDataset()) {
    const SPlotTrace &t = traces[size_t(activeDataset)];
    const double w = t.dataBox.Width();
    if (w >= 1e-25 && px > t.dataBox.xFrom && px < t.dataBox.xTo && t.count > 1) {
      const double i = std::floor((px - t.dataBox.xFrom) / w * (t.count - 1) + 1.5);
      text.append(" [").append(std::to_string(static_cast<long long>(i))).append("]");
    }
  }
  lastShift = shift;
  TCanvas *c = hintWindow->Canvas();
  const int tw = c->TextWidth(text), th = c->TextHeight(text);
  const TPoint s = ClientToScreen({x, y});
  hintWindow->ActivateHint(TRect{s.x + 16, s.y + 16, s.x + tw + 20, s.y + th + 20}, text);
}

void SPlot1D::OnTimer(TObject *) {
  if (newData) {
    activityBlink = !activityBlink;
    newData = false;
  }
  if (hintWindow) {
    const TPoint p = ScreenToClient(GetCursorPos());
    if (p.x < 0 || p.y < 0 || p.x > Width() || p.y > Height())
      DestroyHint();
  }
}
