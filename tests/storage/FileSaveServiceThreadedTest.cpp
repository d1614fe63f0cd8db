// The file-save service: tickets rendered from the fixture experiment and sent in blocks (or
// written in place for the in-process client), failures answered with an error block, the
// client's ticket list, and the idle wait that runs rely on.
#include "storage/FileSaveService.h"

#include "SaveFixture.h"
#include "core/SerialBlock.h"
#include "platform/win/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace savefixture;
namespace fs = std::filesystem;

namespace {

// One sent block, taken apart for the checks: id and state are the first two 32-bit values of the
// payload and bytes is what follows that 8-byte head, while the other three come beside the
// payload as arguments.
struct Block {
  int32_t clientId, requestTag, id, state, errorCode;
  std::string bytes;
};

// The engine as the service sees it: the fixture experiment under a lock, and the blocks sent.
class FakeHost : public SFileSaveHost {
public:
  // Only a reference to the experiment is kept, so it has to outlive the host.
  explicit FakeHost(SExperiment &e) : e_(e) {}
  // Holds m_ for the whole render, except while waiting on hold, where the wait gives the lock up
  // so that Hold and WaitRendering can get in. After 20 seconds it goes on even if hold is still
  // set, so a failed test ends instead of hanging.
  bool WithExperiment(const std::function<void(SExperiment &, const SSaveFormat &)> &work) override {
    std::unique_lock<std::mutex> lk(m_);
    rendering = true;
    cv_.notify_all();
    cv_.wait_for(lk, std::chrono::seconds(20), [&] { return !hold; });
    if (fail) {
      // Reset by hand because the throw skips the reset after work; the exception itself goes on
      // to the service, which has to turn it into an error block.
      rendering = false;
      throw std::runtime_error("disk full");
    }
    work(e_, format);
    rendering = false;
    return true;
  }
  // Called by the service for each block. The payload must hold at least the 8 bytes of id and
  // state, since both are read without a length check and substr throws on anything shorter.
  void SendTransferBlock(int32_t clientId, int32_t requestTag, const std::string &payload, int32_t errorCode) override {
    std::lock_guard<std::mutex> g(m_);
    blocks.push_back({clientId, requestTag, corvane::GetI32(payload.data()), corvane::GetI32(payload.data() + 4),
                      errorCode, payload.substr(8)});
    cv_.notify_all();
  }
  // Waits for a final block (state 0 or 2) of ticket id.
  bool WaitFinal(int32_t id) {
    // The predicate goes through all blocks recorded so far, so a final block that came before
    // this call counts too. State 1 means that more blocks follow; the result is false if no final
    // one arrives within 20 seconds.
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] {
      for (const Block &b : blocks)
        if (b.id == id && b.state != 1)
          return true;
      return false;
    });
  }
  // Returns copies, because the service may still be adding blocks and a growing vector would move
  // the ones a test is looking at.
  std::vector<Block> Of(int32_t id) {
    std::lock_guard<std::mutex> g(m_);
    std::vector<Block> out;
    for (const Block &b : blocks)
      if (b.id == id)
        out.push_back(b);
    return out;
  }
  void Hold(bool on) {
    {
      // The lock ends before the notify, so a woken render does not run straight into a mutex
      // still held here.
      std::lock_guard<std::mutex> g(m_);
      hold = on;
    }
    cv_.notify_all();
  }
  // Sees only a render in progress: one that began and ended before the call goes unnoticed. Call
  // Hold(true) before queueing, so the render stays in place until it is seen.
  bool WaitRendering() {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return rendering; });
  }
  // The client's queue as the host reports it, and how often the service asked (and for whom).
  uint64_t PendingBytes(int32_t clientId) override {
    std::lock_guard<std::mutex> g(m_);
    // Each question is counted and wakes WaitAsked, which lets a test wait for the service to have
    // looked again rather than sleep for a guessed time.
    ++asked;
    askedFor_ = clientId;
    cv_.notify_all();
    return pending;
  }
  // No notify is needed: nothing in the host waits on pending, and the service meets the new value
  // the next time it asks.
  void SetPending(uint64_t bytes) {
    std::lock_guard<std::mutex> g(m_);
    pending = bytes;
  }
  // The count runs from the host's construction and is not reset, so times is a total and not a
  // number of further questions.
  bool WaitAsked(int times) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return asked >= times; });
  }
  int32_t AskedFor() {
    std::lock_guard<std::mutex> g(m_);
    return askedFor_;
  }
  SSaveFormat format = Format(sfHeader | sfBinary);
  // Written without the lock, so set it before the service is constructed, as the failure test
  // does.
  bool fail = false;

