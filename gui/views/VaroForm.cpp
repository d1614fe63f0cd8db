#include "gui/views/VaroForm.h"

#include "components/ControlSetup.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/PlotTraceStream.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "engine/VaroNullPlugin.h"
#include "gui/views/InstrumentControls.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace instrument;

namespace {

constexpr TColor kLampGrey = 0x808080;

TShape *Lamp(TComponent *owner, TWinControl *parent, int left, int top, TColor colour, const std::string &hint) {
  auto *s = Make<TShape>(owner, parent, left, top, 26, 18);
  s->SetShape(stRoundRect);
  s->SetPen(TPen{kLampGrey, 3, psSolid, pmCopy});
  s->SetBrushColor(colour);
  s->SetHint(hint);
  s->SetShowHint(true);
  return s;
}

// Three significant digits, no prefix, a blank and the unit.
std::string ThreeDigits(double value, const std::string &unit) {
  const std::string number = FormatValueWithUnit(value, "", fvDigitIsCount, 3, false);
  return unit.empty() ? number : number + " " + unit;
}

void Light(TShape *lamp, bool on) { lamp->SetBrushColor(on ? clLime : clRed); }

void Bold(TControl *c, bool on) {
  TFont f = *c->Font();
  f.Style = on ? fsBold : 0;
  c->SetFont(f);
}

} // namespace

TFormVaroNull::TFormVaroNull(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
                             const std::string &pluginName)
    : TPluginForm(owner, options, remoteId, "Cavity monitor", pluginName) {
  SetClientSize(720, 450);
  static const char *const kUnits[4] = {"W", "dBm", "%", "Hz"};
  for (int h = 0; h < 4; ++h) {
    SPlotTraceWithAllocate &t = trace_[std::size_t(h)];
    t.Allocate(kHistory);
    for (int i = 0; i < kHistory; ++i) {
      t.x[i] = i;
      t.y[i] = 0;
    }
    t.style = 2;
    t.visible = true;
    t.xUnit = "s";
    t.yUnit = kUnits[h];
    t.screenBox = SFloatRect{0, 50, -1, 1};
  }
  trace_[0].name = "Trace 1";
  marker_.shown = true;
  marker_.orientation = 2;
  marker_.byIndex = 1;
  marker_.color = clLime;
  marker_.width = 1;
  SetCaption(caption);
  BuildControls();
  btnRescale->SetDown(true);
  for (int i = 0; i < 4; ++i) {
    SPlot1D *p = CreatePlot1D(pnlGraph, alNone);
    p->PlotRescale = prFullRescale;
    p->SetLeft(0);
    plot_[std::size_t(i)] = p;
  }
  plot_[3]->SetBounds(0, 0, 0, 0);
  plot_[3]->SetVisible(false);
  DipPageControl->SetActivePage(tsProfile);
  ApplyPluginOptions();
  pnlGraphResize(pnlGraph);
}

TFormVaroNull::~TFormVaroNull() {
  if (plugin_ && plugin_->GetState() == SDaemon::dsRun && CanSend())
    StartStop(false);
  for (SPlot1D *p : plot_) {
    p->Acquire();
    p->DeleteAllDataset();
    p->DeleteAllMarkers();
    p->Release();
  }
}

SVaroNullPlugin *TFormVaroNull::VaroNull() const { return dynamic_cast<SVaroNullPlugin *>(plugin_); }

// ---- the form ----

void TFormVaroNull::BuildControls() {
  BuildFrame(720, "Close", [this](TObject *s) { btnStartClick(s); }, [this](TObject *s) { ButtonOkClick(s); });
  tsProfile = NewPage(this, DipPageControl, "Nulling");
  TabSheet1 = NewPage(this, DipPageControl, "Scripts");
  TabSheet2 = NewPage(this, DipPageControl, "Settings");
  TabSheet4 = NewPage(this, DipPageControl, "Devices");
  BuildNullingPage();
  BuildStatusPanel();
  BuildSettingsPages();
}

