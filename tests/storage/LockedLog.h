// The engine log collected from any thread, as "sender|text" lines, while it lives.
#pragma once
#include "core/MailBox.h"

#include <mutex>
#include <string>

class LockedLog : public SMailBox {
public:
  LockedLog() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~LockedLog() override { SetMailBox(nullptr); }
  std::string Texts() {
    std::lock_guard<std::mutex> g(m_);
    return all_;
  }
  bool Has(const std::string &piece) { return Texts().find(piece) != std::string::npos; }

protected:
  void Deliver(const SMessage &m) override {
    std::lock_guard<std::mutex> g(m_);
    all_ += m.Sender + "|" + m.Text + "\n";
  }

private:
  std::mutex m_;
  std::string all_;
};
