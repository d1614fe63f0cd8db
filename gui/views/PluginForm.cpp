#include "gui/views/PluginForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Daemon.h"
#include "gui/editing/FormNewVariable.h"
#include "gui/views/InstrumentControls.h"
#include "platform/vcl/BitBtn.h"
#include "options/OptionsStore.h"
#include "platform/vcl/StdCtrls.h"
#include "streams/DataTransfer.h"

namespace {
// "Sweep plugin settings" (section "SweepPluginColor").
enum : int {
  kTraceColor = 151,
  kBackground,
  kGrid,
  kFontColor,
  kHint,
  kLineWidth,
  kUnitScaleSize,
  kShowGrid,
  kGridZero,
  kGridLabel,
  kAutoScaleMargin,
  kPrecisionX,
  kPrecisionY
};
} // namespace

TPluginForm::TPluginForm(TComponent *owner, SOptionsStore *options, int32_t remoteId, const std::string &caption,
                         const std::string &pluginName)
    : TCVNetForm(owner), options_(options) {
  WindowId = remoteId;
  DaemonName = pluginName;
  SetCaption(caption);
}

void TPluginForm::BuildFrame(int width, const std::string &closeCaption, TNotifyEvent startStop, TNotifyEvent close) {
  using namespace instrument;
  pnlBottom = Make<TPanel>(this, this, 0, 0, width, 38);
  pnlBottom->SetAlign(alBottom);
  btnStart = GroupButton(this, pnlBottom, 8, 7, 72, "Start", 1, false);
  btnStop = GroupButton(this, pnlBottom, 84, 7, 72, "Stop", 1, false);
  btnStart->OnClick = startStop;
  btnStop->OnClick = startStop;
  btnStop->SetDown(true);
  ButtonOk = Make<TButton>(this, pnlBottom, width - 88, 6, 80, 26);
  ButtonOk->SetCaption(closeCaption);
  ButtonOk->SetAnchors(akRight | akTop);
  ButtonOk->OnClick = std::move(close);
  DipPageControl = Make<TPageControl>(this, this, 0, 0, width, 392);
  DipPageControl->SetAlign(alClient);
  DipPageControl->SetTabPosition(tpRight);
}

void TPluginForm::BuildScriptsPage(TTabSheet *page, const std::vector<std::string> &note) {
  using namespace instrument;
  NewLabel(this, page, 8, 6, "Plugin start script*");
  mBefore = Make<TMemo>(this, page, 8, 24, 560, 110);
  NewLabel(this, page, 8, 140, "Plugin stop script**");
  mAfter = Make<TMemo>(this, page, 8, 158, 560, 110);
  mNote = Make<TMemo>(this, page, 8, 276, 560, 100);
  mNote->SetReadOnly(true);
  for (const std::string &line : note)
    mNote->Lines().Add(line);
}

TButton *TPluginForm::TransferButton(TWinControl *parent, int left, int top, int width, TNotifyEvent click) {
  auto *b = instrument::Make<TBitBtn>(this, parent, left, top, width, 26);
  b->SetCaption("Transfer plugin settings to configuration");
  b->SetHint("Note: to save the settings, press the button above and then save spectrometer configuration");
  b->SetShowHint(true);
  b->OnClick = std::move(click);
  return b;
}

void TPluginForm::SendBlock(STCPIPSerialBlock *block) { SendFrameMessage(Sender, block); }

void TPluginForm::SetSpecImage(SSpecImage *image, int) { spec_ = image; }

void TPluginForm::SetAccessLevel(int32_t level) {
  access_ = level;
  ApplyAccess();
}

bool TPluginForm::TakePlugin(SDaemon *plugin) {
  if (!plugin)
    return false;
  plugin_ = plugin;
  if (SSpectrometer *s = plugin->GetSpectrometer())
    spec_ = s;
  DaemonTypeName = plugin->typeName;
  return spec_ != nullptr;
}

void TPluginForm::SendDaemonState(int32_t state) {
  auto *m = new STCPIPSerialBlock(tcpDaemonState, 0, state, 1, DaemonName);
  SendBlock(m);
}

void TPluginForm::Subscribe(int count) {
  auto *m = new STCPIPSerialBlock(tcpDataUpdateRequest);
  std::vector<SSerialBlock> items;
  for (int i = 0; i < count; ++i) {
    SDataTransferRequest r(WindowId + i, SDataTransferRequest::kindPlugin, i);
    r.Text = DaemonName;
    SSerialBlock body(9);
    r.WriteToBlock(body);
    items.emplace_back(6, int32_t(WindowId + i));
    items.push_back(std::move(body));
  }
  m->Pack(items);
  m->Finalize();
  SendBlock(m);
}

void TPluginForm::Cancel(int count) {
  auto *m = new STCPIPSerialBlock(tcpDataUpdateRequest);
  std::vector<SSerialBlock> items;
  for (int i = 0; i < count; ++i)
    items.emplace_back(7, int32_t(WindowId + i));
  m->Pack(items);
  m->Finalize();
  SendBlock(m);
}

void TPluginForm::SendSettings(const std::vector<SSerialBlock> &items) {
  SSerialBlock settings(2);
  settings.Pack(items);
  auto *m = new STCPIPSerialBlock(tcpPlugins);
  m->Pack({SSerialBlock(0, DaemonName), SSerialBlock(1, DaemonTypeName), settings});
  m->Finalize();
  SendBlock(m);
}

void TPluginForm::ApplyPlotOptions(SPlot1D &plot) {
  if (!options_)
    return;
  SPlot1DPars p;
  plot.GetOptions(p); // the zero-grid colour and scale permission are none of these options
  p.backgroundColor = TColor(options_->GetColorValue(kBackground));
  p.gridColor = TColor(options_->GetColorValue(kGrid));
  p.labelColor = TColor(options_->GetColorValue(kFontColor));
  p.hintColor = TColor(options_->GetColorValue(kHint));
  p.hintPrecX = options_->GetIntValue(kPrecisionX);
  p.hintPrecY = options_->GetIntValue(kPrecisionY);
  p.showGrid = options_->GetIntValue(kShowGrid);
  p.showGridZero = options_->GetIntValue(kGridZero);
  p.showLabel = options_->GetIntValue(kGridLabel);
  p.autoScaleMargin = options_->GetDoubleValue(kAutoScaleMargin);
  p.unitScaleSize = options_->GetIntValue(kUnitScaleSize);
  plot.SetOptions(p);
}

void TPluginForm::ApplyTraceOptions(SPlotTrace &trace) {
  if (!options_)
    return;
  trace.color = TColor(options_->GetColorValue(kTraceColor));
  trace.penWidth = options_->GetIntValue(kLineWidth);
}

void TPluginForm::PickProperty(TEdit *edit, const std::string &variableName) {
  TNewVariable dialog(this);
  dialog.SetVariableName(false, variableName);
  dialog.PropertyName = edit->Text();
  dialog.FillItems(spec_, nullptr);
  if (dialog.Execute() == mrOk)
    edit->SetText(dialog.PropertyName);
}
