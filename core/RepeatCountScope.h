// A span of repeat counting on a mailbox for a scope: a warning or error repeated within it
// (a run, a load) is logged once and counted at its end (SMailBox::BeginRepeatCount).
#pragma once
#include "core/MailBox.h"

class SRepeatCountScope {
public:
  explicit SRepeatCountScope(SMailBox *log) : log_(log) { log_->BeginRepeatCount(); }
  ~SRepeatCountScope() { log_->EndRepeatCount(); }
  SRepeatCountScope(const SRepeatCountScope &) = delete;
  SRepeatCountScope &operator=(const SRepeatCountScope &) = delete;

private:
  SMailBox *log_;
};
