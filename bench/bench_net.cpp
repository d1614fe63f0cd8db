// links: corvane_net corvane_engine corvane_storage corvane_devices corvane_model corvane_streams corvane_core corvane_platform
// The engine over loopback TCP, each beside a bare-socket reference in the same run:
// - BM_DaemonInfoRoundTrip: a tcpInfoExpDaemon request to its reply through the engine's
//   reader, dispatcher, writer and a connection's sender, beside a bare socket echo of the same
//   bytes (counters p50_us, p99_us, echo_p50_us, vs_echo = p50 over the echo's p50; goal: below
//   2 and p50 below 1000 us).
// - BM_PostAllToFourClients: 512 KiB blocks through PostAll to 4 reading clients, beside a
//   plain loop writing the same bytes to 4 sockets (vs_plain = time over the loop's; goal
//   below 1.5).
// - BM_LoginLevel3: an in-process level-3 login with the right password (the hash file's
//   yescrypt setting), beside one bare crypt_r of the same setting (vs_crypt = login over
//   crypt_r, login_ms; goal: vs_crypt below 1.1 and login_ms below 300).
// - BM_CheckedRequest: a small request (a data-transfer request added and cancelled) through the
//   access check and the dispatcher, beside the same request handed to the handlers unchecked
//   (vs_unchecked; goal below 1.05); check_ns is the check alone of a property-value edit.
// - BM_TickThirtyTwoClients/8 and /64: the data push of one service tick to 32 clients, each
//   with one 65536-point visual-buffer request, 8-bit or 64-bit samples, beside a plain loop
//   extracting, reducing and quantising the same arrays into the same records (tick_ms,
//   plain_ms, vs_plain; goal: vs_plain below 1.5 and tick_ms below 16 with 8-bit samples).
// - BM_LiveDataLoad: 32 reading TCP clients on loopback, ticks at 5 Hz, half of them on 8-bit
//   samples, for CORVANE_PUSH_SECONDS (600 by default): updates_per_s, MB_per_s, the largest
//   queue of any client (queue_peak_KiB) and the tick's p99 (tick_p99_ms).
// - BM_ListingOfThousandExperiments: a tcpFTPdir_request for a folder of 1000 ".exp" files to
//   its reply, beside ListDirectory of the folder alone (vs_listing; goal: below 1.1, and
//   ms_per_listing below 200).
// - BM_CalibrationRowOfThousandColumns: a 1000-column calibration row applied, beside
//   ExecuteConsoleLine of the same prepared lines (vs_console; goal: below 1.2).
#include "bench/SecondsPerCall.h"
#include "core/DataBlock.h"
#include "core/FTPDir.h"
#include "core/PlotTraceStream.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "net/AccessPassword.h"
#include "net/AccessTable.h"
#include "net/CalibrationLine.h"
#include "net/Server.h"
#include "streams/DataStream.h"
#include "tests/core/TempDir.h"
#include "tests/net/ScannedStream.h"
#include "tests/net/TcpTestSupport.h"

#include <benchmark/benchmark.h>
#include <crypt.h>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace tcptest;

namespace {

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// A loopback listener with one accepted connection per Dial.
class Listener {
public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }
  int Accept() {
    const int fd = ::accept(fd_, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

private:
  int fd_ = -1, port_ = 0;
};

bool ReadAll(int fd, char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0)
      return false;
    p += r;
    n -= std::size_t(r);
  }
  return true;
}

