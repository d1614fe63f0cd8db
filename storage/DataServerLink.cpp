#include "storage/DataServerLink.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"

#include <chrono>

namespace dataserver {

namespace {
void AppendI32(std::string &s, int32_t v) {
  char b[4];
  corvane::PutI32(b, v);
  s.append(b, 4);
}
} // namespace

std::string PacketHeader(const SInterfaceTCPIPOptions &options, int32_t tag) {
  std::string s(6, '\0');
  options.header.copy(s.data(), 6);
  AppendI32(s, options.protocol);
  AppendI32(s, options.stationId);
  AppendI32(s, tag);
  AppendI32(s, 1);
  return s;
}

void AppendPacketHead(std::string &s, const SInterfaceTCPIPOptions &options, int32_t tag, int32_t kind,
                      std::size_t payloadSize) {
  s += PacketHeader(options, tag);
  AppendI32(s, kind);
  if (kind == kData)
    AppendI32(s, int32_t(payloadSize));
}

std::string Packet(const SInterfaceTCPIPOptions &options, int32_t tag, int32_t kind,
                   const std::string &payload) {
  std::string s;
  s.reserve(30 + (kind == kData ? payload.size() : 0));
  AppendPacketHead(s, options, tag, kind, payload.size());
  if (kind == kData)
    s += payload;
  return s;
}

int TimeOutForSize(std::size_t n) {
  if (n < 100000)
    return 5000;
  if (n < 1000000)
    return 15000;
  return 120000;
}

} // namespace dataserver

STCPIPTimeOut::STCPIPTimeOut() {
  watchdog_ = std::make_unique<SWatchDogThread>(*this);
  watchdog_->Start();
}

STCPIPTimeOut::~STCPIPTimeOut() { Shutdown(); }

void STCPIPTimeOut::SetConnection(TIdTCPClient *connection) {
  std::lock_guard<std::mutex> g(lock_);
  connection_ = connection;
}

// Arming and disarming wake the watchdog only when it would otherwise wake too late: a send
// per chunk must not cost two thread wake-ups. A watchdog that wakes at a deadline that was
// disarmed or moved later just waits again.
void STCPIPTimeOut::Start(int ms) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    lastMs_ = ms;
    armed_ = true;
    armedAt_ = std::chrono::steady_clock::now();
    deadline_ = armedAt_ + std::chrono::milliseconds(ms);
    wake = deadline_ < watchdogWakes_;
  }
  if (wake)
    changed_.notify_all();
}

void STCPIPTimeOut::Stop() {
  std::lock_guard<std::mutex> g(lock_);
  armed_ = false;
}

void STCPIPTimeOut::Cut() {
  std::lock_guard<std::mutex> g(lock_);
  armed_ = false;
  if (connection_)
    connection_->Shutdown();
}

int STCPIPTimeOut::Fired() const {
  std::lock_guard<std::mutex> g(lock_);
  return fired_;
}

int64_t STCPIPTimeOut::LastCutAfterMs() const {
  std::lock_guard<std::mutex> g(lock_);
  return lastCutAfterMs_;
}

void STCPIPTimeOut::Shutdown() {
  {
    std::lock_guard<std::mutex> g(lock_);
    armed_ = false;
    stop_ = true;
  }
  changed_.notify_all();
  if (watchdog_) {
    watchdog_->Terminate();
    watchdog_->WaitFor();
    watchdog_.reset();
  }
}

void STCPIPTimeOut::SWatchDogThread::Execute() {
  STCPIPTimeOut &o = owner_;
  std::unique_lock<std::mutex> lk(o.lock_);
  while (!o.stop_) {
    if (!o.armed_) {
      o.watchdogWakes_ = std::chrono::steady_clock::time_point::max();
      o.changed_.wait(lk);
      continue;
    }
    const auto deadline = o.deadline_;
    o.watchdogWakes_ = deadline;
    // Disarming and later deadlines do not notify: they are seen when this deadline comes.
    if (o.changed_.wait_until(lk, deadline, [&] { return o.stop_ || o.deadline_ < deadline; }))
      continue;
    if (!o.armed_ || o.deadline_ != deadline)
      continue;
    // The time ran out while armed: cut the connection so the blocked send fails. The
    // descriptor stays open; its owner closes it.
    o.armed_ = false;
    ++o.fired_;
    GetMailBox()->Post("STCPIPTimeOut", mlNotice, "TCPIP timeout (%i ms).", o.lastMs_);
    if (o.connection_) {
      try {
        o.connection_->Shutdown();
      } catch (...) {
      }
    }
    o.lastCutAfterMs_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - o.armedAt_).count();
  }
}
