// The scope frame: its controls, the connection to the engine's acquisition engine, the
// channel choice and settings, the integrator and baseline windows with their markers, the
// options and printing.
#include "gui/views/FormScope.h"

#include "components/SpinEdit.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/editing/DialogParts.h"
#include "gui/views/PlotPage.h"
#include "net/CommunicationInterface.h"
#include "options/OptionsStore.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Messages.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clYellow = 0x00FFFF;

SSpinEdit *NewEdit(TComponent *owner, TWinControl *parent, TValueType type, double value, double minimum,
                   double maximum, const std::string &hint, int left, int top, int width = 70) {
  auto *e = new SSpinEdit(owner);
  e->SetParent(parent);
  e->SetValueType(type);
  e->SetMinValue(minimum);
  e->SetMaxValue(maximum);
  if (type == vtInt) {
    e->SetMinIncrement(1);
    e->SetIncrement(1);
  }
  e->SetValue(value);
  e->SetBounds(left, top, width, 22);
  if (!hint.empty()) {
    e->SetHint(hint);
    e->SetShowHint(true);
  }
  return e;
}

// A label about as wide as its caption, so that it covers none of its neighbours.
TLabel *NewLabel(TComponent *, TWinControl *parent, const std::string &caption, int left, int top) {
  return AddLabel(parent, caption, left, top, 7 * int(caption.size()) + 4);
}

TSpeedButton *NewSpeed(TComponent *owner, TWinControl *parent, const std::string &name, const std::string &caption,
                       const std::string &hint, int left, int top, int group = 0) {
  auto *b = new TSpeedButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, 34, 22);
  b->SetGroupIndex(group);
  if (!hint.empty()) {
    b->SetHint(hint);
    b->SetShowHint(true);
  }
  return b;
}

TComboBox *NewCombo(TComponent *owner, TWinControl *parent, const std::string &name,
                    const std::vector<std::string> &items, int index, int left, int top, int width) {
  auto *c = new TComboBox(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  c->SetBounds(left, top, width, 22);
  for (const std::string &i : items)
    c->Items().Add(i);
  c->SetItemIndex(index);
  return c;
}

SPlot1DPars ScopePlotPars(const SOptionsStore &o, const SPlot1D &plot) {
  SPlot1DPars p;
  plot.GetOptions(p); // ZeroGridColor and ScalePermission keep the plot's values
  p.backgroundColor = TColor(o.GetColorValue(56));
  p.gridColor = TColor(o.GetColorValue(55));
  p.labelColor = TColor(o.GetColorValue(54));
  p.hintColor = TColor(o.GetColorValue(57));
  p.hintPrecX = o.GetIntValue(65);
  p.hintPrecY = o.GetIntValue(66);
  p.showGrid = o.GetIntValue(61);
  p.showGridZero = o.GetIntValue(62);
  p.showLabel = o.GetIntValue(63);
  p.autoScaleMargin = o.GetDoubleValue(64);
  p.unitScaleSize = o.GetIntValue(60);
  return p;
}

} // namespace

