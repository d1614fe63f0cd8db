// The remote destinations of the buffered save stream: the data server (a Python peer on
// 127.0.0.1 started by the test), its watchdog and reconnection, MATLAB through a recording
// fake, and a streaming process killed mid-scan.
#include "storage/BufferedSaveStream.h"
#include "storage/DataServerLink.h"
#include "storage/MatlabAutomation.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "tests/core/LevelLog.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Log = LevelLog;

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command and returns its standard output; ok tells whether it exited with 0.
std::string Output(const std::string &cmd, bool &ok) {
  std::string out;
  FILE *p = ::popen(cmd.c_str(), "r");
  if (!p) {
    ok = false;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  ok = ::pclose(p) == 0;
  return out;
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

bool WaitFor(const std::function<bool()> &done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The data-server peer of tests/interop, started and stopped by the test.
class Peer {
public:
  explicit Peer(const std::string &folder, const std::vector<std::string> &extra = {}) : folder_(folder) {
    std::vector<std::string> args = {CORVANE_PYTHON, CORVANE_SOURCE_DIR "/tests/interop/data_server_peer.py", folder,
                                     "--lifetime", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    WaitFor([&] { return std::filesystem::exists(folder_ + "/port"); }, 15000);
    port = std::atoi(ReadAll(folder_ + "/port").c_str());
  }
  ~Peer() { Stop(); }
  // Ends the peer (bounded) so that its log is complete.
  void Stop() {
    if (pid_ <= 0)
      return;
    std::ofstream(folder_ + "/stop").put('x');
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 5000)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // Lines of packets.txt split into fields.
  std::vector<std::vector<std::string>> Packets() {
    std::vector<std::vector<std::string>> rows;
    for (const auto &l : LinesOf(ReadAll(folder_ + "/packets.txt"))) {
      std::istringstream in(l);
      std::vector<std::string> f;
      for (std::string w; in >> w;)
        f.push_back(w);
      rows.push_back(f);
    }
    return rows;
  }
  std::string Payload(int connection, int i) {
    return ReadAll(folder_ + "/payload-" + std::to_string(connection) + "-" + std::to_string(i) + ".bin");
  }
  int port = 0;

private:
  std::string folder_;
  pid_t pid_ = -1;
};

// Column indexes of a packet row.
enum { kConn, kHeader, kProtocol, kStation, kTag, kOne, kKind, kLength, kTotal };

SStreamBuffer Chunk(const SFileID &file, uint32_t flags, int32_t serial, int32_t tag, std::size_t values) {
  SStreamBuffer b(file, "Signal", serial, 2e-9, flags | SStreamBuffer::kDuringScan);
  b.format = 8;
  b.tag = tag;
  b.Allocate(int32_t(values * 4));
  for (std::size_t i = 0; i < values; ++i) {
    const float v = float(serial) * 0.5f + float(i);
    std::memcpy(b.data + 4 * i, &v, 4);
  }
  return b;
}

class StreamRemoteThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    file.rootFolder = dir.Path();
    file.directory = dir.File("run");
    file.nameTemplate = "echo";
    file.index = 3;
    std::filesystem::create_directories(dir.File("peer"));
  }
  SInterfaceTCPIPOptions Options(int port) {
    SInterfaceTCPIPOptions o;
    o.host = "127.0.0.1";
    o.port = 65536 + port; // only the low 16 bits count
    o.header = "ABC";
    o.stationId = 7;
    o.protocol = 0;
    return o;
  }
  // Tdms dump of the during-scan file.
  std::vector<std::string> Dump(const std::string &path, bool completeOnly = false) {
    bool ok = false;
    const std::string out = Output(std::string(CORVANE_PYTHON) + " " CORVANE_SOURCE_DIR "/tests/interop/read_tdms.py '" +
                                       path + "'" + (completeOnly ? " --complete-only" : ""),
                                   ok);
    EXPECT_TRUE(ok) << out;
    return LinesOf(out);
  }
  Log log;
  TempDir dir;
  SFileID file;
};

} // namespace

TEST(DataServerPacket, HeaderTextIsPaddedOrCutToSixBytes) {
  const struct {
    const char *header;
    std::string bytes;
  } cases[] = {
      {"VOLTIG", "VOLTIG"},
      {"ABC", std::string("ABC\0\0\0", 6)},
      {"", std::string(6, '\0')},
      {"IDENTIFIER", "IDENTI"},
  };
  for (const auto &c : cases) {
    SInterfaceTCPIPOptions o;
    o.header = c.header;
    o.protocol = 3;
    o.stationId = 9;
    const std::string p = dataserver::Packet(o, 1234, dataserver::kScanOpened);
    ASSERT_EQ(p.size(), 26u) << c.header;
    EXPECT_EQ(p.substr(0, 6), c.bytes) << c.header;
    EXPECT_EQ(corvane::GetI32(p.data() + 6), 3);
    EXPECT_EQ(corvane::GetI32(p.data() + 10), 9);
    EXPECT_EQ(corvane::GetI32(p.data() + 14), 1234);
    EXPECT_EQ(corvane::GetI32(p.data() + 18), 1);
    EXPECT_EQ(corvane::GetI32(p.data() + 22), 1);
  }
  const std::string data = dataserver::Packet(SInterfaceTCPIPOptions(), 5, dataserver::kData, "xyz");
  ASSERT_EQ(data.size(), 33u);
  EXPECT_EQ(data.substr(0, 6), "VOLTIG");
  EXPECT_EQ(corvane::GetI32(data.data() + 22), 512);
  EXPECT_EQ(corvane::GetI32(data.data() + 26), 3);
  EXPECT_EQ(data.substr(30), "xyz");
}

TEST(DataServerPacket, SendsAreWatchedByTheirSize) {
  const struct {
    std::size_t n;
    int ms;
  } cases[] = {{0, 5000}, {99999, 5000}, {100000, 15000}, {999999, 15000}, {1000000, 120000}, {50000000, 120000}};
  for (const auto &c : cases)
    EXPECT_EQ(dataserver::TimeOutForSize(c.n), c.ms) << c.n;
}

// The watchdog is not woken for every arm and disarm, so these are the orders that must
// still fire on time, or not at all.
TEST(TcpTimeOutThreaded, FiresAtTheLatestArmingOnly) {
  Log log;
  const auto firedWithin = [](STCPIPTimeOut &t, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (t.Fired() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return t.Fired();
  };
  {
    // Sleeping towards a long deadline, then re-armed short: fires at the short one.
    STCPIPTimeOut t;
    t.Start(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.Stop();
    t.Start(30);
    EXPECT_EQ(firedWithin(t, 5000), 1);
  }
  {
    // Disarmed before its time: never fires.
    STCPIPTimeOut t;
    t.Start(40);
    t.Stop();
    EXPECT_EQ(firedWithin(t, 300), 0);
  }
  {
    // Moved later before its time: the first deadline passes without firing.
    STCPIPTimeOut t;
    t.Start(40);
    t.Start(60000);
    EXPECT_EQ(firedWithin(t, 300), 0);
    t.Stop();
  }
  {
    // Many short sends in a row, then one that blocks: only that one fires.
    STCPIPTimeOut t;
    for (int i = 0; i < 1000; ++i) {
      t.Start(5000);
      t.Stop();
    }
    t.Start(30);
    EXPECT_EQ(firedWithin(t, 5000), 1);
    EXPECT_EQ(firedWithin(t, 100), 1);
  }
}

TEST_F(StreamRemoteThreaded, AStreamedRunReachesTheFileAndThePeerInOrder) {
  Peer peer(dir.File("peer"));
  ASSERT_GT(peer.port, 0);
  SBufferedSaveStream s;
  s.SetConnectionOptions(Options(peer.port));
  // Before the first run nothing goes to the data server.
  const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;
  s.Push(Chunk(file, SStreamBuffer::kToDataServer, 0, 0, 10));
  ASSERT_TRUE(s.WaitUntilSent(5000));
  EXPECT_TRUE(s.ServerOff());

  s.Reset();
  s.Open(both | SStreamBuffer::kDuringScan, file);
  const int32_t tag = s.GetTag();
  constexpr int kChunks = 300;
  for (int i = 0; i < kChunks; ++i)
    s.Push(Chunk(file, both, i, tag, 1000)); // 4000 bytes, flat out
  s.Close(both | SStreamBuffer::kDuringScan);
  ASSERT_TRUE(s.WaitUntilSent(30000));
  EXPECT_FALSE(s.ServerOff()) << log.All();
  peer.Stop();

  const auto rows = peer.Packets();
  ASSERT_EQ(rows.size(), std::size_t(kChunks + 2)) << log.All();
  for (const auto &r : rows) {
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[kConn], "0");
    EXPECT_EQ(r[kHeader], "414243000000");
    EXPECT_EQ(r[kProtocol], "0");
    EXPECT_EQ(r[kStation], "7");
    EXPECT_EQ(r[kTag], std::to_string(tag));
    EXPECT_EQ(r[kOne], "1");
  }
  EXPECT_EQ(rows.front()[kKind], "1");
  EXPECT_EQ(rows.front()[kTotal], "26");
  EXPECT_EQ(rows.back()[kKind], "2");
  EXPECT_EQ(rows.back()[kTotal], "26");

  // The file holds one segment per chunk; the peer got the same bytes in the same order.
  const std::string scan = ReadAll(s.scanFileName);
  const std::size_t segment = scan.size() / kChunks;
  ASSERT_EQ(scan.size(), segment * kChunks);
  for (int i = 0; i < kChunks; ++i) {
    const auto &r = rows[std::size_t(i) + 1];
    EXPECT_EQ(r[kKind], "512");
    EXPECT_EQ(r[kLength], std::to_string(segment));
    EXPECT_EQ(r[kTotal], std::to_string(segment + 30));
    ASSERT_EQ(peer.Payload(0, i + 1), scan.substr(std::size_t(i) * segment, segment)) << "chunk " << i;
  }

  // The independent reader: serial_idx in order, values as pushed.
  int serial = 0, dataLines = 0;
  for (const auto &l : Dump(s.scanFileName)) {
    if (l.rfind("property serial_idx u32 ", 0) == 0) {
      EXPECT_EQ(l, "property serial_idx u32 " + std::to_string(serial++));
    }
    if (l.rfind("data /'streams'/'Signal' single 1000 ", 0) == 0) {
      std::istringstream in(l.substr(std::strlen("data /'streams'/'Signal' single 1000 ")));
      double first = 0, second = 0;
      in >> first >> second;
      EXPECT_EQ(first, dataLines * 0.5);
      EXPECT_EQ(second, dataLines * 0.5 + 1);
      ++dataLines;
    }
  }
  EXPECT_EQ(serial, kChunks);
  EXPECT_EQ(dataLines, kChunks);
}

TEST_F(StreamRemoteThreaded, AStalledPeerIsCutOrOverflowsWhileTheFileGetsEveryChunk) {
  const struct {
    const char *what;
    std::size_t cap;
    const char *line;
  } cases[] = {
      {"the watchdog cuts a blocked send", SOrderedSender::kDefaultCap, "STCPIPTimeOut|4|TCPIP timeout (5000 ms)."},
      {"a full queue turns the destination off", 512 * 1024, "Data server does not keep up: off for this run"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir peerDir;
    Peer peer(peerDir.Path(), {"--stall-after", "1"});
    ASSERT_GT(peer.port, 0);
    SBufferedSaveStream s;
    s.SetConnectionOptions(Options(peer.port));
    s.SetRemoteCap(c.cap);
    s.Reset();
    const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;
    s.Open(both | SStreamBuffer::kDuringScan, file);
    // The peer has the scan-opened packet before the flood starts.
    ASSERT_TRUE(WaitFor([&] { return peer.Packets().size() == 1; }, 10000)) << log.All();
    constexpr int kChunks = 160;
    for (int i = 0; i < kChunks; ++i)
      s.Push(Chunk(file, both, i, s.GetTag(), 16384)); // 64 KiB
    // The files do not wait for the stalled peer.
    ASSERT_TRUE(s.WaitUntilDelivered(20000));
    const auto armedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return log.Has("packets ("); }, 20000)) << log.All();
    EXPECT_TRUE(s.ServerOff());
    if (c.cap == SOrderedSender::kDefaultCap) {
      // Armed for 5000 ms when the last send started, at most the time the files took before.
      EXPECT_LE(std::chrono::steady_clock::now() - armedAt, std::chrono::milliseconds(5000 + 100 + 2000));
      EXPECT_EQ(s.TimeOut().Fired(), 1);
      // The watchdog's own clock: the cut came at the armed time, not before, and at most
      // 100 ms after it.
      EXPECT_GE(s.TimeOut().LastCutAfterMs(), 5000);
      EXPECT_LE(s.TimeOut().LastCutAfterMs(), 5000 + 100);
    }
    EXPECT_TRUE(log.Has(c.line)) << log.All();
    EXPECT_TRUE(log.Has("packets (")) << log.All();
    const auto dump = Dump(s.scanFileName);
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                            [](const std::string &l) { return l.rfind("property serial_idx", 0) == 0; }),
              kChunks);
    ASSERT_TRUE(s.WaitUntilSent(20000));

    // The next run connects afresh and is heard on a new connection.
    s.Reset();
    EXPECT_FALSE(s.ServerOff());
    s.Open(SStreamBuffer::kToDataServer | SStreamBuffer::kDuringScan, file);
    s.Push(Chunk(file, SStreamBuffer::kToDataServer, 0, s.GetTag(), 10));
    s.Close(SStreamBuffer::kToDataServer | SStreamBuffer::kDuringScan);
    ASSERT_TRUE(s.WaitUntilSent(20000));
    ASSERT_TRUE(WaitFor([&] {
      const auto rows = peer.Packets();
      return std::count_if(rows.begin(), rows.end(), [](const auto &r) { return r[kConn] == "1"; }) == 3;
    }, 10000)) << ReadAll(peerDir.File("packets.txt")) << log.All();
  }
}

