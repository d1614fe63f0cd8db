#include "core/MailBox.h"

#include "platform/win/Windows.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
SMailBox gDefaultEngine;
SMailBox gDefaultGUI;
std::atomic<SMailBox *> gEngine{nullptr};
std::atomic<SMailBox *> gGUI{nullptr};

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }
} // namespace

SMailBox *GetMailBox() {
  SMailBox *m = gEngine.load();
  return m ? m : &gDefaultEngine;
}
void SetMailBox(SMailBox *mailbox) { gEngine.store(mailbox); }
SMailBox *GetGUIMailBox() {
  SMailBox *m = gGUI.load();
  return m ? m : &gDefaultGUI;
}
void SetGUIMailBox(SMailBox *mailbox) { gGUI.store(mailbox); }

void SerializeMessage(const SMessage &message, SSerialBlock &block) {
  block.Pack({SSerialBlock(0, message.Time), SSerialBlock(1, message.Text),
              SSerialBlock(2, message.Sender), SSerialBlock(3, message.Level)});
}

bool DeserializeMessage(SMessage &message, SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &it : items) {
    switch (it.Tag) {
    case 0:
      if (!it.GetValue(message.Time))
        return false;
      break;
    case 1:
      message.Text = it.Data;
      break;
    case 2:
      message.Sender = it.Data;
      break;
    case 3:
      if (!it.GetValue(message.Level))
        return false;
      break;
    default:
      break;
    }
  }
  return true;
}