void TFormVaroNull::BuildNullingPage() {
  auto *bottom = Make<TPanel>(this, tsProfile, 0, 300, 680, 96);
  bottom->SetAlign(alBottom);
  pnlLeft = Make<TPanel>(this, tsProfile, 0, 0, 180, 300);
  pnlLeft->SetAlign(alLeft);

  btnIndependent1 = GroupButton(this, pnlLeft, 35, 8, 34, "Op", 2, false);
  btnIndependent2 = GroupButton(this, pnlLeft, 71, 8, 34, "Log", 2, false);
  btnIndependent3 = GroupButton(this, pnlLeft, 107, 8, 34, "Mon", 2, false);
  for (TSpeedButton *b : {btnIndependent1, btnIndependent2, btnIndependent3})
    b->OnClick = [this](TObject *s) { btnIndependent1Click(s); };
  btnIndependent1->SetDown(true);
  btnRescale = GroupButton(this, pnlLeft, 143, 8, 30, "Fit", 3, true);
  btnRescale->OnClick = [this](TObject *s) { btnRescaleClick(s); };

  NewLabel(this, pnlLeft, 35, 46, "User-set Center Frequency", 140);
  eCenterFrequency = CreateSpinEdit(pnlLeft, 35, 64, 108, 21);
  SetEventAndHint(eCenterFrequency, [this](TObject *s) { eCenterFrequencyValueModified(s); }, "Width of sweep");
  lMainAttenuator = NewLabel(this, pnlLeft, 35, 88, "Main Attenuator");
  eMainAttenuator = CreateSpinEdit(pnlLeft, 35, 105, 108, 21);
  SetEventAndHint(eMainAttenuator, [this](TObject *s) { eNullVCAValueModified(s); }, "Main Attenuator");
  lAWGAttenuator = NewLabel(this, pnlLeft, 35, 129, "AWG Attenuator");
  eAWGAttenuator = CreateSpinEdit(pnlLeft, 35, 146, 108, 21);
  SetEventAndHint(eAWGAttenuator, [this](TObject *s) { eNullVCAValueModified(s); }, "Main AWG Attenuator");
  lPower = NewLabel(this, pnlLeft, 35, 174, "Power: 0 dBm", 140);
  NewLabel(this, pnlLeft, 35, 198, "RF Source");
  btnVCO = GroupButton(this, pnlLeft, 35, 216, 44, "VCO", 4, true);
  btnAWG = GroupButton(this, pnlLeft, 81, 216, 44, "AWG", 4, true);
  btnRFSRC = GroupButton(this, pnlLeft, 127, 216, 48, "RFSRC", 4, true);
  for (TSpeedButton *b : {btnVCO, btnAWG, btnRFSRC})
    b->OnClick = [this](TObject *s) { btnSourceClick(s); };
  btnRFSRC->SetDown(true);

  auto *receiver = Make<TGroupBox>(this, bottom, 4, 4, 280, 86);
  receiver->SetCaption("Receiver Control");
  btnReceiver1 = GroupButton(this, receiver, 10, 22, 80, "RX", 5, true);
  btnReceiver2 = GroupButton(this, receiver, 96, 22, 80, "Null", 5, true);
  shpReceiver1 = Lamp(this, receiver, 37, 54, clLime, "");
  shpReceiver2 = Lamp(this, receiver, 123, 54, clLime, "");
  btnUnmute = Make<TSpeedButton>(this, receiver, 184, 22, 88, 24);
  btnUnmute->SetCaption("Unmute both");
  for (TSpeedButton *b : {btnReceiver1, btnReceiver2, btnUnmute})
    b->OnClick = [this](TObject *s) { btnReceiver1Click(s); };
  btnReceiver1->SetDown(true);

  auto *vca = Make<TGroupBox>(this, bottom, 292, 4, 100, 86);
  vca->SetCaption("Null VCA");
  eNullVCA = CreateSpinEdit(vca, 10, 37, 80, 21);
  SetEventAndHint(eNullVCA, [this](TObject *s) { eNullVCAValueModified(s); }, "Width of sweep");
  auto *phase = Make<TGroupBox>(this, bottom, 400, 4, 100, 86);
  phase->SetCaption("Null Phase");
  eNullPhase = CreateSpinEdit(phase, 10, 37, 80, 21);
  SetEventAndHint(eNullPhase, [this](TObject *s) { eNullVCAValueModified(s); }, "Width of sweep");
  auto *afc = Make<TGroupBox>(this, bottom, 508, 4, 90, 86);
  afc->SetCaption("AFC");
  btnAFC = GroupButton(this, afc, 10, 37, 70, "AFC", 6, true);
  btnAFC->OnClick = [this](TObject *s) { btnAFCClick(s); };

  auto *right = Make<TPanel>(this, tsProfile, 180, 0, 500, 300);
  right->SetAlign(alClient);
  pnlStatus = Make<TPanel>(this, right, 0, 0, 500, 92);
  pnlStatus->SetAlign(alTop);
  pnlGraph = Make<TPanel>(this, right, 0, 92, 500, 208);
  pnlGraph->SetAlign(alClient);
  pnlGraph->OnResize = [this](TObject *s) { pnlGraphResize(s); };
}

