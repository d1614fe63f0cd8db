#include "net/ConnectionSender.h"

#include "platform/net/TcpServer.h"

#include <chrono>

SConnectionSender::SConnectionSender(TIdServerContext &connection, uint64_t maxBytes, int idleMs,
                                     DropReport report)
    : connection_(connection), maxBytes_(maxBytes), idleMs_(idleMs), report_(std::move(report)) {
  thread_ = std::thread([this] { Run(); });
}

SConnectionSender::~SConnectionSender() { Stop(); }

void SConnectionSender::Stop() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable())
    thread_.join();
  std::lock_guard<std::mutex> l(lock_);
  queue_.clear();
  queued_ = 0;
}

SConnectionSender::Append SConnectionSender::Add(std::shared_ptr<const SDataBlock> block) {
  if (!block)
    return Append::Ignored;
  const uint64_t size = SizeOf(*block);
  {
    std::lock_guard<std::mutex> l(lock_);
    if (stopping_ || dropped_)
      return Append::Ignored;
    if (queued_ + size > maxBytes_) {
      dropped_ = true;
      connection_.Shutdown(); // the reader ends and the disconnect follows as usual
      return Append::Dropped;
    }
    queue_.push_back(std::move(block));
    queued_ += size;
  }
  ready_.notify_one();
  return Append::Queued;
}

uint64_t SConnectionSender::QueuedBytes() const {
  std::lock_guard<std::mutex> l(lock_);
  return queued_;
}

void SConnectionSender::Run() {
  for (;;) {
    std::shared_ptr<const SDataBlock> block;
    {
      std::unique_lock<std::mutex> l(lock_);
      // Bounded, so a missed notice costs at most this long.
      ready_.wait_for(l, std::chrono::milliseconds(200), [&] { return stopping_ || dropped_ || !queue_.empty(); });
      if (stopping_ || dropped_)
        return;
      if (queue_.empty())
        continue;
      block = queue_.front();
    }
    bool done = false, failed = false;
    try {
      done = connection_.WriteGathered(block->Header, DATABLOCK_HEADER_SIZE, block->Payload.data(),
                                       block->Payload.size(), idleMs_);
    } catch (const std::exception &) {
      failed = true;
    }
    uint64_t waiting = 0;
    {
      std::lock_guard<std::mutex> l(lock_);
      if (done) {
        queue_.pop_front();
        queued_ -= SizeOf(*block);
        continue;
      }
      if (stopping_)
        return;
      dropped_ = true;
      waiting = queued_;
      queue_.clear();
      queued_ = 0;
    }
    connection_.Shutdown();
    if (report_)
      report_(!failed, waiting);
    return;
  }
}
