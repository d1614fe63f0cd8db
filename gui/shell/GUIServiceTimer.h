// The engine's service timer in the GUI program: the toolkit's timer, so that service ticks run
// in the GUI thread between the window's own events.
#pragma once
#include "net/Server.h"

#include <memory>

class TTimer;

class SGUIServiceTimer : public SServiceTimer {
public:
  explicit SGUIServiceTimer(SServer &engine);
  ~SGUIServiceTimer() override;
  void SetInterval(int32_t ms) override;
  void Stop() override;
  // The toolkit timer (tests fire it with Trigger).
  TTimer &Timer() { return *timer_; }

private:
  std::unique_ptr<TTimer> timer_;
};
