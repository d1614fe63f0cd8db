// The engine over real sockets on 127.0.0.1: the handshake, the allow-list, routing by target
// and subscription, malformed frames, handlers that throw, peers that vanish, a client that
// stops reading while others read flat out, and clients coming and going under the writer.
#include "core/CVException.h"
#include "core/DataBlock.h"
#include "net/Server.h"
#include "tests/net/TcpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace tcptest;

namespace {

// The engine with its own log recorded, and two message types whose handler throws.
class TestEngine : public SServer {
public:
  // The constructor arguments go straight to the base. Address and port are set later by the
  // fixture, so nothing listens until Activate is called.
  TestEngine() : SServer(nullptr, "/tmp", 1) {}
  // Stops the TCP side while this class is still whole. Once this destructor's body ends, Log is
  // destroyed and virtual calls reach the base versions, so a connection thread still running then
  // would miss the overrides or write to a dead recorder.
  ~TestEngine() override { Deactivate(); }
  LogRecorder Log;
  // The two chosen types throw before the base sees the block, so the exception leaves through the
  // virtual call just as one from a real handler would. All other types behave normally.
  void ProcessBlock(SDataBlock &block, SServerContext *context) override {
    if (block.MessageType == tcpOpMode)
      throw CVException("the mode is broken");
    // Not a CVException, so it takes the other path in the caller: the logged line then carries no
    // exception text.
    if (block.MessageType == tcpInfoAcqEngine)
      throw std::runtime_error("not ours");
    SServer::ProcessBlock(block, context);
  }

protected:
  // Records the line first and then passes it on, so a test can find it in Log whether or not it
  // reaches the window's mailbox.
  void Deliver(const SMessage &m) override {
    Log.AddMessage(m.Sender, m.Level, m.Text);
    SServer::Deliver(m);
  }
};

class ServerTcpThreaded : public ::testing::Test {
protected:
  // The mailbox is set before the engine is built, so lines logged during construction already go
  // to gui.
  void SetUp() override {
    SetGUIMailBox(&gui);
    engine = std::make_unique<TestEngine>();
    engine->BindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number is known only after Activate, through ListeningPort.
    engine->Port = 0;
  }
  // The engine goes first, because its threads may log until they have ended. Only then is the
  // mailbox detached from gui.
  void TearDown() override {
    engine.reset();
    SetGUIMailBox(nullptr);
  }
  int Start() {
    engine->Activate();
    return engine->ListeningPort();
  }
  // The contexts of the live connections, by id, once `count` of them have sent their answer.
  std::vector<SServerContext *> Contexts(std::size_t count) {
    // Tries 500 times with 2 ms between, so about a second at least. The pointers returned are
    // borrowed and the list is no longer locked: a caller must keep its peers connected while it
    // uses them.
    for (int i = 0; i < 500; ++i) {
      {
        // The guard lives in its own block so that the list is free during the sleep below; held
        // across it, it would keep the server from adding the connections waited for.
        TIdTCPServer::ListGuard list(*engine->TcpServer);
        if (list.Contexts().size() >= count) {
          bool ready = true;
          // Every listed context must have its Sender, not just `count` of them, so one extra
          // client stuck in the handshake holds the result back.
          for (auto *c : list.Contexts())
            ready = ready && static_cast<SServerContext *>(c)->Sender != nullptr;
          if (ready) {
            std::vector<SServerContext *> out;
            for (auto *c : list.Contexts())
              out.push_back(static_cast<SServerContext *>(c));
            return out;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Time ran out. Callers check the size before they index the result.
    return {};
  }
  // A validated client whose request has been answered, so its answer was taken.
  std::unique_ptr<RawPeer> Validated(int port) {
    // Uses EXPECT because a fatal ASSERT cannot return from a function that has a value. After a
    // failure the peer is still returned, and the test goes on with it. Sending the right answer
    // does not show that the server has read it; a reply to a later request does.
    auto p = std::make_unique<RawPeer>(port);
    EXPECT_TRUE(p->Validate());
    EXPECT_TRUE(p->Send(Frame(tcpInfoExpDaemon, Items({}))));
    EXPECT_TRUE(p->WaitFrame(tcpInfoExpDaemon).has_value());
    return p;
  }
  // Declared before the engine, so it also outlives it if the members are destroyed without
  // TearDown.
  LogRecorder gui;
  std::unique_ptr<TestEngine> engine;
};

// A block whose raw payload starts with n, so a receiver can tell which one it got; the rest is
// filler. Size 512 gives the 4 bytes of n and 508 times 'x', while the default 0 is raised to 4 so
// that the number always fits.
std::unique_ptr<STCPIPSerialBlock> Numbered(int32_t type, int32_t n, std::size_t size = 0) {
  auto b = std::make_unique<STCPIPSerialBlock>(type);
  std::string raw(std::max<std::size_t>(size, 4), 'x');
  raw.replace(0, 4, Int(n));
  b->SetRawPayload(std::move(raw));
  return b;
}

} // namespace

TEST_F(ServerTcpThreaded, HandshakeChallengeAnswersAndTheFirstMessage) {
  const int port = Start();
  {
    RawPeer p(port);
    std::string bytes;
    // 42 bytes are 2 for the marker, 20 for five 32-bit header fields and 20 of payload. The type
    // therefore starts at offset 2 and the length, the third field, at 2 + 8 = 10.
    ASSERT_TRUE(p.Read(bytes, 42));
    EXPECT_EQ(bytes.substr(0, 2), "BE");
    EXPECT_EQ(Get32(bytes.data() + 2), tcpClientValidation);
    EXPECT_EQ(Get32(bytes.data() + 10), 20);
    EXPECT_TRUE(p.SilentFor(100)) << "exactly 42 bytes on accept";
  }
  {
    RawPeer p(port);
    ASSERT_TRUE(p.Validate());
    ASSERT_TRUE(p.Send(Frame(tcpInfoExpDaemon, Items({}))));
    EXPECT_TRUE(p.WaitFrame(tcpInfoExpDaemon).has_value()) << "a right answer validates";
  }
  {
    RawPeer p(port);
    ASSERT_TRUE(p.ReadChallenge());
    // A wrong answer must neither close the connection nor change the challenge: the second Answer
    // is worked out from the same one.
    ASSERT_TRUE(p.Answer(ValidationAnswer(p.Challenge()) + 1));
    ASSERT_TRUE(p.Answer());
    ASSERT_TRUE(p.Send(Frame(tcpInfoExpDaemon, Items({}))));
    EXPECT_TRUE(p.WaitFrame(tcpInfoExpDaemon).has_value()) << "wrong, then right";
  }
  {
    RawPeer p(port);
    ASSERT_TRUE(p.ReadChallenge());
    // A well-formed request, but sent in place of the answer. Before validation that alone ends
    // the connection.
    ASSERT_TRUE(p.Send(Frame(tcpConsoleCommand, Items({{0, "a = 1"}}))));
    EXPECT_TRUE(p.ClosedWithin(2000));
    EXPECT_TRUE(gui.WaitFor("Server: Error: Unexpected transmission, client is disconnected."));
  }
  EXPECT_TRUE(gui.WaitFor("is disconnected.", 2000, 4));
  // One line for each of the four peers above, the one that never validated included: being
  // connected is logged independently of the handshake's result.
  EXPECT_EQ(gui.Count("Client '127.0.0.1' is connected."), 4);
}

// The IPv4-mapped IPv6 spelling counts as the same address. The name "localhost" is refused, so
// entries are matched as addresses and not resolved.
TEST_F(ServerTcpThreaded, AllowListAdmitsLoopbackAndBlocksOthers) {
  EXPECT_TRUE(engine->IsClientAllowed("127.0.0.1"));
  EXPECT_TRUE(engine->IsClientAllowed("::ffff:127.0.0.1"));
  EXPECT_FALSE(engine->IsClientAllowed("127.0.0.2"));
  EXPECT_FALSE(engine->IsClientAllowed("localhost"));
  const int port = Start();
  {
    RawPeer p(port, "127.0.0.2");
    ASSERT_TRUE(p.Connected());
    EXPECT_TRUE(p.ClosedWithin(2000));
    std::string none;
    EXPECT_FALSE(p.Read(none, 1, 50)) << "a blocked client gets no byte";
    EXPECT_TRUE(engine->Log.WaitFor("Server: Client '127.0.0.2' is blocked."));
  }
  // Replaced while the server is listening, and in force for the next connection without a
  // restart.
  engine->AllowedClients = {"127.0.0.2"};
  RawPeer p(port, "127.0.0.2");
  EXPECT_TRUE(p.Validate());
  EXPECT_TRUE(gui.WaitFor("Client '127.0.0.2' is connected."));
  EXPECT_EQ(gui.Count("Client ':127.0.0.2' is disconnected."), 0) << "a blocked client was never one";
}

TEST_F(ServerTcpThreaded, RoutingByTargetAndSubscription) {
  const int port = Start();
  std::vector<std::unique_ptr<RawPeer>> peers;
  // Connected one after another, each waiting for its reply, so that the ids follow the order of
  // peers and peers[i] belongs to contexts[i].
  for (int i = 0; i < 3; ++i)
    peers.push_back(Validated(port));
  auto contexts = Contexts(3);
  ASSERT_EQ(contexts.size(), 3u);
  std::vector<int32_t> ids;
  for (auto *c : contexts)
    ids.push_back(c->ClientId);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3})) << "ids count from 1; 0 is the in-process client";
  // Client 1 subscribes to class 1, client 2 to class 2, client 3 to nothing.
  contexts[0]->SubscriptionMask = 1;
  contexts[1]->SubscriptionMask = 2;

