#include "storage/FileSaveService.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "core/SerialBlock.h"
#include "experiment/Experiment.h"
#include "platform/win/Windows.h"
#include "storage/SafeFile.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// ---- ticket ----

void SFileSaveTicket::Write(SSerialBlock &block) const {
  block.Pack({SSerialBlock(0, fileName), SSerialBlock(1, handle), SSerialBlock(2, id), SSerialBlock(3, format),
              SSerialBlock(4, script)});
}

void SFileSaveTicket::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const SSerialBlock &item : items) {
    switch (item.Tag) {
    case 0:
      fileName = item.Data;
      break;
    case 1:
      if (!item.GetValue(handle))
        return;
      break;
    case 2:
      if (!item.GetValue(id))
        return;
      break;
    case 3:
      if (!item.GetValue(format))
        return;
      break;
    case 4:
      script = item.Data;
      break;
    default:
      break;
    }
  }
}

// ---- client ticket list ----

SFileSaveTicket SRemoteFileSave::CreateTicket(int32_t format, const std::string &fileName) {
  SFileSaveTicket t;
  t.format = format;
  t.fileName = fileName;
  std::lock_guard<std::mutex> g(lock_);
  t.id = ++counter_;
  t.handle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t.handle < 0) {
    GetMailBox()->Post("SRemoteFileSave", mlError, "Can't open '%s'.", fileName.c_str());
    t.valid = 0;
    return t;
  }
  t.valid = 1;
  tickets_.push_back(t);
  return t;
}

void SRemoteFileSave::SetBufferName(SFileSaveTicket &ticket, const std::string &text) {
  std::lock_guard<std::mutex> g(lock_);
  for (SFileSaveTicket &t : tickets_)
    if (t.id == ticket.id) {
      t.mode = 1;
      t.bufferName = text;
      ticket = t;
    }
}

void SRemoteFileSave::SetScript(SFileSaveTicket &ticket, const std::string &text) {
  std::lock_guard<std::mutex> g(lock_);
  for (SFileSaveTicket &t : tickets_)
    if (t.id == ticket.id) {
      t.mode = 2;
      t.script = text;
      ticket = t;
    }
}

void SRemoteFileSave::Push(const SFileSaveTicket &ticket) {
  std::lock_guard<std::mutex> g(lock_);
  tickets_.push_back(ticket);
}

bool SRemoteFileSave::PopFront(SFileSaveTicket &ticket) {
  std::lock_guard<std::mutex> g(lock_);
  if (tickets_.empty())
    return false;
  ticket = std::move(tickets_.front());
  tickets_.pop_front();
  return true;
}

SFileSaveTicket SRemoteFileSave::Take(int32_t id, bool close) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = tickets_.begin(); it != tickets_.end(); ++it)
    if (it->id == id) {
      SFileSaveTicket t = *it;
      tickets_.erase(it);
      if (close && t.handle >= 0)
        ::close(t.handle);
      t.found = 1;
      return t;
    }
  return SFileSaveTicket();
}

bool SRemoteFileSave::IsEmpty() {
  std::lock_guard<std::mutex> g(lock_);
  return tickets_.empty();
}

