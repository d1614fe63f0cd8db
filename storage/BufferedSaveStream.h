// The buffered save stream: the one queue through which saved and streamed data reach files,
// the data server and MATLAB while an experiment runs. Producers push and never wait; a worker
// thread takes the buffers in order and delivers each one to the destinations of its flag word.
#pragma once
#include "experiment/ExperimentStreaming.h"
#include "platform/rtl/Thread.h"
#include "storage/AutoSaveOptions.h"
#include "storage/StreamSenders.h"
#include "streams/StreamBuffer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>

// The MATLAB texts of the auto-save settings the worker uses, by their captions in the MATLAB
// options dialog.
struct SStreamMatlabTexts {
  std::string transferVariable; // "Transfer variable": receives the bytes
  std::string eachSave;         // "Timed save: Each save"
  std::string eachTransfer;     // "During scan: Each transfer"
  std::string afterExperiment;  // "During scan: After experiment"
  std::string finalSave;        // "Final save"

  // The five texts out of the auto-save settings' nine (items 21, 23, 25, 26 and 27).
  static SStreamMatlabTexts From(const SAutoSaveOptions &options) {
    const auto &t = options.matlabTexts;
    return {t[1], t[3], t[5], t[6], t[7]};
  }
};

class SBufferedSaveStream : public expstream::SSaveStreamTarget {
public:
  SBufferedSaveStream();
  // Delivers what is still queued for at most ten seconds, then logs what was lost.
  ~SBufferedSaveStream() override;
  SBufferedSaveStream(const SBufferedSaveStream &) = delete;
  SBufferedSaveStream &operator=(const SBufferedSaveStream &) = delete;

  // At the start of every run: the end-of-scan numbering starts again and the data server and
  // MATLAB are tried anew (a new connection to the data server).
  void Reset();
  // Assigned by the run loop before a run.
  void SetConnectionOptions(const SInterfaceTCPIPOptions &options);
  SInterfaceTCPIPOptions GetConnectionOptions();
  void SetMatlabTexts(const SStreamMatlabTexts &texts);
  // Where the MATLAB peer comes from (tests); by default CreateMatlabAutomation. Set it before
  // the first MATLAB buffer.
  void SetMatlabFactory(SMatlabSender::SFactory factory);
  // Announces the start of the stages named in flags (during scan, end of scan, end of
  // experiment), drawing each stage's serial number.
  void Open(uint32_t flags, const SFileID &file);
  // Announces the end of the stages.
  void Close(uint32_t flags);
  // Queues the buffer for the worker; its data block passes with it.
  void Push(const SStreamBuffer &buffer);
  void Push(SStreamBuffer &buffer) override { Push(static_cast<const SStreamBuffer &>(buffer)); }
  // Serial number of the during-scan stage, the tag of its chunks and TDMS pieces.
  int32_t GetTag() const { return serialDuringScan; }
  int32_t GetStageTag(uint32_t level) override;

  // Buffers queued so far (events and data), and the most that waited at one time.
  uint64_t QueuedCount();
  std::size_t QueuePeak();
  // True once every buffer pushed so far has been delivered; false after timeoutMs.
  bool WaitUntilDelivered(int timeoutMs);
  // As WaitUntilDelivered, and the remote destinations have sent (or dropped) what they got.
  bool WaitUntilSent(int timeoutMs);
  // True while the data server is not tried (before the first run, and for the rest of a run
  // after a failure).
  bool ServerOff() const { return dataServer_->IsOff(); }
  bool MatlabOff() const { return matlab_->IsOff(); }
  // Caps of the remote queues in bytes (tests); 64 MiB by default.
  void SetRemoteCap(std::size_t bytes);
  STCPIPTimeOut &TimeOut() { return dataServer_->TimeOut(); }
  // Fixes the serial-number generator (tests); otherwise it is seeded from the clock.
  void SeedSerials(uint32_t seed);
  // Shortens the shut-down drain (tests).
  void SetDrainTimeout(int ms) { drainTimeoutMs_ = ms; }

  // Serial numbers drawn when each stage was opened (stage bits 0x100000, 0x200000, 0x400000).
  int32_t serialDuringScan = 0;
  int32_t serialEndOfScan = 0;
  int32_t serialEndOfExperiment = 0;
  int32_t endOfScanCounter = 0;
  std::string scanFileName; // the current during-scan file

private:
  class SDiscStreamThread : public TThread {
  public:
    explicit SDiscStreamThread(SBufferedSaveStream &owner) : TThread(true), owner_(owner) {}

  protected:
    void Execute() override;

  private:
    SBufferedSaveStream &owner_;
  };

  int32_t DrawSerial();
  void Enqueue(const SStreamBuffer &buffer);
  // Delivers the buffer; the data server may take its block over (then data is null).
  void Deliver(SStreamBuffer &buffer);
  void DeliverToFile(const SStreamBuffer &buffer);
  // takeBlock: no destination after it needs the bytes.
  void DeliverToDataServer(SStreamBuffer &buffer, bool takeBlock);
  void DeliverToMatlab(const SStreamBuffer &buffer);
  // Resolves the buffer's folder under its root and creates it; empty when refused or failed.
  std::string StreamDirectory(const SStreamBuffer &buffer);
  // The name of the buffer's file for its stage; empty when the buffer has no file.
  std::string StreamFileName(const SStreamBuffer &buffer, bool scanOpen);
  // The during-scan file stays open between chunks; each chunk goes out whole in one
  // unbuffered write sequence, so a killed process leaves complete chunks only.
  bool AppendToScan(const std::string &head, const char *body, std::size_t bodySize);
  bool CloseScan();
  void LogOnce(const std::string &key, const char *sender, const char *format,
               const std::string &name);

  std::mutex queueLock_; // guards queue_, busy_, stopping_, delivered_, pushed_ and wakeAt_
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<SStreamBuffer> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  uint64_t pushed_ = 0;
  uint64_t delivered_ = 0;
  uint64_t wakeAt_ = UINT64_MAX; // the lowest delivered count a waiter waits for
  std::size_t peak_ = 0;
  std::unique_ptr<SDiscStreamThread> worker_;
  std::mt19937 rng_;
  int drainTimeoutMs_ = 10000;
  int32_t scanCounter_ = 0;
  // The current chunk's TDMS meta data, made once per buffer for all destinations (worker).
  const std::string &MetaData(const SStreamBuffer &buffer);
  // The bytes the remote destinations get: the meta data, then the values (a complete file
  // as it is).
  std::string TransferBytes(const SStreamBuffer &buffer);
  std::string meta_;
  bool metaReady_ = false;
  std::string scratch_; // the bytes of the current file write (worker)
  int scanFd_ = -1;        // worker only
  std::string scanFdName_; // the file scanFd_ is open on
  std::string lastFailure_; // the last file whose failure was logged, so it is logged once
  std::mutex textsLock_;
  SStreamMatlabTexts matlabTexts_;
  // Declared after the worker's state so they are made before and destroyed after the worker.
  std::unique_ptr<SDataServerSender> dataServer_;
  std::unique_ptr<SMatlabSender> matlab_;
};