  // Posted with mask 1, which client 1 subscribes to, yet only client 3 may get it: an address
  // overrides the mask. Of the others, 10 matches mask 1, 20 matches mask 2, and 0 has an empty
  // mask and no address, so it reaches nobody.
  auto addressed = Numbered(tcpGeneralInfo, 3);
  addressed->TargetClientId = 3;
  // Post takes over the block, hence the release.
  engine->Post(addressed.release(), 1);
  engine->Post(Numbered(tcpGeneralInfo, 10).release(), 1);
  engine->Post(Numbered(tcpGeneralInfo, 20).release(), 2);
  engine->Post(Numbered(tcpGeneralInfo, 0).release(), 0);
  // Reads until 300 ms pass without a matching frame, so the comparisons below also prove that
  // nothing extra was delivered.
  auto got = [&](RawPeer &p) {
    std::vector<int32_t> out;
    while (auto f = p.WaitFrame(tcpGeneralInfo, 300))
      out.push_back(Get32(f->payload.data()));
    return out;
  };
  EXPECT_EQ(got(*peers[0]), std::vector<int32_t>{10});
  EXPECT_EQ(got(*peers[1]), std::vector<int32_t>{20});
  EXPECT_EQ(got(*peers[2]), std::vector<int32_t>{3}) << "no subscription: addressed blocks only";