TFormScope::TFormScope(TComponent *owner, SOptionsStore *options) : TFrameAttached(owner), options_(options) {
  SetName("FormScope");
  static const char *const kNames[4] = {"Scope Channel 1", "Scope Channel 2", "Scope Processing", "Scope Processing"};
  static const TColor kColours[4] = {clGreen, clYellow, clRed, clBlue};
  for (int i = 0; i < 4; ++i) {
    SScopeTraceDescriptor &d = desc_[size_t(i)];
    d.Trace.name = kNames[i];
    d.Trace.color = kColours[i];
    d.Trace.style = 2;
    d.Trace.visible = true;
    d.Trace.autoRange = 2;
    d.Trace.screenBox = SFloatRect{0, 50, -1, 1};
    d.Trace.xUnit = "s";
    d.Trace.yUnit = "bit";
    d.PreferredSelection = i < 2 ? i + 1 : 0;
  }
  for (int i = 0; i < 8; ++i) {
    SMarkerDescriptor &m = markers_[size_t(i)];
    m.orientation = (i == 2 || i == 3) ? 0 : 2;
    m.byIndex = (i == 2 || i == 3) ? 0 : 1;
    m.shown = i < 4;
    m.color = i < 2 ? TColor(options_ ? options_->GetColorValue(58) : clRed)
              : i < 4 ? TColor(options_ ? options_->GetColorValue(59) : clRed)
                      : clFuchsia;
  }
  markers_[2].y = -1.0;
  markers_[3].y = 1.0;
  BuildControls();
  SetState(ssDisabled);
  panFFT->SetVisible(false);
  panBL->SetVisible(false);
  panMeasure->SetVisible(false);
  panOptions->SetVisible(actScopeOptions->Checked());
}

TFormScope::~TFormScope() {
  SPlotLock lock(*plot_);
  plot_->DeleteAllDataset();
  plot_->DeleteAllMarkers();
}