void SMailBox::Post(const char *sender, int32_t level, const char *format, ...) {
  std::string who = sender ? sender : "";
  if (!PassesFilter(who, level))
    return;
  if (!format)
    format = "";
  std::size_t flen = std::strlen(format);
  if (flen >= kFormatLimit) {
    AddMessage(who, level, format);
    return;
  }
  std::string text(512, '\0');
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  if (n < 0) {
    text = format;
  } else if (static_cast<std::size_t>(n) >= text.size()) {
    // Grow rather than cut: a long formatted text is kept whole.
    text.assign(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  } else {
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  AddMessage(who, level, text);
}

bool SMailBox::PassesFilter(const std::string &sender, int32_t level) const {
  std::lock_guard<std::mutex> l(settingsLock_);
  if ((level & 7) >= priority_)
    return true;
  for (const auto &e : exceptions_)
    if (e == sender)
      return true;
  return false;
}

void SMailBox::AddMessage(const std::string &sender, int32_t level, const std::string &text) {
  if (CountRepeat(sender, level, text))
    return;
  SMessage m;
  m.Time = Now();
  m.Text = text;
  m.Sender = sender;
  m.Level = level;
  uint32_t eff;
  bool deliver = false;
  {
    std::lock_guard<std::mutex> l(ringLock_);
    if (deferred_) {
      ring_[ringIndex_] = m;
      if (++ringIndex_ >= kRingSize - 2)
        ringIndex_ = 0;
      eff = static_cast<uint32_t>(level);
    } else {
      eff = static_cast<uint32_t>(level) | (GetFlagWord() & ~7u);
      deliver = (eff & kFlagDisplay) || (level & 2);
    }
  }
  if (deliver)
    Deliver(m);
  if ((eff & kFlagStopOnError) && (eff & 7) == 2)
    SetFlags(kRequestStop);
}

void SMailBox::ReleaseFastBuffer() {
  std::vector<SMessage> out;
  {
    std::lock_guard<std::mutex> l(ringLock_);
    if (!deferred_)
      return;
    SMessage marker;
    marker.Time = Now();
    marker.Text = "ReleaseFastBuffer";
    marker.Sender = "SMailBox";
    ring_[ringIndex_] = marker;
    for (int i = ringIndex_; i < kRingSize; ++i)
      if (!ring_[i].Text.empty())
        out.push_back(ring_[i]);
    for (int i = 0; i < ringIndex_; ++i)
      if (!ring_[i].Text.empty())
        out.push_back(ring_[i]);
  }
  for (const auto &m : out)
    Deliver(m);
}

void SMailBox::SetDeferred(bool on) {
  std::lock_guard<std::mutex> l(ringLock_);
  deferred_ = on;
}

void SMailBox::PostSaveTime(int kind, const std::string &name, double seconds) {
  std::string text = kind == 0 ? "Error" : kind == 1 ? "Exp" : "";
  text += ": " + name + " (";
  char buf[64];
  if (seconds > 3600) {
    std::snprintf(buf, sizeof buf, "%dh ", static_cast<int>(seconds / 3600));
    text += buf;
  }
  if (seconds > 60) {
    std::snprintf(buf, sizeof buf, "%dm ", static_cast<int>(seconds / 60) % 60);
    text += buf;
  }
  double rest = seconds - 60.0 * static_cast<double>(static_cast<long long>(seconds / 60));
  std::snprintf(buf, sizeof buf, "%.3gs)", rest);
  text += buf;
  AddMessage("Save", mlNotice, text);
}

std::string SMailBox::FormatMessage(const SMessage &message) const {
  static const char *const letters[8] = {"C ", "W ", "E ", "", "N ", "", "", ""};
  std::string s;
  if (message.Level >= 0 && message.Level < 8)
    s = letters[message.Level];
  uint32_t show = GetShowFlags();
  std::tm tm{};
  bool haveTime = LocalTime(message.Time, tm);
  char buf[64];
  if ((show & 2) && haveTime) {
    std::snprintf(buf, sizeof buf, "%d.%d.%02d ", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    s += buf;
  }
  if ((show & 1) && haveTime) {
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    s += buf;
  }
  if (show & 4) {
    s += message.Sender;
    s += ": ";
  }
  s += message.Text;
  return s;
}

void SMailBox::WriteToLogFile(const SMessage &message) const {
  std::string name = GetLogFile();
  if (name.empty())
    return;
  std::string line = FormatMessage(message);
  line += '\n';
  // One append per line, opened and closed each time, so the file can be read or moved
  // while the program runs; a line that cannot be written is lost.
  FILE *f = std::fopen(name.c_str(), "a");
  if (!f)
    return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void SMailBox::SetLogFile(const std::string &name) {
  std::lock_guard<std::mutex> l(settingsLock_);
  logFile_ = name;
  logToFile_ = !name.empty();
}
std::string SMailBox::GetLogFile() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return logFile_;
}
bool SMailBox::IsLogToFile() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return logToFile_;
}
void SMailBox::SetDisplay(bool on) {
  std::lock_guard<std::mutex> l(settingsLock_);
  flags_ = on ? (flags_ | kFlagDisplay) : (flags_ & ~kFlagDisplay);
}
void SMailBox::SetStopOnError(bool on) {
  std::lock_guard<std::mutex> l(settingsLock_);
  flags_ = on ? (flags_ | kFlagStopOnError) : (flags_ & ~kFlagStopOnError);
}
void SMailBox::SetPriority(int32_t level) {
  std::lock_guard<std::mutex> l(settingsLock_);
  priority_ = level & 7;
}
int32_t SMailBox::GetPriority() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return priority_;
}
void SMailBox::SetShowFlags(uint32_t flags) {
  std::lock_guard<std::mutex> l(settingsLock_);
  showFlags_ = flags;
}
uint32_t SMailBox::GetShowFlags() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return showFlags_;
}
void SMailBox::SetQueueSize(int32_t lines) {
  std::lock_guard<std::mutex> l(settingsLock_);
  queueSize_ = lines;
}
int32_t SMailBox::GetQueueSize() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return queueSize_;
}
void SMailBox::SetExceptions(const std::vector<std::string> &senders) {
  std::lock_guard<std::mutex> l(settingsLock_);
  exceptions_ = senders;
}
void SMailBox::ClearExceptions() {
  std::lock_guard<std::mutex> l(settingsLock_);
  exceptions_.clear();
}
void SMailBox::AddException(const std::string &sender) {
  std::lock_guard<std::mutex> l(settingsLock_);
  exceptions_.push_back(sender);
}
uint32_t SMailBox::GetFlagWord() const {
  std::lock_guard<std::mutex> l(settingsLock_);
  return flags_;
}

bool SMailBox::CountRepeat(const std::string &sender, int32_t level, const std::string &text) {
  const int32_t kind = level & 7;
  if ((kind != mlWarning && kind != mlError) || repeatDepth_.load() == 0)
    return false;
  std::lock_guard<std::mutex> l(repeatLock_);
  if (repeatDepth_.load() == 0)
    return false;
  for (SRepeat &r : repeats_)
    if (r.level == level && r.text == text && r.sender == sender) {
      ++r.more;
      return true;
    }
  if (repeats_.size() < kRepeatKinds)
    repeats_.push_back(SRepeat{sender, text, level, 0});
  return false;
}

void SMailBox::BeginRepeatCount() {
  std::lock_guard<std::mutex> l(repeatLock_);
  ++repeatDepth_;
}

void SMailBox::EndRepeatCount() {
  std::vector<SRepeat> ended;
  {
    std::lock_guard<std::mutex> l(repeatLock_);
    if (repeatDepth_.load() == 0 || repeatDepth_.fetch_sub(1) > 1)
      return;
    ended.swap(repeats_);
  }
  for (const SRepeat &r : ended)
    if (r.more > 0)
      AddMessage(r.sender, r.level,
                 r.text + " (" + std::to_string(r.more) + (r.more == 1 ? " more time)" : " more times)"));
}