TEST_F(StreamRemoteThreaded, NoDataServerListeningTurnsTheDestinationOffForTheRun) {
  SBufferedSaveStream s;
  SInterfaceTCPIPOptions o = Options(1); // nothing listens on port 1
  s.SetConnectionOptions(o);
  s.Reset();
  const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;
  s.Open(both | SStreamBuffer::kDuringScan, file);
  for (int i = 0; i < 5; ++i)
    s.Push(Chunk(file, both, i, s.GetTag(), 10));
  ASSERT_TRUE(s.WaitUntilSent(10000));
  EXPECT_TRUE(s.ServerOff());
  EXPECT_TRUE(log.Has("SBufferedSaveStream|2|ConnectSocket. Connection is not established. Unknown error.")) << log.All();
  EXPECT_TRUE(log.Has("127.0.0.1:1")) << log.All();
  const auto lines = log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) { return l.find("ConnectSocket") != std::string::npos; }),
            1);
  EXPECT_EQ(ReadAll(s.scanFileName).size(), 5 * (ReadAll(s.scanFileName).size() / 5));
  EXPECT_GT(ReadAll(s.scanFileName).size(), 0u);
}

namespace {

// Records the automation calls; can be held up to show that the files do not wait.
class FakeMatlab : public SMatlabAutomation {
public:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;
    std::vector<std::string> puts; // the bytes of every put
    bool hold = false;
    int created = 0;
  };
  explicit FakeMatlab(Shared &s) : s_(s) {}
  std::string Execute(const std::string &command) override {
    Record("Execute " + command);
    return "";
  }
  void PutWorkspaceData(const std::string &name, const std::string &workspace, const std::string &bytes) override {
    Record("Put " + name + " " + workspace + " " + std::to_string(bytes.size()));
    std::lock_guard<std::mutex> g(s_.m);
    s_.puts.push_back(bytes);
  }
  void GetWorkspaceData(const std::string &, const std::string &, SWorkspaceValue &) override {}

private:
  void Record(const std::string &call) {
    std::unique_lock<std::mutex> lk(s_.m);
    s_.cv.wait_for(lk, std::chrono::seconds(20), [&] { return !s_.hold; });
    s_.calls.push_back(call);
  }
  Shared &s_;
};

} // namespace

