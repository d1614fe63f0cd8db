// The engine's record of one client: its subscription, transfer settings, data-transfer requests
// and windows bound to devices. The engine holds one without a connection for the in-process
// client; the TCP server makes one per accepted connection.
#pragma once
#include "core/DataBlock.h"
#include "net/ConnectionSender.h"
#include "platform/net/TcpServer.h"
#include "platform/rtl/CriticalSection.h"
#include "streams/DataTransfer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class SSerialBlock;
class SServer;
class STCPIPSerialBlock;

// A client window bound to a spectrometer device.
struct SAssociatedForm {
  int32_t FormKind = 0;     // item 0
  int32_t WindowHandle = 0; // item 1
  int32_t DeviceIndex = 0;  // item 2

  void Write(std::vector<SSerialBlock> &items) const;
  // Items 0..2 in list order; 2 at the first of them shorter than 4 bytes, else 0.
  int32_t Read(SSerialBlock &block);
};

class SServerContext : public TIdServerContext {
public:
  SServerContext();
  ~SServerContext() override = default;
  SServerContext(const SServerContext &) = delete;
  SServerContext &operator=(const SServerContext &) = delete;

  TCriticalSection Lock; // guards DataTransfers and the transfer settings
  int32_t ScopeMaxPoints = 200;
  int32_t VisualBufferMaxPoints = 500;
  int32_t ScanBufferMaxPoints = 500;
  int32_t ArrayMaxPoints = 1000;
  uint32_t ScopeCompression = 3;
  uint32_t VisualBufferCompression = 3;
  uint32_t ScanBufferCompression = 3;
  uint32_t ArrayCompression = 0;
  // Read by the writer thread while the client's own thread may change it.
  std::atomic<uint32_t> SubscriptionMask{0};
  // Shared, so a list the run loop serves from keeps a request alive after the client drops it.
  std::vector<std::shared_ptr<SDataTransfer>> DataTransfers;
  std::vector<SAssociatedForm> AssociatedForms;
  int32_t ClientTag = -1;
  // What the client may do: 0 Observer, 1 Basic, 2 Advanced, 3 Expert. A TCP connection starts
  // at 0; the engine grants more on a login (peer configuration items 24 and 25).
  std::atomic<int32_t> AccessLevel{0};
  int32_t LoginRefusals = 0; // on this connection; the fifth closes it
  // A login's password, checked by the connection's thread before its message takes ServerLock
  // (a yescrypt hash takes tens of milliseconds the other clients need not wait for): -1 not
  // checked, 0 wrong, 1 right. Taken by the login of that message.
  int32_t CheckedPassword = -1;
  // Written through SetClientName only; other threads read it through ClientNameText.
  std::string ClientName;
  bool Validated = false; // the connection's own thread only
  // Set when the connection is accepted, under the TCP server's context list; 0 is the
  // in-process client.
  int32_t ClientId = 0;
  int32_t Challenge = 0;
  // The connection's outgoing queue and its writer; set under the context list once the
  // connection is accepted, taken out under it and stopped when the connection ends. Shared, so
  // a poster may finish a write to it after leaving the list.
  std::shared_ptr<SConnectionSender> Sender;
  // The connection's reader keeps one block for every message.
  SDataBlock ReadBlock;

  // The name is client-chosen: control characters are replaced so it fits one log line.
  void SetClientName(const std::string &name);
  std::string ClientNameText() const;
  // "'name' (address)" for log lines about the connection.
  std::string Label() const;

  // Applies a peer configuration (items 0..23) under Lock: identity, subscription, transfer
  // settings, requests and windows (bound to the engine's devices for clientId). Result bits:
  // 0x02 a value too short, or a count or index past the engine's caps or the payload
  // (processing stopped there, one line names the client); 0x10 a request of a kind other
  // than 1 added, changed or removed; 0x20 a kind-1 request changed or removed.
  int32_t ApplyPeerConfig(STCPIPSerialBlock &message, SServer &engine, int32_t clientId);

  // The first request with that id (its first word), or the end.
  std::vector<std::shared_ptr<SDataTransfer>>::iterator FindDataTransfer(int32_t id);
  // Position of the first request with that id (its first word), or -1.
  int32_t IndexOfDataTransfer(int32_t id) const;
  // First record of that window, or null; its position or -1.
  SAssociatedForm *FindAssociatedForm(int32_t handle);
  int32_t IndexOfAssociatedForm(int32_t handle) const;

private:
  mutable std::mutex nameLock_; // guards ClientName
};
