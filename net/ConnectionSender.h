// The outgoing side of one TCP client: a queue of shared posted blocks, bounded in bytes, and
// the thread that writes it to the connection. A client that would pass the bound, or whose
// socket takes no byte for the idle time, is dropped, so it never holds up the engine or other
// clients.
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
  // Called once, from the sender's thread, when the client is dropped for a stalled write or
  // when a write fails (timedOut false); with the bytes still waiting.
  using DropReport = std::function<void(bool timedOut, uint64_t waiting)>;

  SConnectionSender(TIdServerContext &connection, uint64_t maxBytes, int idleMs, DropReport report);
  // Stops and joins the thread.
  ~SConnectionSender();
  SConnectionSender(const SConnectionSender &) = delete;
  SConnectionSender &operator=(const SConnectionSender &) = delete;

  // Queues a block. Dropped (first time only) when the queue would pass its bound: the
  // connection is cut then and the caller logs it; Ignored once the client is dropped or the
  // sender stopped. Never blocks on the socket.
  Append Add(std::shared_ptr<const SDataBlock> block);
  uint64_t QueuedBytes() const;
  // Ends the thread; blocks added later are ignored.
  void Stop();

private:
  void Run();
  static uint64_t SizeOf(const SDataBlock &b) { return DATABLOCK_HEADER_SIZE + b.Payload.size(); }

  TIdServerContext &connection_;
  const uint64_t maxBytes_;
  const int idleMs_;
  DropReport report_;
  mutable std::mutex lock_; // guards the queue, its byte count and the two flags
  std::condition_variable ready_;
  std::deque<std::shared_ptr<const SDataBlock>> queue_;
  uint64_t queued_ = 0;
  bool stopping_ = false;
  bool dropped_ = false;
  std::thread thread_;
};
