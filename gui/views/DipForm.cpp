/*
 * Builds the window in the constructor and then runs a loop through the engine: handlers send
 * numbered setting blocks or a run state, and SetPlugin later copies the plug-in's reported values
 * back into the controls. Sweeps arrive separately in ProcessDataBlock, which picks the plot from
 * the request id, places the trace on the frequency axis and passes it to Evaluate for the dip and
 * Q. The dip frequency found there is kept and becomes the new sweep centre when the operator
 * zooms in or asks for it. Handlers that send test CanSend first, while layout and rescaling are
 * local to the window. The controls have to exist before the plots, and the plots before the first
 * layout.
 */
#include "gui/views/DipForm.h"

#include "gui/views/InstrumentControls.h"

#include "components/ControlSetup.h"
#include "core/PlotTraceStream.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "engine/SweepPlugin.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace instrument;

// The order matters: BuildControls makes the panel that the plots are placed on, the trace
// defaults are filled in before ApplyPluginOptions works on them, and the first layout comes last
// because it moves and hides the plots.
TFormDip::TFormDip(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
                   const std::string &pluginName)
    : TPluginForm(owner, options, remoteId, "Cavity monitor", pluginName) {
  SetClientSize(640, 430);
  BuildControls();
  SetCaption(caption);
  // Index k ties together one plot, its trace, its marker and the request id WindowId + k. The
  // arrays must stay in step, since ProcessDataBlock uses the same index for all of them.
  for (int k = 0; k < kPlots; ++k) {
    SPlot1D *p = CreatePlot1D(pnlGraph, alNone);
    // This holds only until the first readable sweep of a shown plot, when ProcessDataBlock sets
    // the mode from autoRescale_.
    p->PlotRescale = prFullRescale;
    plot_[std::size_t(k)] = p;
    SPlotTraceWithAllocate &t = trace_[std::size_t(k)];
    t.name = "Trace " + std::to_string(k + 1);
    t.color = clGreen;
    t.style = 2;
    t.visible = true;
    t.autoRange = 2;
    t.screenBox = SFloatRect{0, 50, -1, 1};
    t.xUnit = "Hz";
    t.yUnit = "bit";
    SMarkerDescriptor &m = marker_[std::size_t(k)];
    m.shown = true;
    m.orientation = 2;
    m.color = clRed;
    m.width = 1;
  }
  DipPageControl->SetActivePage(tsProfile);
  ApplyPluginOptions();
  btnIndependent1->SetDown(true);
  // The handler is called directly so that the first layout is really applied: plots_ becomes 1
  // and plots 1 and 2 are hidden. With send access it also sends block 24 with the value 1.
  btnQuadratureClick(btnIndependent1);
}

// The plots are emptied in the destructor body, while trace_ and marker_ still exist, because
// members are destroyed only after the body has finished.
TFormDip::~TFormDip() {
  // Closing the window while the sweep runs stops it and ends the window's subscriptions.
  if (plugin_ && plugin_->GetState() == SDaemon::dsRun && CanSend()) {
    SendDaemonState(SDaemon::dsIdle);
    Cancel(kPlots);
  }
  for (SPlot1D *p : plot_) {
    p->Acquire();
    p->DeleteAllDataset();
    p->DeleteAllMarkers();
    p->Release();
  }
}

// Gives null both when there is no plug-in and when the daemon is of another type, so callers test
// the result before reading sweep fields.
SSweepPlugin *TFormDip::Sweep() const { return dynamic_cast<SSweepPlugin *>(plugin_); }

// The four pages are created before the two page builders run, because those use them as parents
// for their controls.
void TFormDip::BuildControls() {
  BuildFrame(640, "OK", [this](TObject *s) { btnStartClick(s); }, [this](TObject *s) { ButtonOkClick(s); });
  tsProfile = NewPage(this, DipPageControl, "Cavity profile");
  tsScripts = NewPage(this, DipPageControl, "Scripts");
  tsSettings = NewPage(this, DipPageControl, "Settings");
  tsDevices = NewPage(this, DipPageControl, "Devices");
  BuildProfilePage();
  BuildSettingsPages();
}

