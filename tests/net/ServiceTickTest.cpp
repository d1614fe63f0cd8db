// The service tick, driven without a timer: each change is published once, the request bits of
// the engine log, the sections' error texts, re-entry, and which context is served.
#include "PushTestSupport.h"

#include "core/CVException.h"
#include "core/CounterEvent.h"
#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"

#include <stdexcept>

using namespace pushtest;

namespace {

int CountType(const std::vector<SReceived> &got, int32_t type) { return int(OfType(got, type).size()); }

TEST(ServiceTick, EachChangeIsPublishedOnce) {
  struct Case {
    const char *what;
    int32_t type;
    std::function<void(SServer &)> change;
  } cases[] = {
      {"daemon", tcpEditDemon, [](SServer &s) { s.Daemon->SetFinish(1); }},
      {"plug-ins", tcpPlugins, [](SServer &s) { s.PluginsResendAll = 1; }},
      {"image", tcpSetParsCFG,
       [](SServer &s) { s.Spectrometer->Changed[SSpecImage::siConfigName] = 1; }},
      {"pulse configuration", tcpSetParsCFP, [](SServer &s) { s.Spectrometer->ChangeFlags[0] = 1; }},
      {"experiment", tcpEditTPLEXPfile,
       [](SServer &s) { s.Experiment->itemFlags[SExperiment::sidExpName] = 1; }},
      // A run's move marks only the axis; the clients get it all the same.
      {"moved axis", tcpEditTPLEXPfile, [](SServer &s) { s.Experiment->sweepAxes.GetAxis(0)->SetPosition(0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SPushRig rig;
    rig.server->OnServiceTimer(); // whatever construction marked
    Drain(rig.gui);
    rig.server->OnServiceTimer();
    auto quiet = Drain(rig.gui);
    for (int32_t t : {tcpEditDemon, tcpPlugins, tcpSetParsCFG, tcpSetParsCFP, tcpEditTPLEXPfile})
      EXPECT_EQ(CountType(quiet, t), 0) << "type " << t << " without a change";
    c.change(*rig.server);
    rig.server->OnServiceTimer();
    auto got = Drain(rig.gui);
    EXPECT_EQ(CountType(got, c.type), 1);
    for (int32_t t : {tcpEditDemon, tcpPlugins, tcpSetParsCFG, tcpSetParsCFP, tcpEditTPLEXPfile}) {
      if (t != c.type) {
        EXPECT_EQ(CountType(got, t), 0) << "type " << t;
      }
    }
    rig.server->OnServiceTimer();
    EXPECT_EQ(CountType(Drain(rig.gui), c.type), 0);
  }
}

TEST(ServiceTick, ResendAllLeadsWithItemMinusOne) {
  SPushRig rig;
  STCPIPSerialBlock info(tcpInfoPlugins);
  info.Finalize();
  rig.server->ProcessBlock(info, nullptr);
  EXPECT_TRUE(OfType(Drain(rig.gui), tcpPlugins).empty()); // nothing at once
  rig.server->OnServiceTimer();
  const auto sent = OfType(Drain(rig.gui), tcpPlugins);
  ASSERT_EQ(sent.size(), 1u);
  const auto items = Items(sent[0].payload);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].Tag, -1);
  EXPECT_EQ(rig.server->PluginsResendAll, 0);
}

TEST(ServiceTick, RequestBits) {
  SPushRig rig;
  rig.server->OnServiceTimer();
  Drain(rig.gui);

  // 1: the daemon is asked for state 0 and its counter released, so a step waiting for device
  // commands wakes.
  SCounterEvent *counter = rig.server->Daemon->GetCounter();
  ASSERT_NE(counter, nullptr);
  counter->SetCounter(1);
  EXPECT_EQ(counter->Wait(0), wrTimeout);
  rig.server->SetFlags(1);
  rig.server->OnServiceTimer();
  EXPECT_FALSE(rig.server->TestFlags(1));
  EXPECT_EQ(counter->Wait(0), wrSignaled);
  EXPECT_LT(rig.server->Daemon->GetState(), SDaemon::dsTune);

  // 4096: the streams are marked and the signal axis text rebuilt, published with the experiment.
  rig.AddStream(16, [](uint32_t i) { return double(i); }, "V");
  rig.server->Experiment->streams[0]->xUnit = "s";
  rig.server->Experiment->streams[0]->dwellTime = 4e-9;
  rig.server->Experiment->ClearChanged();
  rig.server->SetFlags(4096);
  rig.server->OnServiceTimer();
  EXPECT_FALSE(rig.server->TestFlags(4096));
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditTPLEXPfile), 1);

