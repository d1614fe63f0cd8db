#include "storage/BufferedSaveStream.h"

#include "core/ByteCoding.h"
#include "core/ConfinedPath.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "storage/SafeFile.h"
#include "storage/TdmsWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *Extension(int32_t format) {
  switch (format) {
  case 1:
    return "exp";
  case 2:
    return "d01";
  case 4:
    return "d02";
  case 8:
    return "tdms";
  case 16:
    return "dat";
  default:
    return "";
  }
}

// TDMS meta data of one chunk of single-precision values.
std::string ChunkMetaData(const SStreamBuffer &b) {
  std::string objects = TdmsUInt32(1);
  objects += TdmsString("/'streams'/" + TdmsQuotedName(b.name));
  objects += TdmsRawDataIndex(20, 0x09, 1, int64_t(b.size / 4));
  objects += TdmsUInt32(2);
  objects += TdmsUInt32Property("serial_idx", uint32_t(b.serialIndex));
  objects += TdmsDoubleProperty("dwelltime", b.dwellTime);
  const int64_t rawOffset = int64_t(objects.size());
  return TdmsLeadIn(14, 4713, rawOffset + b.size, rawOffset) + objects;
}

// What a chunk adds to its file before its values: a TDMS chunk its meta data, a "d02" record
// its serial index.
std::string ChunkFileHead(const SStreamBuffer &b, const std::string &metaData) {
  if (b.format == 8)
    return metaData;
  if (b.format == 4) {
    std::string s(4, '\0');
    corvane::PutI32(s.data(), b.serialIndex);
    return s;
  }
  return std::string();
}

// Writes all bytes in one unbuffered write sequence; false on any failure.
bool WriteAllTo(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += std::size_t(n);
  }
  return true;
}

int OpenForAppend(const std::string &path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace

SBufferedSaveStream::SBufferedSaveStream()
    : rng_(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count())) {
  dataServer_ = std::make_unique<SDataServerSender>();
  matlab_ = std::make_unique<SMatlabSender>();
  worker_ = std::make_unique<SDiscStreamThread>(*this);
  worker_->Start();
}

SBufferedSaveStream::~SBufferedSaveStream() {
  std::deque<SStreamBuffer> lost;
  const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainTimeoutMs_);
  {
    std::unique_lock<std::mutex> lk(queueLock_);
    idle_.wait_for(lk, std::chrono::milliseconds(drainTimeoutMs_),
                   [&] { return queue_.empty() && !busy_; });
    stopping_ = true;
    lost.swap(queue_);
  }
  wake_.notify_all();
  worker_->Terminate();
  worker_->WaitFor();
  worker_.reset();
  if (scanFd_ >= 0 && !CloseScan())
    GetMailBox()->Post("SBufferedSaveStream", mlError, "Error on closing %s.", scanFdName_.c_str());
  // The remote destinations get what is left of the drain time, then a blocked send is cut.
  const auto left = [&] {
    return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        drainEnd - std::chrono::steady_clock::now())
                                        .count()));
  };
  const std::size_t serverLost = dataServer_->Stop(left());
  const std::size_t matlabLost = matlab_->Stop(left());
  if (serverLost || matlabLost)
    GetMailBox()->Post("SBufferedSaveStream", mlError,
                       "At shut-down %zu packets for the data server and %zu for MATLAB were not sent.",
                       serverLost, matlabLost);
  if (!lost.empty()) {
    int counts[3] = {0, 0, 0};
    for (SStreamBuffer &b : lost) {
      const uint32_t stage = b.flags & SStreamBuffer::kStageMask;
      ++counts[stage & SStreamBuffer::kEndOfExperiment ? 2 : stage & SStreamBuffer::kEndOfScan ? 1 : 0];
      b.Release();
    }
    GetMailBox()->Post("SBufferedSaveStream", mlError,
                       "%d buffers were not saved at shut-down (during scan %d, end of scan %d, "
                       "end of experiment %d).",
                       int(lost.size()), counts[0], counts[1], counts[2]);
  }
}

void SBufferedSaveStream::SeedSerials(uint32_t seed) { rng_.seed(seed); }

int32_t SBufferedSaveStream::DrawSerial() {
  return int32_t(std::uniform_int_distribution<int>(0, 32767)(rng_));
}

