// SPlot1D: construction, the trace and marker lists, and the scaling rules.
#include "components/Plot1D.h"
#include "core/AxisStep.h"

#include <algorithm>
#include <cmath>

const char *PlotStageNames[8] = {"", "", "", "", "", "", "", ""};

namespace Plot1d {
void Register() { RegisterComponents("Corvane", {"SPlot1D"}); }
} // namespace Plot1d

SPlot1D::SPlot1D(TComponent *owner) : TGraphicControl(owner) {
  SetColor(clWindow);
  timer = new TTimer(this);
  timer->SetInterval(500);
  timer->OnTimer = [this](TObject *s) { OnTimer(s); };
  timer->SetEnabled(true);
  SetControlStyle(ControlStyle() | csCaptureMouse);
  static const char *names[6] = {"Overall", "Background", "Grid", "Data", "Cursors", "Legend"};
  for (int i = 0; i < 6; ++i)
    PlotStageNames[i] = names[i];
}

SPlot1D::~SPlot1D() {
  // The timer's and the hint's handlers point here: they go before the members do.
  delete timer;
  timer = nullptr;
  DestroyHint();
}

void SPlot1D::SetGridPen(const TPen *pen) {
  if (pen)
    GridPen = *pen;
  DrawAll(false);
}

// --- traces -------------------------------------------------------------------------------

int SPlot1D::SetData(SPlotTrace &trace, int index, bool) {
  updateRequired = true;
  newData = true;
  if (!overlay)
    CreateOverlay();
  std::lock_guard<TCriticalSection> hold(lock);
  if (index < 0) {
    traces.push_back(trace);
    index = TraceCount() - 1;
  } else {
    while (TraceCount() < index + 1)
      traces.emplace_back();
    SPlotTrace &s = traces[static_cast<size_t>(index)];
    s.name = trace.name;
    s.xUnit = trace.xUnit;
    s.yUnit = trace.yUnit;
    s.dataBox = trace.dataBox;
    s.screenBox = trace.screenBox;
    s.style = trace.style;
    s.color = trace.color;
    s.penWidth = trace.penWidth;
    s.symbolSize = trace.symbolSize;
    s.xIsIndex = trace.xIsIndex;
    s.xPrefix = trace.xPrefix;
    s.yPrefix = trace.yPrefix;
    s.x = trace.x;
    s.y = trace.y;
    s.count = trace.count;
    s.capacity = trace.capacity;
    s.visible = trace.visible;
    s.autoRange = trace.autoRange;
  }
  SPlotTrace &s = traces[static_cast<size_t>(index)];
  s.index = index;
  trace.index = index;
  FindDataBoundBox(s);
  if (PlotRescale == prManualScale) {
    if (CommonScale)
      s.screenBox = primaryBox;
  } else if (CommonScale) {
    SetFullScale(true);
  } else {
    SFloatRect b = FindScreenBoundBox(s);
    b.Inflate(AutoScaleMargin);
    traces[static_cast<size_t>(index)].screenBox = b;
  }
  if (activeDataset == index || activeDataset == -1)
    SetActiveDataset(activeDataset);
  return index;
}

void SPlot1D::DeleteDataset(unsigned index) {
  if (traces.empty() || index >= traces.size())
    return;
  {
    std::lock_guard<TCriticalSection> hold(lock);
    traces[index].visible = false;
    SetCommonScale(CommonScale);
  }
  SetActiveDataset(-1);
}

void SPlot1D::DeleteAllDataset() {
  if (traces.empty())
    return;
  {
    std::lock_guard<TCriticalSection> hold(lock);
    traces.clear();
  }
  DrawAll(true);
}

int SPlot1D::GetVisibleTraceNumber() const {
  return static_cast<int>(std::count_if(traces.begin(), traces.end(), [](const SPlotTrace &t) { return t.visible; }));
}

double SPlot1D::GetSafeX(int trace, int i) const {
  if (trace >= 0 && trace < TraceCount()) {
    const SPlotTrace &t = traces[static_cast<size_t>(trace)];
    if (t.count > 0) {
      const int n = static_cast<int>(std::min<uint32_t>(t.count, INT32_MAX));
      i = std::clamp(i, 0, n - 1);
      // Without an x array a trace is drawn against its point index.
      return t.x ? t.x[i] : double(i);
    }
  }
  return primaryBox.xFrom;
}