  // Activating again keeps the port; an inactive engine posts in-process and ignores the mask.
  engine->Port = port + 1;
  engine->Activate();
  EXPECT_EQ(engine->ListeningPort(), port);
  engine->Deactivate();
  EXPECT_FALSE(engine->IsTcpActive());
  SCommunicationInterface local;
  engine->SetPeer(&local);
  engine->Post(Numbered(tcpGeneralInfo, 5).release(), 0);
  std::unique_ptr<SDataBlock> in(local.PopIncoming());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Get32(in->Payload.data()), 5);
  // The local interface is destroyed at the end of this body, before TearDown frees the engine, so
  // the engine must let go of it here.
  engine->SetPeer(nullptr);
}

TEST_F(ServerTcpThreaded, PortsOutsideTheRangeAreRefused) {
  // -1 and 65536 lie just outside the two ends of the range; 0 is valid and means a port chosen by
  // the system.
  for (int32_t port : {-1, 65536, 70000}) {
    engine->Port = port;
    try {
      engine->Activate();
      // Reached only when Activate did not throw.
      ADD_FAILURE() << port;
    } catch (const CVException &x) {
      EXPECT_EQ(std::string(x.what()), "TCP/IP port " + std::to_string(port) + " is out of range 0..65535.");
    }
    EXPECT_FALSE(engine->IsTcpActive());
  }
}