int32_t SBufferedSaveStream::GetStageTag(uint32_t level) {
  if (level == SStreamBuffer::kEndOfExperiment)
    return serialEndOfExperiment;
  if (level == SStreamBuffer::kEndOfScan)
    return serialEndOfScan;
  return serialDuringScan;
}

void SBufferedSaveStream::Reset() {
  endOfScanCounter = 0;
  dataServer_->TurnOn();
  matlab_->TurnOn();
}

void SBufferedSaveStream::SetConnectionOptions(const SInterfaceTCPIPOptions &options) {
  dataServer_->SetOptions(options);
}

SInterfaceTCPIPOptions SBufferedSaveStream::GetConnectionOptions() { return dataServer_->Options(); }

void SBufferedSaveStream::SetMatlabTexts(const SStreamMatlabTexts &texts) {
  {
    std::lock_guard<std::mutex> g(textsLock_);
    matlabTexts_ = texts;
  }
  matlab_->SetTransferVariable(texts.transferVariable);
}

void SBufferedSaveStream::SetMatlabFactory(SMatlabSender::SFactory factory) {
  matlab_->SetFactory(std::move(factory));
}

void SBufferedSaveStream::SetRemoteCap(std::size_t bytes) {
  dataServer_->SetCap(bytes);
  matlab_->SetCap(bytes);
}

bool SBufferedSaveStream::WaitUntilSent(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&] {
    return int(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
  };
  return WaitUntilDelivered(timeoutMs) && dataServer_->WaitUntilIdle(left()) && matlab_->WaitUntilIdle(left());
}

void SBufferedSaveStream::Open(uint32_t flags, const SFileID &file) {
  uint32_t m = flags & 0xF00F00;
  auto event = [&](int32_t tag, uint32_t word, int32_t format) {
    SStreamBuffer b(tag, 0, 0.0, word);
    static_cast<SFileID &>(b) = file;
    b.format = format;
    Enqueue(b);
  };
  if ((flags & SStreamBuffer::kDuringScan) && (flags & 0x700)) {
    serialDuringScan = DrawSerial();
    event(serialDuringScan, m | 0x120000, 8);
  }
  if ((flags & SStreamBuffer::kEndOfScan) && (flags & 0x700)) {
    serialEndOfScan = DrawSerial();
    m &= ~0x500u;
    if (!(m & SStreamBuffer::kToDataServer))
      return;
    event(serialEndOfScan, m | 0x220000, 0);
  }
  if ((flags & SStreamBuffer::kEndOfExperiment) && (flags & 0x700)) {
    serialEndOfExperiment = DrawSerial();
    event(serialEndOfExperiment, m | 0x420000, 0);
  }
}

void SBufferedSaveStream::Close(uint32_t flags) {
  if (flags & SStreamBuffer::kDuringScan)
    Enqueue(SStreamBuffer(serialDuringScan, 0, 0.0, flags | 0x140000));
  if (flags & SStreamBuffer::kEndOfScan) {
    if (!(flags & SStreamBuffer::kToDataServer))
      return;
    Enqueue(SStreamBuffer(serialEndOfScan, 0, 0.0, 0x240200));
  }
  // As at the end of a scan, only the data server hears of the stage's end, and only when it
  // is one of the stage's destinations.
  if ((flags & SStreamBuffer::kEndOfExperiment) && (flags & SStreamBuffer::kToDataServer))
    Enqueue(SStreamBuffer(serialEndOfExperiment, 0, 0.0, 0x440200));
}

void SBufferedSaveStream::Push(const SStreamBuffer &buffer) { Enqueue(buffer); }

void SBufferedSaveStream::Enqueue(const SStreamBuffer &buffer) {
  {
    std::lock_guard<std::mutex> lk(queueLock_);
    if (!stopping_) {
      queue_.push_back(buffer);
      peak_ = std::max(peak_, queue_.size());
      ++pushed_;
      wake_.notify_one();
      return;
    }
  }
  // Shutting down: nobody will deliver it, so the block is freed here.
  SStreamBuffer owned = buffer;
  owned.Release();
}

uint64_t SBufferedSaveStream::QueuedCount() {
  std::lock_guard<std::mutex> lk(queueLock_);
  return pushed_;
}

std::size_t SBufferedSaveStream::QueuePeak() {
  std::lock_guard<std::mutex> lk(queueLock_);
  return peak_;
}