double SPlot1D::GetSafeY(int trace, int i) const {
  if (trace >= 0 && trace < TraceCount()) {
    const SPlotTrace &t = traces[static_cast<size_t>(trace)];
    if (t.count > 0 && t.y) {
      const int n = static_cast<int>(std::min<uint32_t>(t.count, INT32_MAX));
      return t.y[std::clamp(i, 0, n - 1)];
    }
  }
  return primaryBox.yFrom;
}

namespace {
const SPlotTrace *ReferenceTrace(const std::vector<SPlotTrace> &traces, int active) {
  if (active >= 0 && active < static_cast<int>(traces.size()))
    return &traces[static_cast<size_t>(active)];
  for (const SPlotTrace &t : traces)
    if (t.visible)
      return &t;
  return nullptr;
}
} // namespace

std::string SPlot1D::GetDataUnit(SPlotAxisType axis) const {
  const SPlotTrace *t = ReferenceTrace(traces, activeDataset);
  if (!t)
    return {};
  if (axis == xAxis)
    return t->xUnit;
  if (axis == yAxis)
    return t->yUnit;
  return {};
}

bool SPlot1D::useDataPrefix(SPlotAxisType axis) const {
  const SPlotTrace *t = ReferenceTrace(traces, activeDataset);
  if (!t)
    return true;
  if (axis == xAxis)
    return t->xPrefix;
  if (axis == yAxis)
    return t->yPrefix;
  return true;
}

TColor SPlot1D::GetLabelColor() const {
  return HasActiveDataset() ? traces[static_cast<size_t>(activeDataset)].color : LabelColor;
}

// --- markers ------------------------------------------------------------------------------

int SPlot1D::SetMarker(SMarkerDescriptor &m, int index, bool redraw) {
  updateRequired = true;
  if (index < 0) {
    markers.push_back(m);
    index = MarkerCount() - 1;
  } else {
    while (MarkerCount() < index + 1)
      markers.emplace_back();
    SMarkerDescriptor &s = markers[static_cast<size_t>(index)];
    s.label = m.label;
    s.tag = m.tag;
    s.x = m.x;
    s.y = m.y;
    s.shown = m.shown;
    s.orientation = m.orientation;
    s.byIndex = m.byIndex;
    s.color = m.color;
    s.width = m.width;
    s.reserved = m.reserved;
  }
  if (redraw)
    DrawAll(false);
  return index;
}

void SPlot1D::DeleteMarker(int index) {
  if (index < 0 || index >= MarkerCount())
    return;
  updateRequired = true;
  if (index == MarkerCount() - 1)
    markers.pop_back();
  else
    markers[static_cast<size_t>(index)].shown = false;
  DrawAll(true);
}

void SPlot1D::DeleteAllMarkers() {
  updateRequired = true;
  markers.clear();
  DrawAll(true);
}

// --- scaling ------------------------------------------------------------------------------

SFloatRect SPlot1D::PixelBoxNow() const {
  if (overlay)
    return PixelBox(overlay->Width(), overlay->Height());
  return PixelBox(Width(), Height());
}

SPlotTransform SPlot1D::PrimaryToPixels() const { return SPlotTransform(primaryBox, PixelBoxNow()); }

SFloatRect SPlot1D::FindCommonBoundBox() const {
  const SPlotTrace *first = nullptr;
  SFloatRect r;
  for (const SPlotTrace &t : traces) {
    if (!t.visible)
      continue;
    if (!first) {
      first = &t;
      r = t.screenBox;
      continue;
    }
    const double a = t.screenBox.yFrom, b = t.screenBox.yTo;
    if (a >= -1e50 && a <= 1e50 && b >= -1e50 && b <= 1e50)
      r.Unite(t.screenBox);
  }
  return first ? r : primaryBox;
}

void SPlot1D::SetSmallestBoundBox() {
  if (GetVisibleTraceNumber() == 0)
    return;
  const SFloatRect p = PixelBoxNow();
  SFloatRect result;
  bool first = true;
  for (const SPlotTrace &t : traces) {
    if (!t.visible)
      continue;
    const SFloatRect px = SPlotTransform(t.screenBox, p).ToScreenRect(FindScreenBoundBox(t));
    if (first)
      result = px;
    else
      result.Unite(px);
    first = false;
  }
  result.Normalize();
  result.Inflate(AutoScaleMargin);
  result.ScreenOrder();
  for (SPlotTrace &t : traces) {
    if (!t.visible)
      continue;
    t.screenBox = SPlotTransform(t.screenBox, p).Inverse().ToScreenRect(result);
  }
}