TEST_F(StreamRemoteThreaded, MatlabGetsTheTransferBytesAndTheStageCommands) {
  FakeMatlab::Shared shared;
  SBufferedSaveStream s;
  s.SetMatlabFactory([&] {
    std::lock_guard<std::mutex> g(shared.m);
    ++shared.created;
    return std::make_unique<FakeMatlab>(shared);
  });
  SStreamMatlabTexts texts;
  texts.transferVariable = "cvdata";
  texts.eachTransfer = "onChunk(cvdata);";
  texts.afterExperiment = "onEnd();";
  texts.eachSave = "onScan(cvdata);";
  texts.finalSave = "onFinal(cvdata);";
  s.SetMatlabTexts(texts);
  s.Reset();
  const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToMatlab;
  s.Open(both | SStreamBuffer::kDuringScan, file);
  SStreamBuffer c = Chunk(file, both, 0, s.GetTag(), 1000);
  s.Push(c);
  s.Close(both | SStreamBuffer::kDuringScan);
  SStreamBuffer final(file, "", 0, 0, both | SStreamBuffer::kCompleteFile | SStreamBuffer::kEndOfExperiment);
  final.format = 2;
  final.Allocate(77);
  std::memset(final.data, 1, 77);
  s.Push(final);
  ASSERT_TRUE(s.WaitUntilSent(10000));
  const std::size_t segment = ReadAll(s.scanFileName).size();
  std::lock_guard<std::mutex> g(shared.m);
  EXPECT_EQ(shared.created, 1);
  const std::vector<std::string> expected = {
      "Put cvdata base " + std::to_string(segment), "Execute onChunk(cvdata);", "Execute onEnd();",
      "Put cvdata base 77", "Execute onFinal(cvdata);"};
  EXPECT_EQ(shared.calls, expected);
}