bool SBufferedSaveStream::WaitUntilDelivered(int timeoutMs) {
  std::unique_lock<std::mutex> lk(queueLock_);
  const uint64_t target = pushed_;
  return idle_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    if (delivered_ >= target)
      return true;
    // The worker wakes the waiters once the lowest count one of them waits for is reached.
    wakeAt_ = std::min(wakeAt_, target);
    return false;
  });
}

void SBufferedSaveStream::SDiscStreamThread::Execute() {
  SBufferedSaveStream &s = owner_;
  for (;;) {
    SStreamBuffer b;
    {
      std::unique_lock<std::mutex> lk(s.queueLock_);
      // Bounded wait: the terminate flag is looked at even if a wake-up were lost.
      s.wake_.wait_for(lk, std::chrono::milliseconds(250),
                       [&] { return !s.queue_.empty() || s.stopping_ || Terminated(); });
      if (s.queue_.empty()) {
        if (s.stopping_ || Terminated())
          return;
        continue;
      }
      b = std::move(s.queue_.front());
      s.queue_.pop_front();
      s.busy_ = true;
    }
    try {
      s.Deliver(b); // may take the block over
    } catch (const std::exception &x) {
      GetMailBox()->Post("SBufferedSaveStream", mlError, "%s.", x.what());
    } catch (...) {
      GetMailBox()->Post("SBufferedSaveStream", mlError, "Unknown error.");
    }
    b.Release();
    bool wake = false;
    {
      std::lock_guard<std::mutex> lk(s.queueLock_);
      s.busy_ = false;
      ++s.delivered_;
      // Only a waiter that can be satisfied is woken, not the producer after every buffer.
      wake = s.queue_.empty() || s.delivered_ >= s.wakeAt_;
      if (wake)
        s.wakeAt_ = UINT64_MAX;
    }
    if (wake)
      s.idle_.notify_all();
  }
}

void SBufferedSaveStream::Deliver(SStreamBuffer &b) {
  // A buffer that is neither an event nor a chunk of the during-scan stage goes nowhere.
  if (b.IsChunk() && !(b.flags & SStreamBuffer::kDuringScan))
    return;
  metaReady_ = false;
  // The files first; the remote destinations then get the bytes and send them on their own
  // threads (the data server takes the block over when no destination after it needs it).
  // A failure at one destination does not keep the buffer from the others.
  if (b.flags & SStreamBuffer::kToFile) {
    try {
      DeliverToFile(b);
    } catch (const std::exception &x) {
      GetMailBox()->Post("SBufferedSaveStream", mlError, "%s.", x.what());
    }
  }
  const bool toMatlab = (b.flags & SStreamBuffer::kToMatlab) && !matlab_->IsOff();
  if ((b.flags & SStreamBuffer::kToDataServer) && !dataServer_->IsOff())
    DeliverToDataServer(b, !toMatlab);
  if (toMatlab)
    DeliverToMatlab(b);
}

const std::string &SBufferedSaveStream::MetaData(const SStreamBuffer &b) {
  if (!metaReady_) {
    meta_ = (b.format == 8 && !(b.flags & SStreamBuffer::kCompleteFile)) ? ChunkMetaData(b) : std::string();
    metaReady_ = true;
  }
  return meta_;
}

std::string SBufferedSaveStream::TransferBytes(const SStreamBuffer &b) {
  const std::string &meta = MetaData(b);
  std::string s;
  s.reserve(meta.size() + std::size_t(b.size));
  s += meta;
  s.append(b.data ? b.data : "", std::size_t(b.size));
  return s;
}

void SBufferedSaveStream::DeliverToDataServer(SStreamBuffer &b, bool takeBlock) {
  SRemoteJob job;
  job.tag = b.tag;
  if (b.flags & SStreamBuffer::kStageOpened)
    job.kind = dataserver::kScanOpened;
  else if (b.flags & SStreamBuffer::kStageClosed)
    job.kind = dataserver::kScanClosed;
  else {
    job.kind = dataserver::kData;
    if (takeBlock && b.data) {
      // The last destination takes the block over: the values are sent from where the
      // producer put them, after the meta data.
      job.payload = MetaData(b);
      job.blockSize = std::size_t(b.size);
      job.block.reset(b.data);
      b.data = nullptr;
      b.size = 0;
    } else {
      job.payload = TransferBytes(b);
    }
  }
  dataServer_->Hand(std::move(job));
}

