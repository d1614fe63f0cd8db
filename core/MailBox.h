// The log: records (SMessage), the mailbox that filters, stamps and delivers them, the line
// format, the log file and the request-flag word.
#pragma once
#include "core/SerialBlock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Levels: 0 echo "C", 1 warning "W", 2 error "E", 4 notice "N".
enum : int32_t { mlEcho = 0, mlWarning = 1, mlError = 2, mlNotice = 4 };

struct SMessage {
  int32_t Time = 0; // seconds since 1970
  std::string Text;
  std::string Sender;
  int32_t Level = 0;
};

// Transfer items 0 time, 1 text, 2 sender, 3 level.
void SerializeMessage(const SMessage &message, SSerialBlock &block);
// Stops at a missing or short time or level item; false then (fields read so far stay).
bool DeserializeMessage(SMessage &message, SSerialBlock &block);

class SMailBox {
public:
  static constexpr int kRingSize = 100;
  static constexpr std::size_t kFormatLimit = 32000;
  static constexpr uint32_t kFlagDisplay = 0x08;
  static constexpr uint32_t kFlagStopOnError = 0x40;
  static constexpr uint32_t kRequestStop = 1;

  SMailBox() = default;
  virtual ~SMailBox() = default;
  SMailBox(const SMailBox &) = delete;
  SMailBox &operator=(const SMailBox &) = delete;

  // printf-style; outside text must go through "%s", never as the format. A format of 32000
  // characters or more is logged unchanged.
  void Post(const char *sender, int32_t level, const char *format, ...)
      __attribute__((format(printf, 4, 5)));
  bool PassesFilter(const std::string &sender, int32_t level) const;
  void AddMessage(const std::string &sender, int32_t level, const std::string &text);
  void PostSaveTime(int kind, const std::string &name, double seconds);
  std::string FormatMessage(const SMessage &message) const;
  void WriteToLogFile(const SMessage &message) const;

  void SetLogFile(const std::string &name);
  std::string GetLogFile() const;
  bool IsLogToFile() const;
  void SetDisplay(bool on);
  void SetStopOnError(bool on);
  void SetPriority(int32_t level);
  int32_t GetPriority() const;
  void SetShowFlags(uint32_t flags);
  uint32_t GetShowFlags() const;
  void SetQueueSize(int32_t lines);
  int32_t GetQueueSize() const;
  void SetExceptions(const std::vector<std::string> &senders);
  void ClearExceptions();
  void AddException(const std::string &sender);
  uint32_t GetFlagWord() const;

  // The request word: bit 1 is the stop request; 256..4096 are change notices.
  void SetFlags(uint32_t mask) { request_.fetch_or(mask); }
  bool TestFlags(uint32_t mask) const { return (request_.load() & mask) != 0; }
  void ClearFlags(uint32_t mask) { request_.fetch_and(~mask); }
  // Test and clear in one step: the bits of mask that were set (a bit set meanwhile stays).
  uint32_t TakeFlags(uint32_t mask) { return request_.fetch_and(~mask) & mask; }

  void SuspendLogList() { logList_.store(0); }
  void ResumeLogList() { logList_.store(1); }
  bool IsLogListOn() const { return logList_.load() != 0; }

  // Deferred mode: messages go into a ring and are delivered by ReleaseFastBuffer.
  void SetDeferred(bool on);
  void ReleaseFastBuffer();

  // Repeats: between BeginRepeatCount and EndRepeatCount (a run), a warning or error whose
  // sender, level and text equal one already logged in that span is counted instead of logged;
  // EndRepeatCount logs each counted message once more, at its level, as
  // "<text> (<n> more times)". Spans nest; the outermost end reports.
  void BeginRepeatCount();
  void EndRepeatCount();

protected:
  // Hands one filtered message to its consumer; the base class drops it. Called from any
  // thread that posts, without a mailbox lock held.
  virtual void Deliver(const SMessage &) {}

private:
  mutable std::mutex settingsLock_; // guards every setting below up to the ring
  std::vector<std::string> exceptions_;
  std::string logFile_;
  bool logToFile_ = false;
  int32_t queueSize_ = 100;
  uint32_t flags_ = 0x48;
  uint32_t showFlags_ = 5;
  int32_t priority_ = 2;

  std::mutex ringLock_; // guards the deferred ring and its index and mode
  std::vector<SMessage> ring_ = std::vector<SMessage>(kRingSize);
  int ringIndex_ = 0;
  bool deferred_ = false;

  // True when the message is a repeat and was counted (not to be logged now).
  bool CountRepeat(const std::string &sender, int32_t level, const std::string &text);
  struct SRepeat {
    std::string sender, text;
    int32_t level = 0;
    int64_t more = 0;
  };
  static constexpr std::size_t kRepeatKinds = 256; // distinct messages counted in one span
  std::mutex repeatLock_; // guards the repeat span's messages and the changes of its depth
  std::atomic<int> repeatDepth_{0}; // read without the lock: outside a span nothing is locked
  std::vector<SRepeat> repeats_;

  std::atomic<uint32_t> request_{0};
  std::atomic<uint8_t> logList_{0};
};

// The engine side's mailbox. Never null: a silent default mailbox until one is set;
// SetMailBox(nullptr) restores the default.
SMailBox *GetMailBox();
void SetMailBox(SMailBox *mailbox);
// The GUI side's mailbox, likewise.
SMailBox *GetGUIMailBox();
void SetGUIMailBox(SMailBox *mailbox);
