// A client's peer configuration on its context: the item table, list and edit modes of the
// request and window lists, short values, the caps and counts a payload cannot hold, windows
// bound to devices with the sending client's own id, and the dispatcher's two messages.
#include "core/DataBlock.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "net/Server.h"
#include "tests/net/ServerReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A request is a nested block with tag 9, holding its id in item 0 and its kind in item 2.
SSerialBlock Request(int32_t id, int32_t kind) {
  SSerialBlock b(9);
  b.Pack({SSerialBlock(0, id), SSerialBlock(2, kind)});
  return b;
}
// A window record is a nested block with tag 15: the handle in item 1, the device index in item 2.
SSerialBlock Window(int32_t handle, int32_t device) {
  SSerialBlock b(15);
  b.Pack({SSerialBlock(0, int32_t(0)), SSerialBlock(1, handle), SSerialBlock(2, device)});
  return b;
}
SSerialBlock Int(int32_t tag, int32_t v) { return SSerialBlock(tag, v); }
STCPIPSerialBlock Message(int32_t type, const std::vector<SSerialBlock> &items) {
  STCPIPSerialBlock m(type);
  m.Pack(items);
  m.Finalize();
  return m;
}
// A null entry appears as -999 instead of being skipped, so positions are kept and an empty slot
// makes the comparison fail.
std::vector<int32_t> Ids(const SServerContext &c) {
  std::vector<int32_t> ids;
  for (const auto &t : c.DataTransfers)
    ids.push_back(t ? t->RequestId : -999);
  return ids;
}

// Holds two separate targets. Apply calls ApplyPeerConfig directly on context, without the
// dispatcher, while tests that use engine.ProcessBlock change engine.LocalContext or a context
// they pass in. Log lines from both ways reach gui.
class PeerConfig : public ::testing::Test {
protected:
  void SetUp() override {
    engine.SetPeer(&gui);
    engine.SetPriority(mlEcho);
  }
  void TearDown() override { engine.SetPeer(nullptr); }
  int32_t Apply(const std::vector<SSerialBlock> &items, int32_t clientId = 3) {
    STCPIPSerialBlock m = Message(tcpPeerThreadConfig, items);
    return context.ApplyPeerConfig(m, engine, clientId);
  }
  // Log lines that reached the peer.
  std::vector<std::string> Lines() { return LogLines(gui); }
  SCommunicationInterface gui;
  SServer engine{nullptr, "/tmp", 1};
  SServerContext context;
};

} // namespace