void TFormVaroNull::BuildStatusPanel() {
  struct SLampDef {
    TShape *TFormVaroNull::*lamp;
    TLabel *TFormVaroNull::*label;
    const char *caption, *hint;
    TColor colour;
  };
  const SLampDef lamps[] = {
      {&TFormVaroNull::shpStateAFC, &TFormVaroNull::lStatePC, "AFC", "Source of Rx/Tx Control", clRed},
      {&TFormVaroNull::shpStateTx, nullptr, "TX", "State of Tx switches", clLime},
      {&TFormVaroNull::shpStateRx, nullptr, "RX", "State of Rx Channel", clLime},
      {&TFormVaroNull::shpStateVCO, &TFormVaroNull::lStateVCO, "VCO", "VCO or AWG", clAqua},
      {&TFormVaroNull::shpStateNull, nullptr, "NULL", "State of Null Channel", clLime},
      {&TFormVaroNull::shpStateDet, &TFormVaroNull::lStateDet, "DIG", "Receiver: Digitizer or Power Detector", clAqua},
      {&TFormVaroNull::shpTWT, &TFormVaroNull::lStateTWT, "DIG", "TWT or SSA", clAqua},
  };
  int x = 6;
  for (const SLampDef &d : lamps) {
    this->*d.lamp = Lamp(this, pnlStatus, x, 6, d.colour, d.hint);
    TLabel *l = NewLabel(this, pnlStatus, x, 26, d.caption, 34);
    if (d.label)
      this->*d.label = l;
    x += 36;
  }
  NewLabel(this, pnlStatus, 6, 52, "Fcnt", 30);
  eMWDisplay = Readout(this, pnlStatus, 36, 46, 150, 30, 12);
  eTXMWDisplay = Readout(this, pnlStatus, 260, 6, 110, 30, 12);
  eDisplay = Readout(this, pnlStatus, 260, 46, 110, 30, 12);
  btnTransferFrequency = Make<TSpeedButton>(this, pnlStatus, 190, 48, 30, 26);
  btnTransferFrequency->SetCaption("<-");
  btnTransferFrequency->SetHint("Transfer counter reading to Center");
  btnTransferFrequency->SetShowHint(true);
  btnTransferFrequency->OnClick = [this](TObject *s) { btnTransferFrequencyClick(s); };
  btnSetToZero = Make<TSpeedButton>(this, pnlStatus, 224, 48, 30, 26);
  btnSetToZero->SetCaption(">-<");
  btnSetToZero->OnClick = [this](TObject *s) { btnSetToZeroClick(s); };
  bTX = GroupButton(this, pnlStatus, 376, 6, 40, "Ptx", 7, false);
  bRX = GroupButton(this, pnlStatus, 418, 6, 40, "Pdet", 7, false);
  bAFC = GroupButton(this, pnlStatus, 460, 6, 36, "AFC", 7, false);
  bAFC->SetDown(true);
  barAFCDisplay = Make<TProgressBar>(this, pnlStatus, 376, 48, 120, 22);
  barAFCDisplay->SetRange(0, 100);
  barAFCDisplay->SetPosition(50);
  barAFCDisplay->SetShowHint(true);
}

