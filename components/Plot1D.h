// SPlot1D: the one-dimensional plot control. Shows traces (y against x or against the point
// index) with grid, tick labels, unit labels, a legend row, markers and a coordinate hint, and
// lets the user zoom, pan and rescale with the mouse. Everything is drawn into an off-screen
// bitmap (the overlay) that Paint copies onto the screen.
#pragma once
#include "components/PlotAxis.h"
#include "components/PlotBoxes.h"
#include "components/PlotOptions.h"
#include "components/PlotTransform.h"
#include "core/FloatRect.h"
#include "core/MarkerDescriptor.h"
#include "core/PlotTrace.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum SPlotRescale { prFullScaleX = 0, prFullScaleY = 1, prFullRescale = 2, prManualScale = 3 };
// Bits: 1 X shift, 2 Y shift, 4 X scale, 8 Y scale.
using SChangePermission = int;
using SScaleChange = std::function<void(TObject *sender, SFloatRect &rect, int idx)>;
using SChange = std::function<void(TObject *sender)>;
using SDatasetCallback = std::function<void(TObject *sender, int set)>;
// What a moving mouse with no button held does: 0 nothing, 1 the coordinate hint.
using SFreeMouseAction = int;

// Names of the redraw stages, for the shell's performance report.
extern const char *PlotStageNames[8];

class SPlot1D : public TGraphicControl {
public:
  enum SPlotAxisType { xAxis = 0, yAxis = 1 };

  explicit SPlot1D(TComponent *owner);
  ~SPlot1D() override;

  // Published properties.
  TColor ZeroGridColor = 0;
  TColor BorderColor = 0;
  TColor HintColor = clInfoBk;
  TColor LabelColor = 0;
  double AutoScaleMargin = 0.1;
  int HintPrecX = 0;
  int HintPrecY = 0;
  bool CommonScale = true;
  SPlotRescale PlotRescale = prFullScaleX;
  SScaleChange OnScaleChange;
  SChange OnMouseZoom;
  SDatasetCallback OnDeleteDataset;
  SDatasetCallback OnSelectDataset;
  int ShowLabel = gpBoth;
  int ShowGridZero = gpNone;
  int ShowGrid = gpBoth;
  SChangePermission ScalePermission = 15;
  std::string Title;
  std::string LabelX;
  std::string LabelY;
  bool DPO = false;
  int UnitScaleSize = 450;

  // Trace list.
  int SetData(SPlotTrace &trace, int index, bool flag = false);
  SPlotTrace &GetData(int index) { return traces[static_cast<size_t>(index)]; }
  int TraceCount() const { return static_cast<int>(traces.size()); }
  void DeleteDataset(unsigned index);
  void DeleteAllDataset();
  void UpdateDataSet(int, int, int) {}
  int GetVisibleTraceNumber() const;
  double GetSafeX(int trace, int i) const;
  double GetSafeY(int trace, int i) const;
  std::string GetDataUnit(SPlotAxisType axis) const;
  bool useDataPrefix(SPlotAxisType axis) const;
  TColor GetLabelColor() const;

  // Marker list.
  int SetMarker(SMarkerDescriptor &marker, int index, bool redraw);
  void DeleteMarker(int index);
  void DeleteAllMarkers();
  int MarkerCount() const { return static_cast<int>(markers.size()); }
  const SMarkerDescriptor &GetMarker(int index) const { return markers[static_cast<size_t>(index)]; }

  // Lock and flags. TryEnter waits like Acquire and returns true.
  void Acquire() { lock.Acquire(); }
  bool TryEnter() {
    lock.Acquire();
    return true;
  }
  void Release() { lock.Release(); }
  bool isUpdateRequired() const { return updateRequired; }
  void RescaleOnFirstDataset() { rescaleRequested = true; }
  TPen *GetGridPen() { return &GridPen; }
  void SetGridPen(const TPen *pen);