TEST_F(PeerConfig, TheItemTable) {
  struct Row {
    const char *what;
    // before builds the starting list through the same call that is being tested; items is the
    // message whose result and remaining ids are checked.
    std::vector<SSerialBlock> before, items;
    // In these rows 0x02 means processing stopped at a bad value. 0x10 goes with a kind-2 request
    // added, rewritten or removed by id, 0x20 with a kind-1 one. Item 6 appending id 5 and then
    // giving it kind 1 returns both, and removal by range returns 0.
    int32_t result;
    std::vector<int32_t> ids;
  };
  // Item 8 packs a range into one value, the first id in the low 16 bits and the last in the high
  // 16: ids 16, 17, 18 and 20 go wherever they stand, and 15, 21 and 3 keep their order. Item 4
  // with index 1 makes the next record overwrite the second request, so 2 becomes 7, and the
  // record after it is appended as 8.
  const std::vector<Row> rows = {
      {"an empty payload", {}, {}, 0, {}},
      {"list mode: count 2, three requests", {}, {Int(3, 2), Request(1, 2), Request(2, 1), Request(3, 2)}, 0x30, {1, 2}},
      {"list mode ignores edit items", {}, {Int(3, 1), Int(7, 1), Int(6, 9), Request(1, 2)}, 0x10, {1}},
      {"item 6 appends a missing id", {}, {Int(6, 5), Request(5, 1)}, 0x30, {5}},
      {"item 6 selects an existing id", {Int(3, 1), Request(5, 2)}, {Int(6, 5), Request(5, 2)}, 0x10, {5}},
      {"item 7 removes the first of two", {Int(3, 2), Request(4, 2), Request(4, 1)}, {Int(7, 4)}, 0x10, {4}},
      {"item 7 of a kind-1 request", {Int(3, 1), Request(4, 1)}, {Int(7, 4)}, 0x20, {}},
      {"item 8 removes 16 to 20",
       {Int(3, 7), Request(15, 2), Request(16, 2), Request(18, 2), Request(20, 2), Request(21, 2), Request(17, 2),
        Request(3, 2)},
       {Int(8, (20 << 16) | 16)},
       0,
       {15, 21, 3}},
      {"item 5 without a match selects nothing", {Int(3, 1), Request(1, 2)}, {Int(5, 9), Request(9, 2)}, 0, {1}},
      {"item 4 selects by index and item 9 moves on",
       {Int(3, 2), Request(1, 2), Request(2, 2)},
       {Int(4, 1), Request(7, 2), Request(8, 2)},
       0x10,
       {1, 7, 8}},
      {"a 2-byte item 0 stops there", {}, {SSerialBlock(0, std::string("ab")), Int(6, 1), Request(1, 2)}, 0x02, {}},
      {"a short count stops there", {}, {SSerialBlock(3, std::string("x")), Request(1, 2)}, 0x02, {}},
      {"a count above the cap", {}, {Int(3, 1025)}, 0x02, {}},
      {"a count the payload cannot hold", {}, {Int(3, 3), Request(1, 2)}, 0x02, {}},
      {"a negative count", {}, {Int(3, -1)}, 0x02, {}},
      {"an index past the cap", {}, {Int(4, 5000), Request(1, 2)}, 0x02, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // All rows share one context, so the list is emptied before the row's own start is built.
    context.DataTransfers.clear();
    Apply(row.before);
    // Discards lines from the setup, so the count below belongs to the tested message alone.
    Lines();
    EXPECT_EQ(Apply(row.items), row.result);
    EXPECT_EQ(Ids(context), row.ids);
    const auto lines = Lines();
    // The expectation is taken from the row's name, so rewording a name can change it. Short
    // values also return 0x02 but log nothing, which is why the result cannot be used instead.
    const bool capped = std::string(row.what).find("cap") != std::string::npos ||
                        std::string(row.what).find("cannot hold") != std::string::npos ||
                        std::string(row.what).find("negative") != std::string::npos;
    ASSERT_EQ(lines.size(), capped ? 1u : 0u);
    if (capped) {
      EXPECT_NE(lines[0].find("Peer configuration of client ''"), std::string::npos) << lines[0];
    }
    // The lock is free again, also after a refusal.
    bool free = false;
    // Another thread does the trying, because a lock still held by this thread might let the same
    // thread in again. join comes before free is read, so a plain bool is enough.
    std::thread([&] {
      free = context.Lock.TryEnter();
      if (free)
        context.Lock.Leave();
    }).join();
    EXPECT_TRUE(free);
  }
}

TEST_F(PeerConfig, IdentitySubscriptionAndSettings) {
  // Items 16 to 19 set the compression of scope, visual buffer, scan buffer and array, and 20 to
  // 23 their point budgets in the same order. The unknown item 77 is passed over without a bit in
  // the result.
  EXPECT_EQ(Apply({Int(0, 0xffff), Int(1, 42), SSerialBlock(2, std::string("Main form")), Int(16, 7), Int(17, -1),
                   Int(18, 2), Int(19, 9), Int(20, 50), Int(21, 1), Int(22, 2), Int(23, 3), Int(77, 1)}),
            0);
  EXPECT_EQ(context.SubscriptionMask.load(), 0xffffu);
  EXPECT_EQ(context.ClientTag, 42);
  EXPECT_EQ(context.ClientNameText(), "Main form");
  EXPECT_EQ(context.ScopeCompression, 7u);
  // The -1 sent in item 17 is kept as its unsigned bit pattern, with no range check at this stage.
  EXPECT_EQ(context.VisualBufferCompression, 0xffffffffu);
  EXPECT_EQ(context.ScanBufferCompression, 2u);
  EXPECT_EQ(context.ArrayCompression, 9u);
  // The budget is stored as sent; the floor of 100 is applied when a scope trace is pushed.
  EXPECT_EQ(context.ScopeMaxPoints, 50);
  EXPECT_EQ(context.VisualBufferMaxPoints, 1);
  EXPECT_EQ(context.ScanBufferMaxPoints, 2);
  EXPECT_EQ(context.ArrayMaxPoints, 3);
  Apply({SSerialBlock(2, std::string())});
  EXPECT_EQ(context.ClientNameText(), "");
  // A line break in a name becomes a question mark, so a client cannot split a log line that
  // quotes its name.
  Apply({SSerialBlock(2, std::string("a\nb"))});
  EXPECT_EQ(context.ClientNameText(), "a?b");
}

TEST_F(PeerConfig, WindowRecordsAndTheirCaps) {
  // List mode: count 2, three records; the third is ignored.
  EXPECT_EQ(Apply({Int(10, 2), Window(11, 99), Window(12, 98), Window(13, 97)}), 0);
  ASSERT_EQ(context.AssociatedForms.size(), 2u);
  EXPECT_EQ(context.AssociatedForms[1].WindowHandle, 12);
  // Item 13 for a device outside the list does nothing; the record stays.
  EXPECT_EQ(Apply({Int(13, 11)}), 0);
  EXPECT_EQ(context.AssociatedForms.size(), 2u);
  // Edit mode: item 12 selects, item 14 appends.
  Apply({Int(12, 12), Window(22, 1), Int(14, 0), Window(33, 2)});
  ASSERT_EQ(context.AssociatedForms.size(), 3u);
  EXPECT_EQ(context.AssociatedForms[1].WindowHandle, 22);
  EXPECT_EQ(context.AssociatedForms[2].WindowHandle, 33);
  EXPECT_EQ(Apply({Int(10, 257)}), 0x02);
  EXPECT_EQ(Apply({Int(10, 2), Window(1, 1)}), 0x02) << "a count its payload cannot hold";
  // The index is refused for its size before the window record behind it is applied.
  EXPECT_EQ(Apply({Int(11, 300), Window(1, 1)}), 0x02);
  // 260 appends pass the cap of 256 whatever the list already holds.
  std::vector<SSerialBlock> many;
  for (int i = 0; i < 260; ++i)
    many.push_back(Int(14, 0));
  EXPECT_EQ(Apply(many), 0x02);
  EXPECT_EQ(context.AssociatedForms.size(), 256u);
  // One line for each of the four refused messages. The long one adds a single line although
  // several appends lie past the cap, because processing stops at the first.
  EXPECT_EQ(Lines().size(), 4u);
}

// Checks the way through ProcessBlock: a loaded configuration supplies real devices, a second
// client binds and unbinds a window, and then in-process requests show the daemon's list following
// the local context.
TEST_F(PeerConfig, TheDispatcherBindsWindowsForTheSendingClientAndRebuildsTheDaemonList) {
  engine.ConfigFolder = CORVANE_SOURCE_DIR "/examples";
  engine.PatternFolder = engine.ConfigFolder;
  engine.Spectrometer->SetThreadMode(0);
  STCPIPSerialBlock load = Message(tcpLoadCFGCFPfile, {Int(0, 0), SSerialBlock(1, std::string("xband.cfg"))});
  engine.ProcessBlock(load, nullptr);
  // More than one device is needed, since index 1 is used below.
  ASSERT_GT(engine.Spectrometer->GetDeviceCount(), 1);
  SDevice *device = engine.Spectrometer->GetDevice(1);
  ASSERT_NE(device, nullptr);

  SServerContext client2;
  client2.ClientId = 2;
  // Item 14 makes a new record and the window block fills it with handle 77 for device 1, the same
  // device fetched above.
  STCPIPSerialBlock bind = Message(tcpDataUpdateRequest, {Int(14, 0), Window(77, 1)});
  engine.ProcessBlock(bind, &client2);
  EXPECT_TRUE(device->IsWindowAttached());
  EXPECT_EQ(device->GetWindowClientId(), 2) << "the sending client's own id, never 0";
  EXPECT_EQ(device->GetWindowHandle(), 77);
  // Item 13 finds the window by its handle. The binding came in a data request and is undone by a
  // peer configuration, so both message types reach the same list.
  STCPIPSerialBlock unbind = Message(tcpPeerThreadConfig, {Int(13, 77)});
  engine.ProcessBlock(unbind, &client2);
  EXPECT_FALSE(device->IsWindowAttached());

  // In-process requests configure the local context; the kind-8 list is rebuilt from it.
  STCPIPSerialBlock requests = Message(tcpDataUpdateRequest, {Int(6, 1), Request(1, 8), Int(6, 2), Request(2, 2)});
  engine.ProcessBlock(requests, nullptr);
  EXPECT_EQ(Ids(*engine.LocalContext), (std::vector<int32_t>{1, 2}));
  // Two requests were added, but the one of kind 2 stays out of the daemon's list. The size is
  // asserted first because element 0 is read next.
  ASSERT_EQ(engine.Daemon->dataRequests.size(), 1u);
  EXPECT_EQ(engine.Daemon->dataRequests[0]->RequestId, 1);
  // Removing request 1 has to rebuild the daemon's list as well, or it would still carry a request
  // the context no longer has.
  STCPIPSerialBlock cancel = Message(tcpDataUpdateRequest, {Int(7, 1)});
  engine.ProcessBlock(cancel, nullptr);
  EXPECT_TRUE(engine.Daemon->dataRequests.empty());
  STCPIPSerialBlock subscribe = Message(tcpPeerThreadConfig, {Int(0, 5)});
  engine.ProcessBlock(subscribe, nullptr);
  EXPECT_EQ(engine.LocalContext->SubscriptionMask.load(), 5u);
  engine.ClearDataTransfers();
  EXPECT_TRUE(engine.LocalContext->DataTransfers.empty()) << "no stale index reads another stream";
}

TEST_F(PeerConfig, LoginLevelsAndTheReply) {
  // The engine's own context starts at level 1, a newly made one at 0.
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), 1);
  EXPECT_EQ(context.AccessLevel.load(), 0);
  // Empties the queue and returns the level from the last configuration reply, or -1 if there was
  // none. Log lines are dropped, and the unique_ptr frees them on continue too.
  auto reply = [&] {
    int32_t level = -1;
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      if (b->MessageType != tcpPeerThreadConfig)
        continue;
      STCPIPSerialBlock items(*b);
      FindIntItem(items, 24, level);
    }
    return level;
  };
  STCPIPSerialBlock basic = Message(tcpPeerThreadConfig, {Int(24, 1)});
  engine.ProcessBlock(basic, nullptr);
  EXPECT_EQ(reply(), 1);
  STCPIPSerialBlock expert = Message(tcpPeerThreadConfig, {Int(24, 3), SSerialBlock(25, std::string("guess"))});
  engine.ProcessBlock(expert, nullptr);
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), 1) << "no password is set: refused, the level kept";
  EXPECT_EQ(reply(), 1);
  // Going down to Observer needs no password, and the 0 reached here makes an unwanted change to 1
  // visible in the next step.
  STCPIPSerialBlock observer = Message(tcpPeerThreadConfig, {Int(24, 0)});
  engine.ProcessBlock(observer, nullptr);
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), 0);
  EXPECT_EQ(reply(), 0);
  // Item 24 inside a data-transfer request changes nothing.
  STCPIPSerialBlock inside = Message(tcpDataUpdateRequest, {Int(24, 1)});
  engine.ProcessBlock(inside, nullptr);
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), 0);
  // The call before emptied the queue, so -1 shows that this message brought no reply of its own.
  EXPECT_EQ(reply(), -1);
}
