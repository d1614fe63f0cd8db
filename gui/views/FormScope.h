// The scope frame: a remote oscilloscope on the engine's acquisition engine. It mirrors the
// engine's data channels, subscribes to the latest traces of two of them (request ids 40 and
// 41), draws them with the boxcar integrator and baseline windows of the current experiment as
// markers, edits the trigger numbers, the averaging and those windows through messages, and
// processes the traces in the client: stored baseline, tail baseline, phase, window, Fourier
// spectrum, magnitude and a measurement.
//
// Traces are read when they arrive and processed at most once per channel per refresh tick
// (RedrawIfRequired): a burst of traces keeps only the newest of each channel.
#pragma once
#include "components/Plot1D.h"
#include "components/PlotOptions.h"
#include "core/CompressionParameters.h"
#include "core/MarkerDescriptor.h"
#include "core/PlotTrace.h"
#include "components/MultyPanel.h"
#include "devices/VirtualAcquisitionEngine.h"
#include "gui/views/frameview.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SDataBlock;
class SDataTransferRequest;
class SOptionsStore;
class SSpinEdit;
class TAction;
class TActionList;
class STCPIPOptions;

class TFormScope : public TFrameAttached, public SLiveView {
public:
  // Connection states.
  enum : int32_t { ssDisabled = 0, ssDisconnected = 1, ssWaiting = 2, ssConnected = 3 };
  // Processing stages.
  enum : int32_t { stOff = 0, stData = 1, stFFT = 2 };

  struct SScopeTraceDescriptor {
    SPlotTraceWithAllocate Trace;
    int CurrentSelection = 0;   // combo index, 0 = "none"
    int PreferredSelection = 0; // restored after the channel list is refilled
    SCompressionParameters Params;
    bool Capture = false;       // the next trace becomes the stored baseline
    bool Received = false;      // a trace arrived since the frame was connected
  };

  TFormScope(TComponent *owner, SOptionsStore *options);
  ~TFormScope() override;

  // Where the frame's messages go; by default the program's GUI client.
  SFrameSender Sender;
  // The window that hears the close code (30); by default none.
  TWinControl *MainWindow = nullptr;

