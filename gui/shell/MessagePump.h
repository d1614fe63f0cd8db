// The pump that empties the GUI client's incoming queue in the GUI thread, once per refresh
// tick: messages in arrival order, about 100 ms at most per tick (the message taken last is
// still handled), the rest waits for the next tick. A data update is skipped while more than 20
// messages wait and a newer update of the same request is among them, so that every request's
// last update arrives; slice updates (kind 8) are each filled once and never skipped. What a
// handler throws costs one log line; the pump goes on with the next message.
#pragma once
#include "net/CommunicationInterface.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class SMessagePump {
public:
  explicit SMessagePump(SCommunicationInterface &queue) : queue_(queue) {}
  ~SMessagePump();
  SMessagePump(const SMessagePump &) = delete;
  SMessagePump &operator=(const SMessagePump &) = delete;

  // Handles one message (the main window's command interpreter or the window it is addressed
  // to); the pump frees the message afterwards.
  std::function<void(SDataBlock &block)> Process;
  // Receives the pump's error lines.
  std::function<void(const std::string &line)> Log;
  // Milliseconds, wrapping (GetTickCount unless a test sets its own).
  std::function<uint32_t()> Clock;
  uint32_t BudgetMs = 100;

  // One tick; returns the messages handled. A tick inside a handler (a modal dialog opened by a
  // message) does nothing.
  int Tick();
  // The status line's countdown: set to 60 by every log message, one down per tick from there.
  int StatusCountdown() const { return countdown_; }
  // Messages taken from the queue and not yet handled.
  std::size_t Waiting() const { return taken_.size(); }

private:
  bool Superseded(std::size_t index) const;
  SCommunicationInterface &queue_;
  std::deque<std::unique_ptr<SDataBlock>> taken_; // taken from the queue, oldest first
  bool running_ = false;
  int countdown_ = -1;
};