void SBufferedSaveStream::DeliverToMatlab(const SStreamBuffer &b) {
  SStreamMatlabTexts texts;
  {
    std::lock_guard<std::mutex> g(textsLock_);
    texts = matlabTexts_;
  }
  const uint32_t stage = b.flags & SStreamBuffer::kStageMask;
  SRemoteJob job;
  job.tag = b.tag;
  if (b.flags & SStreamBuffer::kStageOpened) {
    job.kind = 0;
  } else if (b.flags & SStreamBuffer::kStageClosed) {
    job.kind = 0;
    if (stage & SStreamBuffer::kDuringScan)
      job.command = texts.afterExperiment;
  } else {
    job.kind = 1;
    job.payload = TransferBytes(b);
    job.command = (stage & SStreamBuffer::kDuringScan) ? texts.eachTransfer
                  : (stage & SStreamBuffer::kEndOfScan) ? texts.eachSave
                                                         : texts.finalSave;
  }
  matlab_->Hand(std::move(job));
}

bool SBufferedSaveStream::AppendToScan(const std::string &head, const char *body, std::size_t bodySize) {
  // The bytes go out from one buffer the worker keeps, so the system call reads pages it has
  // read before: its first read of each producer's freshly written block costs far more than
  // this copy for large chunks (bench_savestream).
  scratch_.assign(head);
  scratch_.append(body ? body : "", bodySize);
  if (scanFd_ >= 0 && scanFdName_ != scanFileName)
    CloseScan();
  if (scanFd_ < 0) {
    scanFd_ = OpenForAppend(scanFileName);
    if (scanFd_ < 0)
      return false;
    scanFdName_ = scanFileName;
  }
  // A write that fails part-way (disc full, file-size limit) is cut back to where the chunk
  // began: the bytes already written would announce a whole segment or record, swallow the
  // next one and make a reader refuse the file, the chunks before the fault included.
  const off_t before = ::lseek(scanFd_, 0, SEEK_END);
  const bool ok = WriteAllTo(scanFd_, scratch_);
  if (scratch_.capacity() > kStreamScratchKeep)
    std::string().swap(scratch_); // a large complete file does not stay reserved
  if (ok)
    return true;
  if (before >= 0 && ::ftruncate(scanFd_, before) != 0)
    GetMailBox()->Post("SBufferedSaveStream", mlError, "%s is left with a torn chunk at byte %lld.",
                       scanFdName_.c_str(), static_cast<long long>(before));
  CloseScan(); // the next chunk tries a fresh descriptor
  return false;
}

bool SBufferedSaveStream::CloseScan() {
  if (scanFd_ < 0)
    return true;
  const bool ok = ::close(scanFd_) == 0;
  scanFd_ = -1;
  scanFdName_.clear();
  return ok;
}

void SBufferedSaveStream::LogOnce(const std::string &key, const char *sender, const char *format,
                                  const std::string &name) {
  if (key == lastFailure_)
    return;
  lastFailure_ = key;
  GetMailBox()->Post(sender, mlError, format, name.c_str());
}

std::string SBufferedSaveStream::StreamDirectory(const SStreamBuffer &b) {
  // File names carry device property values: the folder must stay under the root and the
  // template must be a plain name.
  const std::string root = NormalizeDirectory(b.rootFolder.empty() ? b.directory : b.rootFolder);
  const std::string dir = NormalizeDirectory(b.directory);
  std::string rel;
  if (dir == root)
    rel.clear();
  else if (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
           (dir[root.size()] == '/' || root.empty()))
    rel = dir.substr(root.size());
  else
    rel = dir; // not under the root: ConfinePath refuses an absolute one
  std::string resolved, why;
  if (!ConfinePath(root, StripLeadingBackslash(rel), resolved, &why) ||
      b.nameTemplate.find_first_of("/\\") != std::string::npos ||
      b.nameTemplate.find("..") != std::string::npos) {
    LogOnce("refused " + b.directory + "|" + b.nameTemplate, "SDiscStreamThread",
            "Stream file '%s' is refused: it would leave the save folder.",
            JoinPath(b.directory, b.nameTemplate));
    return "";
  }
  if (!resolved.empty() && !DirectoryExists(resolved) && !ForceDirectories(resolved)) {
    LogOnce("folder " + resolved, "SDiscStreamThread", "Can not create the folder '%s'.", resolved);
    return "";
  }
  return resolved;
}

