// The tuning window of the engine's frequency-sweep plug-in ("Cavity monitor"): up to three
// sweeps of the resonator as "Cavity profile" plots, the dip (minimum) with its depth and
// frequency, Q from the dip's width at a level the operator gives, recentring and zooming the
// sweep on the dip, and every setting of the plug-in sent to the engine. The window changes
// nothing itself: the plug-in's state and settings come back through SetPlugin, its sweeps as
// data updates of the ids remote id + 0 .. 2.
#pragma once
#include "components/Plot1D.h"
#include "components/SpinEdit.h"
#include "core/MarkerDescriptor.h"
#include "core/PlotTrace.h"
#include "gui/views/PluginForm.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"

#include <array>
#include <cstdint>
#include <string>

class SSweepPlugin;

class TFormDip : public TPluginForm {
public:
  static constexpr int kPlots = 3;

  TFormDip(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
           const std::string &pluginName);
  ~TFormDip() override;

  bool ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                        std::size_t dataOffset) override;
  void SetPlugin(SDaemon *plugin, bool full) override;

  void ApplyPluginOptions();

  // ---- handlers ----
  void btnStartClick(TObject *sender);
  void ButtonOkClick(TObject *sender);
  void eCenterFrequencyValueModified(TObject *sender);
  void btnBaselineClick(TObject *sender);
  void btnQuadratureClick(TObject *sender);
  void btnRescaleClick(TObject *sender);
  void pbPluginParsSaveClick(TObject *sender);
  void ChangePropertyClick(TObject *sender);
  void pnlGraphResize(TObject *sender);

  // ---- state ----
  int PlotsShown() const { return plots_; }
  bool AutoRescale() const { return autoRescale_; }
  double DipFrequency() const { return dipFrequency_; }
  double LastZoom() const { return lastZoom_; }
  SPlot1D *Plot(int k) const { return plot_[std::size_t(k)]; }
  SPlotTraceWithAllocate &Trace(int k) { return trace_[std::size_t(k)]; }
  const SMarkerDescriptor &Marker(int k) const { return marker_[std::size_t(k)]; }

  // ---- controls ----
  TTabSheet *tsProfile = nullptr, *tsScripts = nullptr, *tsSettings = nullptr, *tsDevices = nullptr;
  TPanel *pnlGraph = nullptr, *pnlSide = nullptr;
  TToolBar *ToolBar1 = nullptr, *ToolBar2 = nullptr;
  TToolButton *btnIndependent1 = nullptr, *btnQuadrature = nullptr, *btnIndependent2 = nullptr,
              *btnIndependent3 = nullptr, *btnBaseline = nullptr, *btnLogScale = nullptr, *btnRescale = nullptr;
  TButton *btnSetToDip = nullptr, *pbPluginParsSave = nullptr, *btnApplyPluginVisual = nullptr, *BitBtn1 = nullptr;
  TCheckBox *cbZoomToCenter = nullptr, *cbShowQ = nullptr;
  TEdit *eShowQ = nullptr, *eShowMin = nullptr, *eShowMinFreq = nullptr;
  TComboBox *cbAcqMode = nullptr, *eMonitorMode = nullptr;
  TEdit *eFrequencyDevice = nullptr, *eSweepDwellDevice = nullptr, *eDigitizerDevice1 = nullptr,
        *eDigitizerDevice2 = nullptr, *eDigitizerDevice3 = nullptr, *eMonitorDevice = nullptr,
        *eDigitizerDwellDevice = nullptr;
  TButton *btnFrequencyDevice = nullptr, *btnSweepDwellDevice = nullptr, *btnDigitizerDevice1 = nullptr,
          *btnDigitizerDevice2 = nullptr, *btnDigitizerDevice3 = nullptr, *btnMonitor = nullptr,
          *btnDigitizerDwellDevice = nullptr;
  TRadioButton *rbSweepDwellF = nullptr, *rbSweepDwellT = nullptr, *rbDigitizerDwellF = nullptr,
               *rbDigitizerDwellT = nullptr;
  SSpinEdit *eSweepWidth = nullptr, *eNumberOfSteps = nullptr, *eSweepTimePerPoint = nullptr,
            *eTransientLength = nullptr, *eAcqTimePerPoint = nullptr, *eCenterFrequency = nullptr,
            *eZoom = nullptr, *eDipLevel = nullptr;

protected:
  void ApplyAccess() override;

private:
  void BuildControls();
  void BuildProfilePage();
  void BuildSettingsPages();
  void ShowLayout(int plots);
  SSweepPlugin *Sweep() const;
  // Dip, depth, frequency and Q of trace k, a sweep of n points.
  void Evaluate(int k, double c, double wz, double step);

  std::array<SPlot1D *, kPlots> plot_{};
  std::array<SPlotTraceWithAllocate, kPlots> trace_;
  std::array<SMarkerDescriptor, kPlots> marker_;
  int plots_ = 1;
  bool autoRescale_ = true;
  double dipFrequency_ = 0.0;
  double lastZoom_ = 1.0;
};