void TFormScope::BuildControls() {
  SetBounds(0, 0, 520, 360);
  SetAlign(alClient);
  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetHeight(26);
  ToolBar->SetButtonSize(44, 24);
  Actions = new TActionList(this);
  struct ActionSpec {
    TAction **slot;
    const char *name, *caption, *hint;
  } specs[] = {
      {&actScopeOptions, "actScopeOptions", "Opt", "Integration range"},
      {&actBL, "actBL", "BL", "Baseline correction"},
      {&actFFT, "actFFT", "FFT", "Fourier transformation settings"},
      {&actMeasure, "actMeasure", "Meas", "Measure"},
      {&actTRACE, "actTRACE", "TRACE", "Store trace as baseline"},
      {&actAbs, "actAbs", "ABS", "Complex signal absolute value"},
      {&actDPO, "actDPO", "DPO", "Store traces on-screen"},
      {&actPrint, "actPrint", "Print", "Print scope window"},
  };
  for (const ActionSpec &s : specs) {
    auto *a = new TAction(this);
    a->SetName(s.name);
    a->SetCaption(s.caption);
    a->SetHint(s.hint);
    a->SetActionList(Actions);
    a->OnExecute = [this, a](TObject *) { ExecuteAction(a); };
    *s.slot = a;
    auto *b = new TToolButton(this);
    b->SetName(std::string("btn") + s.name);
    b->SetParent(ToolBar);
    b->SetStyle(a == actPrint ? tbsButton : tbsCheck);
    b->SetCaption(s.caption);
    b->SetHint(s.hint);
    b->SetShowHint(true);
    b->OnClick = [a](TObject *) { a->Execute(); };
    a->AddChangeListener([a, b] { b->SetDown(a->Checked()); });
  }
  actScopeOptions->SetChecked(true);
  ToolBar->Arrange();

  panView = new TPanel(this);
  panView->SetName("panView");
  panView->SetParent(this);
  panView->SetAlign(alClient);
  panView->SetBevelOuter(bvNone);

  panMeasure = new TPanel(this);
  panMeasure->SetName("panMeasure");
  panMeasure->SetParent(panView);
  panMeasure->SetHeight(64);
  panMeasure->SetAlign(alBottom);
  rgMeasure = new TRadioGroup(this);
  rgMeasure->SetParent(panMeasure);
  rgMeasure->SetCaption("Display");
  rgMeasure->SetBounds(4, 2, 260, 58);
  rgMeasure->SetColumns(2);
  for (const char *c : {"None", "Maximum", "Minimum", "FWHM"})
    rgMeasure->AddItem(c);
  rgMeasure->SetItemIndex(0);
  rgMeasure->OnClick = [this](TObject *s) { rgMeasureClick(s); };
  NewLabel(this, panMeasure, "Smoothing", 272, 4);
  cbSmooth = NewCombo(this, panMeasure, "cbSmooth",
                      {"None", "Running avg", "Sav-Golay 5 pts", "Sav-Golay 7 pts", "Sav-Golay 9 pts",
                       "Sav-Golay 11 pts", "Sav-Golay 13 pts", "Sav-Golay 15 pts"},
                      0, 272, 20, 120);
  NewLabel(this, panMeasure, "X", 400, 4);
  NewLabel(this, panMeasure, "Y", 400, 34);
  for (TEdit **e : {&eMeasureX, &eMeasureY}) {
    *e = new TEdit(this);
    (*e)->SetParent(panMeasure);
    (*e)->SetReadOnly(true);
    (*e)->SetBounds(412, e == &eMeasureX ? 2 : 32, 100, 24);
    (*e)->SetColor(clBlack);
    TFont f = *(*e)->Font();
    f.Color = TColor(0x00FF00);
    f.Style = fsBold;
    (*e)->SetFont(f);
    (*e)->SetText("------");
  }

  panFFT = new TPanel(this);
  panFFT->SetName("panFFT");
  panFFT->SetParent(panView);
  panFFT->SetHeight(56);
  panFFT->SetAlign(alBottom);
  btnFFTOff = NewSpeed(this, panFFT, "btnFFTOff", "OFF", "", 4, 4, 7);
  btnFFTData = NewSpeed(this, panFFT, "btnFFTData", "DATA", "", 40, 4, 7);
  btnFFTOn = NewSpeed(this, panFFT, "btnFFTOn", "FFT", "", 76, 4, 7);
  btnFFTOff->SetDown(true);
  for (TSpeedButton *b : {btnFFTOff, btnFFTData, btnFFTOn})
    b->OnClick = [this](TObject *s) { FFTStageClick(s); };
  NewLabel(this, panFFT, "Apodization", 116, 2);
  ComboFFTWindow = NewCombo(this, panFFT, "ComboFFTWindow", {"Rectangular", "Hamming"}, 0, 116, 28, 96);
  ComboFFTWindow->OnChange = [this](TObject *s) { ComboFFTWindowChange(s); };
  NewLabel(this, panFFT, "Window [0-1]", 216, 2);
  EditFFTWidth = NewEdit(this, panFFT, vtFloat, 1.0, 0, 1.0, "Width of apodization window", 216, 28, 60);
  EditFFTWidth->SetMinIncrement(0.01);
  EditFFTWidth->SetIncrement(0.1);
  EditFFTWidth->OnValueModified = [this](TObject *s) { EditFFTWindowWidthValueModified(s); };
  NewLabel(this, panFFT, "First point", 310, 2);
  EditFFTFirst = NewEdit(this, panFFT, vtInt, 0, 0, 2147483647, "First point of apodization window", 310, 28, 64);
  EditFFTFirst->OnValueModified = [this](TObject *s) { EditFFTFirstPointValueModified(s); };
  NewLabel(this, panFFT, "Phase", 380, 2);
  EditFFTPhase = NewEdit(this, panFFT, vtInt, 0, -360, 360, "", 380, 28, 56);
  EditFFTPhase->OnValueModified = [this](TObject *s) { EditFFTPhase0ValueModified(s); };
  NewLabel(this, panFFT, "BL", 444, 2);
  cbFFTbl = NewCombo(this, panFFT, "cbFFTbl", {"AVG", " 5 %", "10 %", "15 %", "NONE"}, 3, 444, 28, 64);
  cbFFTbl->SetHint("Subtract baseline: data average or % of trace tail");
  cbFFTbl->SetShowHint(true);
  cbFFTbl->OnChange = [this](TObject *s) { cbFFTblChange(s); };
  NewLabel(this, panFFT, "Unit", 516, 2);
  cbFFTUnit = NewCombo(this, panFFT, "cbFFTUnit", {"Hz", "G", "T"}, 0, 516, 28, 48);
  cbFFTUnit->OnChange = [this](TObject *s) { cbFFTUnitChange(s); };
  NewLabel(this, panFFT, "0-fill", 572, 2);
  cbZeroFill = NewCombo(this, panFFT, "cbZeroFill", {"x1", "x2", "x4", "x8", "x16"}, 1, 572, 28, 56);
  NewLabel(this, panFFT, "T0", 636, 2);
  cbFFTt0 = NewCombo(this, panFFT, "cbFFTt0", {"0__", "__0", "_0_"}, 0, 636, 28, 56);
  cbFFTt0->SetEnabled(false);

  panBL = new TPanel(this);
  panBL->SetName("panBL");
  panBL->SetParent(panView);
  panBL->SetHeight(30);
  panBL->SetAlign(alBottom);
  panBL->SetColor(clMoneyGreen);
  btnNoBaseline = NewSpeed(this, panBL, "btnNoBaseline", "NO", "", 4, 4, 3);
  ButtonZeroOrder = NewSpeed(this, panBL, "ButtonZeroOrder", "0", "Zero order correction", 40, 4, 3);
  ButtonFirstOrder = NewSpeed(this, panBL, "ButtonFirstOrder", "1", "First order correction", 76, 4, 3);
  ButtonZeroOrder->SetDown(true);
  for (TSpeedButton *b : {btnNoBaseline, ButtonZeroOrder, ButtonFirstOrder})
    b->OnClick = [this](TObject *s) { ButtonBaselineClick(s); };
  NewLabel(this, panBL, "First interval", 116, 8);
  EditBL1First = NewEdit(this, panBL, vtInt, 0, 0, 2147483647, "First point of base line window 1", 216, 4);
  EditBL1Width = NewEdit(this, panBL, vtInt, 50, 0, 2147483647, "Width of base line window 1", 288, 4);
  NewLabel(this, panBL, "Second interval", 366, 8);
  EditBL2First = NewEdit(this, panBL, vtInt, 0, 0, 2147483647, "First point of base line window 2", 478, 4);
  EditBL2Width = NewEdit(this, panBL, vtInt, 50, 0, 2147483647, "Width of base line window 2", 550, 4);
  const TColor display[4] = {clWindow, clFuchsia, clBlue, clRed};
  for (SSpinEdit *e : {EditBL1First, EditBL1Width, EditBL2First, EditBL2Width}) {
    e->SetDisplayColors(display[0], display[1], display[2], display[3]);
    e->OnValueModified = [this](TObject *s) { ScopeProcParsModified(s); };
  }

  panOptions = new TPanel(this);
  panOptions->SetName("panOptions");
  panOptions->SetParent(panView);
  panOptions->SetHeight(30);
  panOptions->SetAlign(alBottom);
  NewLabel(this, panOptions, "Integration range", 4, 8);
  EditIntFirst = NewEdit(this, panOptions, vtInt, 0, 0, 2147483647, "First point of boxcar integrator", 128, 4);
  EditIntWidth = NewEdit(this, panOptions, vtInt, 0, 0, 2147483647, "Integration window width", 200, 4);
  for (SSpinEdit *e : {EditIntFirst, EditIntWidth})
    e->OnValueModified = [this](TObject *s) { ScopeProcParsModified(s); };
  ButtonIntWindow = NewSpeed(this, panOptions, "ButtonIntWindow", "[ ]", "Full range integration", 272, 4);
  ButtonIntWindow->OnClick = [this](TObject *s) { ButtonIntWindowClick(s); };
  ButtonFullScale = NewSpeed(this, panOptions, "ButtonFullScale", "<>", "Full range window", 308, 4);
  ButtonFullScale->OnClick = [this](TObject *s) { ButtonFullScaleClick(s); };
  ComboChannel1 = NewCombo(this, panOptions, "ComboChannel1", {"none"}, 0, 346, 4, 96);
  ComboChannel1->SetHint("First Scope Channel");
  ComboChannel2 = NewCombo(this, panOptions, "ComboChannel2", {"none"}, 0, 446, 4, 96);
  ComboChannel2->SetHint("Second Scope Channel");
  for (TComboBox *c : {ComboChannel1, ComboChannel2}) {
    c->SetShowHint(true);
    c->OnChange = [this](TObject *s) { ComboChannelChange(s); };
  }
  NewLabel(this, panOptions, "Trig.", 546, 8);
  EditTrig1 = NewEdit(this, panOptions, vtInt, 1, 1, 2147483647, "", 584, 4, 48);
  EditTrig2 = NewEdit(this, panOptions, vtInt, 1, 1, 2147483647, "", 636, 4, 48);
  for (SSpinEdit *e : {EditTrig1, EditTrig2})
    e->OnValueModified = [this](TObject *s) { EditTrigValueModified(s); };
  NewLabel(this, panOptions, "Avg.", 688, 8);
  EditAverage = NewEdit(this, panOptions, vtInt, 1, 1, 2147483647, "Postprocessing: average trace", 720, 4, 56);
  EditAverage->OnValueModified = [this](TObject *s) { AccumulationValueModified(s); };

  plot_ = new SPlot1D(this);
  plot_->SetName("ScopePlot");
  plot_->SetParent(panView);
  plot_->SetAlign(alClient);
  plot_->PlotRescale = prFullRescale;
  plot_->OnScaleChange = [this](TObject *, SFloatRect &, int) { plot_->PlotRescale = prManualScale; };
  plot_->LabelX = "Time";
}

