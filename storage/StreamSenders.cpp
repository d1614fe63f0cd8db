#include "storage/StreamSenders.h"

#include "core/MailBox.h"
#include "storage/MatlabAutomation.h"

#include <chrono>
#include <exception>

SOrderedSender::SOrderedSender(const char *destination, bool startOff)
    : destination_(destination), off_(startOff) {}

SOrderedSender::~SOrderedSender() {
  // Derived destructors stop the thread; this only guards against a missed Stop.
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
}

void SOrderedSender::StartThread() { thread_ = std::thread([this] { Run(); }); }

void SOrderedSender::SetCap(std::size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  cap_ = bytes;
}

bool SOrderedSender::Hand(SRemoteJob job) {
  if (off_.load())
    return false;
  std::size_t lostJobs = 0, lostBytes = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stop_)
      return false;
    const std::size_t size = job.PayloadSize() + job.command.size();
    job.run = run_.load();
    if (bytes_ + size <= cap_ || queue_.empty()) {
      bytes_ += size;
      queue_.push_back(std::move(job));
      wake_.notify_one();
      return true;
    }
    // The destination does not keep up: it is off for the rest of the run.
    off_.store(true);
    lostJobs = queue_.size() + 1;
    lostBytes = bytes_ + size;
    queue_.clear();
    bytes_ = 0;
  }
  idle_.notify_all();
  GetMailBox()->Post(destination_, mlError,
                     "%s does not keep up: off for this run, %zu packets (%zu bytes) were not sent.",
                     destination_, lostJobs, lostBytes);
  return false;
}

void SOrderedSender::TurnOff(const SRemoteJob &job, std::size_t failed) {
  std::size_t lostJobs = failed, lostBytes = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (job.run != run_.load())
      return;
    off_.store(true);
    lostJobs += queue_.size();
    lostBytes = bytes_;
    queue_.clear();
    bytes_ = 0;
  }
  idle_.notify_all();
  GetMailBox()->Post(destination_, mlError, "%s is off for this run: %zu packets (%zu bytes) were not sent.",
                     destination_, lostJobs, lostBytes);
}

bool SOrderedSender::WaitUntilIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lk(lock_);
  return idle_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return queue_.empty() && !busy_; });
}

std::size_t SOrderedSender::Stop(int drainMs) {
  if (!thread_.joinable())
    return 0;
  std::size_t lost = 0;
  {
    std::unique_lock<std::mutex> lk(lock_);
    idle_.wait_for(lk, std::chrono::milliseconds(drainMs > 0 ? drainMs : 0),
                   [&] { return queue_.empty() && !busy_; });
    stop_ = true;
    lost = queue_.size() + (busy_ ? 1 : 0);
    queue_.clear();
    bytes_ = 0;
  }
  wake_.notify_all();
  Cut();
  thread_.join();
  return lost;
}

void SOrderedSender::SendBatch(std::vector<SRemoteJob> &jobs) {
  for (SRemoteJob &job : jobs) {
    if (off_.load())
      return;
    try {
      Send(job);
    } catch (const std::exception &x) {
      GetMailBox()->Post(destination_, mlError, "%s.", x.what());
    } catch (...) {
      GetMailBox()->Post(destination_, mlError, "Unknown error.");
    }
  }
}

void SOrderedSender::Run() {
  // What one batch may hold: small packets are grouped only below the size whose send is
  // watched for 5 s, so a batch is watched as long as one of its packets would be.
  constexpr std::size_t kBatchJobs = 256, kBatchBytes = 99999 - 30 * kBatchJobs;
  uint64_t lastRun = run_.load();
  std::vector<SRemoteJob> batch;
  for (;;) {
    batch.clear();
    {
      std::unique_lock<std::mutex> lk(lock_);
      wake_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      if (stop_)
        break;
      std::size_t bytes = 0;
      const uint64_t run = queue_.front().run;
      while (!queue_.empty() && queue_.front().run == run && batch.size() < kBatchJobs &&
             (batch.empty() || bytes + queue_.front().PayloadSize() <= kBatchBytes)) {
        SRemoteJob &job = queue_.front();
        const std::size_t size = job.PayloadSize() + job.command.size();
        bytes += job.PayloadSize();
        bytes_ -= size;
        batch.push_back(std::move(job));
        queue_.pop_front();
      }
      busy_ = true;
    }
    if (batch.front().run != lastRun) {
      Drop();
      lastRun = batch.front().run;
    }
    if (!off_.load()) {
      try {
        SendBatch(batch);
      } catch (const std::exception &x) {
        GetMailBox()->Post(destination_, mlError, "%s.", x.what());
      } catch (...) {
        GetMailBox()->Post(destination_, mlError, "Unknown error.");
      }
    }
    if (off_.load())
      Drop();
    bool idle = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      busy_ = false;
      idle = queue_.empty(); // what the waiters wait for; no wake-up per batch otherwise
    }
    if (idle)
      idle_.notify_all();
  }
  Finish();
}

// ---- data server ----

SDataServerSender::SDataServerSender() : SOrderedSender("Data server", true) { StartThread(); }

SDataServerSender::~SDataServerSender() { Stop(0); }

void SDataServerSender::SetOptions(const SInterfaceTCPIPOptions &options) {
  std::lock_guard<std::mutex> g(optionsLock_);
  options_ = options;
}

SInterfaceTCPIPOptions SDataServerSender::Options() {
  std::lock_guard<std::mutex> g(optionsLock_);
  return options_;
}