// The data server takes a chunk's block over only when MATLAB does not need it after; either
// way every destination gets the bytes the file got.
TEST_F(StreamRemoteThreaded, EveryDestinationGetsTheFileBytesOfEachChunk) {
  Peer peer(dir.File("peer"));
  ASSERT_GT(peer.port, 0);
  FakeMatlab::Shared shared;
  SBufferedSaveStream s;
  s.SetConnectionOptions(Options(peer.port));
  s.SetMatlabFactory([&] { return std::make_unique<FakeMatlab>(shared); });
  s.Reset();
  const uint32_t all = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer | SStreamBuffer::kToMatlab;
  const uint32_t noMatlab = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;
  s.Open(all | SStreamBuffer::kDuringScan, file);
  constexpr int kChunks = 4;
  for (int i = 0; i < kChunks; ++i)
    s.Push(Chunk(file, i < 2 ? all : noMatlab, i, s.GetTag(), 16384)); // 64 KiB each
  ASSERT_TRUE(s.WaitUntilSent(20000));
  EXPECT_FALSE(s.ServerOff()) << log.All();
  peer.Stop();

  const std::string scan = ReadAll(s.scanFileName);
  const std::size_t segment = scan.size() / kChunks;
  ASSERT_EQ(scan.size(), segment * kChunks);
  ASSERT_GT(segment, 16384u * 4);
  ASSERT_EQ(peer.Packets().size(), std::size_t(kChunks + 1)) << log.All();
  for (int i = 0; i < kChunks; ++i)
    EXPECT_TRUE(peer.Payload(0, i + 1) == scan.substr(std::size_t(i) * segment, segment)) << "chunk " << i;
  std::lock_guard<std::mutex> g(shared.m);
  ASSERT_EQ(shared.puts.size(), 2u);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(shared.puts[std::size_t(i)] == scan.substr(std::size_t(i) * segment, segment)) << "chunk " << i;
}

