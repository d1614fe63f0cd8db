#include "gui/shell/GUIClient.h"

#include "platform/vcl/Classes.h"

SGUIClientInterface *GUIClient = nullptr;

namespace {
SGUIClientInterface::SendTap &NewClientTap() {
  static SGUIClientInterface::SendTap tap;
  return tap;
}
} // namespace

void SGUIClientInterface::SetNewClientTap(SendTap tap) { NewClientTap() = std::move(tap); }

SGUIClientInterface::SGUIClientInterface(TComponent *owner) : SClientInterface(owner), tap_(NewClientTap()) {
  NetworkMonitor = nullptr;
}

SGUIClientInterface::~SGUIClientInterface() {
  // The reader thread calls this class's byte counters: it ends before this part of the object
  // goes, not in the base's destructor.
  Disconnect();
  SetNetworkMonitor(nullptr);
  if (GUIClient == this)
    GUIClient = nullptr;
}

void SGUIClientInterface::AddSentBytes(int64_t count) {
  std::lock_guard<std::mutex> l(monitorLock_);
  if (monitor_)
    monitor_->AddSentBytes(count);
}

void SGUIClientInterface::AddReceivedBytes(int64_t count) {
  std::lock_guard<std::mutex> l(monitorLock_);
  if (monitor_)
    monitor_->AddReceivedBytes(count);
}

void SGUIClientInterface::SetNetworkMonitor(SNetworkTraffic *monitor) {
  std::lock_guard<std::mutex> l(monitorLock_);
  monitor_ = monitor;
}

SNetworkTraffic *SGUIClientInterface::GetNetworkMonitor() const {
  std::lock_guard<std::mutex> l(monitorLock_);
  return monitor_;
}

void SGUIClientInterface::Send(SDataBlock *block) {
  // The windows send from the GUI thread; the link's reader answers the engine's challenge.
  if (tap_ && block && InGuiThread()) {
    block->BuildHeader();
    tap_(*block);
  }
  SClientInterface::Send(block);
}
