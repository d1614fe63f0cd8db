// The data view frame: the main window's view ports (request-id bases 0 and 20) and the
// preview of the experiment information frame (base -1). It shows traces and one-dimensional
// slices of data streams in one SPlot1D: the streams of the engine's current experiment
// through data-transfer requests (answered by data updates), those of any other experiment
// read from the local streams. Multi-dimensional streams are cut by the slice track bars.
//
// Each frame owns the 20 request ids from its base; the main window routes a data update to
// view port id / 20. A frame holds at most 20 traces; a further live trace is not requested
// and stays empty. Clearing and destruction cancel exactly the ids the frame subscribed.
#pragma once
#include "components/Plot1D.h"
#include "components/PlotOptions.h"
#include "core/CompressionParameters.h"
#include "core/PlotTrace.h"
#include "gui/shell/ViewPort.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/ToolBar.h"
#include "streams/DataHeader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class SDataStream;
class SDataTransferRequest;
class STCPIPSerialBlock;
class STrackBar;
class TActionList;
class TAction;

// An experiment's list of data streams, as the frame's sources hold it (owned by the
// experiment, never by the frame).
using SStreamList = std::vector<std::unique_ptr<SDataStream>>;

// The display options the main window hands every view port.
struct SViewPortOptions {
  SPlot1DPars Plot;
  TColor ProgressMarkerColor = clRed;
  bool ShowMarker = true;
  TColor RunBackground = clWindow;
  TColor TuneBackground = clWindow;
  TColor BrowseBackground = clWindow;
  // Lines in blue, green, red, purple, then the same again.
  SPlot1DTrace TraceStyles[8] = {{2, 0xC00000, 1, 2}, {2, 0x008000, 1, 2}, {2, 0x0000D0, 1, 2}, {2, 0x800080, 1, 2},
                                 {2, 0xC00000, 1, 2}, {2, 0x008000, 1, 2}, {2, 0x0000D0, 1, 2}, {2, 0x800080, 1, 2}};
  SPrintOptions Print;
};

// Sends one message to the engine; the callee owns it.
using SFrameSender = std::function<void(STCPIPSerialBlock *message)>;
// Hands a finished message to the sender, or without one to the program's GUI client (and
// drops it when there is none).
void SendFrameMessage(const SFrameSender &sender, STCPIPSerialBlock *message);
// One warning line for the log.
using SFrameLogger = std::function<void(const std::string &text)>;

// The plot's lock for a scope, released on every exit path.
class SPlotLock {
public:
  explicit SPlotLock(SPlot1D &plot) : plot_(plot) { plot_.Acquire(); }
  ~SPlotLock() { plot_.Release(); }
  SPlotLock(const SPlotLock &) = delete;
  SPlotLock &operator=(const SPlotLock &) = delete;

private:
  SPlot1D &plot_;
};

// Dataset k of the plot is always drawn from the arrays of one owning trace; when those arrays
// were just read anew (and may have moved), the plot's copy points at them again.
inline void RepointDataset(SPlot1D &plot, int k, const SPlotTrace &t) {
  if (k < 0 || k >= plot.TraceCount())
    return;
  SPlotTrace &d = plot.GetData(k);
  d.x = t.x;
  d.y = t.y;
  d.count = t.count;
  d.capacity = t.capacity;
}

class TFrameView : public TFrame, public SViewPort {
public:
  static constexpr int kIdsPerView = 20;   // request ids a view port owns from its base
  static constexpr int kMaxTraces = 20;    // traces a frame requests and draws
  // View modes.
  enum : int32_t { vmTune = 1, vmBrowse = 4, vmRun = 7 };
  // Buffer kinds (bits of the buffer selection and kinds of the requests).
  enum : int32_t { bkVisual = 2, bkScan = 4, bkContinuous = 8, bkArray = 16 };

  // One source slot.
  struct STraceDescriptor {
    SStreamList *Source = nullptr;
    bool Live = false;
    int32_t Kind = 0;
    int32_t Sequence = 0;
    std::string Name;
  };
  // One displayed trace: its arrays, the slot it comes from, its request id and stream index.
  struct SViewTrace : SPlotTraceWithAllocate {
    STraceDescriptor Slot;
    int32_t RequestId = 0;
    int32_t StreamIndex = 0;
    bool HasData = false;
    bool Subscribed = false; // a subscription for RequestId went out and was not cancelled
  };