private:
  SExperiment &e_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Block> blocks;
  bool hold = false;
  bool rendering = false;
  uint64_t pending = 0;
  int asked = 0;
  int32_t askedFor_ = -1;
};

std::string Joined(const std::vector<Block> &blocks) {
  std::string s;
  for (const Block &b : blocks)
    s += b.bytes;
  return s;
}

// fcntl answers -1 with EBADF for a number that is not open; any other failure still counts as
// open. errno is read only after a -1, as it means nothing otherwise.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Lists what transfers have left in the private temp folder. rfind from position 0 can match only
// at the start of the name, which makes it a prefix test.
std::vector<std::string> TransferFiles() {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(GetPrivateTempFolder()))
    if (e.path().filename().string().rfind("CVtmp", 0) == 0)
      names.push_back(e.path().string());
  return names;
}

class FileSaveThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Load(e, in));
    // Starts at 1 so that a test can tell a save that cleared the state to 0 from a failure that
    // left it alone.
    e.SetDataState(1);
  }
  SFileSaveTicket Ticket(int32_t id, int32_t format, int32_t clientId, bool direct) {
    SFileSaveTicket t;
    t.id = id;
    t.format = format;
    t.clientId = clientId;
    // The tag differs from the id, so a mix-up of the two shows: ticket 2 must come back with tag
    // 42.
    t.requestTag = 40 + id;
    t.direct = direct;
    return t;
  }
  TempDir in;
  SExperiment e;
  SaveLog log;
};

} // namespace

TEST_F(FileSaveThreaded, HeaderAndDataInModeZeroAreTheSavedFilesByteForByte) {
  TempDir saved;
  ASSERT_TRUE(e.SaveAll2File(saved.File("s"), Format(sfHeader | sfBinary), false));
  // Set again after the reference save, so that the 0 checked at the end is the service's doing.
  e.SetDataState(1);
  FakeHost host(e);
  // Declared after the host and so destroyed before it: the service still calls the host while it
  // runs. The other tests keep the same order.
  SFileSaveServerThread service(host);
  service.SetPacing(filesave::kBlockSize, 0);
  service.Queue(Ticket(1, 1, 3, false));
  service.Queue(Ticket(2, 2, 3, false));
  ASSERT_TRUE(host.WaitFinal(1));
  ASSERT_TRUE(host.WaitFinal(2));
  EXPECT_EQ(Joined(host.Of(1)), TempDir::Read(saved.File("s.exp")));
  EXPECT_EQ(Joined(host.Of(2)), TempDir::Read(saved.File("s.d01")));
  for (const Block &b : host.Of(2)) {
    EXPECT_EQ(b.clientId, 3);
    EXPECT_EQ(b.requestTag, 42);
    EXPECT_EQ(b.errorCode, 0);
  }
  EXPECT_EQ(host.Of(2).back().state, 0);
  EXPECT_EQ(e.dataState, 0); // the save dialog relies on it
  EXPECT_TRUE(TransferFiles().empty());
}

