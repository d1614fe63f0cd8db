// The log of a benchmark that runs the engine: quiet, counting the errors so that a run that
// failed is not reported as fast. It filters as the example client's engine does (warnings,
// errors and notices).
#pragma once
#include "core/MailBox.h"

#include <atomic>
#include <string>

class QuietLog : public SMailBox {
public:
  QuietLog() {
    SetPriority(mlWarning);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~QuietLog() override { SetMailBox(nullptr); }
  std::atomic<int> errors{0};
  std::string lastError;

protected:
  void Deliver(const SMessage &m) override {
    if (m.Level == mlError) {
      ++errors;
      lastError = m.Text;
    }
  }
};