  TFrameView(TComponent *owner, int32_t requestBase);
  ~TFrameView() override;

  // Where the frame's messages go; by default the program's GUI client.
  SFrameSender Sender;
  // Where its warnings go; by default the GUI client's log.
  SFrameLogger Logger;

  int32_t RequestBase() const override { return base_; }
  // True for the ids this frame hands out: base .. base + 19 (none for a negative base).
  bool OwnsRequest(int32_t requestId) const;

  // ---- sources and traces ----
  void SetTraceSource(const std::string &name, SStreamList *source, int slot, bool live);
  // Drops every slot that shows the source; no trace keeps a pointer into it afterwards.
  void RemoveSource(const SStreamList *source);
  int FindTrace(const SStreamList *source) const;
  // Empties the frame and cancels its subscriptions.
  void ClearData();
  void SetViewMode(int32_t mode, SStreamList *liveSource);
  void SetBufferSelection(int32_t bits);
  // Flips stream i in the selection and the remembered selection, then rebuilds.
  void ToggleStream(int i);
  void SelectLongestDimension();
  void SetAxes(int xChoice, int p0, int p1, int p2);
  // The X-dimension choice and the three slice positions.
  std::array<int, 4> GetAxisState() const;
  int GetSlicePosition(int i) const;
  void RedrawTraces();
  void RebuildTraces(bool redrawAll);
  void UpdateView() override { RebuildTraces(false); }
  // One data update: its 96-byte header (read by the caller) and the payload, whose trace
  // stream starts at dataOffset. True when the frame took it.
  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                        std::size_t dataOffset) override;
  // The current point indices of the running experiment (signal, X, Y, Z).
  void SyncWithExperiment(const SAxisIndexes &indices);

  // ---- presentation ----
  void SetPlotOptions(const SViewPortOptions &options);
  void SetScaleMode(int32_t mode) override;
  void SetDataListButtons(int mode);
  void RedrawIfRequired() override;
  void UpdateDimensionInfo();
  void SetSliceAxisImage(int i, int32_t code);
  static int AxisImageIndex(int32_t code);
  // Prints the plot on a page through the print dialog; false when cancelled or failed.
  bool PrintViewport();
  // Prints onto a canvas of the given page size (the dialog-free part, for printing code).
  void PrintOn(TCanvas *canvas, int pageWidth, int pageHeight);

  // ---- the main window's view-port operations ----
  bool Visible() const override { return TFrame::Visible(); }
  void SetVisible(bool on) override { TFrame::SetVisible(on); }
  // Slot `slot` shows the experiment's streams under its title; the editor experiment (the
  // engine's current one) is live.
  void SetTraceSource(SExperiment *experiment, int32_t slot, bool editor) override;
  bool ShowsExperiment(const SExperiment *experiment) const override;
  void RemoveExperiment(const SExperiment *experiment) override;
  void SetViewMode(int32_t mode, SExperiment *experiment) override;
  void SetViewMode(int32_t mode, std::nullptr_t) { SetViewMode(mode, static_cast<SStreamList *>(nullptr)); }
  SFloatRect GetScreenBoundBox() const override;
  void SetScreenBoundBox(const SFloatRect &box) override;
  // The experiment's current point on its signal, X, Y and Z axes.
  void SyncWithExperiment(SExperiment &experiment) override;

  // ---- state, for the main window and tests ----
  SPlot1D *Plot() const { return plot_; }
  int32_t ViewMode() const { return viewMode_; }
  int32_t BufferSelection() const { return bufferSelection_; }
  int ScaleMode() const { return scaleMode_; }
  int SliceMode() const { return sliceMode_; }
  bool FollowExperiment() const { return follow_; }
  int DimensionCount() const { return dimCount_; }
  int DimensionSize(int d) const { return d >= 0 && d < 4 ? dimSize_[d] : 1; }
  const std::array<int, 4> &DimensionOrder() const { return order_; }
  int XChoice() const { return xChoice_; }
  int MaxStreamCount() const { return maxStreams_; }
  const std::vector<bool> &StreamSelection() const { return selection_; }
  const std::vector<STraceDescriptor> &Slots() const { return slots_; }
  int TraceCount() const { return static_cast<int>(traces_.size()); }
  const SViewTrace &Trace(int i) const { return *traces_[static_cast<size_t>(i)]; }
  // Updates that changed no trace: unknown id, old sequence number, unreadable stream.
  uint64_t DroppedUpdates() const { return dropped_; }
  const SViewPortOptions &Options() const { return options_; }
  static int32_t NextSequenceNumber();

  // ---- controls ----
  TPanel *Panel1 = nullptr, *PanelTrackBar = nullptr, *PanelDisplay = nullptr, *Panel2 = nullptr;
  TImage *ImageProc[3] = {};
  TImage *ImageAxis[3] = {};
  STrackBar *TrackBars[3] = {};
  TToolBar *ToolBar = nullptr;
  TToolButton *ButtonDataList = nullptr, *ToolButtonPrint = nullptr, *ButtonScale = nullptr,
              *btnSyncWithExp = nullptr, *ToolSep1 = nullptr, *btnVisualAxis = nullptr,
              *ToolButtonVisual = nullptr, *ToolButtonLastBuffer = nullptr, *ToolButtonBuffer = nullptr,
              *ToolButtonArray = nullptr, *StreamSeparator = nullptr;
  TToolButton *ToolButtonDSet[8] = {};
  TPopupMenu *MenuPlotStyle = nullptr, *MenuScale = nullptr, *pmMenuAxis = nullptr;
  TActionList *TBActionList = nullptr;
  TAction *SetStyleGrid = nullptr, *SetFullScale = nullptr, *SetFixedScale = nullptr, *FreeHint = nullptr,
          *ClipHint = nullptr, *NoHint = nullptr, *SetScalingStyle = nullptr, *ActionPrint = nullptr,
          *ActionSelectAxis = nullptr;

  // Handlers.
  void TBActionListExecute(TAction *action, bool &handled);
  void ComboBoxSourceChange(TObject *sender);
  void DatasetChange(TObject *sender);
  void TrackBarChange(TObject *sender, int value);
  void ImageXProcClick(TObject *sender);
  void btnSyncWithExpClick(TObject *sender);
  void ActionSelectAxisExecute(TObject *sender);
  void Plot1DMouseZoom(TObject *sender);
  void ActionPrintExecute(TObject *sender);