void TFormVaroNull::BuildSettingsPages() {
  BuildScriptsPage(TabSheet1, {"*   The start script conditions the spectrometer before the plug-in starts.",
                               "** The stop script can set back what the start script changed; it may use the",
                               "variable Frequency.", "Example: .spec.generator.Frequency = Frequency;"});

  auto *scan = Make<TGroupBox>(this, TabSheet2, 8, 6, 220, 80);
  scan->SetCaption("Scan parameters");
  NewLabel(this, scan, 10, 19, "Number of steps", 95);
  eNumberOfSteps = CreateIntSpinEdit(scan, 107, 15, 82, 21, 512, 32, 4086, 1, 10);
  SetEventAndHint(eNumberOfSteps, nullptr, "Number of steps");
  NewLabel(this, scan, 10, 49, "Time per point", 95);
  eTimePerPoint = CreateFloatSpinEdit(scan, 107, 45, 82, 21, L"s", 0.001, 0.001, 1, 0.001, 0.01);
  SetEventAndHint(eTimePerPoint, nullptr, "Time per point");
  pbPluginParsSave = TransferButton(TabSheet2, 8, 96, 280, [this](TObject *s) { pbPluginParsSaveClick(s); });

  auto *bridge = Make<TGroupBox>(this, TabSheet4, 8, 6, 300, 130);
  bridge->SetCaption("Bridge");
  eFrequencyDevice = DeviceEdit(this, bridge, 10, 22, "Frequency@RF");
  btnFrequencyDevice = Make<TButton>(this, bridge, 184, 22, 26, 22);
  NewLabel(this, bridge, 10, 52, "Dwell time/ frequency property", 200);
  eSweepDwellDevice = DeviceEdit(this, bridge, 10, 70, "Frequency@RF");
  btnSweepDwellDevice = Make<TButton>(this, bridge, 184, 70, 26, 22);
  rbSweepDwellF = Make<TRadioButton>(this, bridge, 10, 100, 90, 20);
  rbSweepDwellF->SetCaption("Frequency");
  rbSweepDwellF->SetChecked(true);
  rbSweepDwellT = Make<TRadioButton>(this, bridge, 110, 100, 90, 20);
  rbSweepDwellT->SetCaption("Time");
  auto *channels = Make<TGroupBox>(this, TabSheet4, 316, 6, 300, 80);
  channels->SetCaption("Additional acquisition channels");
  NewLabel(this, channels, 10, 26, "MW Counter", 80);
  eMWCounterDevice = DeviceEdit(this, channels, 90, 22, "In0@DP");
  btnMWCounter = Make<TButton>(this, channels, 264, 22, 26, 22);
  for (TButton *b : {btnFrequencyDevice, btnSweepDwellDevice, btnMWCounter}) {
    b->SetCaption("...");
    b->OnClick = [this](TObject *s) { ChangePropertyClick(s); };
  }
  BitBtn1 = TransferButton(TabSheet4, 8, 150, 300, [this](TObject *s) { pbPluginParsSaveClick(s); });
}

void TFormVaroNull::ApplyPluginOptions() {
  for (SPlot1D *p : plot_)
    ApplyPlotOptions(*p);
  for (SPlotTraceWithAllocate &t : trace_)
    ApplyTraceOptions(t);
}