// ---- messages ----

void TFormScope::Send(int32_t type, std::vector<SSerialBlock> items) {
  auto *m = new STCPIPSerialBlock(type);
  m->Pack(items);
  m->Finalize();
  SendFrameMessage(Sender, m);
}

namespace {
SSerialBlock Nested(int32_t tag, std::vector<SSerialBlock> items) {
  SSerialBlock b(tag);
  b.Pack(items);
  return b;
}
} // namespace

// ---- connection ----

void TFormScope::SetState(int32_t state) {
  state_ = state;
  switch (state) {
  case ssDisabled:
    caption_ = "Scope [disabled]";
    break;
  case ssDisconnected:
    caption_ = "Scope [disconnected]";
    break;
  case ssWaiting:
    caption_ = "Scope [waiting for the responce]";
    break;
  case ssConnected:
    caption_ = "Scope [connected]";
    break;
  default:
    caption_ = "Scope [??]";
  }
}

void TFormScope::SetActive(bool on) {
  if ((on && state_ > ssDisabled) || (!on && state_ == ssDisabled))
    return;
  if (on) {
    Connect();
    SetVisible(true);
  } else {
    Disconnect();
    SetVisible(false);
  }
}

void TFormScope::Connect() {
  if (state_ == ssConnected)
    return;
  SetState(ssDisconnected);
  Send(tcpInfoAcqEngine, {SSerialBlock(0, int32_t(0))});
  SetState(ssWaiting);
}