TEST_F(ServerTcpThreaded, MalformedFrames) {
  const int port = Start();
  auto good = Validated(port);
  struct Case {
    const char *what;
    // Whether the peer finishes the handshake before the bytes are sent.
    bool validated;
    std::string bytes;
    bool closes;
    // Text expected in the window's log; an empty string means that no line is looked for.
    const char *line;
  };
  const std::string challengeItems = Items({{0, Int(0)}});
  // A validated client survives a bad marker or an unknown type, even with 200 MiB announced; it
  // is cut off for a length out of range or a validation of the wrong size. Every unvalidated case
  // closes. The 2-byte answer takes 16 bytes of item framing, 2 of data and 2 of padding, the 20 a
  // validation needs, so it passes the length check and fails only as an answer.
  const std::vector<Case> cases = {
      {"first marker byte", true, Frame(tcpInfoExpDaemon, "", {}, "XE"), false, "Communication protocol violation (Server)."},
      {"second marker byte", true, Frame(tcpInfoExpDaemon, "", {}, "BX"), false, "HEADER ID IS MISSING"},
      {"type 43", true, Frame(43), false, "ID < tcpUndefined || ID >tcpLastMessage"},
      {"type -1", true, Frame(-1), false, "Client - 'New thread' (127.0.0.1)"},
      {"type 100 announcing 200 MiB", true, Frame(100, "", 200 << 20), false, "Length = 209715200"},
      {"negative length", true, Frame(tcpInfoExpDaemon, "", -4), true, "PAYLOAD LENGTH -4 OUT OF RANGE"},
      {"length above the maximum", true, Frame(tcpInfoExpDaemon, "", int32_t(kMaxPayloadLength + 1)), true,
       "OUT OF RANGE"},
      {"validation of 24 bytes", true, Frame(tcpClientValidation, std::string(24, '\0')), true,
       "Error: Protocol validation violation (Server)."},
      {"unvalidated header of another type", false, Frame(tcpInfoExpDaemon, "", 100 << 20), true,
       "Error: Unexpected transmission, client is disconnected."},
      {"unvalidated bad marker", false, Frame(tcpClientValidation, challengeItems, {}, "AB"), true,
       "Communication protocol violation (Server)."},
      {"unvalidated validation of 0 bytes", false, Frame(tcpClientValidation), true,
       "Error: Protocol validation violation (Server)."},
      {"unvalidated validation of 19 bytes", false, Frame(tcpClientValidation, std::string(19, '\0')), true,
       "Error: Protocol validation violation (Server)."},
      {"unvalidated validation of 24 bytes", false, Frame(tcpClientValidation, std::string(24, '\0')), true,
       "Error: Protocol validation violation (Server)."},
      // A 2-byte item 0 is no answer: the client stays unvalidated.
      {"2-byte answer", false, Frame(tcpClientValidation, Items({{0, "ab"}}) + "zz") + Frame(tcpInfoExpDaemon),
       true, "Error: Unexpected transmission, client is disconnected."},
      // Item and nested list lengths running past the end reach the handler, which reads what fits.
      {"item past its end", true, Frame(tcpChatMessage, Items({{0, "nick"}}).substr(0, 14) + "\x40\0\0\0", {}), false,
       ""},
      {"garbage", true, std::string("\x01\x02 not a frame at all, just bytes"), false, "HEADER ID IS MISSING"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gui.Clear();
    RawPeer p(port);
    ASSERT_TRUE(c.validated ? p.Validate() : p.ReadChallenge());
    if (c.validated) {
      ASSERT_TRUE(p.Send(Frame(tcpInfoExpDaemon, Items({}))));
      ASSERT_TRUE(p.WaitFrame(tcpInfoExpDaemon).has_value());
    }
    // Taken after the handshake, so the connection's own buffers are not counted. The 8 MiB
    // allowed below is far less than the 100 and 200 MiB that two of the cases announce.
    const std::size_t before = AllocatedBytes();
    ASSERT_TRUE(p.Send(c.bytes));
    if (c.closes) {
      EXPECT_TRUE(p.ClosedWithin(2000));
    } else {
      // A good frame sent at once could be discarded together with the remains of the bad one.
      std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the rest is dropped
      ASSERT_TRUE(p.Send(Frame(tcpInfoExpDaemon, Items({}))));
      EXPECT_TRUE(p.WaitFrame(tcpInfoExpDaemon).has_value()) << "the connection stays and reads the next frame";
    }
    EXPECT_LT(AllocatedBytes(), before + (8u << 20)) << "nothing is allocated for an announced length";
    if (*c.line) {
      EXPECT_TRUE(gui.WaitFor(c.line, 1000));
      // Shows what was logged instead when the expected line is absent.
      if (!gui.Count(c.line))
        for (const auto &l : gui.Lines())
          std::printf("  %s\n", l.c_str());
    }
  }
  // The first client lost nothing.
  ASSERT_TRUE(good->Send(Frame(tcpInfoExpDaemon, Items({}))));
  EXPECT_TRUE(good->WaitFrame(tcpInfoExpDaemon).has_value());
}

TEST_F(ServerTcpThreaded, HandlerExceptionsAreLoggedTheLockIsFreedAndTheConnectionStays) {
  const int port = Start();
  auto p = Validated(port);
  ASSERT_TRUE(p->Send(Frame(tcpOpMode, Items({}))));
  // The text of a CVException is quoted in the log; the runtime_error further down gives only the
  // general line.
  EXPECT_TRUE(gui.WaitFor("Server: Error 'the mode is broken' during command execution."));
  EXPECT_TRUE(gui.WaitFor("ID = tcpOpMode(32)"));
  ASSERT_TRUE(p->Send(Frame(tcpInfoAcqEngine, Items({}))));
  EXPECT_TRUE(gui.WaitFor("Server: Error during command execution."));
  EXPECT_TRUE(gui.WaitFor("ID = tcpInfoAcqEngine(33)"));
  // The line is logged from inside the handler's catch: the lock is let go just after it.
  bool freed = false;
  // Up to 200 tries 10 ms apart. A successful TryEnter leaves this thread owning the lock, so it
  // has to be left again before the next request, whose handler would otherwise wait for it.
  for (int i = 0; i < 200 && !(freed = engine->ServerLock.TryEnter()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(freed) << "the lock is still held 2 s after the handler failed";
  engine->ServerLock.Leave();
  ASSERT_TRUE(p->Send(Frame(tcpInfoExpDaemon, Items({}))));
  EXPECT_TRUE(p->WaitFrame(tcpInfoExpDaemon).has_value());
}

TEST_F(ServerTcpThreaded, APeerKilledMidPayloadIsFreedAndOthersGoOn) {
  const int port = Start();
  auto other = Validated(port);
  // A child process that validates, sends half a message and waits to be killed. Only system
  // calls in the child.
  const pid_t child = ::fork();
  // A failed fork returns -1, and passing that to kill would signal every process the user may
  // signal.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened in the child, so that no other process holds the socket and killing the child really
    // closes the connection.
    RawPeer p(port);
    if (p.Validate()) {
      // The header announces 1000 bytes and 10 follow, which leaves the server waiting for the
      // other 990.
      const std::string half = Frame(tcpConsoleCommand, "", 1000) + "0123456789";
      p.Send(half);
    }
    for (;;)
      ::pause();
  }
  ASSERT_TRUE(gui.WaitFor("is connected.", 3000, 2));
  // Returns only when the child has validated as well; the pause after it gives the half message
  // time to arrive.
  ASSERT_EQ(Contexts(2).size(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(gui.WaitFor("Client 'New thread:127.0.0.1' is disconnected."));
  // The log line can come before the context leaves the list, so the count is polled for about a
  // second.
  for (int i = 0; i < 500 && engine->TcpServer->ConnectionCount() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(engine->TcpServer->ConnectionCount(), 1u);
  ASSERT_TRUE(other->Send(Frame(tcpInfoExpDaemon, Items({}))));
  EXPECT_TRUE(other->WaitFrame(tcpInfoExpDaemon).has_value());
}

TEST_F(ServerTcpThreaded, AStalledClientIsDroppedWhileTheOthersGetEveryBlockInOrder) {
  // Nothing here hangs on how fast the machine is. The poster keeps at most kWindow blocks
  // ahead of the slowest reader, so a reader slowed by a sanitizer on a loaded machine never
  // comes near its queue bound, and the idle time is long enough that no reader is dropped
  // for a pause. The staller takes no byte at all, so its queue fills block by block and it
  // must be dropped for the queue, which happens only when no post waits for its socket: a
  // post that did would hold the poster up until the idle time cut the staller instead.
  engine->ClientQueueBytes = 4u << 20;
  engine->TimeOut = 30000;
  const int port = Start();
  constexpr int kReaders = 8, kBlocks = 400, kWindow = 32;
  constexpr std::size_t kSize = 32 * 1024;
  // 36 blocks of 32 KiB are 1179648 bytes, under the 2097152 that are half the bound.
  static_assert(std::size_t(kWindow + 4) * kSize < (4u << 20) / 2, "readers stay well inside the bound");
  // 400 blocks are 13107200 bytes against 12582912, three times the bound. Raising the bound or
  // lowering kBlocks must keep both assertions true.
  static_assert(std::size_t(kBlocks) * kSize > 3 * (4u << 20), "the staller passes the bound with room for socket buffers");
  std::vector<std::unique_ptr<RawPeer>> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.push_back(Validated(port));
  RawPeer staller(port, nullptr, 4096);
  // Done without the request that Validated adds, since this peer must not read again after the
  // handshake.
  ASSERT_TRUE(staller.Validate());
  auto contexts = Contexts(kReaders + 1);
  ASSERT_EQ(contexts.size(), std::size_t(kReaders + 1));
  // Subscribed before the first post, so every client is due block 0. The contexts are not used
  // after this loop, as the staller's goes away when it is dropped.
  for (auto *c : contexts)
    c->SubscriptionMask = 0x10;
  // Blocks each reader got in order; kBlocks once it has them all, kGaveUp when it stopped.
  constexpr int kGaveUp = 1 << 30;
  std::vector<std::atomic<int>> got(kReaders);
  std::atomic<int> inOrder{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i)
    threads.emplace_back([&r = readers[i], &n = got[i], &inOrder] {
      int next = 0;
      while (next < kBlocks) {
        auto f = r->ReadFrame(60000); // only a lost block waits this long
        // Ends on a timeout, a closed connection or a gap in the numbers. Frames of other types
        // are passed over.
        if (!f || (f->type == tcpGeneralInfo && Get32(f->payload.data()) != next)) {
          n.store(kGaveUp);
          return;
        }
        if (f->type == tcpGeneralInfo)
          n.store(++next);
      }
      ++inOrder;
    });
  auto slowest = [&] {
    // kGaveUp is above any block count, so a reader that failed no longer holds the poster back;
    // it is missed in inOrder instead.
    int least = kGaveUp;
    for (auto &n : got)
      least = std::min(least, n.load());
    return least;
  };
  const std::size_t base = AllocatedBytes();
  std::size_t peak = base;
  double slowestPost = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  bool paced = true;
  for (int i = 0; i < kBlocks && paced; ++i) {
    // At i = 100 this waits until each reader has at least 68 blocks, 0 to 67, leaving 32 on the
    // way. Up to i = 32 it never waits. Past the deadline paced turns false and ends both loops.
    while (slowest() < i - kWindow && (paced = Clock::now() < deadline))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto block = Numbered(tcpGeneralInfo, i, kSize);
    const auto t0 = Clock::now();
    engine->Post(block.release(), 0x10);
    slowestPost = std::max(slowestPost, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    peak = std::max(peak, AllocatedBytes());
  }
  EXPECT_TRUE(paced) << "the readers stopped at block " << slowest();
  // The threads refer to got, inOrder and readers, so they are joined before any check can look at
  // the totals.
  for (auto &t : threads)
    t.join();
  std::printf("slowest post %.1f ms\n", slowestPost);
  EXPECT_EQ(inOrder.load(), kReaders) << "every reader got every block, in order";
  EXPECT_TRUE(gui.WaitFor("is dropped", 60000));
  EXPECT_EQ(gui.Count("is dropped"), 1) << "only the staller";
  EXPECT_EQ(gui.Count("is dropped: its queue would pass 4194304 bytes"), 1)
      << "the staller's queue filled while every post went on: none waited for its socket";
  // Nine clients with 4 MiB each allow 37748736 bytes above the base.
  EXPECT_LT(peak, base + std::size_t(kReaders + 1) * engine->ClientQueueBytes) << "memory stays bounded";
  EXPECT_TRUE(staller.ClosedWithin(60000));
  EXPECT_TRUE(gui.WaitFor("Client 'New thread:127.0.0.1' is disconnected.", 60000));
}

TEST_F(ServerTcpThreaded, ClientsComeAndGoWhileTheWriterRuns) {
  const int port = Start();
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Blocks go out during handshakes, replies and disconnects alike, so the writer meets
      // clients in every stage.
      engine->PostAll(Numbered(tcpGeneralInfo, i, 512).release());
      if (i % 16 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      for (int round = 0; round < 4; ++round) {
        RawPeer p(port);
        // A failed handshake is not reported here; it shows as a missing answer in the total of 8
        // × 4 = 32.
        if (!p.Validate())
          continue;
        p.Send(Frame(tcpInfoExpDaemon, Items({})));
        if (p.WaitFrame(tcpInfoExpDaemon))
          ++answered;
        // Rounds 1 and 3 abort the connection, while rounds 0 and 2 leave it to the peer's
        // destructor.
        if (round % 2)
          p.Abort();
      }
    });
  for (auto &t : clients)
    t.join();
  stop = true;
  // The poster uses the engine, so it must have ended before the reset below. TearDown's own reset
  // then finds nothing to free.
  poster.join();
  EXPECT_EQ(answered.load(), 32);
  engine.reset(); // every connection and the writer end cleanly
}

TEST_F(ServerTcpThreaded, LoginsAreAnsweredAndTheFifthRefusalCloses) {
  engine->SetPriority(mlWarning);
  const int port = Start();
  auto p = Validated(port);
  ASSERT_TRUE(p->Send(Frame(tcpPeerThreadConfig, Items({{24, Int(1)}}))));
  auto granted = p->WaitFrame(tcpPeerThreadConfig);
  ASSERT_TRUE(granted.has_value());
  // The value of the first item starts after 16 bytes of item framing.
  EXPECT_EQ(Get32(granted->payload.data() + 16), 1);
  // Four refusals with a password and one without, for another level, make five. The login granted
  // earlier does not count, or the connection would have closed one attempt sooner.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(p->Send(Frame(tcpPeerThreadConfig, Items({{24, Int(3)}, {25, "secret"}}))));
    auto kept = p->WaitFrame(tcpPeerThreadConfig);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(Get32(kept->payload.data() + 16), 1) << "refused: the level is kept";
  }
  ASSERT_TRUE(p->Send(Frame(tcpPeerThreadConfig, Items({{24, Int(2)}}))));
  EXPECT_TRUE(p->ClosedWithin(2000));
  EXPECT_TRUE(engine->Log.WaitFor("is disconnected after five refused logins."));
  // Whatever a client sends as a password must not turn up in the log, not even in the lines about
  // its refusal.
  for (const auto &line : engine->Log.Lines())
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}