void TFormVaroNull::ApplyAccess() {
  const bool on = CanSend();
  for (TControl *c : std::initializer_list<TControl *>{
           btnStart, btnStop, btnIndependent1, btnIndependent2, btnIndependent3, eCenterFrequency, eMainAttenuator,
           eAWGAttenuator, btnAFC, eNullPhase, btnTransferFrequency, pbPluginParsSave, BitBtn1})
    c->SetEnabled(on);
  // The controls the bridge's mode also gates.
  if (spec_)
    SetSpecImage(spec_, false);
  if (!on)
    for (TControl *c : std::initializer_list<TControl *>{btnReceiver1, btnReceiver2, btnUnmute, eNullVCA, btnVCO,
                                                         btnAWG, btnRFSRC})
      c->SetEnabled(false);
}

// ---- messages ----

void TFormVaroNull::SendProperty(const std::string &device, const std::string &property, double value) {
  if (!CanSend())
    return;
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  m->PackOne(SSerialBlock(9, value));
  SSerialBlock fields(12);
  fields.Data = m->Data;
  m->Pack({SSerialBlock(11, property), fields});
  SSerialBlock part(13);
  part.Data = m->Data;
  m->Pack({SSerialBlock(11, device), part});
  m->Finalize();
  SendBlock(m);
}

void TFormVaroNull::StartStop(bool start) {
  SendDaemonState(start ? SDaemon::dsRun : SDaemon::dsIdle);
  if (start)
    Subscribe(kRequests);
  else
    Cancel(kRequests);
}

void TFormVaroNull::btnStartClick(TObject *) {
  if (CanSend())
    StartStop(plugin_ && plugin_->GetState() == SDaemon::dsIdle);
}

void TFormVaroNull::ButtonOkClick(TObject *) {
  if (CanSend())
    SendDaemonState(SDaemon::dsIdle);
  Close();
}

void TFormVaroNull::eCenterFrequencyValueModified(TObject *) {
  std::string device, property;
  SplitAtSign(eFrequencyDevice->Text(), device, property);
  SendProperty(device, property, eCenterFrequency->GetValue());
}

void TFormVaroNull::eNullVCAValueModified(TObject *sender) {
  const char *name = sender == eNullVCA       ? "NullVCA"
                     : sender == eNullPhase   ? "NullPhase"
                     : sender == eMainAttenuator ? "Attenuator"
                                               : "AWGAttenuator";
  SendProperty(device_, name, static_cast<SSpinEdit *>(sender)->GetValue());
}

void TFormVaroNull::btnReceiver1Click(TObject *sender) {
  const double mode = sender == btnUnmute        ? 2
                      : btnReceiver2->Down()     ? 1
                      : btnReceiver1->Down()     ? 0
                                                 : 2;
  SendProperty(device_, "NullMode", mode);
}

void TFormVaroNull::btnSourceClick(TObject *sender) {
  SendProperty(device_, "RFSource", sender == btnAWG ? 0 : sender == btnRFSRC ? 2 : 1);
}

void TFormVaroNull::btnAFCClick(TObject *) { SendProperty(device_, "AFC", btnAFC->Down() ? 1 : 0); }

void TFormVaroNull::btnIndependent1Click(TObject *sender) {
  if (!CanSend())
    return;
  counterDisplay_ = false;
  double mode = 2;
  if (sender == btnIndependent1) {
    StartStop(false);
  } else if (sender == btnIndependent2) {
    counterDisplay_ = true;
    mode = 3;
    StartStop(true);
  } else {
    mode = 4;
    StartStop(false);
  }
  SendProperty(device_, "Mode", mode);
  SendSettings({SSerialBlock(15, int32_t(counterDisplay_ ? 1 : 0))});
  pnlGraphResize(pnlGraph);
}

void TFormVaroNull::pbPluginParsSaveClick(TObject *) {
  if (!CanSend())
    return;
  const double steps = std::trunc(eNumberOfSteps->GetValue());
  std::vector<SSerialBlock> items{SSerialBlock(5, eFrequencyDevice->Text()),
                                  SSerialBlock(9, eMWCounterDevice->Text()),
                                  SSerialBlock(8, eSweepDwellDevice->Text()),
                                  SSerialBlock(10, int32_t(rbSweepDwellT->Checked() ? 1 : 0)),
                                  SSerialBlock(13, uint32_t(std::clamp(steps, 0.0, 4294967295.0))),
                                  SSerialBlock(11, eTimePerPoint->GetValue())};
  // The scripts run on the engine's console: only an Expert sends them.
  if (AccessLevel() >= kScriptLevel) {
    items.emplace_back(16, mBefore->Text());
    items.emplace_back(17, mAfter->Text());
  }
  SendSettings(items);
}

