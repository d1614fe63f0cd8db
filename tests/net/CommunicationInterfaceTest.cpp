// The communication interface: in-process routing, queue order, address changes and the
// release of queued blocks.
#include "net/CommunicationInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Counts disconnects and, like the engine, can take incoming blocks at once.
class RecordingEnd : public SCommunicationInterface {
public:
  // Without the argument it queues like the base class, so a test can use it just to count
  // disconnects.
  explicit RecordingEnd(bool processAtOnce = false) : processAtOnce_(processAtOnce) {}
  void Disconnect() override { ++disconnects; }
  // Takes over the block in both modes: the base queue keeps it, or it is deleted here once its
  // type is noted.
  void PushIncoming(SDataBlock *block) override {
    if (!processAtOnce_)
      return SCommunicationInterface::PushIncoming(block);
    processed.push_back(block->MessageType);
    delete block;
  }
  int disconnects = 0;
  std::vector<int32_t> processed;

private:
  bool processAtOnce_;
};

// With no target the choice of receiver is left to the sender's peer.
SDataBlock *Block(int32_t type, SCommunicationInterface *target = nullptr) {
  auto *b = new SDataBlock(type);
  b->TargetInterface = target;
  return b;
}

// Frees the block it is given and returns its type, or -1 for null, so an empty queue shows up as
// a wrong number and not as a crash.
int32_t PopType(SDataBlock *b) {
  std::unique_ptr<SDataBlock> owned(b);
  return owned ? owned->MessageType : -1;
}

// The peer decides first: without one the block is parked, even if it names a target. With a peer,
// a target on the block takes precedence over the peer's own queue.
TEST(CommunicationInterface, DispatchRoutesByPeerAndTarget) {
  enum Where { kTarget, kPeer, kOwnOutgoing };
  const struct {
    const char *what;
    bool peer, target;
    Where where;
  } cases[] = {
      {"peer and target set: the target's incoming queue", true, true, kTarget},
      {"peer only: the peer's incoming queue", true, false, kPeer},
      {"no peer: parked in the own outgoing queue", false, false, kOwnOutgoing},
      {"no peer, target set: still the own outgoing queue", false, true, kOwnOutgoing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // New ends for each case, so the counts start at 0. Exactly one of the three places must then
    // hold 1, which shows the block was neither lost nor delivered twice.
    SCommunicationInterface self, peer, third;
    if (c.peer)
      self.SetPeer(&peer);
    self.Dispatch(Block(7, c.target ? &third : nullptr));
    EXPECT_EQ(third.IncomingCount(), c.where == kTarget ? 1u : 0u);
    EXPECT_EQ(peer.IncomingCount(), c.where == kPeer ? 1u : 0u);
    EXPECT_EQ(self.OutgoingCount(), c.where == kOwnOutgoing ? 1u : 0u);
    EXPECT_EQ(self.IncomingCount(), 0u);
  }
}

TEST(CommunicationInterface, SendReachesAProcessingPeerBeforeItReturns) {
  SCommunicationInterface gui;
  // Handles a block inside PushIncoming, on the caller's thread. Both types are therefore recorded
  // when the second Send returns, and nothing is left in the queue.
  RecordingEnd engine(true);
  gui.SetPeer(&engine);
  gui.Send(Block(12));
  gui.Send(Block(13));
  EXPECT_EQ(engine.processed, (std::vector<int32_t>{12, 13}));
  EXPECT_EQ(engine.IncomingCount(), 0u);
}

TEST(CommunicationInterface, QueuesAreFifoAndEmptyPopsGiveNull) {
  SCommunicationInterface end;
  EXPECT_EQ(end.PopIncoming(), nullptr);
  EXPECT_EQ(end.PopOutgoing(), nullptr);
  for (int32_t t : {1, 2, 3}) {
    end.PushIncoming(Block(t));
    // Pushes alternate between the two queues, 1, 11, 2, 12, 3, 13, so the pops below also show
    // that neither queue disturbs the other.
    end.PushOutgoing(Block(10 + t));
  }
  EXPECT_EQ(end.IncomingCount(), 3u);
  EXPECT_EQ(PopType(end.PopIncoming()), 1);
  EXPECT_EQ(PopType(end.PopIncoming()), 2);
  EXPECT_EQ(PopType(end.PopIncoming()), 3);
  EXPECT_EQ(end.PopIncoming(), nullptr);
  EXPECT_EQ(PopType(end.PopOutgoing()), 11);
  EXPECT_EQ(PopType(end.PopOutgoing()), 12);
  EXPECT_EQ(PopType(end.PopOutgoing()), 13);
  EXPECT_EQ(end.PopOutgoing(), nullptr);
}

// Host and port are compared with the current ones, and a difference in either disconnects once.
// The host comparison is exact, so "LocalHost" counts as a change from "localhost".
TEST(CommunicationInterface, SetAddressDisconnectsOnlyOnAChange) {
  const struct {
    const char *what;
    const char *host;
    int32_t port;
    int disconnects;
  } cases[] = {
      {"same host and port", "localhost", 3128, 0},
      {"port only", "localhost", 3129, 1},
      {"host only", "lab-pc", 3128, 1},
      {"host differs in case", "LocalHost", 3128, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingEnd end;
    // Set directly and not through SetAddress, so the count is still 0 when the call under test is
    // made.
    end.Host = "localhost";
    end.Port = 3128;
    end.SetAddress(c.host, c.port);
    EXPECT_EQ(end.disconnects, c.disconnects);
    EXPECT_EQ(end.Host, c.host);
    EXPECT_EQ(end.Port, c.port);
  }
}

// A new end has no peer and no connection, and its key is -1, the value for a key not yet
// received.
TEST(CommunicationInterface, NewEndAndItsDefaults) {
  SCommunicationInterface end;
  EXPECT_TRUE(end.Host.empty());
  EXPECT_EQ(end.GetPeer(), nullptr);
  EXPECT_EQ(end.Key, -1);
  EXPECT_TRUE(end.Name.empty());
  EXPECT_FALSE(end.IsConnected());
  end.SetName("Corvane GUI");
  EXPECT_EQ(end.Name, "Corvane GUI");
}

TEST(CommunicationInterface, DestructionFreesEveryQueuedBlock) {
  // The sanitizer build reports a leak if any block survives its interface.
  auto end = std::make_unique<SCommunicationInterface>();
  for (int i = 0; i < 5; ++i) {
    // Fills both queues with blocks of different classes, five in each, so the release must cover
    // incoming and outgoing alike.
    end->PushIncoming(new STCPIPSerialBlock(tcpLogMessage, 1, std::string(100, 'x')));
    end->PushOutgoing(Block(i));
  }
  end.reset();
  SUCCEED();
}

} // namespace