void BM_DaemonInfoRoundTrip(benchmark::State &state) {
  SServer engine(nullptr, "/tmp", 1);
  engine.BindAddress = "127.0.0.1";
  engine.Port = 0;
  engine.Activate();
  RawPeer client(engine.ListeningPort());
  client.Validate();
  const std::string request = Frame(tcpInfoExpDaemon, Items({}));
  std::size_t replySize = 0;
  client.Send(request);
  if (auto f = client.WaitFrame(tcpInfoExpDaemon))
    replySize = 22 + f->payload.size();
  if (replySize == 0) {
    state.SkipWithError("no reply");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    client.Send(request);
    if (!client.WaitFrame(tcpInfoExpDaemon)) {
      state.SkipWithError("reply lost");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }

  // The reference: a thread that answers each request with as many bytes as the reply.
  Listener l;
  RawPeer echoClient(l.Port());
  const int server = l.Accept();
  std::thread echo([&] {
    std::string in(request.size(), '\0'), out(replySize, 'r');
    while (ReadAll(server, in.data(), in.size()))
      ::send(server, out.data(), out.size(), MSG_NOSIGNAL);
  });
  std::vector<double> ref;
  std::string reply;
  for (std::size_t i = 0; i < std::max<std::size_t>(us.size(), 1000); ++i) {
    const auto t0 = Clock::now();
    echoClient.Send(request);
    echoClient.Read(reply, replySize);
    ref.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  echoClient.Close();
  echo.join();
  ::close(server);
  state.counters["p50_us"] = Percentile(us, 0.5);
  state.counters["p99_us"] = Percentile(us, 0.99);
  state.counters["echo_p50_us"] = Percentile(ref, 0.5);
  state.counters["echo_p99_us"] = Percentile(ref, 0.99);
  state.counters["vs_echo"] = Percentile(us, 0.5) / Percentile(ref, 0.5);
}
BENCHMARK(BM_DaemonInfoRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

constexpr int kClients = 4;
constexpr std::size_t kBlock = 512 * 1024;
constexpr int kBlocksPerRound = 64;

// Readers that drain their sockets and count bytes.
class Readers {
public:
  explicit Readers(const std::vector<int> &fds) {
    for (int fd : fds)
      threads_.emplace_back([this, fd] {
        std::vector<char> buf(1 << 20);
        for (;;) {
          const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
          if (r <= 0)
            return;
          bytes_ += uint64_t(r);
        }
      });
  }
  ~Readers() {
    for (auto &t : threads_)
      t.join();
  }
  void WaitFor(uint64_t total) const {
    while (bytes_.load() < total)
      std::this_thread::yield();
  }
  uint64_t Bytes() const { return bytes_.load(); }

private:
  std::atomic<uint64_t> bytes_{0};
  std::vector<std::thread> threads_;
};

void BM_PostAllToFourClients(benchmark::State &state) {
  double engineSeconds = 0, plainSeconds = 0;
  {
    SServer engine(nullptr, "/tmp", 1);
    engine.BindAddress = "127.0.0.1";
    engine.Port = 0;
    engine.ClientQueueBytes = 256u << 20;
    engine.Activate();
    std::vector<std::unique_ptr<RawPeer>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<RawPeer>(engine.ListeningPort()));
      clients.back()->Validate();
    }
    for (int i = 0; i < 1000; ++i) {
      TIdTCPServer::ListGuard list(*engine.TcpServer);
      bool ready = list.Contexts().size() == kClients;
      for (auto *c : list.Contexts()) {
        auto *sc = static_cast<SServerContext *>(c);
        ready = ready && sc->Sender;
        if (sc->Sender)
          sc->SubscriptionMask = 0xffff;
      }
      if (ready)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The answers' replies are not counted: wait until the queues are quiet, then measure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<int> fds;
    for (auto &c : clients) {
      std::string drop;
      while (!c->SilentFor(20))
        c->Read(drop, 1, 20);
      fds.push_back(c->Fd());
    }
    const STCPIPSerialBlock *proto = nullptr;
    STCPIPSerialBlock block(tcpDataUpdate);
    block.SetRawPayload(std::string(kBlock, 'd'));
    proto = &block;
    Readers readers(fds);
    uint64_t expected = 0;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      for (int i = 0; i < kBlocksPerRound; ++i)
        engine.PostAll(new STCPIPSerialBlock(*proto));
      expected += uint64_t(kClients) * kBlocksPerRound * (kBlock + 22);
      readers.WaitFor(expected);
      engineSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    engine.Deactivate();
  }
  {
    // The reference: the same bytes written by one loop to 4 sockets, the same readers.
    Listener l;
    std::vector<std::unique_ptr<RawPeer>> clients;
    std::vector<int> servers, fds;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<RawPeer>(l.Port()));
      servers.push_back(l.Accept());
      fds.push_back(clients.back()->Fd());
    }
    const std::string bytes(kBlock + 22, 'd');
    {
      Readers readers(fds);
      uint64_t expected = 0;
      for (int round = 0; round < int(state.iterations()); ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlocksPerRound; ++i)
          for (int fd : servers)
            for (std::size_t sent = 0; sent < bytes.size();) {
              const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
              if (n <= 0)
                break;
              sent += std::size_t(n);
            }
        expected += uint64_t(kClients) * kBlocksPerRound * bytes.size();
        readers.WaitFor(expected);
        plainSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      }
      for (int fd : servers)
        ::shutdown(fd, SHUT_RDWR);
    }
    for (int fd : servers)
      ::close(fd);
  }
  state.counters["MiB_per_s"] =
      double(state.iterations()) * kClients * kBlocksPerRound * kBlock / engineSeconds / (1 << 20);
  state.counters["vs_plain"] = engineSeconds / plainSeconds;
}
BENCHMARK(BM_PostAllToFourClients)->Iterations(20)->Unit(benchmark::kMillisecond);

