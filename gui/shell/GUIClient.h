// The GUI's end of the GUI-engine link: the one client every window sends through. It is also
// the GUI's log sink (each line becomes a tcpLogMessage in its own incoming queue, so the pump
// shows it like a line from the engine), counts the bytes of its link for the network monitor
// and lets tests watch every block the windows send.
#pragma once
#include "net/ClientInterface.h"

#include <cstdint>
#include <functional>
#include <mutex>

class TComponent;

// What the network monitor window takes from the link: the bytes written and read. Called from
// the GUI thread (writes) and from the link's reader thread (reads).
class SNetworkTraffic {
public:
  virtual ~SNetworkTraffic() = default;
  virtual void AddSentBytes(int64_t count) = 0;
  virtual void AddReceivedBytes(int64_t count) = 0;
};

class SGUIClientInterface : public SClientInterface {
public:
  explicit SGUIClientInterface(TComponent *owner);
  ~SGUIClientInterface() override;

  // Forwards to the attached monitor, if any, under the monitor lock, so a monitor is never
  // reached while it is being detached.
  void AddSentBytes(int64_t count) override;
  void AddReceivedBytes(int64_t count) override;
  // Attaches a monitor (null: detaches). Returns once no thread is inside the old monitor.
  void SetNetworkMonitor(SNetworkTraffic *monitor);
  SNetworkTraffic *GetNetworkMonitor() const;

  // The log window shows the lines of this mailbox from now on.
  void SetDisplayFlag() { displayFlag_ = true; }
  void ClearDisplayFlag() { displayFlag_ = false; }
  bool DisplayFlag() const { return displayFlag_; }

  // Takes the block. The tap (tests) sees each finished block the GUI thread sends first,
  // header included.
  void Send(SDataBlock *block) override;
  using SendTap = std::function<void(const SDataBlock &block)>;
  void SetSendTap(SendTap tap) { tap_ = std::move(tap); }
  // The tap every client made from now on starts with (tests, to see a window's first
  // messages; empty: none). GUI thread only.
  static void SetNewClientTap(SendTap tap);

private:
  mutable std::mutex monitorLock_;
  SNetworkTraffic *monitor_ = nullptr; // guarded by monitorLock_
  bool displayFlag_ = false;
  SendTap tap_;
};

// The program-wide GUI client (null while no main window exists).
extern SGUIClientInterface *GUIClient;