// Only the panel for the plots is made here; the plots follow in the constructor. Its resize
// handler is already attached, so pnlGraphResize has to cope with plots that do not exist yet.
void TFormDip::BuildProfilePage() {
  pnlSide = Make<TPanel>(this, tsProfile, 0, 0, 156, 380);
  pnlSide->SetAlign(alLeft);
  pnlGraph = Make<TPanel>(this, tsProfile, 156, 0, 440, 380);
  pnlGraph->SetAlign(alClient);
  pnlGraph->OnResize = [this](TObject *s) { pnlGraphResize(s); };

  ToolBar1 = Make<TToolBar>(this, pnlSide, 4, 4, 148, 26);
  ToolBar1->SetButtonSize(34, 24);
  // Makes one check-style button. Grouped buttons exclude each other, as the four layout buttons
  // do, while the buttons of the second bar toggle independently.
  auto tool = [this](TToolBar *bar, const std::string &caption, const std::string &hint, bool grouped) {
    auto *b = new TToolButton(this);
    b->SetParent(bar);
    b->SetStyle(tbsCheck);
    b->SetGrouped(grouped);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->SetShowHint(true);
    return b;
  };
  btnIndependent1 = tool(ToolBar1, "1", "One trace", true);
  btnQuadrature = tool(ToolBar1, "|Q|", "Absolute value of quadrature signal", true);
  btnIndependent2 = tool(ToolBar1, "2", "Two traces", true);
  btnIndependent3 = tool(ToolBar1, "3", "Three traces", true);
  for (TToolButton *b : {btnIndependent1, btnQuadrature, btnIndependent2, btnIndependent3})
    b->OnClick = [this](TObject *s) { btnQuadratureClick(s); };
  ToolBar1->Arrange();
  ToolBar2 = Make<TToolBar>(this, pnlSide, 4, 32, 148, 26);
  ToolBar2->SetButtonSize(44, 24);
  btnBaseline = tool(ToolBar2, "BL", "Baseline correction", false);
  btnLogScale = tool(ToolBar2, "Log", "Logarithminc scale", false);
  btnRescale = tool(ToolBar2, "Fit", "Scale signals to full window", false);
  btnBaseline->OnClick = [this](TObject *s) { btnBaselineClick(s); };
  // Shares the handler of the centre and zoom editors, which tells the controls apart by sender. A
  // click on this button therefore also sends the current centre and zoom.
  btnLogScale->OnClick = [this](TObject *s) { eCenterFrequencyValueModified(s); };
  btnRescale->OnClick = [this](TObject *s) { btnRescaleClick(s); };
  // Matches the initial true of autoRescale_; btnRescaleClick keeps the two equal from then on.
  btnRescale->SetDown(true);
  ToolBar2->Arrange();

  NewLabel(this, pnlSide, 6, 62, "Center");
  eCenterFrequency = CreateSpinEdit(pnlSide, 6, 78, 144, 22);
  SetEventAndHint(eCenterFrequency, [this](TObject *s) { eCenterFrequencyValueModified(s); }, "Width of sweep");
  NewLabel(this, pnlSide, 6, 104, "Zoom");
  eZoom = CreateFloatSpinEdit(pnlSide, 6, 120, 144, 22, L"x", 1, 1, 100, 0, 1);
  SetEventAndHint(eZoom, [this](TObject *s) { eCenterFrequencyValueModified(s); }, "Zoom of sweep range");
  NewLabel(this, pnlSide, 6, 146, "3dB point");
  eDipLevel = CreateFloatSpinEdit(pnlSide, 6, 162, 144, 22, L"", 0, -1000, 0, 0.01, 0.01);
  SetEventAndHint(eDipLevel, nullptr, "3dB power absorption");
  btnSetToDip = Make<TButton>(this, pnlSide, 6, 190, 144, 24);
  btnSetToDip->SetCaption("Set to dip");
  btnSetToDip->OnClick = [this](TObject *s) { eCenterFrequencyValueModified(s); };
  cbZoomToCenter = Make<TCheckBox>(this, pnlSide, 6, 218, 144, 20);
  cbZoomToCenter->SetCaption("Follow dip");
  cbShowQ = Make<TCheckBox>(this, pnlSide, 6, 240, 144, 20);
  cbShowQ->SetCaption("Read Q");
  eShowQ = Readout(this, pnlSide, 6, 266, 144);
  eShowMin = Readout(this, pnlSide, 6, 292, 144);
  eShowMinFreq = Readout(this, pnlSide, 6, 318, 144);
}

