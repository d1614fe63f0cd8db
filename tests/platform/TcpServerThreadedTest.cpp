// The platform TCP server on 127.0.0.1: a free port, the three events in each connection's own
// thread, the context list, gathered writes, the input drain, a write that stalls, a taken
// port, and deactivation ending every connection.
#include "platform/net/TcpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Dial(uint16_t port, int rcvbuf = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  return fd;
}

std::string ReadSome(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
    if (r <= 0)
      break;
    got += std::size_t(r);
  }
  out.resize(got);
  return out;
}

template <class F> bool Eventually(F f, int ms = 3000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (f())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f();
}

} // namespace

TEST(TcpServerThreaded, EventsContextsGatheredWritesAndTheDrain) {
  TIdTCPServer server;
  std::mutex lock;
  std::vector<std::string> events;
  std::atomic<int> drained{-1};
  auto note = [&](const std::string &e) {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(e);
  };
  server.OnConnect = [&](TIdServerContext &c) {
    note("connect " + c.PeerIP());
    const std::string head = "HEAD", body = "and body";
    EXPECT_TRUE(c.WriteGathered(head.data(), head.size(), body.data(), body.size()));
  };
  server.OnExecute = [&](TIdServerContext &c) {
    char buf[3];
    c.ReadExact(buf, 3);
    note("read " + std::string(buf, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the rest arrives meanwhile
    drained = int(c.DiscardInput());
  };
  server.OnDisconnect = [&](TIdServerContext &) { note("disconnect"); };
  server.SetActive(true);
  ASSERT_TRUE(server.Active());
  const uint16_t port = server.BoundPort();
  EXPECT_NE(port, 0);
  const int fd = Dial(port);
  EXPECT_EQ(ReadSome(fd, 12), "HEADand body");
  ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
  {
    TIdTCPServer::ListGuard list(server);
    ASSERT_EQ(list.Contexts().size(), 1u);
    EXPECT_EQ(list.Contexts()[0]->PeerIP(), "127.0.0.1");
  }
  ::send(fd, "abcdefgh", 8, 0);
  ASSERT_TRUE(Eventually([&] { return drained.load() >= 0; }));
  EXPECT_EQ(drained.load(), 5) << "the drain takes only what is buffered";
  ::close(fd);
  ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
  std::lock_guard<std::mutex> l(lock);
  EXPECT_EQ(events, (std::vector<std::string>{"connect 127.0.0.1", "read abc", "disconnect"}));
}

TEST(TcpServerThreaded, AWriteToAPeerThatStopsReadingGivesUpAfterTheIdleTime) {
  TIdTCPServer server;
  std::atomic<bool> timedOut{false};
  std::atomic<long> ms{0};
  server.OnConnect = [&](TIdServerContext &c) {
    const std::string block(1 << 20, 'x');
    const auto t0 = Clock::now();
    for (int i = 0; i < 64; ++i)
      if (!c.WriteGathered(nullptr, 0, block.data(), block.size(), 150)) {
        timedOut = true;
        break;
      }
    ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    c.Disconnect();
  };
  server.SetActive(true);
  const int fd = Dial(server.BoundPort(), 4096);
  ASSERT_TRUE(Eventually([&] { return ms.load() > 0; }, 5000));
  EXPECT_TRUE(timedOut.load());
  EXPECT_LT(ms.load(), 2000);
  ::close(fd);
}

TEST(TcpServerThreaded, ATakenPortThrowsAndDeactivationEndsEveryConnection) {
  TIdTCPServer first;
  first.SetActive(true);
  TIdTCPServer second;
  second.DefaultPort = first.BoundPort();
  EXPECT_THROW(second.SetActive(true), EIdException);
  EXPECT_FALSE(second.Active());

  std::atomic<int> ended{0};
  first.OnExecute = [](TIdServerContext &c) {
    char b;
    c.ReadExact(&b, 1); // blocks until the cut
  };
  first.OnDisconnect = [&](TIdServerContext &) { ++ended; };
  std::vector<int> fds;
  for (int i = 0; i < 4; ++i)
    fds.push_back(Dial(first.BoundPort()));
  ASSERT_TRUE(Eventually([&] { return first.ConnectionCount() == 4; }));
  first.SetActive(false);
  EXPECT_EQ(ended.load(), 4);
  EXPECT_EQ(first.ConnectionCount(), 0u);
  EXPECT_EQ(first.BoundPort(), 0);
  for (int fd : fds) {
    char b;
    EXPECT_LE(::recv(fd, &b, 1, 0), 0);
    ::close(fd);
  }
  first.SetActive(true); // and again
  EXPECT_TRUE(first.Active());
}

TEST(TcpServerThreaded, AClientGetsTheSameGatheredWriteAndDrain) {
  TIdTCPServer server;
  server.OnConnect = [](TIdServerContext &c) {
    char buf[9];
    c.ReadExact(buf, 9);
    c.WriteGathered(buf, 9, nullptr, 0);
    c.WriteGathered("tail", 4, nullptr, 0);
  };
  server.SetActive(true);
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = server.BoundPort();
  client.Connect();
  EXPECT_TRUE(client.WriteGathered("head", 4, "+body", 5));
  char buf[9];
  client.ReadExact(buf, 9);
  EXPECT_EQ(std::string(buf, 9), "head+body");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client.DiscardInput(), 4u);
}