TEST_F(StreamRemoteThreaded, ASlowMatlabDoesNotHoldUpTheFilesAndNoPeerSkipsMatlab) {
  FakeMatlab::Shared shared;
  {
    SBufferedSaveStream s;
    s.SetMatlabFactory([&] { return std::make_unique<FakeMatlab>(shared); });
    s.SetMatlabTexts({"v", "", "each;", "", ""});
    {
      std::lock_guard<std::mutex> g(shared.m);
      shared.hold = true;
    }
    const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToMatlab;
    s.Open(both | SStreamBuffer::kDuringScan, file);
    for (int i = 0; i < 50; ++i)
      s.Push(Chunk(file, both, i, s.GetTag(), 100));
    EXPECT_TRUE(s.WaitUntilDelivered(10000));
    EXPECT_FALSE(s.WaitUntilSent(50));
    {
      std::lock_guard<std::mutex> g(shared.m);
      shared.hold = false;
    }
    shared.cv.notify_all();
    ASSERT_TRUE(s.WaitUntilSent(10000));
    std::lock_guard<std::mutex> g(shared.m);
    EXPECT_EQ(shared.calls.size(), 100u);
  }
  {
    SBufferedSaveStream s;
    s.SetMatlabFactory([] { return std::unique_ptr<SMatlabAutomation>(); });
    const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToMatlab;
    s.Open(both | SStreamBuffer::kDuringScan, file);
    s.Push(Chunk(file, both, 0, s.GetTag(), 100));
    ASSERT_TRUE(s.WaitUntilSent(10000));
    EXPECT_TRUE(s.MatlabOff());
    EXPECT_TRUE(log.Has("SBufferedSaveStream|2|InitMATLAB. Connection is not established. Unknown error.")) << log.All();
    EXPECT_GT(ReadAll(s.scanFileName).size(), 400u);
  }
}