// Building only creates controls with start values. The plug-in's own settings replace them when
// SetPlugin runs.
void TFormDip::BuildSettingsPages() {
  BuildScriptsPage(tsScripts, {"*   Any commands can be used to condition spectrometer state before start of this ", "Plugin.",
                               "** Stop script can be used to set back the properties modified by Start script. ",
                               "'Frequency' variable can be used to set frequency in the Stop script",
                               "Example: .spec.generator.Frequency = Frequency;"});

  // Settings.
  auto *scan = Make<TGroupBox>(this, tsSettings, 8, 6, 280, 120);
  scan->SetCaption("Scan parameters");
  NewLabel(this, scan, 10, 24, "Number of steps");
  eNumberOfSteps = CreateIntSpinEdit(scan, 140, 20, 120, 22, 512, 32, 4086, 1, 10);
  SetEventAndHint(eNumberOfSteps, nullptr, "Number of steps");
  NewLabel(this, scan, 10, 54, "Time per point");
  eSweepTimePerPoint = CreateFloatSpinEdit(scan, 140, 50, 120, 22, L"s", 0.001, 0.001, 1.0, 0.001, 0.01);
  SetEventAndHint(eSweepTimePerPoint, nullptr, "Time per point");
  NewLabel(this, scan, 10, 84, "Zoom 1x width");
  eSweepWidth = CreateSpinEdit(scan, 140, 80, 120, 22);
  SetEventAndHint(eSweepWidth, nullptr, "Width of sweep");

  auto *acq = Make<TGroupBox>(this, tsSettings, 296, 6, 290, 190);
  acq->SetCaption("Acquisition parameters");
  cbAcqMode = Make<TComboBox>(this, acq, 10, 22, 270, 22);
  cbAcqMode->SetStyle(csDropDownList);
  // The position in this list is the value sent in block 23 and the value SetPlugin selects from
  // acqMode, so reordering the entries would change their meaning to the engine.
  for (const char *t : {"Point-wise", "Point wise, trace average", "All points at a time (transient)"})
    cbAcqMode->Items().Add(t);
  cbAcqMode->SetItemIndex(2);
  NewLabel(this, acq, 10, 56, "Trace length (for transients)");
  eTransientLength = CreateIntSpinEdit(acq, 170, 52, 110, 22, 512, 2, 10000, 1, 10);
  SetEventAndHint(eTransientLength, nullptr, "Trace length");
  NewLabel(this, acq, 10, 86, "Time per point");
  eAcqTimePerPoint = CreateFloatSpinEdit(acq, 170, 82, 110, 22, L"s", 0.001, 0.001, 1.0, 0.001, 0.01);
  SetEventAndHint(eAcqTimePerPoint, nullptr, "Time per point");
  NewLabel(this, acq, 10, 116, "X axis acquisition");
  eMonitorMode = Make<TComboBox>(this, acq, 10, 134, 270, 22);
  eMonitorMode->SetStyle(csDropDownList);
  // As with the acquisition mode, the position itself is sent, here in block 25, and comes back as
  // monitorMode.
  for (const char *t : {"Not in use", "Direct acquisition", "Normalized sweep (0-1)"})
    eMonitorMode->Items().Add(t);
  eMonitorMode->SetItemIndex(0);

  pbPluginParsSave = TransferButton(tsSettings, 8, 210, 280, [this](TObject *s) { pbPluginParsSaveClick(s); });
  btnApplyPluginVisual = Make<TButton>(this, tsSettings, 296, 210, 180, 26);
  btnApplyPluginVisual->SetCaption("Apply visual settings");
  btnApplyPluginVisual->OnClick = [this](TObject *) { ApplyPluginOptions(); };

  // Devices.
  auto *scanning = Make<TGroupBox>(this, tsDevices, 8, 6, 290, 130);
  scanning->SetCaption("Scanning device");
  eFrequencyDevice = DeviceEdit(this, scanning, 10, 22, "Frequency@RF");
  btnFrequencyDevice = Make<TButton>(this, scanning, 184, 22, 26, 22);
  NewLabel(this, scanning, 10, 52, "Dwell time/ frequency property");
  eSweepDwellDevice = DeviceEdit(this, scanning, 10, 70, "Frequency@RF");
  btnSweepDwellDevice = Make<TButton>(this, scanning, 184, 70, 26, 22);
  // Radio buttons exclude each other within their parent. This pair and the digitizer's pair sit
  // in different group boxes and so can be set independently; in both, Time is sent as 1 and
  // Frequency as 0.
  rbSweepDwellF = Make<TRadioButton>(this, scanning, 10, 100, 90, 20);
  rbSweepDwellF->SetCaption("Frequency");
  rbSweepDwellF->SetChecked(true);
  rbSweepDwellT = Make<TRadioButton>(this, scanning, 110, 100, 90, 20);
  rbSweepDwellT->SetCaption("Time");

  auto *channels = Make<TGroupBox>(this, tsDevices, 306, 6, 280, 260);
  channels->SetCaption("Acquisition channels");
  eDigitizerDevice1 = DeviceEdit(this, channels, 24, 22, "In0@DP");
  eDigitizerDevice2 = DeviceEdit(this, channels, 24, 50, "In1@DP");
  eDigitizerDevice3 = DeviceEdit(this, channels, 24, 78, "In1@DP");
  NewLabel(this, channels, 10, 26, "1");
  NewLabel(this, channels, 10, 54, "2");
  NewLabel(this, channels, 10, 82, "3");
  btnDigitizerDevice1 = Make<TButton>(this, channels, 198, 22, 26, 22);
  btnDigitizerDevice2 = Make<TButton>(this, channels, 198, 50, 26, 22);
  btnDigitizerDevice3 = Make<TButton>(this, channels, 198, 78, 26, 22);
  NewLabel(this, channels, 10, 106, "X axis acquisition channel");
  eMonitorDevice = DeviceEdit(this, channels, 24, 124, "In0@DP");
  btnMonitor = Make<TButton>(this, channels, 198, 124, 26, 22);
  NewLabel(this, channels, 10, 154, "Dwell time / frequency property");
  eDigitizerDwellDevice = DeviceEdit(this, channels, 24, 172, "Frequency@RF");
  btnDigitizerDwellDevice = Make<TButton>(this, channels, 198, 172, 26, 22);
  rbDigitizerDwellF = Make<TRadioButton>(this, channels, 24, 202, 90, 20);
  rbDigitizerDwellF->SetCaption("Frequency");
  rbDigitizerDwellF->SetChecked(true);
  rbDigitizerDwellT = Make<TRadioButton>(this, channels, 124, 202, 90, 20);
  rbDigitizerDwellT->SetCaption("Time");
  // All browse buttons share one handler, which finds the edit field from the sender. A new button
  // needs an entry here and one in the table of ChangePropertyClick.
  for (TButton *b : {btnFrequencyDevice, btnSweepDwellDevice, btnDigitizerDevice1, btnDigitizerDevice2,
                     btnDigitizerDevice3, btnMonitor, btnDigitizerDwellDevice}) {
    b->SetCaption("...");
    b->OnClick = [this](TObject *s) { ChangePropertyClick(s); };
  }
  BitBtn1 = TransferButton(tsDevices, 8, 150, 290, [this](TObject *s) { pbPluginParsSaveClick(s); });
}