std::string SBufferedSaveStream::StreamFileName(const SStreamBuffer &b, bool scanOpen) {
  const uint32_t stage = b.flags & SStreamBuffer::kStageMask;
  const std::string ext = Extension(b.format);
  if (stage & SStreamBuffer::kDuringScan) {
    if (scanOpen) {
      const std::string dir = StreamDirectory(b);
      if (dir.empty() && !b.directory.empty())
        return "";
      scanCounter_ = 0;
      scanFileName = MakeUniqueFileName(dir, b.nameTemplate + "S", ext, b.index, scanCounter_);
    }
    return scanFileName;
  }
  const std::string dir = StreamDirectory(b);
  if (dir.empty() && !b.directory.empty())
    return "";
  if (stage & SStreamBuffer::kEndOfScan)
    return MakeUniqueFileName(dir, b.nameTemplate + "A", ext, b.index, endOfScanCounter);
  if (stage & SStreamBuffer::kEndOfExperiment)
    return MakeNumberedFileName(dir, b.nameTemplate, ext, b.index, -1);
  return "";
}

void SBufferedSaveStream::DeliverToFile(const SStreamBuffer &b) {
  if (b.flags & SStreamBuffer::kStageOpened) {
    if (!(b.flags & SStreamBuffer::kDuringScan)) {
      // The files of the end-of-scan and end-of-experiment stages come whole, as complete-file
      // buffers: their opening only makes the folder, and no file is opened for them.
      StreamDirectory(b);
      return;
    }
    const std::string name = StreamFileName(b, true);
    if (name.empty())
      return;
    if (!CloseScan())
      LogOnce("close " + name, "SBufferedSaveStream", "Error on closing %s.", name);
    if (!AppendToScan(std::string(), nullptr, 0)) {
      LogOnce("open " + name, "SDiscStreamThread", "Can not open file '%s' for data streaming.", name);
      return;
    }
    GetMailBox()->Post("SDiscStreamThread", mlNotice, "In Scan: '%s' is opened.", name.c_str());
    return;
  }
  if (b.flags & SStreamBuffer::kStageClosed) {
    if (b.flags & SStreamBuffer::kDuringScan) {
      if (!CloseScan())
        LogOnce("close " + scanFileName, "SBufferedSaveStream", "Error on closing %s.", scanFileName);
      GetMailBox()->Post("SDiscStreamThread", mlNotice, "In Scan: %s is closed.", scanFileName.c_str());
    }
    return;
  }
  if (b.flags & SStreamBuffer::kCompleteFile) {
    const uint32_t stage = b.flags & SStreamBuffer::kStageMask;
    if (!(stage & (SStreamBuffer::kEndOfScan | SStreamBuffer::kEndOfExperiment))) {
      // A TDMS segment of the streamed run goes into the during-scan file.
      if ((stage & SStreamBuffer::kDuringScan) && !scanFileName.empty() && b.size > 0 &&
          !AppendToScan(std::string(), b.data, std::size_t(b.size)))
        LogOnce("close " + scanFileName, "SBufferedSaveStream", "Error on closing %s.", scanFileName);
      return;
    }
    const std::string name = StreamFileName(b, false);
    if (name.empty())
      return;
    SSafeFile file(name);
    if (!file.IsOpen()) {
      if (stage & SStreamBuffer::kEndOfExperiment)
        LogOnce("open " + name, "SDiscStreamThread",
                "Can not open file '%s'. The data of the experiment are not saved.", name);
      else
        LogOnce("open " + name, "SDiscStreamThread", "Can not open file '%s' for data streaming.", name);
      return;
    }
    file.Stream().write(b.data, b.size);
    const bool ok = file.Commit();
    GetMailBox()->Post("Save", mlNotice, (stage & SStreamBuffer::kEndOfScan) ? "Scan: %s." : "Exp: %s.",
                       name.c_str());
    if (!ok)
      LogOnce("close " + name, "Save", "Error on closing %s.", name);
    return;
  }
  if ((b.flags & SStreamBuffer::kDuringScan) && b.IsChunk()) {
    if (scanFileName.empty())
      return;
    // A TDMS chunk's file bytes are its transfer bytes.
    if (!AppendToScan(ChunkFileHead(b, MetaData(b)), b.data, std::size_t(b.size)))
      LogOnce("close " + scanFileName, "SBufferedSaveStream", "Error on closing %s.", scanFileName);
  }
}
