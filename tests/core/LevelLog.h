// The engine log collected from any thread while it lives, as "sender|level|text" lines.
#pragma once
#include "core/MailBox.h"

#include <mutex>
#include <string>
#include <vector>

class LevelLog : public SMailBox {
public:
  LevelLog() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~LevelLog() override { SetMailBox(nullptr); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  // Lines holding `part`.
  int Count(const std::string &part) const {
    int n = 0;
    for (const auto &l : Lines())
      n += l.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string &part) const { return Count(part) > 0; }
  std::string All() const {
    std::string s;
    for (const auto &l : Lines())
      s += l + "\n";
    return s;
  }

protected:
  void Deliver(const SMessage &m) override {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(m.Sender + "|" + std::to_string(m.Level) + "|" + m.Text);
  }

private:
  mutable std::mutex m_; // guards lines_
  std::vector<std::string> lines_;
};