// Runs once from the constructor and again from the "Apply visual settings" button, so it must be
// repeatable on plots that already show data.
void TFormDip::ApplyPluginOptions() {
  for (int k = 0; k < kPlots; ++k) {
    ApplyPlotOptions(*plot_[std::size_t(k)]);
    ApplyTraceOptions(trace_[std::size_t(k)]);
  }
}

// The layout buttons are not in this list: a layout can be chosen without access, and
// btnQuadratureClick tests CanSend itself before it sends.
void TFormDip::ApplyAccess() {
  const bool on = CanSend();
  for (TControl *c : std::initializer_list<TControl *>{btnStart, btnStop, eCenterFrequency, eZoom, btnSetToDip,
                                                       btnBaseline, btnLogScale, pbPluginParsSave, BitBtn1})
    c->SetEnabled(on);
}

// ---- start, stop, close ----

void TFormDip::btnStartClick(TObject *) {
  // The sender is ignored and the reported state decides. An idle plug-in is started and its
  // sweeps are subscribed; in every other case, including no plug-in at all, idle is sent and the
  // subscriptions are cancelled.
  if (!CanSend())
    return;
  const bool start = plugin_ && plugin_->GetState() == SDaemon::dsIdle;
  SendDaemonState(start ? SDaemon::dsRun : SDaemon::dsIdle);
  if (start)
    Subscribe(kPlots);
  else
    Cancel(kPlots);
}

