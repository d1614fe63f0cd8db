// A mailbox that keeps every line posted while it is installed ("sender: text").
#pragma once
#include "core/MailBox.h"

#include <string>
#include <vector>

class LogCapture : public SMailBox {
public:
  LogCapture() {
    SetPriority(0);
    SetMailBox(this);
  }
  ~LogCapture() override { SetMailBox(nullptr); }
  std::vector<std::string> lines;

protected:
  void Deliver(const SMessage &m) override { lines.push_back(m.Sender + ": " + m.Text); }
};