SFileSaveTicket SRemoteFileSave::HandleTransferBlock(const std::string &payload, int32_t errorCode) {
  if (payload.size() < 8)
    return SFileSaveTicket();
  const int32_t id = corvane::GetI32(payload.data());
  const int32_t state = corvane::GetI32(payload.data() + 4);
  SFileSaveTicket listed;
  {
    std::lock_guard<std::mutex> g(lock_);
    bool found = false;
    for (SFileSaveTicket &t : tickets_)
      if (t.id == id) {
        listed = t;
        found = true;
        break;
      }
    if (!found) {
      GetMailBox()->Post("SRemoteFileSave", mlError, "Unknown file saving ticket %x.", unsigned(id));
      return SFileSaveTicket();
    }
  }
  if (errorCode != 0) {
    // The engine could not save: the half file goes, and so does the ticket. After a direct
    // save (state 2) the engine has closed the descriptor already, and closing its number again
    // could close whatever was opened under it since.
    GetMailBox()->Post("SRemoteFileSave", mlError, "Error during file transfer.");
    SFileSaveTicket t = Take(id, state != 2);
    ::unlink(t.fileName.c_str());
    t.found = 0;
    return t;
  }
  const char *p = payload.data() + 8;
  std::size_t left = payload.size() - 8;
  while (left > 0 && listed.handle >= 0) {
    const ssize_t n = ::write(listed.handle, p, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
  if (left > 0) {
    GetMailBox()->Post("SRemoteFileSave", mlError, "Error during file transfer.");
    std::lock_guard<std::mutex> g(lock_);
    for (SFileSaveTicket &t : tickets_)
      if (t.id == id && t.handle >= 0) {
        ::close(t.handle);
        t.handle = -1;
      }
    return listed;
  }
  if (state == 0)
    return Take(id, true);
  if (state == 2)
    return Take(id, false);
  return listed;
}

// ---- blocks ----

namespace filesave {

std::string BlockPayload(int32_t id, int32_t state, const char *bytes, std::size_t n) {
  std::string s(8, '\0');
  corvane::PutI32(s.data(), id);
  corvane::PutI32(s.data() + 4, state);
  if (n)
    s.append(bytes, n);
  return s;
}

bool SendInBlocks(int fd, int32_t id, std::size_t blockSize, const std::function<void(const std::string &)> &send,
                  const std::function<bool()> &pause) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return false;
  std::size_t left = std::size_t(size);
  std::string buffer(std::max<std::size_t>(1, blockSize), '\0');
  do {
    const std::size_t want = std::min(left, blockSize);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd, buffer.data() + got, want - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      got += std::size_t(n);
    }
    left -= want;
    send(BlockPayload(id, left > 0 ? 1 : 0, buffer.data(), want));
    if (left > 0 && !pause())
      return false;
  } while (left > 0);
  return true;
}

} // namespace filesave

// ---- engine service ----

SFileSaveServerThread::SFileSaveServerThread(SFileSaveHost &host) : TThread(true), host_(host) { Start(); }

SFileSaveServerThread::~SFileSaveServerThread() {
  // Terminated before the stop is seen, so a send cut by the shut-down is not taken for a
  // failed read.
  Terminate();
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  WaitFor();
}

bool SFileSaveServerThread::PaceBlock(int32_t clientId, int pauseMs) {
  {
    std::unique_lock<std::mutex> lk(lock_);
    if (changed_.wait_for(lk, std::chrono::milliseconds(pauseMs), [&] { return stop_; }))
      return false;
  }
  // The host is asked holding none of the service's locks.
  while (host_.PendingBytes(clientId) > filesave::kWindowBytes) {
    std::unique_lock<std::mutex> lk(lock_);
    if (changed_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; }))
      return false;
  }
  return true;
}

void SFileSaveServerThread::SetPacing(std::size_t blockSize, int pauseMs) {
  std::lock_guard<std::mutex> g(lock_);
  blockSize_ = blockSize;
  pauseMs_ = pauseMs;
}

void SFileSaveServerThread::Queue(const SFileSaveTicket &ticket) {
  {
    std::lock_guard<std::mutex> g(lock_);
    queue_.Push(ticket);
  }
  changed_.notify_all();
}

bool SFileSaveServerThread::WaitUntilIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lk(lock_);
  return changed_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return queue_.IsEmpty() && !rendering_; });
}

void SFileSaveServerThread::DoneRendering() {
  {
    std::lock_guard<std::mutex> g(lock_);
    rendering_ = false;
  }
  changed_.notify_all();
}

void SFileSaveServerThread::Execute() {
  for (;;) {
    SFileSaveTicket t;
    {
      std::unique_lock<std::mutex> lk(lock_);
      changed_.wait(lk, [&] { return stop_ || !queue_.IsEmpty(); });
      if (stop_)
        return;
      queue_.PopFront(t);
      rendering_ = true; // taken and marked in one step, so an idle wait never sees a gap
    }
    // Whatever fails, the client gets its final block with an error code.
    try {
      Handle(t);
    } catch (const std::exception &x) {
      DoneRendering();
      Fail(t, (std::string(x.what()) + ". The data are not saved.").c_str());
    } catch (...) {
      DoneRendering();
      Fail(t, "Unknown error. The data are not saved.");
    }
    DoneRendering();
  }
}