// Asks the engine to go idle before closing. Without access the window just closes and the sweep
// is left as it is.
void TFormDip::ButtonOkClick(TObject *) {
  if (CanSend())
    SendDaemonState(SDaemon::dsIdle);
  Close();
}

// ---- settings ----

void TFormDip::eCenterFrequencyValueModified(TObject *sender) {
  // Serves the centre and zoom editors, "Set to dip" and the log button. Centre and zoom go out
  // together each time, so a changed zoom always travels with the centre that belongs to it.
  if (!CanSend())
    return;
  SSweepPlugin *sweep = Sweep();
  const double zoom = eZoom->GetValue();
  double centre = eCenterFrequency->GetValue();
  // Zero stands for no dip found yet, and then the editor's centre is used. With "Follow dip"
  // checked, going from zoom 2 to 3 recentres on the dip, while going from 3 to 2 keeps the
  // editor's centre.
  if (dipFrequency_ != 0.0 &&
      ((sender == eZoom && cbZoomToCenter->Checked() && zoom > lastZoom_) || sender == btnSetToDip))
    centre = dipFrequency_; // zooming in (or "Set to dip") recentres on the dip
  // The engine gets whole zoom steps: 2.7 is sent as 2. lastZoom_ keeps the untruncated 2.7, so a
  // following 2.9 still counts as zooming in.
  std::vector<SSerialBlock> items{SSerialBlock(11, centre), SSerialBlock(18, int32_t(std::trunc(zoom)))};
  if (sender == btnLogScale)
    // A toggle of the plug-in's reported flag, whatever the button shows.
    items.emplace_back(22, int32_t(sweep && sweep->dBDisplay ? 0 : 1));
  SendSettings(items);
  lastZoom_ = zoom;
}

void TFormDip::btnBaselineClick(TObject *) {
  if (!CanSend())
    return;
  // The choice follows the plug-in's reported flag, not the look of the button: when correction is
  // on, block 29 goes out with 0, otherwise block 30 with 1. The button gets its final position
  // from SetPlugin.
  SSweepPlugin *sweep = Sweep();
  if (sweep && sweep->baselineSubtraction)
    SendSettings({SSerialBlock(29, int32_t(0))});
  else
    SendSettings({SSerialBlock(30, int32_t(1))});
}

void TFormDip::btnQuadratureClick(TObject *sender) {
  const bool quadrature = sender == btnQuadrature;
  // Block 24 is 0 for the |Q| button and 1 for the three numbered ones. The layout below changes
  // even when nothing may be sent.
  if (CanSend())
    SendSettings({SSerialBlock(24, int32_t(quadrature ? 0 : 1))});
  ShowLayout(sender == btnIndependent3 ? 3 : sender == btnIndependent2 ? 2 : 1);
}

void TFormDip::ShowLayout(int plots) {
  // Stored before the layout runs, because pnlGraphResize reads it. ProcessDataBlock also uses it
  // to drop sweeps of hidden plots.
  plots_ = plots;
  pnlGraphResize(pnlGraph);
}