  // 2048: an array request goes again once, and the bit is taken.
  rig.AddRequest(1, SDataTransferRequest::kindArray, 0);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 1); // fresh
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 0);
  rig.server->SetFlags(2048);
  rig.server->OnServiceTimer();
  EXPECT_FALSE(rig.server->TestFlags(2048));
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 1);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 0);

  // 1024 with no device changed: taken, nothing to publish.
  rig.server->SetFlags(1024);
  rig.server->OnServiceTimer();
  EXPECT_FALSE(rig.server->TestFlags(1024));
  EXPECT_EQ(CountType(Drain(rig.gui), tcpSetParsCFG), 0);
}

TEST(ServiceTick, TakeFlagsKeepsBitsItDidNotAskFor) {
  SMailBox box;
  box.SetFlags(1 | 2048 | 4096);
  EXPECT_EQ(box.TakeFlags(2048 | 1024), 2048u);
  EXPECT_TRUE(box.TestFlags(1));
  EXPECT_TRUE(box.TestFlags(4096));
  EXPECT_FALSE(box.TestFlags(2048));
  EXPECT_EQ(box.TakeFlags(2048), 0u);
}

TEST(ServiceTick, ChannelsFollowWhatClientsWatch) {
  SPushRig rig;
  SAcquisitionManager &a = *rig.server->Daemon->GetAcquisitionManager();
  rig.AddReadyChannel(std::vector<double>(64, 1.0));
  rig.AddReadyChannel(std::vector<double>(64, 2.0));
  rig.AddRequest(1, SDataTransferRequest::kindChannel, 1);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 1);
  SScopeTraceCopy watched, unwatched;
  ASSERT_TRUE(a.CopyScopeTrace(1, watched));
  ASSERT_TRUE(a.CopyScopeTrace(0, unwatched));
  EXPECT_EQ(watched.state, SScopeTrace::kCollecting); // waits for its next trace
  EXPECT_EQ(unwatched.state, SScopeTrace::kIdle);      // nobody asks: switched off
  // The same trace is not sent twice.
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpDataUpdate), 0);
}

// A peer that re-enters the tick, or throws, when a message of a type reaches it.
class SHostilePeer : public SCommunicationInterface {
public:
  std::function<void(int32_t type)> onMessage;
  void PushIncoming(SDataBlock *block) override {
    const int32_t type = block ? block->MessageType : 0;
    SCommunicationInterface::PushIncoming(block);
    if (onMessage)
      onMessage(type);
  }
};

TEST(ServiceTick, ReenteredTickReturnsAtOnce) {
  SPushRig rig;
  SHostilePeer peer;
  rig.server->SetPeer(&peer);
  rig.server->Daemon->SetFinish(1);
  int nested = 0;
  peer.onMessage = [&](int32_t type) {
    if (type != tcpEditDemon)
      return;
    ++nested;
    rig.server->Daemon->SetFinish(0); // a change the nested tick would publish
    rig.server->OnServiceTimer();
  };
  rig.server->OnServiceTimer();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(CountType(Drain(peer), tcpEditDemon), 1);
  EXPECT_EQ(rig.server->ServiceTicks(), 1u);
  // The change made meanwhile goes with the next tick.
  peer.onMessage = nullptr;
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(peer), tcpEditDemon), 1);
  rig.server->SetPeer(&rig.gui);
}

