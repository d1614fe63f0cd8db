// One end of the GUI-engine protocol: the address of the other end, an in-process peer and the
// incoming and outgoing message queues, with the operations every coupling (in-process, TCP
// client, TCP server) overrides.
#pragma once
#include "core/DataBlock.h"
#include "platform/rtl/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class TFormNetworkMonitor;

// Link settings, copied into an interface before it connects.
class STCPIPOptions {
public:
  std::string Host;
  int32_t Port = 3128;
  // Milliseconds a connection may take no byte of a write before it counts as broken; also
  // bounds the client's connect.
  int32_t TimeOut = 2000;
  class SCommunicationInterface *Peer = nullptr; // in-process peer, not owned
  TFormNetworkMonitor *NetworkMonitor = nullptr; // not owned
};

class SCommunicationInterface : public STCPIPOptions {
public:
  SCommunicationInterface() = default;
  // Frees every block still queued, outgoing first.
  virtual ~SCommunicationInterface();
  SCommunicationInterface(const SCommunicationInterface &) = delete;
  SCommunicationInterface &operator=(const SCommunicationInterface &) = delete;

  // Sends a block; the base routes it in-process (Dispatch). Takes ownership of the block.
  virtual void Send(SDataBlock *block) { Dispatch(block); }
  // Stores a new address, disconnecting first when host or port differ; never connects.
  virtual void SetAddress(const std::string &host, int32_t port);
  virtual void Connect() {}
  virtual void Disconnect() {}
  virtual bool IsConnected() { return false; }
  virtual void AddSentBytes(int64_t) {}
  virtual void AddReceivedBytes(int64_t) {}
  // Oldest queued block (the caller owns it), or null when the queue is empty.
  virtual SDataBlock *PopIncoming();
  virtual SDataBlock *PopOutgoing();
  // Queue a block; the queue owns it. Never blocks, never refuses.
  virtual void PushIncoming(SDataBlock *block);
  virtual void PushOutgoing(SDataBlock *block);

  // In-process routing: to the block's target interface or the peer when a peer is set,
  // otherwise into this end's outgoing queue. Holds no lock of its own while pushing.
  void Dispatch(SDataBlock *block);
  void SetPeer(SCommunicationInterface *peer) { Peer = peer; }
  SCommunicationInterface *GetPeer() const { return Peer; }
  void SetName(const std::string &name) { Name = name; }
  std::size_t IncomingCount();
  std::size_t OutgoingCount();

  std::string Name;
  // The last answer to a challenge (-1 before the first). Written by a reader thread.
  std::atomic<int32_t> Key{-1};

protected:
  std::deque<SDataBlock *> Incoming; // guarded by IncomingLock
  std::deque<SDataBlock *> Outgoing; // guarded by OutgoingLock
  TCriticalSection IncomingLock;
  TCriticalSection OutgoingLock;
};