void TFormDip::pnlGraphResize(TObject *) {
  // The panel can be resized while the window is still being built, before the constructor has
  // filled the array.
  if (!plot_[0])
    return;
  const int w = pnlGraph->Width(), h = pnlGraph->Height();
  for (int k = 0; k < kPlots; ++k)
    plot_[std::size_t(k)]->SetVisible(k < plots_);
  // The shown plots are stacked at full width with a small gap between them. For a height of 380,
  // two plots get tops 0 and 190 and a height of 189; three get tops 0, 126 and 253 and a height
  // of 125.
  switch (plots_) {
  case 1:
    plot_[0]->SetBounds(0, 0, w, h);
    break;
  case 2:
    plot_[0]->SetBounds(0, 0, w, h / 2 - 1);
    plot_[1]->SetBounds(0, h / 2, w, h / 2 - 1);
    break;
  default:
    plot_[0]->SetBounds(0, 0, w, h / 3 - 1);
    plot_[1]->SetBounds(0, h / 3, w, h / 3 - 1);
    plot_[2]->SetBounds(0, 2 * h / 3, w, h / 3 - 1);
    break;
  }
}

// Nothing is sent or redrawn here; the new mode takes effect when the next sweep arrives.
void TFormDip::btnRescaleClick(TObject *) {
  autoRescale_ = !autoRescale_;
  // Set from the flag so that the button cannot drift from it, whatever the click itself did to
  // the button.
  btnRescale->SetDown(autoRescale_);
}

// Both transfer buttons, on the Settings and on the Devices page, come here and send the fields of
// both pages, so edits on the other page go out too.
void TFormDip::pbPluginParsSaveClick(TObject *) {
  if (!CanSend())
    return;
  // The number of each block tells the engine which setting it carries. Whole-number settings are
  // truncated and sent as int32_t, the times, centre and width as double; ids 11 and 18 are the
  // same ones the centre and zoom handler uses.
  std::vector<SSerialBlock> items{
      SSerialBlock(5, eFrequencyDevice->Text()),      SSerialBlock(7, eMonitorDevice->Text()),
      SSerialBlock(8, eDigitizerDevice1->Text()),     SSerialBlock(9, eDigitizerDevice2->Text()),
      SSerialBlock(10, eDigitizerDevice3->Text()),    SSerialBlock(14, eSweepDwellDevice->Text()),
      SSerialBlock(15, eDigitizerDwellDevice->Text()), SSerialBlock(11, eCenterFrequency->GetValue()),
      SSerialBlock(12, eSweepWidth->GetValue()),      SSerialBlock(16, int32_t(rbSweepDwellT->Checked() ? 1 : 0)),
      SSerialBlock(17, int32_t(rbDigitizerDwellT->Checked() ? 1 : 0)),
      SSerialBlock(18, int32_t(std::trunc(eZoom->GetValue()))),
      SSerialBlock(21, int32_t(std::trunc(eNumberOfSteps->GetValue()))),
      SSerialBlock(19, eSweepTimePerPoint->GetValue()), SSerialBlock(20, eAcqTimePerPoint->GetValue()),
      SSerialBlock(23, int32_t(cbAcqMode->ItemIndex())),
      SSerialBlock(26, int32_t(std::trunc(eTransientLength->GetValue()))),
      SSerialBlock(25, int32_t(eMonitorMode->ItemIndex()))};
  // The scripts run on the engine's console: only an Expert sends them.
  if (AccessLevel() >= kScriptLevel) {
    items.emplace_back(27, mBefore->Text());
    items.emplace_back(28, mAfter->Text());
  }
  SendSettings(items);
}

// Looks up the sender in a table of button, edit field and name, and hands the field and name to
// PickProperty. A sender that is not in the table has no effect.
void TFormDip::ChangePropertyClick(TObject *sender) {
  const std::pair<TButton *, std::pair<TEdit *, const char *>> pickers[] = {
      {btnFrequencyDevice, {eFrequencyDevice, "SweepDevice"}},
      {btnDigitizerDevice1, {eDigitizerDevice1, "Channel 1"}},
      {btnDigitizerDevice2, {eDigitizerDevice2, "Channel 2"}},
      {btnDigitizerDevice3, {eDigitizerDevice3, "Channel 3"}},
      {btnMonitor, {eMonitorDevice, "Monitor"}},
      {btnSweepDwellDevice, {eSweepDwellDevice, "SweepDeviceDwell"}},
      {btnDigitizerDwellDevice, {eDigitizerDwellDevice, "DigitizerDeviceDwell"}}};
  for (const auto &[button, target] : pickers)
    if (button == sender)
      PickProperty(target.first, target.second);
}

