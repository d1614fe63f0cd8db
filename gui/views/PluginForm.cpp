#include "gui/views/PluginForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Daemon.h"
#include "gui/editing/FormNewVariable.h"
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