constexpr int kPushClients = 32;
constexpr uint32_t kPushPoints = 65536;

// The engine's current experiment gets one stream of kPushPoints points with one scan done.
void AddPushStream(SServer &engine) {
  auto s = MakeScannedStream("Re", kPushPoints, [](uint32_t i) { return std::sin(0.001 * i) * std::exp(-1e-5 * i); });
  engine.Experiment->streams.push_back(std::move(s));
  engine.Daemon->currentExperiment.store(engine.Experiment.get());
}

// A client context with one visual-buffer request of the whole stream.
void SubscribeVisualBuffer(SServerContext &c, int32_t id, uint32_t flags) {
  c.VisualBufferCompression = flags;
  c.VisualBufferMaxPoints = int32_t(kPushPoints);
  auto t = std::make_shared<SDataTransfer>();
  t->RequestId = id;
  t->Kind = SDataTransferRequest::kindVisualBuffer;
  c.DataTransfers.push_back(t);
}

void BM_TickThirtyTwoClients(benchmark::State &state) {
  const uint32_t flags = state.range(0) == 8 ? 0x3 : 0x1;
  SServer engine(nullptr, "/tmp", 1);
  AddPushStream(engine);
  std::vector<std::unique_ptr<SServerContext>> clients;
  for (int i = 0; i < kPushClients; ++i) {
    clients.push_back(std::make_unique<SServerContext>());
    clients.back()->ClientId = i + 1;
    SubscribeVisualBuffer(*clients.back(), i, flags);
  }
  std::vector<int32_t> use;
  std::vector<double> tick;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (auto &c : clients)
      engine.PushDataTransfers(c->ClientId, *c, use);
    tick.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // The reference: the same arrays extracted, reduced and quantised into the same records and
  // messages by a plain loop.
  const SDataStream &stream = *engine.Experiment->streams[0];
  std::vector<double> plain;
  for (std::size_t round = 0; round < tick.size(); ++round) {
    const auto t0 = Clock::now();
    for (auto &c : clients) {
      SDataTransfer request;
      request.Kind = SDataTransferRequest::kindVisualBuffer;
      stream.ExtractForTransfer(request, true);
      SCompressionParameters params(flags | ptfXStartStep | ptfExtraValue | (1u << 16));
      params.SecondText = stream.unit;
      const double x[2] = {0.0, 1.0};
      std::string bytes;
      WritePlotTrace(bytes, params, x, request.Data.get(), request.Count, request);
      auto message = std::make_unique<STCPIPSerialBlock>(tcpDataUpdate);
      message->TargetClientId = c->ClientId;
      message->SetRawPayload(std::move(bytes));
      benchmark::DoNotOptimize(message->Payload.data());
    }
    plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.counters["tick_ms"] = Percentile(tick, 0.5);
  state.counters["plain_ms"] = Percentile(plain, 0.5);
  state.counters["vs_plain"] = Percentile(tick, 0.5) / Percentile(plain, 0.5);
}
BENCHMARK(BM_TickThirtyTwoClients)->Arg(8)->Arg(64)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_LiveDataLoad(benchmark::State &state) {
  const char *env = std::getenv("CORVANE_PUSH_SECONDS");
  const double seconds = env ? std::max(1.0, std::atof(env)) : 600.0;
  for (auto _ : state) {
    SServer engine(nullptr, "/tmp", 1);
    AddPushStream(engine);
    engine.BindAddress = "127.0.0.1";
    engine.Port = 0;
    engine.SetServiceInterval(200);
    engine.Activate();
    std::vector<std::unique_ptr<RawPeer>> clients;
    for (int i = 0; i < kPushClients; ++i) {
      clients.push_back(std::make_unique<RawPeer>(engine.ListeningPort()));
      clients.back()->Validate();
      SSerialBlock request(9);
      request.Pack({SSerialBlock(0, int32_t(i)), SSerialBlock(2, int32_t(SDataTransferRequest::kindVisualBuffer)),
                    SSerialBlock(3, int32_t(0))});
      clients.back()->Send(Frame(tcpPeerThreadConfig,
                                 Items({{17, Int(i % 2 ? 0x1 : 0x3)}, {21, Int(int32_t(kPushPoints))}})));
      clients.back()->Send(Frame(tcpDataUpdateRequest, Items({{6, Int(i)}, {9, request.Data}})));
    }
    std::vector<int> fds;
    for (auto &c : clients)
      fds.push_back(c->Fd());
    Readers readers(fds);
    std::vector<double> tick;
    uint64_t queuePeak = 0;
    const auto start = Clock::now();
    auto due = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
      due += std::chrono::milliseconds(200);
      std::this_thread::sleep_until(due);
      const auto t0 = Clock::now();
      engine.OnServiceTimer();
      tick.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      TIdTCPServer::ListGuard list(*engine.TcpServer);
      for (auto *c : list.Contexts())
        if (auto *sc = static_cast<SServerContext *>(c); sc->Sender)
          queuePeak = std::max(queuePeak, sc->Sender->QueuedBytes());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t bytes = readers.Bytes();
    engine.Deactivate();
    state.counters["MB_per_s"] = double(bytes) / elapsed / 1e6;
    // Each update is the 22-byte header and one record of about the same size per client kind.
    state.counters["ticks"] = double(tick.size());
    state.counters["updates_per_s"] = double(tick.size()) * kPushClients / elapsed;
    state.counters["queue_peak_KiB"] = double(queuePeak) / 1024;
    state.counters["tick_p99_ms"] = Percentile(tick, 0.99);
  }
}
BENCHMARK(BM_LiveDataLoad)->Iterations(1)->Unit(benchmark::kSecond);

// An in-process engine with a window's interface as its peer, which the benchmark empties.
struct SLocalEngine {
  TempDir dir;
  SCommunicationInterface gui;
  SServer engine{nullptr, dir.Path(), 1};
  SLocalEngine() {
    engine.SetPeer(&gui);
    gui.SetPeer(&engine);
  }
  ~SLocalEngine() { Drain(); }
  void Drain() {
    while (SDataBlock *b = gui.PopIncoming())
      delete b;
  }
};

void BM_ListingOfThousandExperiments(benchmark::State &state) {
  SLocalEngine local;
  local.engine.DataFolder = local.dir.Path();
  for (int i = 0; i < 1000; ++i)
    TempDir::Write(local.dir.File("run" + std::to_string(1000 + i) + ".exp"),
                   "[general]\nversion = 1.1\nname = Run " + std::to_string(i) + "\n\n[text]\n");
  STCPIPSerialBlock request(tcpFTPdir_request);
  request.Pack({SSerialBlock(0, int32_t(3)), SSerialBlock(1, "")});
  request.Finalize();
  SServerContext client;
  client.ClientId = 1;
  double handlerSeconds = 0, listingSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    local.engine.ProcessBlock(request, &client);
    local.Drain();
    handlerSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    SFTPDir listing;
    ListDirectory(listing, local.dir.Path(), "*.exp", "general", "name");
    benchmark::DoNotOptimize(listing.Entries.data());
    listingSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["ms_per_listing"] = 1000.0 * handlerSeconds / double(state.iterations());
  state.counters["vs_listing"] = handlerSeconds / listingSeconds;
}
BENCHMARK(BM_ListingOfThousandExperiments)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_CalibrationRowOfThousandColumns(benchmark::State &state) {
  SLocalEngine local;
  local.engine.ConfigFolder = std::string(CORVANE_SOURCE_DIR) + "/examples";
  local.engine.PatternFolder = local.engine.ConfigFolder;
  local.engine.Spectrometer->LoadConfiguration(local.engine.ConfigFolder, local.engine.PatternFolder,
                                               "xband.cfg");
  SCalibrationClass cls("Cal", "");
  SCalibrationTable table("T", "Cal", "");
  constexpr int kColumns = 1000;
  for (int k = 0; k < kColumns; ++k) {
    SCalibrationEntry column;
    column.Name = "c" + std::to_string(k);
    column.Target = "Attenuation@Source";
    cls.Fields.push_back(column);
  }
  table.SetClass(cls);
  table.ActiveRow = 0;
  std::vector<std::string> lines;
  for (int k = 0; k < kColumns; ++k) {
    table.Rows[0][std::size_t(k)].Value = std::to_string(k % 60) + ".5";
    std::string line, why;
    CalibrationLine(table.Rows[0][std::size_t(k)].Value, cls.Fields[std::size_t(k)].Target, line, why);
    lines.push_back(line);
  }
  local.engine.Spectrometer->CalibrationClasses["Cal"] = cls;
  local.engine.Spectrometer->CalibrationTables["T"] = table;
  local.Drain();
  double rowSeconds = 0, consoleSeconds = 0;
  auto row = [&] {
    const auto t0 = Clock::now();
    local.engine.ApplyCalibrationTable("T");
    local.Drain();
    rowSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto console = [&] {
    const auto t0 = Clock::now();
    for (const auto &line : lines)
      local.engine.ExecuteConsoleLine(line);
    local.Drain();
    consoleSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  bool rowFirst = true;
  for (auto _ : state) {
    // Taking turns to go first, so neither inherits the other's warm or cold state.
    if (rowFirst) {
      row();
      console();
    } else {
      console();
      row();
    }
    rowFirst = !rowFirst;
  }
  state.counters["ms_per_row"] = 1000.0 * rowSeconds / double(state.iterations());
  state.counters["vs_console"] = rowSeconds / consoleSeconds;
}
BENCHMARK(BM_CalibrationRowOfThousandColumns)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

// The engine's handlers, reachable without the check.
class SUncheckedEngine : public SServer {
public:
  using SServer::DispatchRequest;
  using SServer::SServer;
};

STCPIPSerialBlock Message(int32_t type, const std::vector<SSerialBlock> &items) {
  STCPIPSerialBlock m(type);
  m.Pack(items);
  m.Finalize();
  return m;
}

void Drain(SCommunicationInterface &peer) {
  while (SDataBlock *b = peer.PopIncoming())
    delete b;
}

void BM_LoginLevel3(benchmark::State &state) {
  char folder[] = "/tmp/corvane-bench-login-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = std::string(folder) + "/corvane.access";
  const std::string password = "bench-password";
  std::string error;
  const std::string hash = HashAccessPassword(password, error);
  SCommunicationInterface gui;
  SServer engine(nullptr, "/tmp", 1);
  engine.SetPeer(&gui);
  if (hash.empty() || !WriteAccessPasswordFile(file, hash, error) || !engine.SetAccessPasswordFile(file)) {
    state.SkipWithError(error.c_str());
    return;
  }
  STCPIPSerialBlock login = Message(tcpPeerThreadConfig, {SSerialBlock(24, int32_t(3)), SSerialBlock(25, password)});
  auto once = [&] {
    engine.LocalContext->AccessLevel = 1;
    engine.ProcessBlock(login, nullptr);
    Drain(gui);
  };
  for (auto _ : state)
    once();
  if (engine.LocalContext->AccessLevel.load() != 3)
    state.SkipWithError("the login was refused");
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const double bare = SecondsPerCall([&] { benchmark::DoNotOptimize(crypt_r(password.c_str(), hash.c_str(), data.get())); }, 1.0);
  const double ours = SecondsPerCall(once, 1.0);
  state.counters["login_ms"] = ours * 1e3;
  state.counters["crypt_ms"] = bare * 1e3;
  state.counters["vs_crypt"] = ours / bare;
  engine.SetPeer(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoginLevel3)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CheckedRequest(benchmark::State &state) {
  SCommunicationInterface gui;
  SUncheckedEngine engine(nullptr, "/tmp", 1);
  engine.SetPeer(&gui);
  SSerialBlock request(9);
  request.Pack({SSerialBlock(0, int32_t(7)), SSerialBlock(2, int32_t(2))});
  STCPIPSerialBlock add = Message(tcpDataUpdateRequest, {SSerialBlock(6, int32_t(7)), request});
  STCPIPSerialBlock cancel = Message(tcpDataUpdateRequest, {SSerialBlock(7, int32_t(7))});
  auto checked = [&] {
    engine.ProcessBlock(add, nullptr);
    engine.ProcessBlock(cancel, nullptr);
  };
  auto unchecked = [&] {
    engine.DispatchRequest(add, nullptr);
    engine.DispatchRequest(cancel, nullptr);
  };
  for (auto _ : state)
    checked();
  Drain(gui);
  // Alternating rounds, so a slower stretch of the machine falls on both.
  double tChecked = 0, tUnchecked = 0;
  for (int round = 0; round < 5; ++round) {
    tUnchecked += SecondsPerCall(unchecked, 0.1);
    tChecked += SecondsPerCall(checked, 0.1);
  }
  SSerialBlock property(12);
  property.Pack({SSerialBlock(9, 1.5)});
  SSerialBlock device(13);
  device.Pack({SSerialBlock(10, int32_t(2)), property});
  STCPIPSerialBlock edit = Message(tcpSetParsCFG, {SSerialBlock(10, int32_t(1)), device});
  const double check = SecondsPerCall([&] { benchmark::DoNotOptimize(RequiredAccessLevel(edit)); });
  state.counters["vs_unchecked"] = tChecked / tUnchecked;
  state.counters["request_us"] = tChecked / 5 * 1e6;
  state.counters["check_ns"] = check * 1e9;
  engine.SetPeer(nullptr);
}
BENCHMARK(BM_CheckedRequest)->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
