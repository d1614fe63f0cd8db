// The client end of the GUI-engine link: it connects to the engine over TCP, answers its
// challenge, writes messages to it (or hands them to an in-process peer when there is no
// connection) and queues everything read, with the notice that the link ended, for the GUI.
// It is also a log sink whose lines land in the same queue.
#pragma once
#include "core/MailBox.h"
#include "net/CommunicationInterface.h"
#include "platform/net/TcpClient.h"
#include "platform/rtl/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>

class SClientInterface;

// The notice that the link ended: tcpClientState with item 0 holding 0. The caller owns it.
STCPIPSerialBlock *LinkEnd();

// Reads the connection of its owner until the link ends, then queues LinkEnd.
class SClientThread : public TThread {
public:
  // Clears the owner's Validated, then starts.
  explicit SClientThread(SClientInterface &owner);
  ~SClientThread() override;

  SClientInterface &Owner;

protected:
  void Execute() override;

private:
  // Answers a challenge; false (the link is cut) when it carries no readable key.
  bool Answer(SDataBlock &challenge);
};

class SClientInterface : public SMailBox, public SCommunicationInterface {
public:
  explicit SClientInterface(void *owner = nullptr);
  ~SClientInterface() override;

  // Connects to Host:Port within TimeOut, starts the reader and waits up to about 1.9 s for
  // the challenge to be answered. A failure to connect is logged as "Connection Error"; no
  // answered challenge closes the link again.
  void Connect() override;
  void Disconnect() override;
  bool IsConnected() override { return TcpClient && TcpClient->Connected(); }
  // Takes the block; its header must be current. Written to the connection when there is one
  // (cut and logged when the engine takes no byte for TimeOut ms; another write failure
  // throws), else routed to the in-process peer.
  void Send(SDataBlock *block) override;

  bool IsValidated() const { return Validated.load(); }
  // Whether a reader thread exists (ended or not).
  bool HasReader() const { return ReaderThread != nullptr; }

  std::unique_ptr<TIdTCPClient> TcpClient;
  std::unique_ptr<SClientThread> ReaderThread;
  std::atomic<bool> Validated{false};

protected:
  // A log record becomes a tcpLogMessage in the own incoming queue.
  void Deliver(const SMessage &message) override;
  void OnConnected() {}
  // Once per connection: "Communication was not authorized" when no challenge was ever
  // answered here, then LinkEnd.
  void OnDisconnected();

private:
  friend class SClientThread;
  // The connection is gone (by either side): the disconnected event fires once for it.
  void LinkLost();
  std::mutex writeLock_;               // one writer at a time: the GUI's sends, the reader's answer
  std::atomic<bool> linkOpen_{false};  // a connection whose disconnected event has not fired
  std::atomic<bool> answered_{false};  // a challenge was answered here once (Key may be any value)
};