void TFormScope::Disconnect() {
  if (state_ == ssDisabled)
    return;
  SetState(ssDisabled);
  {
    SPlotLock lock(*plot_);
    plot_->DeleteAllDataset();
  }
  pending_ = {0, 0};
  for (auto &d : desc_)
    d.Received = false;
  Send(tcpDataUpdateRequest, {SSerialBlock(7, RequestIds[0]), SSerialBlock(7, RequestIds[1])});
}

void TFormScope::ProcessEngineBlock(SDataBlock &message) {
  STCPIPSerialBlock msg(message);
  mirror_.Deserialize(msg);
  if (mirror_.changed[SVirtualAcquisitionEngine::kItemAccumulations] == 1)
    EditAverage->SetValue(mirror_.accumulations);
  if (state_ == ssDisabled)
    return;
  if (mirror_.changed[SVirtualAcquisitionEngine::kItemEnabled] == 1 && !mirror_.enabled)
    SetState(ssDisconnected);
  if (mirror_.changed[SVirtualAcquisitionEngine::kItemChannelCount] == 1)
    UpdateChannelLists();
  mirror_.ClearChanged();
}

void TFormScope::RequestChannel(int ch, int index) {
  SDataTransferRequest r(RequestIds[size_t(ch)], SDataTransferRequest::kindChannel, index - 1);
  SSerialBlock body(9);
  r.WriteToBlock(body);
  Send(tcpDataUpdateRequest, {SSerialBlock(index > 0 ? 6 : 7, RequestIds[size_t(ch)]), body});
}