void SDataServerSender::Cut() {
  // From the stopping thread: a blocked write ends at once; the sender thread closes.
  timeOut_.Cut();
}

bool SDataServerSender::InitTCPIP() {
  if (client_ && client_->Connected())
    return true;
  CloseConnection();
  const SInterfaceTCPIPOptions o = Options();
  auto client = std::make_unique<TIdTCPClient>();
  client->Host = o.host;
  client->Port = uint16_t(uint32_t(o.port) & 0xFFFF);
  try {
    client->Connect();
  } catch (const std::exception &x) {
    GetMailBox()->Post("SBufferedSaveStream", mlError, "ConnectSocket. Connection is not established. Unknown error.");
    GetMailBox()->Post("SBufferedSaveStream", mlNotice, "%s.", x.what());
    return false;
  }
  client_ = std::move(client);
  timeOut_.SetConnection(client_.get());
  GetMailBox()->Post("SBufferedSaveStream", mlNotice, "Connection to data server is established.");
  GetMailBox()->Post("SBufferedSaveStream", mlNotice,
                     "Data server packets start with the packet identifier '%s'; the link is neither "
                     "authenticated nor encrypted.",
                     o.header.substr(0, 6).c_str());
  return true;
}

void SDataServerSender::CloseConnection() {
  if (!client_)
    return;
  timeOut_.Stop();
  timeOut_.SetConnection(nullptr);
  try {
    client_->Disconnect();
  } catch (const std::exception &x) {
    GetMailBox()->Post("SBufferedSaveStream", mlError, "%s", x.what());
  }
  client_.reset();
}

void SDataServerSender::Send(SRemoteJob &job) {
  std::vector<SRemoteJob> one;
  one.push_back(std::move(job));
  SendBatch(one);
}

void SDataServerSender::SendBatch(std::vector<SRemoteJob> &jobs) {
  if (jobs.empty())
    return;
  if (!InitTCPIP()) {
    TurnOff(jobs.front(), jobs.size());
    return;
  }
  const SInterfaceTCPIPOptions o = Options();
  // Copied into the reused buffer, as the worker does for the file, so that the send reads
  // pages it has read before; a taken-over block is freed once copied.
  std::string &packets = packets_;
  packets.clear();
  std::size_t payload = 0;
  bool data = false;
  for (const SRemoteJob &job : jobs)
    payload += job.PayloadSize();
  packets.reserve(payload + 30 * jobs.size());
  for (SRemoteJob &job : jobs) {
    dataserver::AppendPacketHead(packets, o, job.tag, job.kind, job.PayloadSize());
    if (job.kind == dataserver::kData) {
      packets += job.payload;
      if (job.block)
        packets.append(job.block.get(), job.blockSize);
    }
    job.block.reset();
    data = data || job.kind == dataserver::kData;
  }
  timeOut_.Start(data ? dataserver::TimeOutForSize(payload) : 2000);
  bool sent = false;
  try {
    client_->WriteDirect(packets);
    sent = true;
  } catch (const std::exception &) {
  }
  timeOut_.Stop();
  if (packets.capacity() > kStreamScratchKeep)
    std::string().swap(packets);
  if (sent)
    return;
  GetMailBox()->Post("SBufferedSaveStream", mlError, "%s", data ? "Unformatted TCPIP error." : "TCPIP: Unknown error.");
  CloseConnection();
  TurnOff(jobs.front(), jobs.size());
}

// ---- MATLAB ----

SMatlabSender::SMatlabSender() : SOrderedSender("MATLAB", false) { StartThread(); }

void SMatlabSender::SetFactory(SFactory factory) {
  std::lock_guard<std::mutex> g(nameLock_);
  factory_ = std::move(factory);
}

SMatlabSender::~SMatlabSender() { Stop(0); }

void SMatlabSender::SetTransferVariable(const std::string &name) {
  std::lock_guard<std::mutex> g(nameLock_);
  transferVariable_ = name;
}

void SMatlabSender::Finish() { matlab_.reset(); }

bool SMatlabSender::InitMATLAB() {
  if (matlab_)
    return true;
  SFactory factory;
  {
    std::lock_guard<std::mutex> g(nameLock_);
    factory = factory_;
  }
  try {
    matlab_ = factory ? factory() : CreateMatlabAutomation();
  } catch (...) {
    matlab_.reset();
  }
  if (!matlab_)
    GetMailBox()->Post("SBufferedSaveStream", mlError, "InitMATLAB. Connection is not established. Unknown error.");
  return bool(matlab_);
}

void SMatlabSender::Send(SRemoteJob &job) {
  if (!InitMATLAB()) {
    // Without a peer the rest of the run skips MATLAB instead of starting one for every block.
    TurnOff(job, job.kind == 0 ? 0 : 1);
    return;
  }
  try {
    if (job.kind == 1) {
      std::string name;
      {
        std::lock_guard<std::mutex> g(nameLock_);
        name = transferVariable_;
      }
      matlab_->PutWorkspaceData(name, "base", job.payload);
    }
    if (!job.command.empty())
      matlab_->Execute(job.command);
  } catch (const std::exception &x) {
    // The next block starts a fresh peer.
    GetMailBox()->Post("SBufferedSaveStream", mlError, "MATLAB: Unknown error.");
    GetMailBox()->Post("SBufferedSaveStream", mlNotice, "%s.", x.what());
    matlab_.reset();
  }
}