void TFormVaroNull::ChangePropertyClick(TObject *sender) {
  if (sender == btnFrequencyDevice)
    PickProperty(eFrequencyDevice, "SweepDevice");
  else if (sender == btnMWCounter)
    PickProperty(eMWCounterDevice, "MW Counter Device");
  else if (sender == btnSweepDwellDevice)
    PickProperty(eSweepDwellDevice, "SweepDeviceDwell");
}

void TFormVaroNull::btnTransferFrequencyClick(TObject *) {
  if (lastCounter_ <= 1e6)
    return;
  eCenterFrequency->SetValue(lastCounter_);
  eCenterFrequencyValueModified(eCenterFrequency);
}

// ---- the plug-in's image ----

void TFormVaroNull::SetPlugin(SDaemon *plugin, bool withDevices) {
  if (!TakePlugin(plugin))
    return;
  SVaroNullPlugin *v = VaroNull();
  if (!v)
    return;
  std::string after, before;
  SplitAtSign(v->sweepDevice, after, before);
  if (v->sweepDevice.find('@') != std::string::npos)
    device_ = after;
  const std::pair<SSpinEdit *, const char *> edits[] = {{eCenterFrequency, "Frequency@"},
                                                        {eMainAttenuator, "Attenuator@"},
                                                        {eAWGAttenuator, "AWGAttenuator@"},
                                                        {eNullVCA, "NullVCA@"},
                                                        {eNullPhase, "NullPhase@"}};
  for (const auto &[edit, prefix] : edits)
    if (SPropImage *p = Bridge(prefix))
      SetupSpinEditFromProp(edit, p, spec_->GetValueByName(prefix + device_), true);
  SetSpecImage(spec_, true);
  if (withDevices) {
    eFrequencyDevice->SetText("Frequency@" + device_);
    eMWCounterDevice->SetText(v->counterDevice);
    if (SPropImage *p = Bridge("PowerDetct@"))
      trace_[hPower].yUnit = p->GetUnit();
    // The TX-detector history holds readings of "TxDetct@" + device: it takes that unit.
    if (SPropImage *p = Bridge("TxDetct@"))
      trace_[hTx].yUnit = p->GetUnit();
    eSweepDwellDevice->SetText(v->sweepDwellDevice);
    (v->sweepDwellTF ? rbSweepDwellT : rbSweepDwellF)->SetChecked(true);
  }
  eNumberOfSteps->SetValue(double(uint32_t(std::max(v->traceLength, 0))));
  eTimePerPoint->SetValue(v->sweepDwellTime);
  mBefore->SetText(v->scriptStart);
  mAfter->SetText(v->scriptStop);
  (v->GetState() == SDaemon::dsRun ? btnStart : btnStop)->SetDown(true);
}

SPropImage *TFormVaroNull::Bridge(const char *prefix) const {
  return spec_ ? spec_->FindPropImageByName(prefix + device_) : nullptr;
}

// ---- readouts ----

