// The client end of the link against the real engine and against scripted engines on
// 127.0.0.1: the challenge and its wait, what lands in the incoming queue and in what order,
// the link's end, bad frames from the engine, sends that stall, and the in-process path.
#include "core/DataBlock.h"
#include "net/ClientInterface.h"
#include "net/Server.h"
#include "tests/net/TcpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tcptest;

namespace {

// One-connection engine stand-in: accepts, then runs the script on the connection's socket.
class ScriptedEngine {
public:
  // Binds to port 0, so the system picks a free port, and reads it back before the thread starts:
  // Port() is valid once the constructor returns. The socket already listens by then, so a client
  // may connect before the thread gets to accept.
  explicit ScriptedEngine(std::function<void(int fd)> script) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listen_, POLLIN, 0};
      // Waits at most 5 s for a client. Without this limit a test that never connects would leave
      // the thread in accept and the destructor stuck in join.
      if (::poll(&p, 1, 5000) <= 0)
        return;
      fd_ = ::accept(listen_, nullptr, nullptr);
      if (fd_ >= 0)
        script(fd_);
    });
  }
  // Joins first, because the script may still be using the socket and fd_ is written by the
  // thread. Destruction therefore lasts until the script returns, so each script needs an end of
  // its own. The connection stays open until then, even after the script is done.
  ~ScriptedEngine() {
    thread_.join();
    if (fd_ >= 0)
      ::close(fd_);
    ::close(listen_);
  }
  int Port() const { return port_; }

private:
  // fd_ stays -1 when no connection was accepted, and the destructor then has nothing to close for
  // it.
  int listen_ = -1, fd_ = -1, port_ = 0;
  std::thread thread_;
};

// MSG_NOSIGNAL makes a write to a closed connection fail with an error; otherwise SIGPIPE would
// end the whole test process.
void SendAll(int fd, const std::string &bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
// Reads exactly n bytes (empty on a close or after ms).
std::string ReadN(int fd, std::size_t n, int ms = 3000) {
  std::string out;
  char buf[4096];
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  // Polls in slices of 20 ms so the deadline is looked at even when no byte arrives.
  while (out.size() < n && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0)
      continue;
    // Asks only for the bytes still missing, so whatever follows stays in the socket for the next
    // call. A script can thus read a 42-byte answer and then a 22-byte header, even if both
    // arrived together.
    const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0)
      break;
    out.append(buf, std::size_t(r));
  }
  // A partial read counts as nothing, so a caller sees either n bytes or an empty string. Scripts
  // also use a one-byte read simply to wait until the client closes.
  return out.size() == n ? out : std::string();
}
// The frame an engine opens with: a validation message whose item 0 is the number the client must
// answer.
std::string Challenge(int32_t c) { return Frame(tcpClientValidation, Items({{0, Int(c)}})); }

struct Got {
  int32_t type;
  std::string text; // item 1 of a log line, item 0 of a link end as a number
};
// Empties the queue into plain copies and frees the blocks on the way. What it returns is gone
// from the queue, so a caller that polls must look at each batch or add it to the earlier ones.
std::vector<Got> Drain(SCommunicationInterface &c) {
  std::vector<Got> out;
  while (SDataBlock *raw = c.PopIncoming()) {
    std::unique_ptr<SDataBlock> b(raw);
    STCPIPSerialBlock items(*b);
    Got g{b->MessageType, {}};
    if (b->MessageType == tcpLogMessage) {
      SMessage m;
      DeserializeMessage(m, items);
      g.text = m.Text;
    } else if (b->MessageType == tcpClientState) {
      int32_t v = -1;
      FindIntItem(items, 0, v);
      g.text = std::to_string(v);
    }
    // Types other than a log line and a link state are recorded with an empty text.
    out.push_back(g);
  }
  return out;
}

class ClientLinkThreaded : public ::testing::Test {
protected:
  // Log lines go to the recorder through this global mailbox and not into the client's incoming
  // queue. TearDown must clear it, since the recorder dies with the fixture.
  void SetUp() override { SetGUIMailBox(&gui); }
  void TearDown() override { SetGUIMailBox(nullptr); }
  void Aim(SClientInterface &c, int port) {
    c.Host = "127.0.0.1";
    c.Port = port;
  }
  LogRecorder gui;
};

} // namespace

