// The outgoing side of one TCP client: a queue of shared posted blocks, bounded in bytes, and
// the thread that writes it to the connection. A client that would pass the bound, or whose
// socket takes no byte for the idle time, is dropped, so it never holds up the engine or other
// clients. Whoever queued a small block may also write what the socket takes at once
// (WriteNow), so a reply need not wait for the sender's thread to wake.
#pragma once
#include "core/DataBlock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TIdServerContext;

class SConnectionSender {
public:
  enum class Append { Queued, Dropped, Ignored };
  // Called once when the client is dropped for a stalled write (timedOut) or a failed write;
  // with the bytes still waiting.
  using DropReport = std::function<void(bool timedOut, uint64_t waiting)>;

  SConnectionSender(TIdServerContext &connection, uint64_t maxBytes, int idleMs, DropReport report);
  // Stops and joins the thread.
  ~SConnectionSender();
  SConnectionSender(const SConnectionSender &) = delete;
  SConnectionSender &operator=(const SConnectionSender &) = delete;

  // Queues a block. Dropped (first time only) when the queue would pass its bound: the
  // connection is cut then and the caller logs it; Ignored once the client is dropped or the
  // sender stopped. Never touches the socket.
  Append Add(std::shared_ptr<const SDataBlock> block);
  // Writes queued blocks while the socket takes them without waiting; what is left goes to the
  // sender's thread. Does nothing when that thread is writing. Call it holding no list lock.
  void WriteNow();
  // Hands what is queued to the sender's thread.
  void Wake() { ready_.notify_one(); }
  uint64_t QueuedBytes() const;
  // Ends the thread and waits for a WriteNow in progress; blocks added later are ignored.
  void Stop();

private:
  void Run();
  // Writes the queue's front from its offset: blocking up to the idle time, or only what the
  // socket takes now. False when nothing more can be written now (empty, full, or dropped).
  // Called with writeLock_ held.
  bool WriteFront(bool wait);
  void Drop(bool timedOut);
  static uint64_t SizeOf(const SDataBlock &b) { return DATABLOCK_HEADER_SIZE + b.Payload.size(); }

  TIdServerContext &connection_;
  const uint64_t maxBytes_;
  const int idleMs_;
  DropReport report_;
  std::mutex writeLock_;    // one writer of the socket at a time; guards frontOffset_
  std::size_t frontOffset_ = 0;
  mutable std::mutex lock_; // guards the queue, its byte count and the two flags
  std::condition_variable ready_;
  std::deque<std::shared_ptr<const SDataBlock>> queue_;
  uint64_t queued_ = 0;
  bool stopping_ = false;
  bool dropped_ = false;
  std::thread thread_;
};