  // Scaling.
  void FindDataBoundBox(SPlotTrace &trace) { ::FindDataBoundBox(trace); }
  SFloatRect FindScreenBoundBox(const SPlotTrace &trace) const { return ::FindScreenBoundBox(trace, ShowGridZero); }
  SFloatRect FindCommonBoundBox() const;
  void SetSmallestBoundBox();
  void SetFullScale(bool onUpdate);
  void SetFullScaleDataset(TObject *sender);
  void SetCommonScale(bool on);
  void SetActiveDataset(int index);
  int GetActiveDataset() const { return activeDataset; }
  bool HasActiveDataset() const { return activeDataset >= 0 && activeDataset < TraceCount(); }
  void SetPrimaryBoundBox(const SFloatRect &box);
  const SFloatRect &GetPrimaryBoundBox() const { return primaryBox; }
  void CalculatePrimaryBoxTicks();
  void ChangeDataScale(double xShift, double yShift, double xScale, double yScale);
  void SetScreenBoundBox(const SFloatRect &box);
  SFloatRect GetScreenBoundBox(int index) const;
  SFloatRect GetActiveBoundBox() const;
  void CheckPointAxis();
  double XFirstTick() const { return xFirstTick; }
  double XTickStep() const { return xTickStep; }
  double YFirstTick() const { return yFirstTick; }
  double YTickStep() const { return yTickStep; }

  // Drawing.
  void DrawAll(bool force);
  void CreateOverlay();
  TBitmap *Overlay() { return overlay.get(); }
  // Draws long traces without the per-column reduction (for comparisons).
  void SetThinning(bool on) { thinning = on; }
  bool ActivityBlink() const { return activityBlink; }

  // Mouse and hint.
  void SetFreeMouseAction(SFreeMouseAction a);
  SFreeMouseAction GetFreeMouseAction() const { return freeMouseAction; }
  void DrawHint(TShiftState shift, int x, int y);
  THintWindow *HintWindow() const { return hintWindow; }
  TTimer *Timer() const { return timer; }
  void OnTimer(TObject *sender);
  void MenuSetCommonScale(TObject *sender);
  void MenuSetFullScale(TObject *sender);
  void SetHintState(TObject *sender);
  void MenuScalePermission(TObject *sender);
  void DeleteSelectedDataset(TObject *sender);

  // Options and printing.
  void SetOptions(const SPlot1DPars &pars);
  void GetOptions(SPlot1DPars &pars) const;
  void Print(TCanvas *canvas, SPrintOptions &options);

protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;

private:
  void DrawGrid();
  void DrawGridLines(const AxisPrefix &px, const AxisPrefix &py, const SPlotTransform &m, double k);
  void DrawOffsetAndTitle();
  void DrawData();
  void DrawTrace(TCanvas &c, const SPlotTrace &t);
  void DrawCursors();
  void DrawLegend();
  void DrawButton(TRect r, bool raised, TColor colour, char kind, int size);
  void OutLineRegion(const TRect *r);
  void EnsureVisibleBox();
  int LegendHit(int x) const;
  SFloatRect PixelBoxNow() const;
  SPlotTransform PrimaryToPixels() const;
  void ShowGeneralMenu(int x, int y);
  void ShowTraceMenu(int index, int x, int y);
  void DestroyHint();
  void ScaleOwnBox(SFloatRect &b, double xShift, double yShift, double xScale, double yScale) const;

  TPen GridPen{clBlack, 1, psDot, pmCopy};
  std::vector<SPlotTrace> traces;
  std::vector<SMarkerDescriptor> markers;
  std::unique_ptr<TBitmap> overlay;
  TCriticalSection lock; // guards traces, markers and the boxes against a redraw mid-batch
  SFloatRect primaryBox;
  double xFirstTick = 0, xTickStep = 1, yFirstTick = 0, yTickStep = 1;
  int activeDataset = -1;
  SFreeMouseAction freeMouseAction = 0;
  int buttonsDown = 0;
  uint32_t leftDownTick = 0, rightDownTick = 0, middleDownTick = 0;
  int dragMode = 0;
  TRect dragRect{0, -1, 0, -1};
  SFloatRect dragStartBox;
  double referenceX = 0, referenceY = 0;
  TShiftState lastShift;
  THintWindow *hintWindow = nullptr; // owned through the component list
  TTimer *timer = nullptr;           // owned through the component list
  std::vector<TPoint> pointBuffer;
  bool updateRequired = true;
  bool rescaleRequested = true;
  bool newData = false;
  bool activityBlink = false;
  bool thinning = true;
};

namespace Plot1d {
// Offers SPlot1D on the palette page "Corvane".
void Register();
}
