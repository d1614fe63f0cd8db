// The file-save service: a client asks for the current experiment in a file format with a
// ticket; the engine renders it and sends the file back in blocks, or, for the in-process
// client, writes the file at its place itself.
//
// Transfer block (message tcpDataTransfer, engine to client), payload:
//   0 4  ticket id
//   4 4  state: 0 last block, 1 more blocks follow, 2 direct save finished
//   8 n  file bytes (none in state 2)
// A failed save sends the final block (state 0 or 2, no bytes) with a non-zero error code in
// the message header.
#pragma once
#include "platform/rtl/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class SExperiment;
class SSaveFormat;
class SSerialBlock;

struct SFileSaveTicket {
  std::string fileName;   // the target path on the client
  std::string bufferName; // client: load into the data buffer under this name (mode 1)
  int32_t id = 0;         // unique per client
  int32_t handle = -1;    // the client's open descriptor of fileName
  int32_t format = 0;     // 1 header, 2 "d01", 8 TDMS, 16 ASCII, 32 MAT
  int32_t mode = 0;       // client: 0 save, 1 load into the data buffer, 2 submit to MATLAB
  uint8_t valid = 0;
  uint8_t found = 0;
  std::string script; // mode 2
  int32_t clientId = 0;   // engine: the requesting connection
  int32_t requestTag = 0; // engine: the request tag of the carrying message
  uint8_t direct = 0;     // engine: set by the dispatcher for the in-process link only

  // Items 0 fileName, 1 handle, 2 id, 3 format, 4 script, packed into block.
  void Write(SSerialBlock &block) const;
  // Unknown items are skipped; an item 1, 2 or 3 that can not be read ends the reading.
  void Read(SSerialBlock &block);
};

// The ticket list of a client (and the queue of the service).
class SRemoteFileSave {
public:
  // The next ticket for a new file fileName (created, replacing one that exists); valid 0 and
  // not listed when it can not be created.
  SFileSaveTicket CreateTicket(int32_t format, const std::string &fileName);
  void SetBufferName(SFileSaveTicket &ticket, const std::string &text);
  void SetScript(SFileSaveTicket &ticket, const std::string &text);
  void Push(const SFileSaveTicket &ticket);
  bool PopFront(SFileSaveTicket &ticket);
  // Removes the ticket with that id (closing its handle when asked); found 0 when none.
  SFileSaveTicket Take(int32_t id, bool close);
  bool IsEmpty();
  // A received transfer block; errorCode is the message header's. A returned ticket with found
  // set is done (state 0 or 2), or failed: then its file is closed and deleted and the ticket
  // dropped.
  SFileSaveTicket HandleTransferBlock(const std::string &payload, int32_t errorCode = 0);

private:
  std::mutex lock_;
  std::deque<SFileSaveTicket> tickets_;
  int32_t counter_ = 0;
};

// What the service needs of the engine; the server implements it.
class SFileSaveHost {
public:
  virtual ~SFileSaveHost() = default;
  // Runs work with the daemon's current experiment and save format under the daemon's image
  // lock; false when there is no experiment.
  virtual bool WithExperiment(const std::function<void(SExperiment &, const SSaveFormat &)> &work) = 0;
  // Sends a tcpDataTransfer block to the client clientId with the request tag; errorCode goes
  // into the message header.
  virtual void SendTransferBlock(int32_t clientId, int32_t requestTag, const std::string &payload,
                                 int32_t errorCode) = 0;
  // The bytes sent to the client clientId that still wait to be written to it (0 when none,
  // or when the host keeps no queue for that client).
  virtual uint64_t PendingBytes(int32_t clientId) {
    (void)clientId;
    return 0;
  }
};

namespace filesave {
constexpr int32_t kBlockSize = 20480;
// A transfer holds back its next block while more than this many bytes wait for its client.
constexpr uint64_t kWindowBytes = 1024 * 1024;
std::string BlockPayload(int32_t id, int32_t state, const char *bytes = nullptr, std::size_t n = 0);
// Sends the file at fd from its start in blocks of at most blockSize bytes, each state 1 but
// the last (state 0); an empty file gives one block with state 0. pause runs between blocks
// and returns false to stop (shut-down). False when reading failed or sending stopped.
bool SendInBlocks(int fd, int32_t id, std::size_t blockSize, const std::function<void(const std::string &)> &send,
                  const std::function<bool()> &pause);
} // namespace filesave

class SFileSaveServerThread : public TThread {
public:
  // Started at once.
  explicit SFileSaveServerThread(SFileSaveHost &host);
  ~SFileSaveServerThread() override;

  void Queue(const SFileSaveTicket &ticket);
  // True as soon as no ticket is queued or being rendered (sending a written file does not
  // count); false after timeoutMs.
  bool WaitUntilIdle(int timeoutMs);
  // Block size and the least pause between blocks (tests); 20480 bytes and none by default.
  // Beside it, a block waits while more than kWindowBytes wait to be written to its client, so
  // a transfer goes as fast as the client takes it and never fills the client's queue.
  void SetPacing(std::size_t blockSize, int pauseMs);

protected:
  void Execute() override;

private:
  void Handle(SFileSaveTicket &ticket);
  void Fail(const SFileSaveTicket &ticket, const char *why);
  void DoneRendering();
  // Between two blocks for a client: the pause, then the wait for room; false on stopping.
  bool PaceBlock(int32_t clientId, int pauseMs);

  SFileSaveHost &host_;
  SRemoteFileSave queue_;
  std::mutex lock_; // guards rendering_, stop_, and the pacing
  std::condition_variable changed_;
  bool rendering_ = false;
  bool stop_ = false;
  std::size_t blockSize_ = filesave::kBlockSize;
  int pauseMs_ = 0;
};