TEST(ServiceTick, EachSectionLogsItsTextAndThePushStillRuns) {
  enum Thrown { cv, runtime, foreign };
  struct Case {
    int32_t type; // the post that throws
    const char *text;
  } sections[] = {
      {tcpEditDemon, "during OnTimer Daemon set state."},
      {tcpSetParsCFG, "during OnTimer Spectrometer service."},
  };
  for (const Case &c : sections)
    for (Thrown kind : {cv, runtime, foreign}) {
      SCOPED_TRACE(std::string(c.text) + " " + std::to_string(int(kind)));
      SPushRig rig;
      SHostilePeer peer;
      rig.server->SetPeer(&peer);
      rig.server->OnServiceTimer();
      Drain(peer);
      rig.AddStream(8, [](uint32_t i) { return double(i); });
      rig.AddRequest(1, SDataTransferRequest::kindArray, 0);
      rig.server->Daemon->SetFinish(1);
      rig.server->Spectrometer->Changed[SSpecImage::siConfigName] = 1;
      peer.onMessage = [&](int32_t type) {
        if (type != c.type)
          return;
        if (kind == cv)
          throw CVException("the peer is gone");
        if (kind == runtime)
          throw std::runtime_error("the peer is gone");
        throw 42;
      };
      rig.server->OnServiceTimer();
      peer.onMessage = nullptr;
      const auto got = Drain(peer);
      const std::string expected =
          std::string("Error '") + (kind == foreign ? "unknown exception" : "the peer is gone") + "' " + c.text;
      const auto lines = LogLines(got);
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
      EXPECT_EQ(CountType(got, tcpDataUpdate), 1);
      rig.server->SetPeer(&rig.gui);
    }
}

TEST(ServiceTick, ExperimentServiceLogsItsText) {
  struct SThrowingDemon : SDemon {
    using SDemon::SDemon;
    int throwOnCall = 0;
    int calls = 0;
    SExperiment *GetExperiment() override {
      if (++calls == throwOnCall)
        throw std::runtime_error("no experiment today");
      return SDemon::GetExperiment();
    }
  };
  SPushRig rig;
  auto demon = std::make_unique<SThrowingDemon>(rig.server->Compiler.get(), rig.server->Spectrometer.get(),
                                                nullptr, "experiment");
  SThrowingDemon &d = *demon;
  rig.server->Daemon = std::move(demon);
  rig.server->SetPriority(0);
  rig.server->OnServiceTimer();
  Drain(rig.gui);
  d.calls = 0;
  d.throwOnCall = 1; // the experiment service asks first
  rig.server->SetFlags(4096);
  rig.server->OnServiceTimer();
  auto lines = LogLines(Drain(rig.gui));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error 'no experiment today' during OnTimer Experiment service."),
            lines.end());
  // In the last section the rest of it is skipped.
  d.calls = 0;
  d.throwOnCall = 2;
  rig.server->OnServiceTimer();
  lines = LogLines(Drain(rig.gui));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OnTimer error."), lines.end());
  // The tick goes on afterwards.
  d.throwOnCall = 0;
  rig.server->Daemon->SetFinish(1);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditDemon), 1);
}

TEST(ServiceTick, StoppedServiceTicksNoMore) {
  SPushRig rig;
  rig.server->StopService();
  rig.server->Daemon->SetFinish(1);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditDemon), 0);
  EXPECT_EQ(rig.server->ServiceTicks(), 0u);
}

// The host's timer as the engine sees it.
class SRecordingTimer : public SServiceTimer {
public:
  explicit SRecordingTimer(std::vector<std::string> &log) : log_(log) {}
  void SetInterval(int32_t ms) override { log_.push_back("interval " + std::to_string(ms)); }
  void Stop() override { log_.push_back("stop"); }

private:
  std::vector<std::string> &log_;
};

TEST(ServiceTick, IntervalReachesTheRegisteredTimerAndTeardownStopsItFirst) {
  std::vector<std::string> log;
  {
    SPushRig rig;
    rig.server->SetServiceTimer(std::make_unique<SRecordingTimer>(log));
    EXPECT_EQ(log, std::vector<std::string>{"interval 500"});
    rig.server->SetServiceInterval(250);
    EXPECT_EQ(rig.server->ServiceInterval, 250);
    rig.server->SetServiceInterval(0);
    EXPECT_EQ(rig.server->ServiceInterval, 1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"interval 500", "interval 250", "interval 1", "stop"}));
}

} // namespace