TEST_F(FileSaveThreaded, ATransferHoldsBackWhileItsClientsQueueIsFull) {
  FakeHost host(e);
  // One byte over the window, set before the service exists so that its first question already
  // meets a full queue. Further down exactly kWindowBytes lets the transfer go on, so the limit
  // itself still counts as room.
  host.SetPending(filesave::kWindowBytes + 1);
  SFileSaveServerThread service(host);
  // Blocks of 64 bytes cut even the small fixture file into several, without which there would be
  // nothing to hold back.
  service.SetPacing(64, 0);
  service.Queue(Ticket(2, 2, 3, false));
  // One block goes; the service keeps asking about client 3's queue and sends no other.
  ASSERT_TRUE(host.WaitAsked(5));
  EXPECT_EQ(host.AskedFor(), 3);
  EXPECT_EQ(host.Of(2).size(), 1u);
  // Once the queue drains, the rest follows.
  host.SetPending(filesave::kWindowBytes);
  ASSERT_TRUE(host.WaitFinal(2));
  const std::vector<Block> blocks = host.Of(2);
  EXPECT_GT(blocks.size(), 2u);
  TempDir saved;
  ASSERT_TRUE(e.SaveAll2File(saved.File("s"), Format(sfHeader | sfBinary), false));
  EXPECT_EQ(Joined(blocks), TempDir::Read(saved.File("s.d01")));
}