void TFormScope::UpdateChannelLists() {
  TComboBox *combos[2] = {ComboChannel1, ComboChannel2};
  for (int ch = 0; ch < 2; ++ch) {
    TComboBox *c = combos[ch];
    c->Items().Clear();
    c->Items().Add("none");
    for (int32_t i = 0; i < mirror_.ChannelCount(); ++i)
      c->Items().Add(mirror_.GetChannel(i)->name);
    SScopeTraceDescriptor &d = desc_[size_t(ch)];
    int sel = std::min(d.PreferredSelection, c->Items().Count() - 1);
    sel = std::max(-1, sel);
    if (sel != d.PreferredSelection)
      sel = 0;
    d.CurrentSelection = sel;
    c->SetItemIndex(sel);
    RequestChannel(ch, sel);
  }
  SetState(mirror_.enabled ? ssConnected : ssDisconnected);
  if (ComboChannel1->ItemIndex() > 0 || ComboChannel2->ItemIndex() > 0)
    SendChannelSettings(ComboChannel1->ItemIndex() - 1, int(std::trunc(EditTrig1->GetValue() - 1)),
                        ComboChannel2->ItemIndex() - 1, int(std::trunc(EditTrig2->GetValue() - 1)));
}

void TFormScope::ComboChannelChange(TObject *sender) {
  const int ch = sender == ComboChannel2 ? 1 : 0;
  TComboBox *c = ch == 0 ? ComboChannel1 : ComboChannel2;
  SScopeTraceDescriptor &d = desc_[size_t(ch)];
  d.CurrentSelection = d.PreferredSelection = c->ItemIndex();
  if (c->ItemIndex() == 0) {
    SPlotLock lock(*plot_);
    plot_->DeleteDataset(unsigned(ch));
    pending_[size_t(ch)] = 0;
  }
  RequestChannel(ch, c->ItemIndex());
}

void TFormScope::SendChannelSettings(int a, int ta, int b, int tb) {
  if (a < 0 && b < 0)
    return;
  std::vector<SSerialBlock> items;
  for (auto [index, trigger] : {std::pair{a, ta}, std::pair{b, tb}}) {
    if (index < 0)
      continue;
    const SDataChannel *c = mirror_.GetChannel(index);
    if (!c)
      continue;
    items.emplace_back(3, c->name);
    items.push_back(Nested(4, {SSerialBlock(1, int32_t(trigger))}));
  }
  if (!items.empty())
    Send(tcpEditAcqEngine, std::move(items));
}

void TFormScope::EditTrigValueModified(TObject *sender) {
  const int i1 = ComboChannel1->ItemIndex(), i2 = ComboChannel2->ItemIndex();
  if (i1 < 1 && i2 < 1)
    return;
  // The two edits always show one trigger number: the one just edited.
  if (sender == EditTrig2)
    EditTrig1->SetValue(EditTrig2->GetValue());
  else
    EditTrig2->SetValue(EditTrig1->GetValue());
  if (sender == EditTrig2 && i2 < 1)
    return;
  SendChannelSettings(i1 - 1, int(std::trunc(EditTrig1->GetValue() - 1)), i2 - 1,
                      int(std::trunc(EditTrig2->GetValue() - 1)));
}