void TFormVaroNull::SetSpecImage(SSpecImage *image, int forceArg) {
  spec_ = image;
  if (!image)
    return;
  bool force = forceArg != 0;
  const bool send = CanSend();
  auto due = [&](const SPropImage *p) { return p && (force || p->Status != 0); };

  // 1. The bridge's mode gates the other controls; its change refreshes all of them.
  const SPropImage *modeProp = Bridge("Mode@");
  const int m = modeProp ? modeProp->GetListIndex() : -1;
  if (due(modeProp)) {
    btnIndependent1->SetDown(m == 2);
    btnIndependent2->SetDown(m == 3);
    btnIndependent3->SetDown(m == 4);
    if (m < 2 || m > 4)
      for (TSpeedButton *b : {btnIndependent1, btnIndependent2, btnIndependent3})
        if (b->Down())
          b->SetDown(false);
    for (TControl *c : std::initializer_list<TControl *>{btnReceiver1, btnReceiver2, btnUnmute, eNullVCA})
      c->SetEnabled(m == 2 && send);
    for (TLabel *l : {lMainAttenuator, lAWGAttenuator}) {
      TFont f = *l->Font();
      f.Color = m == 3 ? clRed : clWindowText;
      f.Style = m == 3 ? fsBold : 0;
      l->SetFont(f);
    }
    for (TSpeedButton *b : {btnVCO, btnAWG, btnRFSRC})
      b->SetEnabled(m != 1 && send);
    force = true;
  }
  // 2. Centre frequency.
  if (const SPropImage *p = Bridge("Frequency@"); due(p))
    eCenterFrequency->SetValue(p->GetValue());
  // 3. The state lamps.
  if (const SPropImage *p = Bridge("State@"); due(p)) {
    const int32_t s = SaturatingInt(p->GetValue());
    Light(shpStateRx, s & 0x40);
    Light(shpReceiver1, s & 0x40);
    Light(shpStateTx, s & 0x18);
    Light(shpStateAFC, s & 0x100);
    btnAFC->SetDown((s & 0x100) != 0);
    Light(shpStateNull, s & 0x20);
    Light(shpReceiver2, s & 0x20);
    lStateDet->SetCaption(s & 0x80 ? "POW" : "DIG");
    lStateVCO->SetCaption(s & 0x2 ? "VCO" : "RF");
    lStateTWT->SetCaption(s & 0x200 ? "TWT" : "SSA");
  }
  // 4. Attenuators.
  for (const auto &[edit, prefix] : {std::pair{eMainAttenuator, "Attenuator@"}, std::pair{eAWGAttenuator, "AWGAttenuator@"}})
    if (const SPropImage *p = Bridge(prefix); due(p))
      SetupSpinEditFromProp(edit, p, p->GetValue(), false);
  // 5. TX power.
  if (const SPropImage *p = Bridge("TxPower@"); due(p))
    lPower->SetCaption("TX Power: " + FormatValueWithUnit(p->GetValue(), "W", fvAutoPrefix, -1, true));
  // 6. Null VCA and phase.
  for (const auto &[edit, prefix] : {std::pair{eNullVCA, "NullVCA@"}, std::pair{eNullPhase, "NullPhase@"}})
    if (const SPropImage *p = Bridge(prefix); due(p))
      SetupSpinEditFromProp(edit, p, p->GetValue(), false);
  // 7. RF source (mode 1 forces the VCO).
  if (const SPropImage *p = Bridge("RFSource@"); due(p)) {
    const int r = m == 1 ? 1 : p->GetListIndex();
    const std::pair<TSpeedButton *, int> sources[] = {{btnAWG, 0}, {btnVCO, 1}, {btnRFSRC, 2}};
    for (const auto &[b, index] : sources) {
      if (b->Down() != (r == index))
        b->SetDown(r == index);
      Bold(b, r == index);
    }
  }
  // 8. Null mode.
  if (const SPropImage *p = Bridge("NullMode@"); due(p)) {
    const int n = p->GetListIndex();
    btnReceiver1->SetDown(n == 0);
    btnReceiver1->SetCaption(n == 0 ? "Rx" : "Mute Rx");
    Bold(btnReceiver1, n == 0);
    btnReceiver2->SetDown(n == 1);
    btnReceiver2->SetCaption(n == 1 ? "Null" : "Mute Null");
    Bold(btnReceiver2, n == 1);
    eNullVCA->SetEnabled(m == 2 && n != 1 && send);
  }
  // 9. AFC monitor, -1..1 as 0..100 %.
  if (const SPropImage *p = Bridge("AFCmon@"); due(p)) {
    const double a = (p->GetValue() + 1.0) * 100.0 * 0.5;
    if (std::isfinite(a)) {
      barAFCDisplay->SetPosition(int(std::trunc(std::clamp(a, 2.5, 97.5))));
      barAFCDisplay->SetState(a > 10 && a < 90 ? pbsNormal : pbsError);
      barAFCDisplay->SetHint(Printf("%f", a));
      StoreHistory(hAFC, a, bAFC);
    } else {
      barAFCDisplay->SetState(pbsError); // the bar keeps its position
    }
  }
  // 10. Power detector.
  if (const SPropImage *p = Bridge("PowerDetct@"); due(p)) {
    eDisplay->SetText(ThreeDigits(p->GetValue(), p->GetUnit()));
    StoreHistory(hPower, p->GetValue(), bRX);
  }
  // 11. TX detector, while the counter display runs.
  if (const SPropImage *p = Bridge("TxDetct@"); due(p)) {
    if (!counterDisplay_) {
      eMWDisplay->SetText("-----");
    } else {
      eTXMWDisplay->SetText(ThreeDigits(p->GetValue(), p->GetUnit()));
      StoreHistory(hTx, p->GetValue(), bTX);
    }
  }
}

