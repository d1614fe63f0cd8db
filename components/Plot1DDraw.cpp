// SPlot1D: the overlay, the complete redraw and its steps (grid, data, cursors, legend).
#include "components/Plot1D.h"
#include "components/PlotAxis.h"
#include "components/PlotPolyline.h"
#include "core/ValueWithUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaxGridLines = 20;
constexpr uint32_t kLongTrace = 10000;

std::string Format(const char *fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// A marker's point index, truncated; NaN and values beyond int range land in range first (the
// plot clamps the index to the trace anyway).
int PointIndex(double v) {
  if (!(v == v))
    return 0;
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::string UnitLabel(bool prefix, const AxisPrefix &p, const std::string &unit) {
  if (prefix)
    return std::string(1, p.letter).append(unit);
  char buf[64];
  std::snprintf(buf, sizeof buf, "x%g", p.factor);
  return std::string(buf).append(unit);
}

} // namespace

void SPlot1D::CreateOverlay() {
  if (Width() == 0 || Height() == 0)
    return;
  auto b = std::make_unique<TBitmap>();
  // Drawn at the screen's density, so that lines and text stay sharp on a high-density screen.
  b->SetDevicePixelRatio(DevicePixelRatio());
  b->SetSize(Width(), Height());
  overlay = std::move(b);
}

void SPlot1D::EnsureVisibleBox() {
  if (!(primaryBox.Width() >= 1e-25))
    primaryBox = SFloatRect{0, 10, 0, 10};
  CalculatePrimaryBoxTicks();
}

void SPlot1D::Paint() {
  if (!Parent())
    return;
  TCanvas *c = Canvas();
  if (!c->HandleAllocated()) {
    // Outside the widget's paint event: the copy happens when the widget paints next.
    Invalidate();
    return;
  }
  if (!overlay) {
    CreateOverlay();
    if (!overlay)
      return;
    EnsureVisibleBox();
    DrawAll(true);
  }
  c->Draw(0, 0, *overlay);
}

void SPlot1D::Resize() {
  updateRequired = true;
  TGraphicControl::Resize();
  CreateOverlay();
  EnsureVisibleBox();
  DrawAll(true);
}

void SPlot1D::DrawAll(bool force) {
  if (!overlay)
    return;
  {
    std::lock_guard<TCriticalSection> hold(lock);
    TCanvas &c = *overlay->Canvas();
    if (!(DPO && !force)) {
      c.Brush.Style = bsSolid;
      c.Brush.Color = Color();
      c.FillRect(Rect(0, 0, overlay->Width(), overlay->Height()));
      c.Pen = TPen{BorderColor, 1, psSolid, pmCopy};
      c.Brush.Style = bsClear;
      c.Rectangle(0, 0, overlay->Width(), overlay->Height());
      c.Brush.Style = bsSolid;
    }
    try {
      DrawGrid();
      DrawData();
      DrawCursors();
      DrawLegend();
    } catch (...) {
      // What was drawn so far is shown.
    }
    Paint();
    updateRequired = false;
  }
}

void SPlot1D::DrawGrid() {
  TCanvas &c = *overlay->Canvas();
  const int W = overlay->Width();
  const double k = std::min(std::max(double(W) / std::max(1, UnitScaleSize), 1.0), 5.0);
  c.Brush.Style = bsSolid;
  c.Brush.Color = Color();
  const SPlotTransform m = PrimaryToPixels();
  const AxisPrefix px = PrefixOf(primaryBox.xFrom, primaryBox.xTo);
  const AxisPrefix py = PrefixOf(primaryBox.yFrom, primaryBox.yTo);
  if (ShowGrid != gpNone)
    DrawGridLines(px, py, m, k);
  DrawOffsetAndTitle();
}

void SPlot1D::DrawGridLines(const AxisPrefix &px, const AxisPrefix &py, const SPlotTransform &m, double k) {
  TCanvas &c = *overlay->Canvas();
  const int W = overlay->Width(), H = overlay->Height();
  c.Pen = GridPen;
  c.Pen.Width = std::max(1, static_cast<int>(GridPen.Width * k));
  c.Font = *Font();
  c.Font.Size = std::max(1, static_cast<int>(Font()->Size * k));
  c.Font.Color = GetLabelColor();

  if (ShowGrid & gpY) {
    double v = yFirstTick;
    for (int n = 0; v < primaryBox.yTo && n < kMaxGridLines; ++n, v += yTickStep) {
      double value = std::fabs(v) < 0.25 * yTickStep ? 0.0 : v;
      c.Pen.Color = (value == 0 && (ShowGridZero & gpY)) ? ZeroGridColor : GridPen.Color;
      const int y = TruncPixel(m.Y(value));
      c.MoveTo(1, y);
      c.LineTo(W - 2, y);
      if (ShowLabel & gpY) {
        const std::string text = Format("%g", value / py.factor);
        const int w = c.TextWidth(text) + 7, h = static_cast<int>(c.TextHeight(text) * 1.4);
        const TRect box{W - 22 - w, y - h / 2, W - 22, y - h / 2 + h};
        if (box.Bottom > 1 && box.Top < H - 1)
          c.TextRect(box, box.Left + 3, box.Top + 3, text);
      }
      v = value;
    }
  }
  if (ShowGrid & gpX) {
    double v = xFirstTick;
    for (int n = 0; v < primaryBox.xTo && n < kMaxGridLines; ++n, v += xTickStep) {
      double value = std::fabs(v) < 0.25 * xTickStep ? 0.0 : v;
      c.Pen.Color = (value == 0 && (ShowGridZero & gpX)) ? ZeroGridColor : GridPen.Color;
      const int x = TruncPixel(m.X(value));
      c.MoveTo(x, 1);
      c.LineTo(x, H - 2);
      if (ShowLabel & gpX) {
        const std::string text = Format("%g", value / px.factor);
        const int w = c.TextWidth(text) + 7, h = static_cast<int>(c.TextHeight(text) * 1.4);
        const TRect box{x - w / 2, H - 7 - h, x - w / 2 + w, H - 7};
        if (box.Bottom > 1 && box.Top < H - 1)
          c.TextRect(box, box.Left + 3, box.Top + 3, text);
      }
      v = value;
    }
  }

  // The axis legend at the top left.
  c.Pen.Style = psSolid;
  c.Pen.Color = (CommonScale || !HasActiveDataset()) ? GridPen.Color : traces[size_t(activeDataset)].color;
  {
    const std::string xt = UnitLabel(useDataPrefix(xAxis), px, GetDataUnit(xAxis));
    const int w = c.TextWidth(xt) + 7, h = static_cast<int>(c.TextHeight(xt) * 1.2);
    const int X = static_cast<int>(27 * k), Y = static_cast<int>(4 * k);
    c.TextRect(TRect{X - 2, Y - 2, X + w, Y + h}, X, Y, xt);
    const int a = static_cast<int>(5 * k), b = h + static_cast<int>(4 * k);
    c.MoveTo(a + static_cast<int>(45 * k), b);
    c.LineTo(a, b);
    c.LineTo(a, b + static_cast<int>(40 * k));
    const std::string yt = UnitLabel(useDataPrefix(yAxis), py, GetDataUnit(yAxis));
    const int yw = c.TextWidth(yt) + 7, yh = static_cast<int>(c.TextHeight(yt) * 1.4);
    const int YX = static_cast<int>(11 * k), YY = static_cast<int>(42 * k);
    c.TextRect(TRect{YX - 2, YY - 2, YX + yw, YY + yh}, YX, YY, yt);
    if (activityBlink)
      c.Rectangle(a, b, a + 5, b + 5);
  }

}

void SPlot1D::DrawOffsetAndTitle() {
  TCanvas &c = *overlay->Canvas();
  const int W = overlay->Width();
  // Offset of the active dataset against trace 0.
  if (HasActiveDataset() && activeDataset > 0) {
    const SPlotTrace &t0 = traces[0];
    const SPlotTrace &a = traces[size_t(activeDataset)];
    const std::string xs = std::string("x ->") +
                           FormatValueWithUnit(t0.screenBox.xFrom - a.screenBox.xFrom, GetDataUnit(xAxis), 512, HintPrecX, true) +
                           " <>" + Format("%4.2g", t0.screenBox.Width() / a.screenBox.Width());
    const std::string ys = std::string("y ->") +
                           FormatValueWithUnit(t0.screenBox.yFrom - a.screenBox.yFrom, GetDataUnit(yAxis), 512, HintPrecY, true) +
                           " <>" + Format("%4.2g", t0.screenBox.Height() / a.screenBox.Height());
    c.Font = *Font();
    c.Font.Color = a.color;
    c.Brush.Color = Color();
    c.Brush.Style = bsSolid;
    const int width = std::max(100, std::max(c.TextWidth(xs), c.TextWidth(ys)) + 2);
    c.TextRect(TRect{W - width - 1, 15, W - 1, 30}, W - width, 16, xs);
    c.TextRect(TRect{W - width - 1, 30, W - 1, 45}, W - width, 31, ys);
  }

  // The title in the free strip of the legend row.
  if (!Title.empty() && !traces.empty()) {
    c.Font.Color = LabelColor;
    const int n = TraceCount();
    const int R = W - (n + 1) * 30;
    if (R >= 40) {
      const int tw = c.TextWidth(Title), th = c.TextHeight(Title);
      const int cx = 40 + (R - 40) / 2;
      const int left = std::max(40, cx - tw / 2 - 2);
      const int right = std::min(R, left + tw + 4);
      c.TextRect(TRect{left, 1, right, th + 4}, left + 2, 2, Title);
    }
  }
}

void SPlot1D::DrawData() {
  TCanvas &c = *overlay->Canvas();
  for (const SPlotTrace &t : traces)
    if (t.visible && t.y && t.count > 0)
      DrawTrace(c, t);
}

void SPlot1D::DrawTrace(TCanvas &c, const SPlotTrace &t) {
  const int W = overlay->Width(), H = overlay->Height();
  const SPlotTransform m(t.screenBox, PixelBox(W, H));
  c.Pen = TPen{t.color, t.penWidth, psSolid, pmCopy};
  c.Brush = TBrush{t.color, bsSolid};
  const bool byIndex = t.xIsIndex || !t.x;
  const bool line = t.style & 2, symbols = t.style & 1;
  const bool thin = thinning && t.count >= kLongTrace;
  const int r = t.symbolSize / 2;

  if (line) {
    SPolylineBuilder builder(thin, [&c](const TPoint *p, int n) { c.Polyline(p, n); });
    for (uint32_t i = 0; i < t.count; ++i) {
      const double x = byIndex ? double(i) : t.x[i];
      builder.Add(m.X(x), m.Y(t.y[i]));
    }
    builder.Finish();
  }
  if (symbols) {
    SSymbolMask mask;
    if (thin)
      mask.Reset(W, H);
    const int reach = r + t.penWidth + 1; // a circle further out than this is not seen
    for (uint32_t i = 0; i < t.count; ++i) {
      const double x = byIndex ? double(i) : t.x[i];
      const double fx = m.X(x), fy = m.Y(t.y[i]);
      if (!std::isfinite(fx) || !std::isfinite(fy))
        continue;
      const TPoint p{TruncPixel(fx), TruncPixel(fy)};
      if (thin) {
        if (p.x < -reach || p.y < -reach || p.x >= W + reach || p.y >= H + reach)
          continue;
        if (!mask.FirstAt(p))
          continue;
      }
      c.Ellipse(p.x - r, p.y - r, p.x + r, p.y + r);
    }
  }
}

void SPlot1D::DrawCursors() {
  TCanvas &c = *overlay->Canvas();
  const int W = overlay->Width(), H = overlay->Height();
  if (dragMode == 1)
    OutLineRegion(&dragRect);
  const SPlotTransform m = PrimaryToPixels();
  const int t = HasActiveDataset() ? activeDataset : 0;
  for (const SMarkerDescriptor &mk : markers) {
    if (!mk.shown)
      continue;
    c.Pen = TPen{mk.color, mk.width, psSolid, pmCopy};
    const bool byIdx = (mk.byIndex & 0x0F) != 0;
    if (mk.orientation == 0 || mk.orientation == 1) {
      const double v = byIdx ? GetSafeY(t, PointIndex(mk.y)) : mk.y;
      const int y = TruncPixel(m.Y(v));
      c.MoveTo(1, y);
      c.LineTo(W - 2, y);
    } else if (mk.orientation == 2) {
      const double v = byIdx ? GetSafeX(t, PointIndex(mk.x)) : mk.x;
      const int x = TruncPixel(m.X(v));
      c.MoveTo(x, 1);
      c.LineTo(x, H - 2);
    }
  }
}

void SPlot1D::DrawLegend() {
  const int W = overlay->Width();
  const int n = GetVisibleTraceNumber();
  DrawButton(TRect{W - 30, 0, W, 15}, HasActiveDataset(), 0, CommonScale ? '=' : '!', 0);
  int k = 0;
  for (const SPlotTrace &t : traces) {
    if (!t.visible)
      continue;
    const TRect r{W - (n - k) * 30 - 30, 0, W - (n - k) * 30, 15};
    const bool l = t.style & 2, s = t.style & 1;
    const char kind = (l && s) ? 'L' : l ? 'l' : 'd';
    DrawButton(r, !(HasActiveDataset() && activeDataset == t.index), t.color, kind, t.symbolSize);
    ++k;
  }
}

void SPlot1D::DrawButton(TRect r, bool raised, TColor colour, char kind, int size) {
  TCanvas &c = *overlay->Canvas();
  c.Pen = TPen{GridPen.Color, 1, psSolid, pmCopy};
  c.Brush.Style = bsClear;
  c.Rectangle(r);
  r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  c.Pen.Width = 2;
  c.Pen.Color = raised ? clWhite : clBackground;
  c.MoveTo(r.Right, r.Top);
  c.LineTo(r.Left, r.Top);
  c.LineTo(r.Left, r.Bottom);
  c.Pen.Color = raised ? clBackground : clWhite;
  c.LineTo(r.Right, r.Bottom);
  c.LineTo(r.Right, r.Top);
  r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  c.Brush = TBrush{clBtnFace, bsSolid};
  c.FillRect(r);
  r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  switch (kind) {
  case '!':
  case '=': {
    c.Font.Color = colour;
    c.Brush.Style = bsClear;
    c.TextRect(r, r.Left + 9, r.Top - 3, kind == '!' ? "!=" : "=");
    break;
  }
  case 'L':
  case 'l':
  case 'd': {
    c.Pen.Color = colour;
    c.Pen.Style = psSolid;
    c.Brush = TBrush{colour, bsSolid};
    const int cx = (r.Left + r.Right) / 2, rr = size / 2;
    if (kind != 'l')
      c.Ellipse(cx - rr, 7 - rr, cx + rr, 7 + rr);
    if (kind != 'd') {
      c.MoveTo(r.Left + 1, 7);
      c.LineTo(r.Right - 1, 7);
    }
    break;
  }
  default:
    break;
  }
  c.Brush.Style = bsSolid;
}

void SPlot1D::OutLineRegion(const TRect *r) {
  if (!overlay || !r)
    return;
  TCanvas &c = *overlay->Canvas();
  const TPenMode mode = c.Pen.Mode;
  const TBrushStyle style = c.Brush.Style;
  c.Pen.Width = 1;
  c.Pen.Mode = pmNot;
  c.Pen.Style = psSolid;
  c.Brush.Style = bsClear;
  c.Rectangle(std::min(r->Left, r->Right), std::min(r->Top, r->Bottom), std::max(r->Left, r->Right),
              std::max(r->Top, r->Bottom));
  c.Brush.Style = style;
  c.Pen.Mode = mode;
}