void SPlot1D::SetFullScale(bool onUpdate) {
  if (HasActiveDataset()) {
    SPlotTrace &a = traces[static_cast<size_t>(activeDataset)];
    SFloatRect box = FindScreenBoundBox(a);
    box.Inflate(AutoScaleMargin);
    SetPrimaryBoundBox(box);
    a.screenBox = primaryBox;
    return;
  }
  if (!CommonScale) {
    SetSmallestBoundBox();
    return;
  }
  for (SPlotTrace &t : traces)
    if (t.visible)
      t.screenBox = FindScreenBoundBox(t);
  const SFloatRect common = FindCommonBoundBox();
  const bool inside = primaryBox.ContainsBoth(common.xFrom, common.xTo, common.yFrom, common.yTo);
  SFloatRect widened = common;
  widened.Inflate(AutoScaleMargin);
  if (!onUpdate || rescaleRequested) {
    SetPrimaryBoundBox(widened);
  } else {
    if (!inside) {
      SetPrimaryBoundBox(widened);
    } else if (primaryBox.ContainsBoth(widened.xFrom, widened.xTo, widened.yFrom, widened.yTo)) {
      SetPrimaryBoundBox(widened);
    } else {
      SFloatRect same = primaryBox;
      same.Unite(common);
      SetPrimaryBoundBox(same);
    }
    CalculatePrimaryBoxTicks();
  }
  rescaleRequested = false;
  for (SPlotTrace &t : traces)
    if (t.visible)
      t.screenBox = primaryBox;
}

void SPlot1D::SetFullScaleDataset(TObject *) {
  if (CommonScale || !HasActiveDataset()) {
    SetFullScale(false);
    DrawAll(true);
    return;
  }
  SPlotTrace &a = traces[static_cast<size_t>(activeDataset)];
  const SFloatRect s = a.screenBox;
  SFloatRect box = FindScreenBoundBox(a);
  if (!(ScalePermission & 4))
    box.xTo = box.xFrom + s.Width();
  if (!(ScalePermission & 1)) {
    box.xFrom = s.xFrom;
    box.xTo = s.xTo;
  }
  if (!(ScalePermission & 8))
    box.yTo = box.yFrom + s.Height();
  if (!(ScalePermission & 2)) {
    box.yFrom = s.yFrom;
    box.yTo = s.yTo;
  }
  a.screenBox = box;
  SetActiveDataset(activeDataset);
  DrawAll(true);
}

void SPlot1D::SetCommonScale(bool on) {
  CommonScale = on;
  if (on) {
    SetActiveDataset(-1);
    if (!traces.empty())
      SetFullScale(false);
    else
      SetPrimaryBoundBox(SFloatRect{0, 10, 0, 10});
    return;
  }
  for (const SPlotTrace &t : traces)
    if (t.visible) {
      SetPrimaryBoundBox(t.screenBox);
      return;
    }
}

void SPlot1D::SetActiveDataset(int index) {
  if (index < 0 || index >= TraceCount()) {
    if (!CommonScale)
      SetCommonScale(false);
    activeDataset = -1;
    if (OnSelectDataset)
      OnSelectDataset(this, -1);
    return;
  }
  SPlotTrace &t = traces[static_cast<size_t>(index)];
  if (!t.visible)
    return;
  activeDataset = index;
  SetCommonScale(false);
  SetPrimaryBoundBox(traces[static_cast<size_t>(index)].screenBox);
  if (OnSelectDataset)
    OnSelectDataset(this, index);
}

void SPlot1D::SetPrimaryBoundBox(const SFloatRect &box) {
  updateRequired = true;
  primaryBox = box;
  primaryBox.Normalize();
  if (!(primaryBox.Width() >= 1e-25))
    primaryBox.xTo = primaryBox.xFrom + 10;
  if (!(primaryBox.Height() >= 1e-25))
    primaryBox.yTo = primaryBox.yFrom + 10;
  CalculatePrimaryBoxTicks();
  if (OnScaleChange)
    OnScaleChange(this, primaryBox, activeDataset);
}

