// SPlot1D: the current view drawn onto any canvas (normally a printer page).
#include "components/Plot1D.h"
#include "components/PlotAxis.h"
#include "core/ValueWithUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Collects the ticks from first upwards in steps, stopping before to, so a tick that falls exactly
// on the far end is left out. From -0.5 with step 0.5 and to = 1 this gives -0.5, 0 and 0.5.
std::vector<double> TickValues(double first, double step, double to) {
  std::vector<double> v;
  // Written as a negation so that a NaN step is refused together with zero and negative ones.
  if (!(step > 0) || !std::isfinite(first))
    return v;
  // The box and its nice step bound the count; the cap only guards a degenerate box.
  for (double x = first; x < to && v.size() < 10000; x += step) {
    // Adding steps up gathers rounding error, so the tick meant for zero may come out as something
    // like 1e-17 and be labelled that way. Later ticks then continue from the exact zero.
    if (std::fabs(x) < 0.25 * step)
      x = 0;
    v.push_back(x);
  }
  return v;
}

std::string Label(double v) { return FormatValueWithUnit(v, "", 512, 6, false); }

// Where the segment q -> p crosses the top or bottom edge of A, in doubles. A horizontal segment
// (dy = 0) crosses neither: the segment then ends at q, as one leaving through a side does.
bool EdgeCrossing(double qx, double qy, double px, double py, const TRect &a, TPoint &out) {
  const double dx = px - qx, dy = py - qy;
  // A vertical segment would divide by zero below. Its x is already known, so only the edge has to
  // be chosen.
  if (dx == 0) {
    const bool top = std::min(qy, py) <= a.Top && a.Top <= std::max(qy, py);
    const double edge = top ? a.Top : a.Bottom;
    out = {TruncPixel(qx), TruncPixel(edge)};
    return true;
  }
  if (dy == 0)
    return false;
  const double lo = std::min(qx, px), hi = std::max(qx, px);
  double x = 0;
  bool found = false;
  // From q (10, 50) to p (30, -50) with the top at 0, cx is 10 + (-50 * 20 / -100) = 20. That lies
  // between 10 and 30, so the top is taken and the bottom is not tried.
  for (double edge : {double(a.Top), double(a.Bottom)}) {
    const double cx = std::trunc(qx + (edge - qy) * dx / dy);
    if (cx >= lo && cx <= hi) {
      x = cx;
      found = true;
      break;
    }
  }
  // With dx > 0 lo equals qx, and with dx < 0 hi equals qx, so this picks the x of q.
  if (!found)
    x = dx > 0 ? lo : hi;
  const double y = std::trunc(qy + (x - qx) * dy / dx);
  out = {TruncPixel(x), TruncPixel(y)};
  return true;
}

} // namespace