TEST_F(StreamRemoteThreaded, AKilledStreamingProcessLeavesEveryCompleteChunk) {
  const std::string name = dir.File("scan-name");
  const pid_t child = ::fork();
  if (child == 0) {
    // The child streams flat out until it is killed.
    SBufferedSaveStream s;
    s.Open(SStreamBuffer::kToFile | SStreamBuffer::kDuringScan, file);
    s.WaitUntilDelivered(5000);
    std::ofstream(name) << s.scanFileName;
    for (int i = 0; i < 2000000; ++i) {
      s.Push(Chunk(file, SStreamBuffer::kToFile, i, 0, 3000));
      if (i % 64 == 63)
        s.WaitUntilDelivered(5000);
    }
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  std::string scan;
  ASSERT_TRUE(WaitFor([&] {
    scan = ReadAll(name);
    return !scan.empty() && std::filesystem::exists(scan) && std::filesystem::file_size(scan) > 2000000;
  }, 20000));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  int serial = 0;
  for (const auto &l : Dump(scan, true)) {
    if (l.rfind("property serial_idx u32 ", 0) == 0) {
      ASSERT_EQ(l, "property serial_idx u32 " + std::to_string(serial++));
    }
    if (l.rfind("data ", 0) == 0) {
      const float expect = float(serial - 1) * 0.5f;
      std::istringstream in(l.substr(std::strlen("data /'streams'/'Signal' single 3000 ")));
      double first = 0;
      in >> first;
      ASSERT_EQ(first, double(expect));
    }
  }
  EXPECT_GT(serial, 100);
}

TEST_F(StreamRemoteThreaded, PacketsQueuedAtShutDownAreStillSent) {
  Peer peer(dir.File("peer"));
  ASSERT_GT(peer.port, 0);
  {
    SBufferedSaveStream s;
    s.SetConnectionOptions(Options(peer.port));
    s.Reset();
    s.Open(SStreamBuffer::kToDataServer | SStreamBuffer::kDuringScan, file);
    for (int i = 0; i < 100; ++i)
      s.Push(Chunk(file, SStreamBuffer::kToDataServer, i, s.GetTag(), 1000));
    // No wait: the destructor delivers and sends what is queued.
  }
  EXPECT_FALSE(log.Has("were not sent")) << log.All();
  ASSERT_TRUE(WaitFor([&] { return peer.Packets().size() == 101; }, 10000)) << peer.Packets().size();
}
