// The null-bridge window of the engine's null-bridge plug-in: the bridge's operating mode, RF
// source, receiver and null-channel muting, null VCA and phase, attenuators, AFC and centre
// frequency as property changes; start and stop with the window's four subscriptions; the
// plug-in's settings. Its displays follow the bridge's properties in the spectrometer image
// (lamps, readouts, three 200-point rolling histories) and the MW counter stream.
#pragma once
#include "components/Plot1D.h"
#include "components/SpinEdit.h"
#include "core/MarkerDescriptor.h"
#include "core/PlotTrace.h"
#include "gui/views/PluginForm.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/ProgressBar.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/Shape.h"
#include "platform/vcl/StdCtrls.h"

#include <array>
#include <cstdint>
#include <string>

class SPropImage;
class SVaroNullPlugin;

class TFormVaroNull : public TPluginForm {
public:
  static constexpr int kRequests = 4;
  static constexpr int kHistory = 200;
  // The histories and the counter trace.
  enum : int { hPower = 0, hTx = 1, hAFC = 2, hCounter = 3 };

  TFormVaroNull(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
                const std::string &pluginName);
  ~TFormVaroNull() override;

  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                        std::size_t dataOffset) override;
  void SetPlugin(SDaemon *plugin, bool withDevices) override;
  // Refresh from the image: every control with force, else only those whose property changed.
  void SetSpecImage(SSpecImage *image, int force) override;
  void ApplyPluginOptions();

  // ---- handlers ----
  void btnStartClick(TObject *sender);
  void ButtonOkClick(TObject *sender);
  void eCenterFrequencyValueModified(TObject *sender);
  void eNullVCAValueModified(TObject *sender);
  void btnReceiver1Click(TObject *sender);
  void btnSourceClick(TObject *sender);
  void btnAFCClick(TObject *sender);
  void btnIndependent1Click(TObject *sender);
  void pbPluginParsSaveClick(TObject *sender);
  void ChangePropertyClick(TObject *sender);
  void btnTransferFrequencyClick(TObject *sender);
  void btnSetToZeroClick(TObject *sender);
  void btnRescaleClick(TObject *sender);
  void pnlGraphResize(TObject *sender);

  // ---- state ----
  const std::string &BridgeDevice() const { return device_; }
  double LastCounterReading() const { return lastCounter_; }
  bool CounterDisplay() const { return counterDisplay_; }
  int RingPosition(int h) const { return ring_[std::size_t(h)]; }
  SPlotTraceWithAllocate &Trace(int h) { return trace_[std::size_t(h)]; }
  SPlot1D *Plot(int i) const { return plot_[std::size_t(i)]; }
  const SMarkerDescriptor &Marker() const { return marker_; }

  // ---- controls ----
  TPanel *pnlLeft = nullptr, *pnlStatus = nullptr, *pnlGraph = nullptr;
  TButton *pbPluginParsSave = nullptr, *BitBtn1 = nullptr;
  TTabSheet *tsProfile = nullptr, *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet4 = nullptr;
  TSpeedButton *btnIndependent1 = nullptr, *btnIndependent2 = nullptr, *btnIndependent3 = nullptr,
               *btnRescale = nullptr;
  TLabel *lMainAttenuator = nullptr, *lAWGAttenuator = nullptr, *lPower = nullptr;
  TSpeedButton *btnVCO = nullptr, *btnAWG = nullptr, *btnRFSRC = nullptr;
  TSpeedButton *btnReceiver1 = nullptr, *btnReceiver2 = nullptr, *btnUnmute = nullptr, *btnAFC = nullptr;
  TShape *shpReceiver1 = nullptr, *shpReceiver2 = nullptr;
  TSpeedButton *btnTransferFrequency = nullptr, *btnSetToZero = nullptr;
  TEdit *eFrequencyDevice = nullptr, *eSweepDwellDevice = nullptr, *eMWCounterDevice = nullptr;
  TButton *btnFrequencyDevice = nullptr, *btnSweepDwellDevice = nullptr, *btnMWCounter = nullptr;
  TRadioButton *rbSweepDwellF = nullptr, *rbSweepDwellT = nullptr;
  // Readouts.
  TShape *shpStateAFC = nullptr, *shpStateTx = nullptr, *shpStateRx = nullptr, *shpStateVCO = nullptr,
         *shpStateNull = nullptr, *shpStateDet = nullptr, *shpTWT = nullptr;
  TLabel *lStatePC = nullptr, *lStateVCO = nullptr, *lStateDet = nullptr, *lStateTWT = nullptr;
  TEdit *eMWDisplay = nullptr, *eTXMWDisplay = nullptr, *eDisplay = nullptr;
  TSpeedButton *bTX = nullptr, *bRX = nullptr, *bAFC = nullptr;
  TProgressBar *barAFCDisplay = nullptr;
  SSpinEdit *eCenterFrequency = nullptr, *eMainAttenuator = nullptr, *eAWGAttenuator = nullptr,
            *eNullVCA = nullptr, *eNullPhase = nullptr, *eNumberOfSteps = nullptr, *eTimePerPoint = nullptr;

protected:
  void ApplyAccess() override;

private:
  void BuildControls();
  void BuildNullingPage();
  void BuildStatusPanel();
  void BuildSettingsPages();
  SVaroNullPlugin *VaroNull() const;
  // Start (subscribe the four ids) or stop (cancel them) the plug-in.
  void StartStop(bool start);
  // One property change: item 11 device, 13 {11 property, 12 {9 value}}.
  void SendProperty(const std::string &device, const std::string &property, double value);
  SPropImage *Bridge(const char *prefix) const;
  // One value into history h; drawn when its selector is down.
  void StoreHistory(int h, double value, TSpeedButton *selector);

  std::array<SPlot1D *, 4> plot_{};
  std::array<SPlotTraceWithAllocate, 4> trace_;
  SMarkerDescriptor marker_;
  std::array<int, 3> ring_{};
  double lastCounter_ = 0.0;
  bool counterDisplay_ = false;
  bool rescale_ = true;
  std::string device_;
};