  // ---- operations of the main window ----
  void SetActive(bool on);
  // One tcpInfoAcqEngine message.
  void ProcessEngineBlock(SDataBlock &message);
  // One tcpDataUpdate of ids 40..49 with mode 1: header (read by the caller) and payload with
  // its trace stream at dataOffset. True when the trace was taken.
  bool ProcessTrace(const SDataTransferRequest &header, const std::string &payload, std::size_t dataOffset);
  // The same, for the main window's routing of live data.
  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                        std::size_t dataOffset) override {
    return ProcessTrace(header, payload, dataOffset);
  }
  // Every refresh tick: processes the pending traces, then draws when the plot asks for it.
  void RedrawIfRequired();
  void SetBoxcarStart(int v);
  void SetBoxcarWidth(int v);
  void SetBaseline1Start(int v);
  void SetBaseline1Width(int v);
  void SetBaseline2Start(int v);
  void SetBaseline2Width(int v);
  void SetBaselineMode(int v);
  void SetLocked(bool on);
  void ApplyOptions(const SPrintOptions &print);
  void SetTCPIPOptions(const STCPIPOptions &options);
  void FormClose(TObject *sender, TCloseAction &action);
  bool PrintScope();

  // ---- state ----
  int32_t State() const { return state_; }
  const std::string &Caption() const { return caption_; }
  SPlot1D *Plot() const { return plot_; }
  SScopeTraceDescriptor *GetTrace(int i) { return i >= 0 && i < 4 ? &desc_[size_t(i)] : nullptr; }
  SScopeTraceDescriptor *FindTrace(int32_t requestId);
  std::array<int32_t, 4> RequestIds{40, 41, 42, 43};
  const SMarkerDescriptor &Marker(int i) const { return markers_[size_t(i)]; }
  int WindowPosition(int i) const { return positions_[size_t(i)]; }
  bool Locked() const { return locked_; }
  SVirtualAcquisitionEngine &Mirror() { return mirror_; }
  const SPrintOptions &PrintLayout() const { return print_; }
  // Traces read and waiting for the tick; traces replaced before their tick.
  int PendingCount() const;
  uint64_t DroppedTraces() const { return droppedTraces_; }
  int32_t Stage() const { return stage_; }
  std::size_t TransformCapacity() const { return capacity_; }

  // Processing settings (the Fourier and measure panels show and set them).
  int32_t Window = 0;           // 0 rectangular, 1 Hamming
  double ApodizationWidth = 1.0; // fraction of the trace
  int32_t ApodizationFirst = 0;  // source points
  double Phase = 0;              // radians
  int32_t AxisUnit = 0;          // 0 Hz, 1 G, 2 T
  int32_t TailChoice = 3;        // 0 all, 1 5 %, 2 10 %, 3 15 %, 4 none
  bool FFTPanel = false, StoredBaseline = false, AbsMode = false;

  // ---- controls ----
  TPanel *panView = nullptr, *panOptions = nullptr, *panBL = nullptr, *panFFT = nullptr, *panMeasure = nullptr;
  TComboBox *ComboChannel1 = nullptr, *ComboChannel2 = nullptr;
  TSpeedButton *ButtonIntWindow = nullptr, *ButtonFullScale = nullptr;
  TSpeedButton *btnNoBaseline = nullptr, *ButtonZeroOrder = nullptr, *ButtonFirstOrder = nullptr;
  TSpeedButton *btnFFTOff = nullptr, *btnFFTData = nullptr, *btnFFTOn = nullptr;
  TComboBox *ComboFFTWindow = nullptr, *cbFFTbl = nullptr, *cbFFTUnit = nullptr, *cbZeroFill = nullptr,
            *cbFFTt0 = nullptr, *cbSmooth = nullptr;
  TRadioGroup *rgMeasure = nullptr;
  TEdit *eMeasureX = nullptr, *eMeasureY = nullptr;
  SSpinEdit *EditIntFirst = nullptr, *EditIntWidth = nullptr, *EditBL1First = nullptr, *EditBL1Width = nullptr,
            *EditBL2First = nullptr, *EditBL2Width = nullptr, *EditAverage = nullptr, *EditTrig1 = nullptr,
            *EditTrig2 = nullptr, *EditFFTWidth = nullptr, *EditFFTFirst = nullptr, *EditFFTPhase = nullptr;
  TToolBar *ToolBar = nullptr;
  TActionList *Actions = nullptr;
  TAction *actScopeOptions = nullptr, *actBL = nullptr, *actFFT = nullptr, *actMeasure = nullptr, *actTRACE = nullptr,
          *actAbs = nullptr, *actDPO = nullptr, *actPrint = nullptr;

  // ---- handlers ----
  void ComboChannelChange(TObject *sender);
  void EditTrigValueModified(TObject *sender);
  void AccumulationValueModified(TObject *sender);
  void ScopeProcParsModified(TObject *sender);
  void ButtonBaselineClick(TObject *sender);
  void ButtonIntWindowClick(TObject *sender);
  void ButtonFullScaleClick(TObject *sender);
  void FFTStageClick(TObject *sender);
  void ComboFFTWindowChange(TObject *sender);
  void cbFFTblChange(TObject *sender);
  void cbFFTUnitChange(TObject *sender);
  void EditFFTPhase0ValueModified(TObject *sender);
  void EditFFTFirstPointValueModified(TObject *sender);
  void EditFFTWindowWidthValueModified(TObject *sender);
  void rgMeasureClick(TObject *sender);
  void ExecuteAction(TAction *action);

private:
  void BuildControls();
  void Send(int32_t type, std::vector<class SSerialBlock> items);
  void SetState(int32_t state);
  void Connect();
  void Disconnect();
  void UpdateChannelLists();
  void RequestChannel(int ch, int index);
  void SendChannelSettings(int a, int ta, int b, int tb);
  void SetWindowMarkers(int first, bool redraw);
  void SetMarker(int i, bool redraw);
  int64_t Decimation() const;
  // The processing of one channel's trace at the tick (the steps after reading).
  void ProcessPending(int idx);
  void Measure(const SPlotTrace &t, int n);
  bool EnsureCapacity(std::size_t n);

  SOptionsStore *options_;
  SPlot1D *plot_ = nullptr;
  std::array<SScopeTraceDescriptor, 4> desc_;
  std::array<std::string, 4> storedX_{"s", "s", "s", "s"}, storedY_{"bit", "bit", "bit", "bit"};
  std::array<SMarkerDescriptor, 8> markers_;
  std::array<int, 8> positions_{};
  int64_t lastCount_ = 1, lastStep_ = 1;
  int32_t state_ = ssDisabled;
  std::string caption_;
  bool locked_ = false;
  int32_t stage_ = stOff;
  SVirtualAcquisitionEngine mirror_;
  SPrintOptions print_;
  std::vector<double> inRe_, inIm_, outRe_, outIm_;
  std::size_t capacity_ = 0;
  SPlotTraceWithAllocate baseline_;
  double smooth_[256] = {};
  // Arrival order of the pending traces of channels 0 and 1 (0: none pending).
  std::array<uint64_t, 2> pending_{0, 0};
  uint64_t arrivals_ = 0, droppedTraces_ = 0;
  std::string tcpipHost_;
  int32_t tcpipPort_ = 0;
};