// ---- the plug-in's image ----

void TFormDip::SetPlugin(SDaemon *plugin, bool full) {
  // When TakePlugin returns false, the controls keep what they show.
  if (!TakePlugin(plugin))
    return;
  SSweepPlugin *s = Sweep();
  if (!s)
    return;
  // Device names, dwell choices and the editors' set-up from the device's property are taken only
  // on a full update. A partial one takes just the centre here, and the settings below are
  // refreshed in both cases.
  if (full) {
    const SPropImage *source = spec_->FindPropImageByName(s->sweepDevice);
    SetupSpinEditFromProp(eCenterFrequency, source, s->centerSweep, false);
    SetupSpinEditFromProp(eSweepWidth, source, s->sweepWidth, false);
    eFrequencyDevice->SetText(s->sweepDevice);
    eMonitorDevice->SetText(s->monitorDevice);
    eDigitizerDevice1->SetText(s->digitizerDevice1);
    eDigitizerDevice2->SetText(s->digitizerDevice2);
    eDigitizerDevice3->SetText(s->digitizerDevice3);
    eSweepDwellDevice->SetText(s->sweepDwellDevice);
    eDigitizerDwellDevice->SetText(s->digitizerDwellDevice);
    if (const SPropImage *d1 = spec_->FindPropImageByName(s->digitizerDevice1))
      trace_[0].yUnit = d1->GetUnit();
    (s->sweepDwellTF ? rbSweepDwellT : rbSweepDwellF)->SetChecked(true);
    (s->digitizerDwellTF ? rbDigitizerDwellT : rbDigitizerDwellF)->SetChecked(true);
  } else {
    eCenterFrequency->SetValue(s->centerSweep);
  }
  // The width may be as large as the furthest limit of the centre, in either direction: a centre
  // range of -200 to 500 allows widths from -500 to 500. This reads the centre's limits, so it
  // must come after the set-up above.
  const double m = std::max(std::fabs(eCenterFrequency->MaxValue()), std::fabs(eCenterFrequency->MinValue()));
  eSweepWidth->SetMinValue(-m);
  eSweepWidth->SetMaxValue(m);
  eSweepWidth->SetValue(s->sweepWidth);
  eZoom->SetValue(s->zoom);
  eNumberOfSteps->SetValue(s->traceLength);
  eSweepTimePerPoint->SetValue(s->sweepDwellTime);
  eAcqTimePerPoint->SetValue(s->digitizerDwellTime);
  btnLogScale->SetDown(s->dBDisplay != 0);
  btnBaseline->SetDown(s->baselineSubtraction != 0);
  SelectIndex(cbAcqMode, s->acqMode);
  eTransientLength->SetValue(s->transientTraceLength);
  SelectIndex(eMonitorMode, s->monitorMode);
  // Each plot's marker sits at the sweep centre, so it moves whenever the engine reports a new
  // one.
  for (int k = 0; k < kPlots; ++k) {
    marker_[std::size_t(k)].x = s->centerSweep;
    SPlot1D *p = plot_[std::size_t(k)];
    p->Acquire();
    p->SetMarker(marker_[std::size_t(k)], 0, false);
    p->Release();
  }
  mBefore->SetText(s->scriptStart);
  mAfter->SetText(s->scriptStop);
  (s->GetState() == SDaemon::dsRun ? btnStart : btnStop)->SetDown(true);
}

// ---- sweeps ----

