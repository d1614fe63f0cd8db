// The network monitor: the traffic of the GUI client's link as two traces of the last 256
// intervals of 2 s, written and read, in bytes per second or in transfers per second. The link
// reports every block it writes (sending thread) and reads (reader thread); the counts gather
// under the monitor's lock until the timer takes them.
#pragma once
#include "gui/shell/GUIClient.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ToolBar.h"

#include "core/PlotTrace.h"

#include <cstdint>
#include <mutex>

class SPlot1D;

class TFormNetworkMonitor : public TForm, public SNetworkTraffic {
public:
  static constexpr int kPoints = 256;
  enum EMode { mdBytes = 0, mdTransfers = 1 };

  explicit TFormNetworkMonitor(TComponent *owner);
  ~TFormNetworkMonitor() override;

  // Any thread.
  void AddSentBytes(int64_t count) override;
  void AddReceivedBytes(int64_t count) override;

  // One interval: the histories move on by one point, the newest from what came in since.
  void Timer1Timer(TObject *sender);
  void ButtonMonitorInfoClick(TObject *sender);
  int Mode() const { return mode_; }

  // The histories, oldest first (GUI thread).
  const double *SentBytesPerSecond() const { return sentBytes_; }
  const double *SentTransfers() const { return sentCount_; }
  const double *ReceivedBytesPerSecond() const { return recvBytes_; }
  const double *ReceivedTransfers() const { return recvCount_; }
  const double *Times() const { return x_; }

  SPlot1D *Plot = nullptr;
  TToolBar *ToolBar1 = nullptr;
  TToolButton *ButtonMonitorInfo = nullptr;
  TTimer *Timer1 = nullptr;

private:
  void ShowTraces();

  std::mutex lock_; // guards the four counters
  int64_t sentSum_ = 0, sentN_ = 0, recvSum_ = 0, recvN_ = 0;
  double sentBytes_[kPoints] = {}, sentCount_[kPoints] = {}, recvBytes_[kPoints] = {}, recvCount_[kPoints] = {},
         x_[kPoints] = {};
  int32_t time_ = 0;
  int mode_ = mdBytes;
  SPlotTrace traces_[2];
};
