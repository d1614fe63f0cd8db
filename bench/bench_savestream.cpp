// links: corvane_storage corvane_model corvane_streams corvane_core
// corvane_platform Streaming during a scan: chunks per second pushed through
// the buffered save stream to the during-scan file and to a data server on
// 127.0.0.1 (a sink thread that reads and discards), beside a plain loop in the
// same run that appends the same file bytes to one file and sends the same
// packets on one socket (x_plain = stream seconds / plain seconds; x_file: until
// the worker has written the file). Goal: at most 1.5. BM_SustainedRate pushes 1000 chunks per second for 60 s: nothing
// may be lost and the queue peak must stay below 1000 buffers (run by hand:
// --benchmark_filter=Sustained).
#include "platform/win/Windows.h"
#include "storage/BufferedSaveStream.h"
#include "storage/DataServerLink.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Accepts connections one after another and reads everything, counting the
// bytes.
class Sink {
public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      std::string buf(1 << 16, '\0');
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
          return;
        ssize_t n;
        while ((n = ::read(c, buf.data(), buf.size())) > 0)
          bytes += uint64_t(n);
        ::close(c);
      }
    });
  }
  ~Sink() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Connect() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
  }
  uint16_t port = 0;
  std::atomic<uint64_t> bytes{0};

private:
  int fd_ = -1;
  std::thread thread_;
};

SFileID BenchFile() {
  SFileID f;
  f.rootFolder = GetPrivateTempFolder();
  f.directory = GetPrivateTempFolder() + "/bench-stream";
  f.nameTemplate = "bench";
  f.index = 1;
  return f;
}

SStreamBuffer MakeChunk(const SFileID &file, uint32_t flags, int32_t serial,
                        int32_t tag, int32_t bytes) {
  SStreamBuffer b(file, "Signal", serial, 1e-9,
                  flags | SStreamBuffer::kDuringScan);
  b.format = 8;
  b.tag = tag;
  b.Allocate(bytes);
  std::memset(b.data, serial & 0x7f, std::size_t(bytes));
  return b;
}

void WriteAll(int fd, const std::string &s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0)
      return;
    done += std::size_t(n);
  }
}

void BM_StreamChunks(benchmark::State &state) {
  const int32_t bytes = int32_t(state.range(0));
  constexpr int kChunks = 500;
  Sink sink;
  const SFileID file = BenchFile();
  std::filesystem::remove_all(file.directory);
  SInterfaceTCPIPOptions o;
  o.host = "127.0.0.1";
  o.port = sink.port;
  const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;

  double streamSeconds = 0, plainSeconds = 0, fileSeconds = 0;
  std::string segment;
  for (auto _ : state) {
    {
      // The stream closes its connection before the plain loop opens one (the
      // sink reads one connection at a time).
      SBufferedSaveStream s;
      s.SetConnectionOptions(o);
      s.Reset();
      s.Open(both | SStreamBuffer::kDuringScan, file);
      s.WaitUntilSent(10000);
      // The producer's blocks are made before the clock starts, as the plain loop's bytes are.
      std::vector<SStreamBuffer> chunks;
      for (int i = 0; i < kChunks; ++i)
        chunks.push_back(MakeChunk(file, both, i, s.GetTag(), bytes));
      const auto t0 = std::chrono::steady_clock::now();
      for (SStreamBuffer &c : chunks)
        s.Push(c);
      s.WaitUntilDelivered(60000);
      fileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      s.WaitUntilSent(60000);
      streamSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
              .count();
      if (s.ServerOff())
        state.SkipWithError("the data server went off");
      if (segment.empty()) {
        const auto size = std::filesystem::file_size(s.scanFileName);
        segment.assign(std::size_t(size / kChunks),
                       'x'); // the bytes of one chunk's segment
      }
      std::filesystem::remove(s.scanFileName);
    }
    // The plain loop: the same file bytes appended to one open file, the same
    // packets sent.
    const std::string path = file.directory + "/plain.tdms";
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    const int sock = sink.Connect();
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kChunks; ++i) {
      WriteAll(fd, segment);
      WriteAll(sock, dataserver::Packet(o, 0, dataserver::kData, segment));
    }
    plainSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t1)
            .count();
    ::close(sock);
    ::close(fd);
    std::filesystem::remove(path);
  }
  const double chunks = double(kChunks) * double(state.iterations());
  state.counters["chunks_per_s"] = chunks / streamSeconds;
  state.counters["plain_chunks_per_s"] = chunks / plainSeconds;
  state.counters["x_plain"] = streamSeconds / plainSeconds;
  state.counters["x_file"] = fileSeconds / plainSeconds;
}

void BM_SustainedRate(benchmark::State &state) {
  const int seconds = int(state.range(0));
  Sink sink;
  const SFileID file = BenchFile();
  SInterfaceTCPIPOptions o;
  o.host = "127.0.0.1";
  o.port = sink.port;
  const uint32_t both = SStreamBuffer::kToFile | SStreamBuffer::kToDataServer;
  for (auto _ : state) {
    SBufferedSaveStream s;
    s.SetConnectionOptions(o);
    s.Reset();
    s.Open(both | SStreamBuffer::kDuringScan, file);
    const auto start = std::chrono::steady_clock::now();
    int pushed = 0;
    for (int i = 0; i < seconds * 1000; ++i) {
      std::this_thread::sleep_until(start +
                                    std::chrono::microseconds(1000LL * i));
      s.Push(MakeChunk(file, both, i, s.GetTag(), 4000));
      ++pushed;
    }
    const bool all = s.WaitUntilSent(60000);
    const auto size = std::filesystem::file_size(s.scanFileName);
    state.counters["peak_queue"] = double(s.QueuePeak());
    state.counters["lost"] = all && !s.ServerOff() ? 0.0 : 1.0;
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["chunks"] = pushed;
    std::filesystem::remove(s.scanFileName);
  }
}

} // namespace

// At least two seconds each: a single 64 KiB iteration says more about the first touch of
// fresh memory than about the stream.
BENCHMARK(BM_StreamChunks)
    ->Arg(4000)
    ->Arg(65536)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SustainedRate)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_MAIN();
