#include "gui/shell/NetMonitorForm.h"

#include "components/ControlSetup.h"
#include "components/Plot1D.h"

#include <algorithm>

TFormNetworkMonitor::TFormNetworkMonitor(TComponent *owner) : TForm(owner) {
  SetName("FormNetworkMonitor");
  SetCaption("Network monitor");
  SetClientSize(520, 300);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetHeight(26);
  ToolBar1->SetButtonSize(70, 22);
  ButtonMonitorInfo = new TToolButton(this);
  ButtonMonitorInfo->SetName("ButtonMonitorInfo");
  ButtonMonitorInfo->SetParent(ToolBar1);
  ButtonMonitorInfo->SetStyle(tbsCheck);
  ButtonMonitorInfo->SetCaption("bytes/s");
  ButtonMonitorInfo->SetHint("Bytes per second (pressed) or transfers per second");
  ButtonMonitorInfo->SetShowHint(true);
  ButtonMonitorInfo->SetDown(true);
  ButtonMonitorInfo->OnClick = [this](TObject *s) { ButtonMonitorInfoClick(s); };

  Plot = CreatePlot1D(this, alClient);
  Plot->SetName("Plot");
  Plot->SetColor(clBlack);
  Plot->LabelColor = clSilver;
  TPen grid{clGray, 1, psDot, pmCopy};
  Plot->SetGridPen(&grid);
  const TColor colours[2] = {clRed, 0x00FFFF};
  const char *names[2] = {"write bytes", "read bytes"};
  for (int i = 0; i < 2; ++i) {
    SPlotTrace &t = traces_[i];
    t.name = names[i];
    t.color = colours[i];
    t.style = 2;
    t.xUnit = "s";
    t.x = x_;
    t.count = kPoints;
    t.visible = true;
    t.autoRange = 3;
  }
  for (int i = 0; i < kPoints; ++i)
    x_[i] = i - (kPoints - 1);
  ShowTraces();

  Timer1 = new TTimer(this);
  Timer1->SetName("Timer1");
  Timer1->SetInterval(2000);
  Timer1->OnTimer = [this](TObject *s) { Timer1Timer(s); };
}

TFormNetworkMonitor::~TFormNetworkMonitor() {
  // No thread may reach the counters from here on.
  if (GUIClient && GUIClient->GetNetworkMonitor() == this)
    GUIClient->SetNetworkMonitor(nullptr);
}

void TFormNetworkMonitor::AddSentBytes(int64_t count) {
  std::lock_guard<std::mutex> l(lock_);
  sentSum_ += count;
  ++sentN_;
}

void TFormNetworkMonitor::AddReceivedBytes(int64_t count) {
  std::lock_guard<std::mutex> l(lock_);
  recvSum_ += count;
  ++recvN_;
}

void TFormNetworkMonitor::Timer1Timer(TObject *) {
  for (double *a : {sentBytes_, sentCount_, recvBytes_, recvCount_})
    std::copy(a + 1, a + kPoints, a);
  {
    std::lock_guard<std::mutex> l(lock_);
    sentBytes_[kPoints - 1] = double(sentSum_) / 2.0;
    sentCount_[kPoints - 1] = double(sentN_);
    recvBytes_[kPoints - 1] = double(recvSum_) / 2.0;
    recvCount_[kPoints - 1] = double(recvN_);
    sentSum_ = sentN_ = recvSum_ = recvN_ = 0;
  }
  for (int i = 0; i < kPoints; ++i)
    x_[kPoints - 1 - i] = time_ - i;
  ShowTraces();
  time_ += 2;
}

void TFormNetworkMonitor::ShowTraces() {
  traces_[0].y = mode_ == mdBytes ? sentBytes_ : sentCount_;
  traces_[1].y = mode_ == mdBytes ? recvBytes_ : recvCount_;
  for (int i = 0; i < 2; ++i) {
    traces_[i].yUnit = mode_ == mdBytes ? "bytes/s" : "#/s";
    if (i < Plot->TraceCount())
      traces_[i].screenBox = Plot->GetScreenBoundBox(i);
    Plot->SetData(traces_[i], i);
  }
  Plot->Invalidate();
}

void TFormNetworkMonitor::ButtonMonitorInfoClick(TObject *) {
  mode_ = mode_ == mdBytes ? mdTransfers : mdBytes;
  ButtonMonitorInfo->SetDown(mode_ == mdBytes);
  ButtonMonitorInfo->SetCaption(mode_ == mdBytes ? "bytes/s" : "#/s");
  ShowTraces();
}
