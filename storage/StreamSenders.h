// The remote destinations of the buffered save stream. Each is fed in order by the stream's
// worker after the files are written, and sends from its own thread, so a stalled data server
// or a slow MATLAB never holds up the files. A queue is capped in bytes; a full queue or a
// failed send turns the destination off until the next run.
#pragma once
#include "storage/DataServerLink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SMatlabAutomation;

// Capacity a reused send or write buffer keeps between uses; a larger one is given back.
constexpr std::size_t kStreamScratchKeep = std::size_t(4) << 20;

// Frees a block of the C allocator (a stream buffer's data).
struct SFreeBlock {
  void operator()(char *p) const { std::free(p); }
};

// One unit of work for a remote destination.
struct SRemoteJob {
  int32_t kind = 0;    // data server: packet kind (1, 2, 512); MATLAB: 0 make sure it exists, 1 put and run
  int32_t tag = 0;     // serial number of the stage
  std::string payload; // bytes to send or to put into the workspace
  // Data server: a stream buffer's block taken over as the rest of the payload instead of a
  // copy of it (payload then holds what goes before it).
  std::unique_ptr<char, SFreeBlock> block;
  std::size_t blockSize = 0;
  std::string command; // MATLAB: the command run after the bytes; empty: none
  uint64_t run = 0;    // the run it was handed in (set by Hand)

  std::size_t PayloadSize() const { return payload.size() + blockSize; }
};

class SOrderedSender {
public:
  static constexpr std::size_t kDefaultCap = std::size_t(64) << 20;

  SOrderedSender(const char *destination, bool startOff);
  virtual ~SOrderedSender();
  SOrderedSender(const SOrderedSender &) = delete;
  SOrderedSender &operator=(const SOrderedSender &) = delete;

  // Queues the job; false when the destination is off, or when the job would pass the cap
  // (the destination then turns off, with one error line counting what was not sent).
  bool Hand(SRemoteJob job);
  // The destination is tried again (the start of a run).
  void TurnOn() {
    ++run_;
    off_.store(false);
  }
  bool IsOff() const { return off_.load(); }
  // True once every handed job was sent or dropped; false after timeoutMs.
  bool WaitUntilIdle(int timeoutMs);
  void SetCap(std::size_t bytes);
  // Sends what is queued for at most drainMs, then cuts a blocked send and ends the thread;
  // returns the number of jobs that were not sent.
  std::size_t Stop(int drainMs);

protected:
  // Starts the thread; derived classes call it last in their constructor and Stop first in
  // their destructor.
  void StartThread();
  // Sends one job on the sender's thread; a failure is logged by the derived class, which
  // then calls TurnOff.
  virtual void Send(SRemoteJob &job) = 0;
  // Sends the jobs waiting at one time (all of one run, in order); by default one by one.
  virtual void SendBatch(std::vector<SRemoteJob> &jobs);
  // Called from another thread at Stop to end a blocked send.
  virtual void Cut() {}
  // Called on the sender's thread as it ends.
  virtual void Finish() {}
  // Called on the sender's thread once the destination is off, and before the first job of a
  // new run.
  virtual void Drop() {}
  // Turns the destination off for the rest of the job's run, dropping what is queued; failed
  // counts the job whose send failed. A failure of an earlier run leaves a new run alone.
  void TurnOff(const SRemoteJob &job, std::size_t failed);

private:
  void Run();

  const char *destination_;
  std::atomic<bool> off_;
  std::atomic<uint64_t> run_{0};
  std::mutex lock_; // guards queue_, bytes_, busy_, stop_, cap_
  std::condition_variable wake_, idle_;
  std::deque<SRemoteJob> queue_;
  std::size_t bytes_ = 0;
  std::size_t cap_ = kDefaultCap;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Sends packets to the data server, connecting on the first packet of a run. Any failure
// closes and deletes the client; the next run connects afresh.
class SDataServerSender : public SOrderedSender {
public:
  SDataServerSender();
  ~SDataServerSender() override;
  void SetOptions(const SInterfaceTCPIPOptions &options);
  SInterfaceTCPIPOptions Options();
  STCPIPTimeOut &TimeOut() { return timeOut_; }

protected:
  void Send(SRemoteJob &job) override;
  // The packets of the batch go out in one write from one reused buffer, watched for their
  // total size.
  void SendBatch(std::vector<SRemoteJob> &jobs) override;
  void Cut() override;
  void Finish() override { CloseConnection(); }
  // Every run starts with a new connection; an off destination holds none.
  void Drop() override { CloseConnection(); }

private:
  bool InitTCPIP();
  void CloseConnection();

  std::mutex optionsLock_;
  SInterfaceTCPIPOptions options_;
  std::unique_ptr<TIdTCPClient> client_; // sender thread only
  std::string packets_;                  // the bytes of the current write (sender thread)
  STCPIPTimeOut timeOut_;
};

// Puts bytes into MATLAB's workspace and runs commands there.
class SMatlabSender : public SOrderedSender {
public:
  using SFactory = std::function<std::unique_ptr<SMatlabAutomation>()>;
  SMatlabSender();
  ~SMatlabSender() override;
  void SetTransferVariable(const std::string &name);
  // Where the peer comes from; by default CreateMatlabAutomation.
  void SetFactory(SFactory factory);

protected:
  void Send(SRemoteJob &job) override;
  void Finish() override;

private:
  bool InitMATLAB();

  std::mutex nameLock_; // guards transferVariable_ and factory_
  SFactory factory_;
  std::string transferVariable_;
  std::unique_ptr<SMatlabAutomation> matlab_; // sender thread only
};