// Lays the page out from the outside in: names and header at the top, axis title and tick labels
// at the bottom, value labels at the left, and the frame, ticks and traces in what remains. The
// view is taken as it stands: primaryBox, the tick starts and steps and each trace's screenBox
// must be up to date before the call. A null canvas returns with o unchanged.
void SPlot1D::Print(TCanvas *canvas, SPrintOptions &o) {
  if (!canvas)
    return;
  TCanvas &c = *canvas;
  // R stays the whole print rectangle, against which labels are clamped; A starts equal to it and
  // shrinks to the plotting area.
  const TRect R = o.printRect;
  TRect A = R;
  const TFont base = c.Font;
  c.Brush = TBrush{o.backgroundColor, bsSolid};
  c.FillRect(R);
  if (o.labelFontName.empty())
    o.labelFontName = base.Name;
  if (o.titleFontName.empty())
    o.titleFontName = base.Name;
  if (o.namesFontName.empty())
    o.namesFontName = base.Name;

  // Trace names, right-aligned at the top right.
  c.Brush.Style = bsClear;
  c.Font = base;
  c.Font.Size = o.namesFontSize;
  // The names get the width that headerWidth leaves over. If nothing is left they are skipped.
  const int column = A.Width() - o.headerWidth;
  if (column > 0) {
    int top = A.Top;
    for (const SPlotTrace &t : traces) {
      if (!t.visible)
        continue;
      std::string name = t.name;
      const int nw = c.TextWidth(name);
      if (nw > column && !name.empty()) {
        // Estimates how many characters are too many. A 20-character name 300 wide in a column of
        // 200 gives e = 10, and its first 5 characters, three dots and last 3 remain. Below 1 the
        // name stays whole.
        const double e = std::floor((double(nw) / column - 1) * double(name.size()));
        if (e >= 1) {
          // Limiting the double first keeps the cast in range, and limiting to the name's size
          // keeps substr from throwing.
          const size_t from = std::min(name.size(), static_cast<size_t>(std::min(e + 7, 1e9)));
          name = name.substr(0, std::min<size_t>(5, name.size())) + "..." + name.substr(from, 1000);
        }
      }
      c.Font.Color = t.color;
      const int w = c.TextWidth(name), h = static_cast<int>(c.TextHeight(name) * 1.15);
      c.TextOut(A.Right - w, top, name);
      top += h;
    }
    // The area starts below the last name or below the header, whichever reaches further down.
    A.Top = std::max(top, R.Top + o.headerHeight);
  } else {
    A.Top = std::max(A.Top, R.Top + o.headerHeight);
  }

  const SFloatRect P = primaryBox;
  const AxisPrefix px = PrefixOf(P.xFrom, P.xTo), py = PrefixOf(P.yFrom, P.yTo);

  TFont titleFont = base;
  titleFont.Name = o.titleFontName;
  titleFont.Size = o.titleFontSize;
  titleFont.Color = o.frameColor;
  TFont labelFont = base;
  labelFont.Name = o.labelFontName;
  labelFont.Size = o.labelFontSize;
  labelFont.Color = o.frameColor;
  c.Font = titleFont;
  // T and L are measured with the font that is current, so each measurement has to follow its own
  // font assignment.
  const int T = static_cast<int>(c.TextHeight("T") * 1.5);
  c.Font = labelFont;
  const std::vector<double> xt = TickValues(xFirstTick, xTickStep, P.xTo);
  const std::vector<double> yt = TickValues(yFirstTick, yTickStep, P.yTo);
  std::vector<std::string> xl, yl;
  int widestY = 0;
  // Ticks stay in data units for positioning; only the text is scaled. With a factor of 0.001 a
  // tick at 0.002 is labelled from the value 2.
  for (double v : xt)
    xl.push_back(Label(v / px.factor));
  for (double v : yt) {
    yl.push_back(Label(v / py.factor));
    widestY = std::max(widestY, c.TextWidth(yl.back()));
  }
  const int L = c.TextHeight("T");

  // Leaves room for one line of labels, the gap and the title strip: L = 20, T = 30 and a gap of
  // 0.002 lift the bottom by 50 pixels.
  A.Bottom -= TruncPixel(L + o.xLabelGap + T);
  // The label column ends twice the frame pen width left of the area and its text starts 3 in:
  // that room is added too, or the widest label would be cut off.
  A.Left += TruncPixel(widestY + o.yLabelGap + 4 + 2.0 * o.framePenWidth);

  c.Pen = TPen{o.frameColor, o.framePenWidth, psSolid, pmCopy};
  c.Brush.Style = bsClear;
  c.Rectangle(A.Left, A.Top, A.Right, A.Bottom);

  // X-axis title.
  char title[512];
  // Text beyond 511 characters is cut off rather than written past the buffer.
  std::snprintf(title, sizeof title, "%s [%c%s]", LabelX.c_str(), px.letter, GetDataUnit(xAxis).c_str());
  c.Font = titleFont;
  {
    const int w = c.TextWidth(title);
    c.TextOut(A.Left + (A.Width() - w) / 2, R.Bottom - T + 1, title);
  }

  auto tickPen = [&](double length) {
    if (length > 0)
      c.Pen = TPen{o.frameColor, o.framePenWidth, psSolid, pmCopy};
    else
      c.Pen = TPen{o.frameColor, 1, psDot, pmCopy};
  };

  // X ticks.
  c.Font = labelFont;
  // An empty area has no room for ticks, and a zero span would divide by zero.
  if (A.Width() > 0 && P.Width() != 0) {
    const double sx = A.Width() / P.Width();
    // A small positive length can truncate to 0, as 90 * 0.01 does; then neither marks nor grid
    // lines appear, because grid lines need a negative option.
    const int t = TruncPixel(A.Height() * o.xTickLength);
    tickPen(o.xTickLength);
    for (size_t k = 0; k < xt.size(); ++k) {
      const int x = TruncPixel((xt[k] - P.xFrom) * sx + A.Left);
      if (t > 0) {
        c.MoveTo(x, A.Bottom);
        c.LineTo(x, A.Bottom - t);
        c.MoveTo(x, A.Top);
        c.LineTo(x, A.Top + t);
      } else if (o.xTickLength < 0) {
        c.MoveTo(x, A.Bottom);
        c.LineTo(x, A.Top);
      }
      const int w = c.TextWidth(xl[k]) + 4;
      // The label is centred on its tick but shifted right if it would start left of the page
      // rectangle, and cut at the right edge.
      const int left = std::max(x - w / 2, R.Left);
      const int right = std::min(left + w, R.Right);
      const int top = A.Bottom + o.framePenWidth;
      c.TextRect(TRect{left, top, right, TruncPixel(top + o.xLabelGap + L)}, left + 2, top + 1, xl[k]);
    }
  }

  // Y ticks.
  if (A.Height() > 0 && P.Height() != 0) {
    const double sy = A.Height() / P.Height();
    const int t = TruncPixel(A.Width() * o.yTickLength);
    tickPen(o.yTickLength);
    const int colLeft = R.Left, colRight = A.Left - 2 * o.framePenWidth;
    for (size_t k = 0; k < yt.size(); ++k) {
      // Pixel y grows downwards, so values are measured up from the bottom: 2.5 on a 0 to 10 axis
      // between rows 100 and 300 lands on 250.
      const int y = TruncPixel(A.Bottom - (yt[k] - P.yFrom) * sy);
      if (t > 0) {
        c.MoveTo(A.Left, y);
        c.LineTo(A.Left + t, y);
        c.MoveTo(A.Right, y);
        c.LineTo(A.Right - t, y);
      } else if (o.yTickLength < 0) {
        c.MoveTo(A.Left, y);
        c.LineTo(A.Right, y);
      }
      const int top = std::max(y - L / 2, R.Top), bottom = std::min(y + L / 2, R.Bottom);
      c.TextRect(TRect{colLeft, top, colRight, bottom}, colLeft + 3, top + 1, yl[k]);
    }
  }

  // Traces.
  for (const SPlotTrace &tr : traces) {
    if (!tr.visible || !tr.y)
      continue;
    c.Pen = TPen{tr.color, 2 * o.tracePenFactor, psSolid, pmCopy};
    c.Brush = TBrush{tr.color, bsSolid};
    // Each trace is scaled by its own box, whereas the ticks come from primaryBox.
    const SFloatRect &s = tr.screenBox;
    const double sw = s.Width(), sh = s.Height();
    if (sw == 0 || sh == 0)
      continue;
    const bool byIndex = tr.xIsIndex || !tr.x;
    const int r = tr.symbolSize / 2;
    auto inside = [&](double x, double y) { return A.Left <= x && x <= A.Right && A.Top <= y && y <= A.Bottom; };
    // started says that the pen has been placed on a point inside the area; until then, and again
    // after a gap, no segment is drawn.
    bool started = false, prevIn = false, havePrev = false;
    double qx = 0, qy = 0;
    for (uint32_t i = 0; i < tr.count; ++i) {
      const double dxv = byIndex ? double(i) : tr.x[i];
      const double fx = std::trunc((dxv - s.xFrom) * A.Width() / sw + A.Left);
      const double fy = std::trunc(A.Bottom - (tr.y[i] - s.yFrom) * A.Height() / sh);
      if (!std::isfinite(fx) || !std::isfinite(fy)) {
        havePrev = false; // a gap in the data breaks the line
        started = false;
        continue;
      }
      const bool in = inside(fx, fy);
      // p is for drawing only. The inside test and the crossings use the doubles, since TruncPixel
      // clamps distant points and would change the slope.
      const TPoint p{TruncPixel(fx), TruncPixel(fy)};
      // Style bit 0 draws symbols and bit 1 the connecting line; both can be set.
      if ((tr.style & 1) && in)
        c.Ellipse(p.x - r, p.y - r, p.x + r, p.y + r);
      if (tr.style & 2) {
        if (!started) {
          if (in) {
            c.MoveTo(p.x, p.y);
            started = true;
          }
        } else if (havePrev) {
          TPoint cross;
          if (prevIn && in) {
            c.LineTo(p.x, p.y);
          } else if (prevIn && !in) {
            // A false result means a horizontal segment, for which the line ends at the previous
            // point.
            if (EdgeCrossing(qx, qy, fx, fy, A, cross))
              c.LineTo(cross.x, cross.y);
          } else if (!prevIn && in) {
            if (EdgeCrossing(qx, qy, fx, fy, A, cross))
              c.MoveTo(cross.x, cross.y);
            else
              c.MoveTo(TruncPixel(qx), TruncPixel(qy));
            c.LineTo(p.x, p.y);
          }
        }
      }
      qx = fx;
      qy = fy;
      prevIn = in;
      havePrev = true;
    }
  }
  // The font is put back for the caller; pen and brush keep their last settings.
  c.Font = base;
}