TEST_F(ClientLinkThreaded, ConnectsToTheEngineAnswersAndTalks) {
  SServer engine(nullptr, "/tmp", 1);
  engine.BindAddress = "127.0.0.1";
  // The system picks the port, so the client can be aimed only after Activate, at ListeningPort().
  engine.Port = 0;
  engine.Activate();
  SClientInterface client;
  Aim(client, engine.ListeningPort());
  const auto t0 = Clock::now();
  client.Connect();
  // Ends with the answer, well before the 1.9 s wait for the key would.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1800));
  ASSERT_TRUE(client.IsConnected());
  EXPECT_TRUE(client.IsValidated());
  // -1 is the value of a key that was never received.
  EXPECT_NE(client.Key.load(), -1);
  SClientThread *reader = client.ReaderThread.get();
  // A second Connect on a live link must keep the same reader thread, which is why the pointer is
  // compared before and after.
  client.Connect();
  EXPECT_EQ(client.ReaderThread.get(), reader) << "no second reader";
  auto *request = new STCPIPSerialBlock(tcpInfoExpDaemon);
  request->Finalize();
  client.Send(request);
  bool replied = false;
  // Looks up to 300 times with 5 ms between, about 1.5 s, because the reply arrives on the reader
  // thread.
  for (int i = 0; i < 300 && !replied; ++i) {
    for (const auto &g : Drain(client))
      replied = replied || g.type == tcpInfoExpDaemon;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(replied);
  EXPECT_TRUE(gui.WaitFor("Client '127.0.0.1' is connected."));
  client.Disconnect();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(gui.Count("Communication was not authorized"), 0);
  // Drained only after Disconnect, so the link state that reports the end must be the last entry.
  const auto after = Drain(client);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().type, tcpClientState);
  EXPECT_TRUE(gui.WaitFor("Client 'New thread:127.0.0.1' is disconnected."));
}

TEST_F(ClientLinkThreaded, AnEngineThatNeverChallengesClosesTheLinkAfterTheWait) {
  // The script would hold the connection for 20 s, longer than the 15 s limit below, so a shorter
  // wait proves that the client closed it.
  ScriptedEngine silent([](int fd) { ReadN(fd, 1, 20000); }); // until the client closes
  SClientInterface client;
  Aim(client, silent.Port());
  const auto t0 = Clock::now();
  client.Connect();
  const auto waited = Clock::now() - t0;
  EXPECT_GT(waited, std::chrono::milliseconds(1800));
  EXPECT_LT(waited, std::chrono::milliseconds(15000)) << "the client gives up by itself, not when the engine closes";
  EXPECT_FALSE(client.IsConnected());
  const auto lines = gui.Lines();
  // Exactly two lines, in this order: an engine that says nothing causes no other report.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SLOG: Communication was not authorized");
  EXPECT_EQ(lines[1], "SLOG: Server Key was not received in 2 s.");
  const auto got = Drain(client);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().type, tcpClientState);
  // Item 0 of the link state is 0 when the link is down.
  EXPECT_EQ(got.back().text, "0");
}