void TFormVaroNull::StoreHistory(int h, double value, TSpeedButton *selector) {
  int &p = ring_[std::size_t(h)];
  SPlotTraceWithAllocate &t = trace_[std::size_t(h)];
  t.y[p] = value;
  if (selector->Down()) {
    SPlot1D &plot = *plot_[0];
    plot.Acquire();
    plot.PlotRescale = prFullScaleY;
    plot.SetData(t, 0);
    marker_.x = p;
    plot.SetMarker(marker_, 0, false);
    plot.Release();
    plot.DrawAll(true);
  }
  p = (p + 1) % kHistory;
}

void TFormVaroNull::btnSetToZeroClick(TObject *) {
  const std::pair<TSpeedButton *, int> selectors[] = {{bAFC, hAFC}, {bRX, hPower}, {bTX, hTx}};
  for (const auto &[button, h] : selectors) {
    if (!button->Down())
      continue;
    SPlotTraceWithAllocate &t = trace_[std::size_t(h)];
    const int p = ring_[std::size_t(h)];
    const double v = t.y[p > 0 ? p - 1 : 0];
    std::fill(t.y, t.y + kHistory, v);
  }
}

void TFormVaroNull::btnRescaleClick(TObject *) { rescale_ = btnRescale->Down(); }

void TFormVaroNull::pnlGraphResize(TObject *) {
  if (!plot_[0])
    return;
  plot_[0]->SetBounds(0, 0, pnlGraph->Width(), pnlGraph->Height());
  plot_[0]->SetVisible(true);
  plot_[1]->SetVisible(false);
  plot_[2]->SetVisible(false);
}

bool TFormVaroNull::ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                                     std::size_t dataOffset) {
  if (int64_t(header.RequestId) - WindowId != 1)
    return true; // the other streams are not shown
  SPlotTraceWithAllocate &t = trace_[hCounter];
  std::string_view stream(payload);
  stream.remove_prefix(std::min(dataOffset, stream.size()));
  SCompressionParameters params;
  if (!ReadPlotTrace(stream, t, params, false))
    return true;
  if (!counterDisplay_) {
    eMWDisplay->SetText("-----");
    lastCounter_ = 0;
    return true;
  }
  // The engine gives the point just written, which may be the point count itself: the reading
  // is the last point then. Without a position the readout keeps its text.
  if ((params.Format & 0x100) == 0 || t.count < 1)
    return true;
  const int64_t position = std::clamp<int64_t>(SaturatingInt(params.ExtraValue), 0, int64_t(t.count) - 1);
  lastCounter_ = t.y[position];
  eMWDisplay->SetText(FormatValueWithUnit(lastCounter_, t.yUnit, fvAutoPrefix, 1, true));
  return true;
}