void SPlot1D::CalculatePrimaryBoxTicks() {
  NiceAxisStep(primaryBox.xFrom, primaryBox.xTo, xFirstTick, xTickStep);
  NiceAxisStep(primaryBox.yFrom, primaryBox.yTo, yFirstTick, yTickStep);
}

void SPlot1D::ScaleOwnBox(SFloatRect &b, double xShift, double yShift, double xScale, double yScale) const {
  const double w = b.Width(), h = b.Height();
  b.xTo = b.xFrom + w * (xScale + xShift);
  b.xFrom = b.xFrom + w * xShift;
  b.yTo = b.yFrom + h * (yScale + yShift);
  b.yFrom = b.yFrom + h * yShift;
}

void SPlot1D::ChangeDataScale(double xShift, double yShift, double xScale, double yScale) {
  const bool active = HasActiveDataset();
  if (active) {
    if (!(ScalePermission & 1)) {
      xShift = 0;
      xScale = 1;
    }
    if (!(ScalePermission & 2)) {
      yShift = 0;
      yScale = 1;
    }
    if (!(ScalePermission & 4))
      xScale = 1;
    if (!(ScalePermission & 8))
      yScale = 1;
  }
  SFloatRect b = primaryBox;
  ScaleOwnBox(b, xShift, yShift, xScale, yScale);
  SetPrimaryBoundBox(b);
  if (CommonScale) {
    for (SPlotTrace &t : traces)
      if (t.visible)
        t.screenBox = primaryBox;
  } else if (!active) {
    for (SPlotTrace &t : traces)
      if (t.visible)
        ScaleOwnBox(t.screenBox, xShift, yShift, xScale, yScale);
  } else {
    traces[static_cast<size_t>(activeDataset)].screenBox = primaryBox;
    SetActiveDataset(activeDataset);
  }
}

void SPlot1D::SetScreenBoundBox(const SFloatRect &box) {
  SetPrimaryBoundBox(box);
  for (SPlotTrace &t : traces)
    if (t.visible)
      t.screenBox = primaryBox;
  DrawAll(true);
}

SFloatRect SPlot1D::GetScreenBoundBox(int index) const {
  if (index >= 0 && index < TraceCount())
    return traces[static_cast<size_t>(index)].screenBox;
  return primaryBox;
}

SFloatRect SPlot1D::GetActiveBoundBox() const {
  return HasActiveDataset() ? traces[static_cast<size_t>(activeDataset)].screenBox : primaryBox;
}

void SPlot1D::CheckPointAxis() {
  const bool any = std::any_of(traces.begin(), traces.end(), [](const SPlotTrace &t) { return t.visible && t.xIsIndex; });
  if (!any)
    return;
  for (SPlotTrace &t : traces) {
    t.dataBox.xFrom = 0;
    t.dataBox.xTo = t.count;
    t.xIsIndex = true;
  }
}

// --- options ------------------------------------------------------------------------------

void SPlot1D::SetOptions(const SPlot1DPars &p) {
  SetColor(p.backgroundColor);
  HintColor = p.hintColor;
  GridPen.Color = p.gridColor;
  ZeroGridColor = p.zeroGridColor;
  LabelColor = p.labelColor;
  ShowGrid = p.showGrid;
  ShowGridZero = p.showGridZero;
  ShowLabel = p.showLabel;
  HintPrecX = p.hintPrecX;
  HintPrecY = p.hintPrecY;
  AutoScaleMargin = p.autoScaleMargin;
  ScalePermission = p.scalePermission;
  UnitScaleSize = p.unitScaleSize;
}

void SPlot1D::GetOptions(SPlot1DPars &p) const {
  p.backgroundColor = Color();
  p.hintColor = HintColor;
  p.gridColor = GridPen.Color;
  p.zeroGridColor = ZeroGridColor;
  p.labelColor = LabelColor;
  p.showGrid = ShowGrid;
  p.showGridZero = ShowGridZero;
  p.showLabel = ShowLabel;
  p.hintPrecX = HintPrecX;
  p.hintPrecY = HintPrecY;
  p.autoScaleMargin = AutoScaleMargin;
  p.scalePermission = ScalePermission;
  p.unitScaleSize = UnitScaleSize;
}