void SFileSaveServerThread::Fail(const SFileSaveTicket &t, const char *why) {
  GetMailBox()->Post("SFileSaveServerThread", mlError, "File saving ticket %d: %s", int(t.id), why);
  try {
    host_.SendTransferBlock(t.clientId, t.requestTag, filesave::BlockPayload(t.id, t.direct ? 2 : 0), 1);
  } catch (const std::exception &x) {
    GetMailBox()->Post("SFileSaveServerThread", mlError, "%s", x.what());
  }
}

namespace {

// A private transfer file. Its name is removed as soon as it is made: the descriptor keeps the
// file until it is closed, so nothing is left behind on any path, not even while the blocks
// are being sent, and no other process can open it by name.
struct STransferFile {
  int fd = -1;
  STransferFile() {
    std::string path = GetPrivateTempFolder() + "/CVtmp-XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd >= 0)
      ::unlink(path.c_str());
  }
  ~STransferFile() {
    if (fd >= 0)
      ::close(fd);
  }
};

} // namespace

void SFileSaveServerThread::Handle(SFileSaveTicket &t) {
  // The in-process client's descriptor is ours and is closed whatever follows: its final block
  // (state 2) tells the client that the engine closed it.
  if (t.direct && t.handle >= 0) {
    ::close(t.handle);
    t.handle = -1;
  }
  if (t.format != 1 && t.format != 2 && t.format != 8 && t.format != 16 && t.format != 32) {
    Fail(t, "the format is not one of header, \"d01\", TDMS, ASCII or MAT; nothing was saved.");
    return;
  }
  bool ok = false;
  std::string error;
  if (t.direct) {
    // The in-process client: the engine writes the file itself.
    SSafeFile file(t.fileName);
    if (!file.IsOpen()) {
      Fail(t, ("can not open '" + t.fileName + "'; nothing was saved.").c_str());
      return;
    }
    const bool had = host_.WithExperiment([&](SExperiment &e, const SSaveFormat &format) {
      // Written and marked saved under one hold of the experiment's lock: a scan the run
      // thread ends in between is not marked saved without being in the file.
      SExperimentLock lock(e);
      try {
        ok = e.SaveFormatToStream(t.format, file.Stream(), format, false) && file.Commit();
      } catch (const std::exception &x) {
        error = x.what();
        ok = false;
      }
      if (ok)
        e.SetDataState(0);
    });
    DoneRendering();
    if (!had || !ok) {
      file.Discard();
      Fail(t, ("the experiment could not be written to '" + t.fileName + "'" + (error.empty() ? "" : ": " + error) +
               ". The data are not saved.")
                  .c_str());
      return;
    }
    host_.SendTransferBlock(t.clientId, t.requestTag, filesave::BlockPayload(t.id, 2), 0);
    return;
  }
  // Another client: the file is made in a private transfer file and sent in blocks.
  STransferFile transfer;
  if (transfer.fd < 0) {
    Fail(t, "can not create a transfer file; nothing was sent.");
    return;
  }
  const bool had = host_.WithExperiment([&](SExperiment &e, const SSaveFormat &format) {
    SExperimentLock lock(e); // as above
    try {
      SFdStreamBuf buf(transfer.fd);
      std::ostream out(&buf);
      ok = e.SaveFormatToStream(t.format, out, format, false);
      out.flush();
      ok = ok && buf.Flush() && !buf.Failed();
    } catch (const std::exception &x) {
      error = x.what();
      ok = false;
    }
    if (ok)
      e.SetDataState(0);
  });
  // Sending a written file does not keep a run waiting.
  DoneRendering();
  if (!had || !ok) {
    Fail(t, ("the experiment could not be rendered" + (error.empty() ? std::string() : ": " + error) + ".").c_str());
    return;
  }
  std::size_t blockSize;
  int pauseMs;
  {
    std::lock_guard<std::mutex> g(lock_);
    blockSize = blockSize_;
    pauseMs = pauseMs_;
  }
  const bool sent = filesave::SendInBlocks(
      transfer.fd, t.id, blockSize,
      [&](const std::string &payload) { host_.SendTransferBlock(t.clientId, t.requestTag, payload, 0); },
      [&] { return PaceBlock(t.clientId, pauseMs); });
  if (!sent && !Terminated())
    Fail(t, "reading the transfer file failed; the file is incomplete.");
}
