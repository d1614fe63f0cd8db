// The sending side of the data-server link: connection options, the packet layout and the
// time-out watchdog that cuts a send which takes too long.
//
// Packet (integers little-endian int32):
//   0  6 bytes  packet identifier: the first 6 bytes of the header text, zero-padded
//   6  4        protocol
//   10 4        station identifier
//   14 4        tag: serial number of the saving stage
//   18 4        1
//   22 4        kind: 1 scan opened, 2 scan closed, 512 data
//   26 4        kind 512 only: payload length n
//   30 n        kind 512 only: the payload
// The header text only tells packets apart; the link is neither authenticated nor encrypted.
#pragma once
#include "platform/net/TcpClient.h"
#include "platform/rtl/Thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Options section "Network": "DataServerIP", "DataServerPort", "DataServerHeader", "StationID",
// "DataServerProtocol".
struct SInterfaceTCPIPOptions {
  std::string host = "localhost";
  int32_t port = 3129; // only the low 16 bits are used
  std::string header = "VOLTIG";
  int32_t stationId = 1;
  int32_t protocol = 0; // 0: TDMS
  int32_t reserved = 0; // copied, not read by the link
};

namespace dataserver {

constexpr int32_t kScanOpened = 1;
constexpr int32_t kScanClosed = 2;
constexpr int32_t kData = 512;

// The 22 bytes every packet starts with.
std::string PacketHeader(const SInterfaceTCPIPOptions &options, int32_t tag);
// Appends a packet up to its payload: the header, the kind and, for kind 512, the payload's size.
void AppendPacketHead(std::string &s, const SInterfaceTCPIPOptions &options, int32_t tag, int32_t kind,
                      std::size_t payloadSize);
// A whole packet of the kind; the payload only for kind 512.
std::string Packet(const SInterfaceTCPIPOptions &options, int32_t tag, int32_t kind,
                   const std::string &payload = std::string());
// Milliseconds a send of n payload bytes may take: below 100000 bytes 5 s, below 1000000 15 s,
// otherwise 120 s. Events get 2 s.
int TimeOutForSize(std::size_t n);

} // namespace dataserver

// Watches one connection: armed with a time, it cuts the connection (shutdown, never close)
// when the time runs out before it is disarmed.
class STCPIPTimeOut {
public:
  STCPIPTimeOut();  // starts the watchdog
  ~STCPIPTimeOut(); // stops and joins it
  STCPIPTimeOut(const STCPIPTimeOut &) = delete;
  STCPIPTimeOut &operator=(const STCPIPTimeOut &) = delete;

  // The connection to cut, or none. The owner clears it before it deletes the client.
  void SetConnection(TIdTCPClient *connection);
  // Arms for ms milliseconds (remembered for the log line); Stop disarms.
  void Start(int ms);
  void Stop();
  // Cuts the watched connection now, without a log line (shut-down).
  void Cut();
  // Disarms and ends the watchdog thread.
  void Shutdown();
  // Time-outs that fired so far.
  int Fired() const;
  // Milliseconds from the arming that fired last to its cut; -1 before the first.
  int64_t LastCutAfterMs() const;

private:
  class SWatchDogThread : public TThread {
  public:
    explicit SWatchDogThread(STCPIPTimeOut &owner) : TThread(true), owner_(owner) {}

  protected:
    void Execute() override;

  private:
    STCPIPTimeOut &owner_;
  };

  mutable std::mutex lock_; // guards everything below
  std::condition_variable changed_;
  TIdTCPClient *connection_ = nullptr;
  bool armed_ = false;
  bool stop_ = false;
  int lastMs_ = 0;
  int fired_ = 0;
  int64_t lastCutAfterMs_ = -1;
  std::chrono::steady_clock::time_point armedAt_;
  std::chrono::steady_clock::time_point deadline_;
  // When the watchdog wakes next on its own (max while it waits unarmed).
  std::chrono::steady_clock::time_point watchdogWakes_ = std::chrono::steady_clock::time_point::min();
  std::unique_ptr<SWatchDogThread> watchdog_;
};