bool TFormDip::ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                                std::size_t dataOffset) {
  // The difference is taken in 64 bits so that it cannot overflow. With a window id of 40,
  // requests 40 to 42 give plots 0 to 2; 39 gives -1 and 43 gives 3, and both are refused.
  const int64_t k = int64_t(header.RequestId) - WindowId;
  if (k < 0 || k >= kPlots)
    return false;
  if (k >= plots_)
    return true; // a hidden plot's sweep is taken and dropped
  SPlot1D &plot = *plot_[std::size_t(k)];
  SPlotTraceWithAllocate &t = trace_[std::size_t(k)];
  // From here every way out must call Release, including the early return for an unreadable trace.
  plot.Acquire();
  std::string_view stream(payload);
  // The offset is limited to the payload's size, because removing more than the view holds is
  // undefined. An offset past the end leaves an empty stream.
  stream.remove_prefix(std::min(dataOffset, stream.size()));
  SCompressionParameters params;
  // An unreadable trace is dropped, but the answer is still true because the id belongs to this
  // window; false would withdraw the request.
  if (!ReadPlotTrace(stream, t, params, false)) {
    plot.Release();
    return true;
  }
  if (SSweepPlugin *s = Sweep()) {
    const double c = s->centerSweep, w = s->sweepWidth;
    // Each zoom step halves the swept width: zoom 1 gives the full width, and zoom 3 turns a width
    // of 8 into 2. The trace is then spread evenly about the centre.
    const double wz = w / std::pow(2.0, double(s->zoom - 1));
    t.dataBox.xFrom = c - 0.5 * wz;
    t.dataBox.xTo = c + 0.5 * wz;
    // An empty trace has no first value to start the search from and would make the step a
    // division by zero.
    if (t.count >= 1)
      Evaluate(int(k), c, wz, wz / double(t.count));
    // In dB display the vertical range is fixed at -60 to 0 and automatic ranging is off. Leaving
    // that display must switch ranging on again, because the trace object is reused for the next
    // sweep.
    if (s->dBDisplay) {
      t.dataBox.yFrom = -60;
      t.dataBox.yTo = 0;
      t.autoRange = 0;
    } else {
      t.autoRange = 2;
    }
  }
  plot.PlotRescale = autoRescale_ ? prFullScaleX : prManualScale;
  plot.SetData(t, 0);
  plot.Release();
  // Drawing starts only after Release, once the new data is in place.
  plot.DrawAll(true);
  return true;
}

// Needs at least one point, which the caller checks. The read-outs and dipFrequency_ are shared by
// all plots, so they show the sweep evaluated last.
void TFormDip::Evaluate(int k, double c, double wz, double step) {
  const SPlotTraceWithAllocate &t = trace_[std::size_t(k)];
  const uint32_t n = t.count;
  double min = t.y[0];
  uint32_t m = 0;
  // The strict comparison keeps the first of several equal minima.
  for (uint32_t i = 1; i < n; ++i)
    if (t.y[i] < min) {
      min = t.y[i];
      m = i;
    }
  // Point 0 lies on the left edge and the last point one step short of the right edge. With centre
  // 100, width 8 and 4 points the step is 2, so a minimum at index 3 gives 102.
  const double f = c - 0.5 * wz + double(m) * step;
  dipFrequency_ = f;
  eShowMin->SetText(Printf("min= %5.3f", min));
  eShowMinFreq->SetText(FormatValueWithUnit(f, ToNarrowString(eCenterFrequency->Unit()), fvAutoPrefix, 0, true));
  if (!cbShowQ->Checked()) {
    eShowQ->SetText("------");
    return;
  }
  // The level is in the same units as the trace's y values. Q is the dip frequency divided by the
  // width between the crossings: with the dip at 9000, crossings at points 40 and 58 and a step of
  // 0.5, the width is 9 and Q is 1000.
  const double level = eDipLevel->GetValue();
  // If the trace never rises above the level on one side, that side's limit stays at the end of
  // the sweep, n on the right or 0 on the left.
  uint32_t right = n, left = 0;
  for (uint32_t j = m; j < n; ++j)
    if (t.y[j] > level) {
      right = j;
      break;
    }
  // Counts down from m to 0 inclusive; testing before the decrement lets an unsigned index reach 0
  // and stop. If the minimum itself is above the level, both searches stop at m and the width is
  // zero.
  for (uint32_t i = m + 1; i-- > 0;)
    if (t.y[i] > level) {
      left = i;
      break;
    }
  // A dip that does not reach below the level has no width: no Q.
  const double q = right > left && step > 0 ? f / (double(right - left) * step) : NAN;
  // The missing Q is carried as NAN and shown as "Error". A negative sweep width ends here too,
  // because its step is not above zero.
  eShowQ->SetText(std::isfinite(q) ? Printf("Q= %6.1f", q) : "Error");
}
