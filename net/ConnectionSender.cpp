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
  std::lock_guard<std::mutex> w(writeLock_); // a WriteNow in progress ends first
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
  return Append::Queued;
}

uint64_t SConnectionSender::QueuedBytes() const {
  std::lock_guard<std::mutex> l(lock_);
  return queued_;
}

void SConnectionSender::Drop(bool timedOut) {
  uint64_t waiting = 0;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (stopping_ || dropped_)
      return;
    dropped_ = true;
    waiting = queued_;
    queue_.clear();
    queued_ = 0;
  }
  ready_.notify_all();
  connection_.Shutdown();
  if (report_)
    report_(timedOut, waiting);
}

bool SConnectionSender::WriteFront(bool wait) {
  std::shared_ptr<const SDataBlock> block;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (stopping_ || dropped_ || queue_.empty())
      return false;
    block = queue_.front();
  }
  // What is left of the block from the offset on: part of the header, then the payload.
  const std::size_t off = frontOffset_;
  const char *head = block->Header + std::min<std::size_t>(off, DATABLOCK_HEADER_SIZE);
  const std::size_t headLeft = off < DATABLOCK_HEADER_SIZE ? DATABLOCK_HEADER_SIZE - off : 0;
  const std::size_t bodyOff = off > DATABLOCK_HEADER_SIZE ? off - DATABLOCK_HEADER_SIZE : 0;
  const char *body = block->Payload.data() + bodyOff;
  const std::size_t bodyLeft = block->Payload.size() - bodyOff;
  std::size_t written = 0;
  try {
    if (wait) {
      if (!connection_.WriteGathered(head, headLeft, body, bodyLeft, idleMs_)) {
        Drop(true);
        return false;
      }
      written = headLeft + bodyLeft;
    } else {
      written = connection_.WriteSome(head, headLeft, body, bodyLeft);
    }
  } catch (const std::exception &) {
    Drop(false);
    return false;
  }
  if (written < headLeft + bodyLeft) {
    frontOffset_ += written;
    return false;
  }
  frontOffset_ = 0;
  std::lock_guard<std::mutex> l(lock_);
  if (!queue_.empty() && queue_.front() == block) {
    queue_.pop_front();
    queued_ -= SizeOf(*block);
  }
  return true;
}

void SConnectionSender::WriteNow() {
  std::unique_lock<std::mutex> w(writeLock_, std::try_to_lock);
  if (!w.owns_lock())
    return; // the sender's thread is at it
  while (WriteFront(false)) {
  }
  w.unlock();
  // Whatever the socket did not take now is the thread's, which may wait for it.
  ready_.notify_one();
}

void SConnectionSender::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> l(lock_);
      // Bounded, so a missed notice costs at most this long.
      ready_.wait_for(l, std::chrono::milliseconds(200), [&] { return stopping_ || dropped_ || !queue_.empty(); });
      if (stopping_ || dropped_)
        return;
      if (queue_.empty())
        continue;
    }
    std::lock_guard<std::mutex> w(writeLock_);
    while (WriteFront(true)) {
    }
  }
}