private:
  void BuildControls();
  void Send(STCPIPSerialBlock *message);
  void Warn(const std::string &text);
  void ComputeDimensions();
  void RebuildAxisControls();
  void RestoreSlicePositions(int p0, int p1, int p2);
  void AddTraces(const STraceDescriptor &slot, int32_t kind, int &n);
  void RemoveViewTrace(size_t index);
  void Subscribe(SViewTrace &trace, const SDataTransferRequest &request);
  // Cancels the given ids in one message; nothing for none.
  void Cancel(const std::vector<int32_t> &ids);
  // Loads trace k; false when the whole load must stop (axis code above 3 on X).
  bool LoadTrace(size_t k, bool &drawn);
  void ApplyViewModeLook();
  void SetBufferButtons();
  const SDataStream *StreamOf(const SViewTrace &trace) const;
  const SDataStream *FirstTraceStream() const;
  void UnbindTrackBars();
  void BindTrackBars();

  SPlot1D *plot_ = nullptr;
  int32_t base_;
  std::vector<STraceDescriptor> slots_;
  std::vector<std::unique_ptr<SViewTrace>> traces_;
  std::vector<bool> selection_, remembered_{true, true};
  int32_t bufferSelection_ = bkArray;
  int32_t viewMode_ = vmBrowse;
  SStreamList *liveSource_ = nullptr;
  int maxStreams_ = 0;
  int dimCount_ = 0;
  std::array<int, 4> dimSize_{1, 1, 1, 1};
  std::array<int, 4> order_{0, 1, 2, 3};
  int xChoice_ = -1;
  int sliceMode_ = 0;
  bool follow_ = false;
  int scaleMode_ = 0;
  int activeTrace_ = 0;
  bool overflowLogged_ = false;
  bool trackBarsBound_ = true;
  uint64_t dropped_ = 0;
  SViewPortOptions options_;
};
