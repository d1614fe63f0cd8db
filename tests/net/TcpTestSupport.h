// Helpers of the TCP tests: a raw peer on 127.0.0.1 that reads and writes frames byte by byte,
// frame and item builders written from the wire layout, a thread-safe log recorder, and the
// process's allocated bytes.
#pragma once
#include "core/MailBox.h"
#include "net/Frame.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own count (malloc statistics do not see it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define CORVANE_SANITIZER_ALLOCATOR 1
#endif

namespace tcptest {

using Clock = std::chrono::steady_clock;

inline void Put32(std::string &s, int32_t v) {
  for (int i = 0; i < 4; ++i)
    s += char((uint32_t(v) >> (8 * i)) & 0xff);
}
inline int32_t Get32(const char *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | uint8_t(p[i]);
  return int32_t(v);
}

// An item list of (tag, bytes).
inline std::string Items(const std::vector<std::pair<int32_t, std::string>> &items) {
  std::string body;
  for (const auto &[tag, v] : items) {
    Put32(body, tag);
    Put32(body, int32_t(v.size()));
    body += v;
  }
  std::string out;
  Put32(out, 0);
  Put32(out, int32_t(body.size()));
  return out + body;
}
inline std::string Int(int32_t v) {
  std::string s;
  Put32(s, v);
  return s;
}

// A frame: header then payload; `length` overrides the announced length.
inline std::string Frame(int32_t type, const std::string &payload = "", std::optional<int32_t> length = {},
                         const char *marker = "BE") {
  std::string s(marker, 2);
  Put32(s, type);
  Put32(s, 0);
  Put32(s, length ? *length : int32_t(payload.size()));
  Put32(s, 0);
  Put32(s, 0);
  return s + payload;
}

struct RawFrame {
  int32_t type = -1;
  std::string payload;
};

// A client socket of the test's own.
class RawPeer {
public:
  explicit RawPeer(int port, const char *source = nullptr, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (source) {
      sockaddr_in s{};
      s.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &s.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr *>(&s), sizeof s);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer &) = delete;
  RawPeer &operator=(const RawPeer &) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  // Ends the connection with a reset, as a killed process with unread data does.
  void Abort() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  bool Send(const std::string &bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Exactly n bytes within ms; false on a time-out or a close.
  bool Read(std::string &out, std::size_t n, int ms = 3000) {
    out.assign(n, '\0');
    std::size_t got = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got < n) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0)
        return false;
      const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0)
        return false;
      got += std::size_t(r);
    }
    return true;
  }
  std::optional<RawFrame> ReadFrame(int ms = 3000) {
    std::string head;
    if (!Read(head, 22, ms))
      return {};
    RawFrame f;
    f.type = Get32(head.data() + 2);
    const int32_t n = Get32(head.data() + 10);
    if (n < 0 || (n > 0 && !Read(f.payload, std::size_t(n), ms)))
      return {};
    return f;
  }
  // The next frame of that type, skipping others.
  std::optional<RawFrame> WaitFrame(int32_t type, int ms = 3000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      auto f = ReadFrame(int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()) + 1);
      if (!f)
        return {};
      if (f->type == type)
        return f;
    }
    return {};
  }
  // Reads the challenge (item 0 of the first frame).
  bool ReadChallenge() {
    auto f = ReadFrame();
    if (!f || f->type != 1 || f->payload.size() != 20)
      return false;
    challenge_ = Get32(f->payload.data() + 16);
    return true;
  }
  bool Answer(std::optional<int32_t> value = {}) {
    return Send(Frame(1, Items({{0, Int(value ? *value : ValidationAnswer(challenge_))}})));
  }
  // Challenge read and answered.
  bool Validate() { return ReadChallenge() && Answer(); }
  int32_t Challenge() const { return challenge_; }
  // True when the other end closes within ms (whatever it sent first is dropped).
  bool ClosedWithin(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0)
        continue;
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0)
        return true;
    }
    return false;
  }
  // True when no byte arrives within ms.
  bool SilentFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }

private:
  int fd_ = -1;
  bool connected_ = false;
  int32_t challenge_ = 0;
};

// Every line posted to it, thread-safe.
class LogRecorder : public SMailBox {
public:
  LogRecorder() { SetPriority(mlEcho); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> l(lock_);
    return lines_;
  }
  int Count(const std::string &text) const {
    std::lock_guard<std::mutex> l(lock_);
    int n = 0;
    for (const auto &line : lines_)
      n += line.find(text) != std::string::npos;
    return n;
  }
  bool WaitFor(const std::string &text, int ms = 3000, int count = 1) const {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (Count(text) >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Count(text) >= count;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(lock_);
    lines_.clear();
  }

protected:
  void Deliver(const SMessage &m) override {
    std::lock_guard<std::mutex> l(lock_);
    lines_.push_back(m.Sender + ": " + m.Text);
  }

private:
  mutable std::mutex lock_; // guards lines_
  std::vector<std::string> lines_;
};

// Bytes the process holds on the heap.
inline std::size_t AllocatedBytes() {
#ifdef CORVANE_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

} // namespace tcptest