// The last block carries state 0 and the ones before it state 1. A file of exactly 20480 bytes is
// a single final block, with no empty one after it, while 20481 gives 20480 and 1. An empty file
// still sends one empty block, or the client would never learn that it is done.
TEST(FileSaveBlocks, FilesAreCutIntoBlocksOfAtMost20480Bytes) {
  const struct {
    std::size_t size;
    std::vector<std::pair<std::size_t, int32_t>> blocks; // bytes, state
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{1, 0}}},
      {20480, {{20480, 0}}},
      {20481, {{20480, 1}, {1, 0}}},
      {40961, {{20480, 1}, {20480, 1}, {1, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    char name[] = "/tmp/corvane-blocks-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    const std::string bytes(c.size, 'q');
    // The write leaves the descriptor's offset at the end, so SendInBlocks has to start from the
    // beginning of the file by itself.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    std::vector<std::pair<std::size_t, int32_t>> got;
    int pauses = 0;
    EXPECT_TRUE(filesave::SendInBlocks(
        fd, 9, filesave::kBlockSize,
        [&](const std::string &p) {
          EXPECT_EQ(corvane::GetI32(p.data()), 9);
          // The 8 bytes of id and state are not part of the file, so the block limit applies to
          // what is left without them.
          got.push_back({p.size() - 8, corvane::GetI32(p.data() + 4)});
        },
        [&] { return ++pauses, true; }));
    ::close(fd);
    EXPECT_EQ(got, c.blocks);
    EXPECT_EQ(pauses, int(c.blocks.size()) - 1); // a pause between blocks, none after the last
  }
}

TEST_F(FileSaveThreaded, TheInProcessClientHasTheFileWrittenInPlace) {
  TempDir saved, target;
  ASSERT_TRUE(e.SaveAll2File(saved.File("s"), Format(sfHeader | sfBinary), false));
  e.SetDataState(1);
  FakeHost host(e);
  SFileSaveServerThread service(host);
  SRemoteFileSave client;
  SFileSaveTicket t = client.CreateTicket(2, target.File("mine.d01"));
  ASSERT_TRUE(t.valid);
  // The copy goes to the service as the engine would get it; t keeps the descriptor's number for
  // the checks after the engine has closed it.
  SFileSaveTicket sent = t;
  sent.clientId = 0;
  sent.direct = 1;
  service.Queue(sent);
  ASSERT_TRUE(host.WaitFinal(t.id));
  const auto blocks = host.Of(t.id);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].state, 2);
  EXPECT_TRUE(blocks[0].bytes.empty());
  EXPECT_EQ(blocks[0].errorCode, 0);
  EXPECT_FALSE(IsOpen(t.handle)); // the engine closed it
  EXPECT_EQ(TempDir::Read(target.File("mine.d01")), TempDir::Read(saved.File("s.d01")));
  EXPECT_EQ(e.dataState, 0);
  // The client takes the ticket without closing again: a file opened under the descriptor's
  // number since the engine closed it stays open.
  const int other = ::open(target.File("other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  // open hands out the lowest free number, which is often the one just closed; if it is another,
  // dup2 puts the file under the old number.
  if (other != t.handle) {
    ASSERT_EQ(::dup2(other, t.handle), t.handle);
    ::close(other);
  }
  const SFileSaveTicket done = client.HandleTransferBlock(filesave::BlockPayload(t.id, 2));
  EXPECT_TRUE(done.found);
  EXPECT_TRUE(client.IsEmpty());
  EXPECT_TRUE(IsOpen(t.handle));
  ::close(t.handle);
}

// Client id 0 alone does not make a ticket in-process; the direct flag does. The ticket carries a
// live descriptor and a path as bait, and the service must leave both alone and send the file in
// blocks.
TEST_F(FileSaveThreaded, ARemoteTicketOfClientZeroClosesNothingAndWritesNoClientPath) {
  TempDir target;
  FakeHost host(e);
  SFileSaveServerThread service(host);
  service.SetPacing(filesave::kBlockSize, 0);
  const int fd = ::open(target.File("held").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  SFileSaveTicket t = Ticket(5, 1, 0, false);
  t.handle = fd;
  t.fileName = target.File("never-written.exp");
  service.Queue(t);
  ASSERT_TRUE(host.WaitFinal(5));
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_FALSE(fs::exists(target.File("never-written.exp")));
  EXPECT_GT(Joined(host.Of(5)).size(), 0u);
  EXPECT_EQ(host.Of(5).back().clientId, 0);
  ::close(fd);
}

// Each row ends in a single block with an error code. Its state still follows the direct flag, 2
// for in place and 0 for a transfer, so the client learns from it who closes the descriptor.
TEST_F(FileSaveThreaded, FailuresLeaveTheDataStateAndTheClientDropsItsFile) {
  const struct {
    const char *what;
    int32_t format;
    bool direct, renderFails;
  } cases[] = {
      {"a failed render of a transfer", 2, false, true},
      {"a failed render of an in-process save", 2, true, true},
      {"format 4 is not served", 4, false, false},
      {"format 64 is not served", 64, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir target;
    e.SetDataState(1);
    FakeHost host(e);
    host.fail = c.renderFails;
    SFileSaveServerThread service(host);
    SRemoteFileSave client;
    // Creating the ticket already opens the target file, which is why the client has a file to
    // remove after the error.
    SFileSaveTicket t = client.CreateTicket(c.format, target.File("f.d01"));
    ASSERT_TRUE(t.valid);
    SFileSaveTicket sent = t;
    sent.direct = c.direct;
    if (!c.direct)
      sent.handle = -1; // the engine never sees a remote client's descriptor
    service.Queue(sent);
    ASSERT_TRUE(host.WaitFinal(t.id));
    const auto blocks = host.Of(t.id);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, c.direct ? 2 : 0);
    EXPECT_NE(blocks[0].errorCode, 0);
    EXPECT_EQ(e.dataState, 1);
    int reused = -1;
    if (c.direct) {
      // The engine closed the in-process client's descriptor, failure or not; a file opened
      // under the same number since must survive the client's handling of the error.
      EXPECT_FALSE(IsOpen(t.handle));
      const int other = ::open(target.File("other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(other, 0);
      if (other != t.handle) {
        ASSERT_EQ(::dup2(other, t.handle), t.handle);
        ::close(other);
      }
      reused = t.handle;
    }
    EXPECT_NE(log.Texts().find("SFileSaveServerThread|2|File saving ticket"), std::string::npos) << log.Texts();
    // The client side.
    const SFileSaveTicket r =
        client.HandleTransferBlock(filesave::BlockPayload(t.id, blocks[0].state), blocks[0].errorCode);
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(client.IsEmpty());
    EXPECT_FALSE(fs::exists(target.File("f.d01")));
    EXPECT_NE(log.Texts().find("SRemoteFileSave|2|Error during file transfer."), std::string::npos);
    // For a transfer the descriptor is still the client's, so it must close it; for an in-process
    // save the number now belongs to another file and must stay open.
    if (!c.direct) {
      EXPECT_FALSE(IsOpen(t.handle));
    } else {
      EXPECT_TRUE(IsOpen(reused));
      ::close(reused);
    }
  }
  EXPECT_TRUE(TransferFiles().empty());
}

TEST_F(FileSaveThreaded, IdleOnlyWhenNothingIsQueuedOrRendered) {
  FakeHost host(e);
  SFileSaveServerThread service(host);
  EXPECT_TRUE(service.WaitUntilIdle(0));
  // Held before the ticket is queued; otherwise the render could be over before WaitRendering
  // looks.
  host.Hold(true);
  service.SetPacing(64, 300); // many slow blocks: sending does not hold a run up
  service.Queue(Ticket(1, 1, 2, false));
  ASSERT_TRUE(host.WaitRendering());
  EXPECT_FALSE(service.WaitUntilIdle(100));
  host.Hold(false);
  // Becomes idle as soon as the render is done, although blocks are still to be sent: only the
  // render needs the experiment.
  EXPECT_TRUE(service.WaitUntilIdle(10000));
  // Idle can come before the first block, so this gives it up to 500 times 10 ms, 5 seconds.
  for (int i = 0; i < 500 && host.Of(1).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(host.Of(1).empty());
  EXPECT_EQ(host.Of(1).back().state, 1); // still sending; the destructor ends the pacing
}

TEST(FileSaveClient, TicketsBlocksAndTheirFailures) {
  SaveLog log;
  TempDir dir;
  SRemoteFileSave client;
  SFileSaveTicket a = client.CreateTicket(1, dir.File("a.exp"));
  SFileSaveTicket b = client.CreateTicket(2, dir.File("a.d01"));
  EXPECT_TRUE(a.valid && b.valid);
  EXPECT_EQ(b.id, a.id + 1);
  // The folder does not exist, so the open fails. The refused ticket must not stay in the list
  // either, or IsEmpty further down would be false.
  SFileSaveTicket bad = client.CreateTicket(1, dir.File("no/such/folder/x.exp"));
  EXPECT_FALSE(bad.valid);
  EXPECT_NE(log.Texts().find("SRemoteFileSave|2|Can't open '" + dir.File("no/such/folder/x.exp") + "'."),
            std::string::npos);
  // Changes both the caller's ticket and the one in the client's list: the name comes back later
  // with the ticket that HandleTransferBlock returns.
  client.SetBufferName(b, "buffer 1");
  EXPECT_EQ(b.mode, 1);
  EXPECT_EQ(b.bufferName, "buffer 1");

  // Five characters cannot hold the 8-byte head, so the block is turned away before any ticket is
  // looked up.
  EXPECT_FALSE(client.HandleTransferBlock("short").found);
  EXPECT_FALSE(client.HandleTransferBlock(filesave::BlockPayload(0xabc, 0)).found);
  EXPECT_NE(log.Texts().find("Unknown file saving ticket abc."), std::string::npos);

  // A block with state 1 is written but reports no ticket yet; the state 0 block adds its bytes,
  // closes the file and hands the ticket back. "head" and "er" make "header".
  EXPECT_FALSE(client.HandleTransferBlock(filesave::BlockPayload(a.id, 1, "head", 4)).found);
  const SFileSaveTicket done = client.HandleTransferBlock(filesave::BlockPayload(a.id, 0, "er", 2));
  EXPECT_TRUE(done.found);
  EXPECT_FALSE(IsOpen(a.handle));
  EXPECT_EQ(TempDir::Read(dir.File("a.exp")), "header");
  // A final block without bytes also completes a ticket.
  const SFileSaveTicket mode1 = client.HandleTransferBlock(filesave::BlockPayload(b.id, 0));
  EXPECT_TRUE(mode1.found);
  EXPECT_EQ(mode1.bufferName, "buffer 1");
  EXPECT_TRUE(client.IsEmpty());

  // The ticket's items travel and come back.
  SFileSaveTicket t;
  t.fileName = "C:/data/x.tdms";
  t.handle = 17;
  t.id = 4;
  t.format = 8;
  t.script = "plot(x)";
  SSerialBlock block(22);
  t.Write(block);
  // A fresh ticket, so the values compared below have come through the block.
  SFileSaveTicket r;
  r.Read(block);
  EXPECT_EQ(r.fileName, t.fileName);
  EXPECT_EQ(r.handle, 17);
  EXPECT_EQ(r.id, 4);
  EXPECT_EQ(r.format, 8);
  EXPECT_EQ(r.script, "plot(x)");
}