// The engine sends a burst of frames and closes at once. The client must still queue all of them,
// in order, before it reports the end of the link.
TEST_F(ClientLinkThreaded, EveryMessageReadBeforeACloseComesBeforeTheLinkEnd) {
  ScriptedEngine engine([](int fd) {
    SendAll(fd, Challenge(77));
    // The answer is 42 bytes, a 22-byte header and 20 bytes of payload. Its last four, 38 to 41,
    // hold the number compared with ValidationAnswer(77) below; on a mismatch no reply is sent and
    // the count of 41 fails.
    const std::string answer = ReadN(fd, 42);
    std::string replies;
    // Every other id, the validation and the link state excepted, in order; one with no payload.
    for (int32_t id = 0; id <= 42; ++id)
      if (id != tcpClientValidation && id != tcpClientState)
        replies += Frame(id, id == 5 ? "" : Items({{0, Int(id)}}));
    // The engine's answer came first: it must be the answer to 77.
    if (answer.size() == 42 && Get32(answer.data() + 38) == ValidationAnswer(77))
      SendAll(fd, replies);
    ::shutdown(fd, SHUT_WR);
    // Only the sending side was shut down, so the client sees the end of the stream after the last
    // reply. This read gives it up to 500 ms to close its own side.
    ReadN(fd, 1, 500);
  });
  SClientInterface client;
  Aim(client, engine.Port());
  client.Connect();
  EXPECT_TRUE(client.IsValidated());
  EXPECT_EQ(client.Key.load(), ValidationAnswer(77));
  std::vector<Got> got;
  // Gathers batches until the link end is the latest entry, for about 2 s at most.
  for (int i = 0; i < 400 && (got.empty() || got.back().type != tcpClientState); ++i) {
    auto more = Drain(client);
    got.insert(got.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<int32_t> types;
  for (const auto &g : got)
    if (g.type != tcpClientState)
      types.push_back(g.type);
  // Ids 0 to 42 are 43, less the validation and the link state makes 41. Strictly rising values
  // then show that none was repeated or overtaken.
  ASSERT_EQ(types.size(), 41u);
  for (std::size_t i = 1; i < types.size(); ++i)
    EXPECT_LT(types[i - 1], types[i]);
  EXPECT_EQ(std::count(types.begin(), types.end(), tcpClientValidation), 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().type, tcpClientState) << "the link end follows everything read";
  EXPECT_FALSE(client.IsConnected());
  client.Disconnect(); // the ended reader is freed
  EXPECT_FALSE(client.HasReader());
}

TEST_F(ClientLinkThreaded, BadFramesFromTheEngine) {
  ScriptedEngine engine([](int fd) {
    SendAll(fd, Challenge(5));
    ReadN(fd, 42);
    // "XX" stands where the header id belongs, which the client reports as HEADER ID IS MISSING.
    // The chat message below must still arrive, so a bad frame does not end the link.
    SendAll(fd, Frame(tcpLogMessage, "", {}, "XX"));
    // Gives the client time to read the bad frame by itself before the good ones follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Well formed, but a type the client puts in the queue itself when the link ends. Taken from
    // the wire it would pass for a disconnect.
    SendAll(fd, Frame(tcpClientState, Items({{0, Int(1)}})));
    SendAll(fd, Frame(tcpChatMessage, Items({{0, "n"}, {1, "hi"}})));
    ReadN(fd, 1, 1000);
  });
  SClientInterface client;
  Aim(client, engine.Port());
  client.Connect();
  ASSERT_TRUE(client.IsValidated());
  EXPECT_TRUE(gui.WaitFor("Client: Communication protocol violation (Client)."));
  EXPECT_TRUE(gui.WaitFor("HEADER ID IS MISSING"));
  EXPECT_TRUE(gui.WaitFor("A link-state message from the engine is dropped."));
  std::vector<Got> got;
  // The chat message was sent last, so a link state that got through would come out before it or
  // with it, and fail the size or the type below.
  for (int i = 0; i < 300 && got.empty(); ++i) {
    got = Drain(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(got.size(), 1u) << "the link-state message never reaches the queue";
  EXPECT_EQ(got[0].type, tcpChatMessage);
  client.Disconnect();
}

TEST_F(ClientLinkThreaded, AChallengeWithoutAKeyClosesTheLink) {
  ScriptedEngine engine([](int fd) {
    // Item 0 is a text of two letters where the key should be a whole number.
    SendAll(fd, Frame(tcpClientValidation, Items({{0, "ab"}})));
    ReadN(fd, 1, 3000);
  });
  SClientInterface client;
  Aim(client, engine.Port());
  const auto t0 = Clock::now();
  client.Connect();
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1800)) << "the wait ends with the reader, not after 1.9 s";
  EXPECT_FALSE(client.IsValidated());
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Key.load(), -1);
  EXPECT_TRUE(gui.WaitFor("Client: The engine's challenge carries no key: the link is closed."));
  // The same line as after a full wait. Its 2 s is fixed wording, not the time that passed.
  EXPECT_TRUE(gui.WaitFor("SLOG: Server Key was not received in 2 s."));
}

// Covers two sides of Send: an empty payload goes out as one header, and an engine that stops
// reading makes the client cut the link after TimeOut.
TEST_F(ClientLinkThreaded, SendWritesOneFrameAndCutsAStalledEngine) {
  // Shared between the test and the script's thread, hence atomic. Both are declared before the
  // engine, whose destructor joins that thread, so the references the script holds stay valid.
  std::atomic<bool> headerAlone{false};
  std::atomic<bool> checked{false};
  ScriptedEngine engine([&](int fd) {
    SendAll(fd, Challenge(9));
    ReadN(fd, 42);
    const std::string head = ReadN(fd, 22);
    // Bytes 2 to 5 of the header hold the message type, and the four from byte 10 are 0 for an
    // empty payload.
    headerAlone = head.size() == 22 && Get32(head.data() + 10) == 0 && Get32(head.data() + 2) == tcpInfoServer;
    // Then it stops reading, and keeps the connection until the test has checked the cut.
    for (int i = 0; i < 4000 && !checked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  SClientInterface client;
  // Shortens the idle time to 200 ms so the stall is cut quickly; the log line below names this
  // value.
  client.TimeOut = 200;
  Aim(client, engine.Port());
  client.Connect();
  ASSERT_TRUE(client.IsValidated());
  auto *empty = new STCPIPSerialBlock(tcpInfoServer);
  empty->SetRawPayload(std::string());
  client.Send(empty);
  for (int i = 0; i < 200 && !headerAlone; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(headerAlone.load()) << "an empty payload goes as the header alone";
  const auto t0 = Clock::now();
  // A send stalls only once the socket buffers are full. 400 blocks of 256 KiB are 100 MiB, far
  // more than they normally hold, so the loop ends through the cut.
  for (int i = 0; i < 400 && client.IsConnected(); ++i) {
    auto *big = new STCPIPSerialBlock(tcpChatMessage);
    big->SetRawPayload(std::string(256 * 1024, 'x'));
    client.Send(big);
  }
  EXPECT_FALSE(client.IsConnected()) << "cut by the client's own idle time";
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(15000)) << "no send waits for more than the idle time";
  EXPECT_TRUE(gui.WaitFor("SClientInterface: The engine took no byte for 200 ms: the link is cut.", 20000));
  // Lets the script return. Until then it keeps the connection open, so the cut can't be mistaken
  // for a close by the engine.
  checked = true;
  client.Disconnect();
  bool ended = false;
  for (const auto &g : Drain(client))
    ended = ended || g.type == tcpClientState;
  EXPECT_TRUE(ended);
}

TEST_F(ClientLinkThreaded, RefusedConnectionsAndBadPorts) {
  int port;
  {
    ScriptedEngine gone([](int) {});
    port = gone.Port();
    RawPeer knock(port); // lets the stand-in end
  }
  SClientInterface client;
  Aim(client, port);
  client.Connect();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.HasReader());
  auto got = Drain(client);
  // A refused connection leaves one log line and no link state, since there was no link to end.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, tcpLogMessage);
  EXPECT_EQ(got[0].text, "Connection Error");
  // Must be rejected before it is narrowed to 16 bits: 70000 - 65536 = 4464 would be a valid port,
  // and the client would try the wrong one.
  client.Port = 70000;
  client.Connect();
  EXPECT_TRUE(gui.WaitFor("SClientInterface: TCP/IP port 70000 is out of range 0..65535."));
  EXPECT_FALSE(client.IsConnected());
}

TEST(ClientLink, SendWithoutAConnectionGoesToThePeer) {
  SClientInterface client;
  SCommunicationInterface peer;
  client.SetPeer(&peer);
  auto *b = new STCPIPSerialBlock(tcpChatMessage, 0, "hi");
  client.Send(b);
  // The peer's queue gives up the block here, so the unique_ptr frees it.
  std::unique_ptr<SDataBlock> got(peer.PopIncoming());
  ASSERT_NE(got, nullptr);
  // Send fills in both ends of the block on the way, and the sender's own queue stays empty.
  EXPECT_EQ(got->TargetInterface, &peer);
  EXPECT_EQ(got->SenderInterface, &client);
  EXPECT_EQ(client.IncomingCount(), 0u);
}
