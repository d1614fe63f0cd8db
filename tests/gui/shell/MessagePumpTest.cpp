// The pump over a real incoming queue: which data updates a crowded queue skips, the time budget
// of a tick, a throwing handler, and a tick from inside a handler.
#include "gui/shell/MessagePump.h"

#include "core/MessageIds.h"
#include "streams/DataTransfer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

SDataBlock *Update(int32_t id, int32_t kind) {
  auto *b = new SDataBlock(tcpDataUpdate);
  b->Payload = SDataTransferRequest(id, kind, 0).Record() + std::string(8, '\x01');
  b->RequestTag = id;
  return b;
}

SDataBlock *LogLine(int32_t tag) {
  auto *b = new SDataBlock(tcpLogMessage);
  b->RequestTag = tag;
  return b;
}

// What the pump handed on: the type and the tag of each message, in order.
struct Seen {
  std::vector<std::string> lines;
  std::vector<std::pair<int32_t, int32_t>> got;
};

void Attach(SMessagePump &p, Seen &seen) {
  p.Process = [&seen](SDataBlock &b) { seen.got.emplace_back(b.MessageType, b.RequestTag); };
  p.Log = [&seen](const std::string &l) { seen.lines.push_back(l); };
}

} // namespace

TEST(MessagePump, ACrowdedQueueSkipsOnlyUpdatesANewerOneOfTheSameRequestFollows) {
  SCommunicationInterface queue;
  // 30 messages: updates of requests 1 and 2 in turn, slice updates (kind 8) of request 3 and
  // log lines; each request's last update comes near the end.
  std::vector<SDataBlock *> sent;
  for (int i = 0; i < 24; ++i) {
    if (i % 4 == 3)
      sent.push_back(LogLine(100 + i));
    else if (i % 4 == 2)
      sent.push_back(Update(3, SDataTransferRequest::kindStream));
    else
      sent.push_back(Update(1 + i % 2, SDataTransferRequest::kindVisualBuffer));
  }
  for (int i = 0; i < 6; ++i)
    sent.push_back(LogLine(200 + i));
  for (SDataBlock *b : sent)
    queue.PushIncoming(b);
  SMessagePump pump(queue);
  Seen seen;
  Attach(pump, seen);
  pump.Clock = [] { return 0u; };
  pump.Tick();
  int updates1 = 0, updates2 = 0, slices = 0, logs = 0;
  for (auto [type, tag] : seen.got) {
    if (type == tcpLogMessage)
      ++logs;
    else if (tag == 1)
      ++updates1;
    else if (tag == 2)
      ++updates2;
    else
      ++slices;
  }
  EXPECT_EQ(logs, 12) << "every log line";
  EXPECT_EQ(slices, 6) << "every slice update";
  // Updates taken while more than 20 wait, with a newer one of their request behind them, go.
  // The message at place k is taken with 29 - k waiting: crowded up to place 8. Request 1 sends
  // at 0, 4, 8, 12, 16, 20 (three skipped), request 2 at 1, 5, 9, ... (two skipped).
  EXPECT_EQ(updates1, 3);
  EXPECT_EQ(updates2, 4);
  EXPECT_EQ(seen.got.back(), std::make_pair(int32_t(tcpLogMessage), 205));
  EXPECT_EQ(pump.StatusCountdown(), 60);
  EXPECT_TRUE(seen.lines.empty());
}

TEST(MessagePump, ExactlyTwentyWaitingIsNotCrowded) {
  SCommunicationInterface queue;
  queue.PushIncoming(Update(1, SDataTransferRequest::kindChannel));
  for (int i = 0; i < 19; ++i)
    queue.PushIncoming(LogLine(i));
  queue.PushIncoming(Update(1, SDataTransferRequest::kindChannel));
  SMessagePump pump(queue);
  Seen seen;
  Attach(pump, seen);
  pump.Clock = [] { return 0u; };
  EXPECT_EQ(pump.Tick(), 21);
}

TEST(MessagePump, TheBudgetEndsATickAndTheRestWaits) {
  SCommunicationInterface queue;
  for (int i = 0; i < 5; ++i)
    queue.PushIncoming(LogLine(i));
  SMessagePump pump(queue);
  Seen seen;
  Attach(pump, seen);
  uint32_t now = 0xFFFFFFF0u; // the tick counter wraps during the run
  pump.Clock = [&now] { return now += 40; };
  EXPECT_EQ(pump.Tick(), 3) << "40, 80, then 120 ms: the third is still handled";
  EXPECT_EQ(pump.Waiting(), 2u);
  queue.PushIncoming(LogLine(9));
  EXPECT_EQ(pump.Tick(), 3);
  ASSERT_EQ(seen.got.size(), 6u);
  EXPECT_EQ(seen.got[3].second, 3) << "the waiting ones first, in order";
  EXPECT_EQ(seen.got[5].second, 9);
}

TEST(MessagePump, AThrowingHandlerCostsOneLineAndATickInsideAHandlerDoesNothing) {
  SCommunicationInterface queue;
  queue.PushIncoming(LogLine(1));
  queue.PushIncoming(new SDataBlock(tcpEditDemon));
  queue.PushIncoming(LogLine(3));
  SMessagePump pump(queue);
  Seen seen;
  pump.Log = [&seen](const std::string &l) { seen.lines.push_back(l); };
  int nested = -1;
  pump.Process = [&](SDataBlock &b) {
    if (b.MessageType == tcpEditDemon)
      throw std::runtime_error("bad item");
    if (b.RequestTag == 3)
      nested = pump.Tick(); // as a modal dialog opened by a message would
    seen.got.emplace_back(b.MessageType, b.RequestTag);
  };
  pump.Clock = [] { return 0u; };
  EXPECT_EQ(pump.Tick(), 2);
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(seen.lines.size(), 1u);
  EXPECT_EQ(seen.lines[0], std::string("Error 'bad item' during '") + MessageTypeName(tcpEditDemon) +
                               "' command processing.");
  EXPECT_EQ(seen.got.size(), 2u);
}
