// The platform TCP client against a listener on 127.0.0.1: exact reads and writes, a closed
// peer, a refused port, a connect that gets no answer, and a cut from another thread that ends
// a blocked write.
#include "platform/net/TcpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A one-connection listener on an ephemeral loopback port.
class Listener {
public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0)
      ::close(peer_);
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  int Accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }
  void ClosePeer() {
    ::close(peer_);
    peer_ = -1;
  }

private:
  int fd_ = -1, peer_ = -1;
  uint16_t port_ = 0;
};

TEST(TcpClientThreaded, WritesAndExactReadsCrossTheConnection) {
  Listener l;
  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = l.Port();
  c.Connect();
  ASSERT_TRUE(c.Connected());
  const int peer = l.Accept();
  ASSERT_GE(peer, 0);
  c.WriteDirect("hello", 5);
  char buf[5] = {};
  ASSERT_EQ(::recv(peer, buf, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  std::thread writer([peer] {
    // Two pieces with a pause: the exact read waits for both.
    ::send(peer, "abc", 3, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::send(peer, "def", 3, 0);
  });
  char got[6] = {};
  c.ReadExact(got, 6);
  writer.join();
  EXPECT_EQ(std::string(got, 6), "abcdef");
  l.ClosePeer();
  char more;
  EXPECT_THROW(c.ReadExact(&more, 1), EIdConnClosedGracefully);
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
}

TEST(TcpClientThreaded, RefusedPortThrowsNamingTheAddress) {
  uint16_t port;
  {
    Listener l;
    port = l.Port();
  } // closed again: nothing listens there now
  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = port;
  try {
    c.Connect();
    FAIL() << "connected to a closed port";
  } catch (const EIdException &x) {
    EXPECT_NE(std::string(x.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos);
  }
  EXPECT_FALSE(c.Connected());
}

// A listener whose accept queue is full drops new handshakes, so a connect there gets no answer:
// the attempt must end at the client's bound, with an error naming the address.
TEST(TcpClientThreaded, AConnectWithoutAnswerEndsAtTheBound) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
  // Fill the queue: connect until one handshake stays unanswered (never accepted).
  std::vector<int> held;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    held.push_back(s);
    ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    pollfd p{s, POLLOUT, 0};
    full = ::poll(&p, 1, 300) == 0;
  }
  ASSERT_TRUE(full) << "the accept queue never filled";

  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = ntohs(a.sin_port);
  ASSERT_EQ(c.ConnectTimeout, 2000);
  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  try {
    c.Connect();
  } catch (const EIdException &x) {
    error = x.what();
  }
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(c.Port)), std::string::npos) << error;
  EXPECT_FALSE(c.Connected());
  EXPECT_GE(took, std::chrono::milliseconds(1950));
  EXPECT_LE(took, std::chrono::milliseconds(2000 + 1000));
  for (int s : held)
    ::close(s);
  ::close(listener);
}

TEST(TcpClientThreaded, ShutdownFromAnotherThreadEndsABlockedWrite) {
  Listener l;
  TIdTCPClient c;
  c.Host = "127.0.0.1";
  c.Port = l.Port();
  c.Connect();
  ASSERT_GE(l.Accept(), 0); // the peer never reads: the socket buffers fill up
  std::thread watchdog([&c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.Shutdown();
  });
  const std::string chunk(1 << 20, 'x');
  bool failed = false;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    for (int i = 0; i < 1000; ++i) // at most 1 GB: far beyond any socket buffer
      c.WriteDirect(chunk);
  } catch (const EIdException &) {
    failed = true;
  }
  watchdog.join();
  EXPECT_TRUE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_FALSE(c.Connected());
  c.Disconnect(); // the owner closes the cut socket
}

} // namespace
