// The timer of the GUI toolkit layer: fires OnTimer every Interval milliseconds while enabled,
// from the GUI thread's event loop.
#pragma once
#include "platform/vcl/Classes.h"

#include <memory>

class QTimer;

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent *owner);
  ~TTimer() override;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  TNotifyEvent OnTimer;
  // Runs the handler now, as an expiry would (tests; no event loop needed).
  void Trigger();

private:
  void Update();
  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};
