// Test helper: a mailbox that records every line posted while it is installed.
#pragma once
#include "core/MailBox.h"

#include <mutex>
#include <string>
#include <vector>

class LogCapture : public SMailBox {
public:
  LogCapture() {
    SetPriority(0);
    SetMailBox(this);
  }
  ~LogCapture() override { SetMailBox(nullptr); }

  std::vector<SMessage> Lines() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
  }
  bool Has(const std::string &text) {
    for (const auto &m : Lines())
      if (m.Text == text)
        return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m_);
    got_.clear();
  }

protected:
  void Deliver(const SMessage &msg) override {
    std::lock_guard<std::mutex> l(m_);
    got_.push_back(msg);
  }

private:
  std::mutex m_; // guards got_
  std::vector<SMessage> got_;
};