void TFormScope::AccumulationValueModified(TObject *) {
  Send(tcpEditAcqEngine, {SSerialBlock(5, int32_t(std::lround(EditAverage->GetValue())))});
}

// ---- integrator and baseline windows ----

void TFormScope::ScopeProcParsModified(TObject *sender) {
  SSpinEdit *edits[6] = {EditIntFirst, EditIntWidth, EditBL1First, EditBL1Width, EditBL2First, EditBL2Width};
  for (int k = 0; k < 6; ++k)
    if (sender == edits[k]) {
      Send(tcpEditTPLEXPfile, {Nested(13, {SSerialBlock(k, int32_t(std::lround(edits[k]->GetValue())))})});
      return;
    }
}

void TFormScope::ButtonBaselineClick(TObject *) {
  const int32_t mode = ButtonZeroOrder->Down() ? 0 : ButtonFirstOrder->Down() ? 1 : -1;
  Send(tcpEditTPLEXPfile, {Nested(13, {SSerialBlock(6, mode)})});
}

void TFormScope::ButtonIntWindowClick(TObject *) {
  // The windows are in source points: the whole trace is the source count less one.
  if (!desc_[0].Received || desc_[0].Params.Count < 1)
    return;
  Send(tcpEditTPLEXPfile,
       {Nested(13, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, int32_t(std::min<int64_t>(desc_[0].Params.Count - 1, INT32_MAX)))})});
}

int64_t TFormScope::Decimation() const { return std::max<int64_t>(1, int64_t(uint32_t(desc_[0].Params.Step))); }

void TFormScope::SetMarker(int i, bool redraw) {
  SPlotLock lock(*plot_);
  plot_->SetMarker(markers_[size_t(i)], i, redraw);
}

void TFormScope::SetWindowMarkers(int first, bool redraw) {
  const uint64_t f = uint64_t(Decimation());
  const int start = first, end = first + 1;
  const uint64_t p = uint64_t(std::max(0, positions_[size_t(start)]));
  const uint64_t w = uint64_t(std::max(0, positions_[size_t(end)]));
  markers_[size_t(start)].x = double(p / f);
  markers_[size_t(end)].x = double((p + w) / f);
  SetMarker(start, redraw);
  SetMarker(end, redraw);
}

void TFormScope::SetBoxcarStart(int v) {
  if (!EditIntFirst->Focused())
    EditIntFirst->SetValue(v);
  positions_[0] = v;
  SetWindowMarkers(0, true);
}

void TFormScope::SetBoxcarWidth(int v) {
  if (!EditIntWidth->Focused())
    EditIntWidth->SetValue(v);
  positions_[1] = v;
  SetWindowMarkers(0, true);
}

void TFormScope::SetBaseline1Start(int v) {
  EditBL1First->SetValue(v);
  positions_[4] = v;
  SetWindowMarkers(4, false);
}

void TFormScope::SetBaseline1Width(int v) {
  EditBL1Width->SetValue(v);
  positions_[5] = v;
  SetWindowMarkers(4, false);
}

void TFormScope::SetBaseline2Start(int v) {
  EditBL2First->SetValue(v);
  positions_[6] = v;
  SetWindowMarkers(6, false);
}

void TFormScope::SetBaseline2Width(int v) {
  EditBL2Width->SetValue(v);
  positions_[7] = v;
  SetWindowMarkers(6, false);
}

void TFormScope::SetBaselineMode(int v) {
  btnNoBaseline->SetDown(v == -1);
  ButtonZeroOrder->SetDown(v == 0);
  ButtonFirstOrder->SetDown(v == 1);
  for (int i = 4; i < 8; ++i) {
    markers_[size_t(i)].shown = !btnNoBaseline->Down();
    SetMarker(i, true);
  }
}

void TFormScope::SetLocked(bool on) {
  locked_ = on;
  EditIntFirst->SetEnabled(!on);
  EditIntWidth->SetEnabled(!on);
  ButtonIntWindow->SetEnabled(!on);
  panBL->SetEnabled(!on);
}

void TFormScope::ButtonFullScaleClick(TObject *) {
  if (state_ != ssConnected)
    return;
  SPlotLock lock(*plot_);
  SFloatRect box;
  box.xFrom = desc_[0].Trace.dataBox.xFrom;
  box.xTo = desc_[0].Trace.dataBox.xTo;
  box.yFrom = markers_[2].y;
  box.yTo = markers_[3].y;
  box.Inflate(plot_->AutoScaleMargin);
  desc_[0].Trace.screenBox = box;
  SetMarker(2, false);
  SetMarker(3, false);
  plot_->SetScreenBoundBox(box);
}

// ---- options, panels and printing ----

void TFormScope::ApplyOptions(const SPrintOptions &print) {
  print_ = print;
  if (!options_)
    return;
  const SOptionsStore &o = *options_;
  plot_->SetOptions(ScopePlotPars(o, *plot_));
  for (TComboBox *c : {ComboChannel1, ComboChannel2}) {
    c->SetColor(TColor(o.GetColorValue(56)));
    TFont f = *c->Font();
    f.Color = TColor(o.GetColorValue(c == ComboChannel1 ? 51 : 52));
    c->SetFont(f);
  }
  desc_[0].Trace.color = TColor(o.GetColorValue(51));
  desc_[1].Trace.color = TColor(o.GetColorValue(52));
  desc_[2].Trace.color = TColor(o.GetColorValue(53));
  desc_[0].Trace.penWidth = desc_[1].Trace.penWidth = o.GetIntValue(67);
  desc_[2].Trace.penWidth = o.GetIntValue(68);
  for (int i = 0; i < 8; ++i) {
    markers_[size_t(i)].color = i < 2 ? TColor(o.GetColorValue(58)) : i < 4 ? TColor(o.GetColorValue(59)) : clFuchsia;
    SetMarker(i, true);
  }
  for (SSpinEdit *e : {EditIntFirst, EditIntWidth})
    e->SetDisplayColors(TColor(o.GetColorValue(56)), TColor(o.GetColorValue(58)), clBlue, clRed);
  plot_->Invalidate();
}

void TFormScope::SetTCPIPOptions(const STCPIPOptions &options) {
  tcpipHost_ = options.Host;
  tcpipPort_ = options.Port;
}

void TFormScope::FormClose(TObject *, TCloseAction &action) {
  action = caHide;
  if (MainWindow)
    PostMessage(MainWindow, WM_CHILDWINDOW, 0, LPARAM(cwcScope));
}

bool TFormScope::PrintScope() { return PrintPlotWithDialog(*plot_, print_); }

void TFormScope::ExecuteAction(TAction *a) {
  if (a == actPrint) {
    PrintScope();
    return;
  }
  a->SetChecked(!a->Checked());
  if (a == actScopeOptions) {
    panOptions->SetVisible(a->Checked());
  } else if (a == actBL) {
    panBL->SetVisible(a->Checked());
  } else if (a == actDPO) {
    plot_->DPO = a->Checked();
  } else if (a == actFFT) {
    FFTPanel = a->Checked();
    panFFT->SetVisible(FFTPanel);
    cbFFTUnitChange(cbFFTUnit);
  } else if (a == actMeasure) {
    panMeasure->SetVisible(a->Checked());
    if (!a->Checked())
      rgMeasure->SetItemIndex(0);
  } else if (a == actTRACE) {
    StoredBaseline = a->Checked();
    desc_[0].Capture = desc_[1].Capture = true;
  } else if (a == actAbs) {
    AbsMode = a->Checked();
    if (!AbsMode) {
      SPlotLock lock(*plot_);
      plot_->DeleteDataset(2);
    }
  }
}
