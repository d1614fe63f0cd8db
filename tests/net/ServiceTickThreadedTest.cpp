// The service tick against the engine's other threads: a request holding ServerLock, a run loop
// filling prepared slices while a client rebuilds its requests, a configuration reload while
// the tick walks the plug-ins.
#include "PushTestSupport.h"

#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/SweepPlugin.h"
#include "tests/net/SendItems.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace pushtest;

namespace {

using namespace std::chrono_literals;

int CountType(const std::vector<SReceived> &got, int32_t type) { return int(OfType(got, type).size()); }

TEST(ServiceTickThreaded, ATickFindingTheEngineBusySkipsAndPublishesOnTheNext) {
  SPushRig rig;
  rig.server->SetServiceInterval(20);
  rig.server->OnServiceTimer();
  Drain(rig.gui);
  rig.server->Daemon->SetFinish(1);
  std::atomic<bool> held{false}, release{false};
  std::thread request([&] {
    rig.server->Lock();
    held = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
    rig.server->Unlock();
  });
  while (!held)
    std::this_thread::sleep_for(1ms);
  const auto start = std::chrono::steady_clock::now();
  rig.server->OnServiceTimer();
  rig.server->OnServiceTimer(); // a second skip in a row logs nothing more
  const auto waited = std::chrono::steady_clock::now() - start;
  release = true;
  request.join();
  EXPECT_GE(waited, 38ms); // each waited about one interval
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(rig.server->SkippedServiceTicks(), 2u);
  auto got = Drain(rig.gui);
  EXPECT_EQ(CountType(got, tcpEditDemon), 0);
  int notices = 0;
  for (const auto &r : OfType(got, tcpLogMessage))
    notices += r.payload.find("Service tick skipped") != std::string::npos;
  EXPECT_EQ(notices, 1);
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditDemon), 1);
}

// A save renders the experiment holding its lock: the tick (in the window's thread in process)
// does not wait for it, and the change it left goes out on the next tick.
TEST(ServiceTickThreaded, ATickFindingTheExperimentHeldBySaveLeavesItsChangesToTheNext) {
  SPushRig rig;
  rig.server->OnServiceTimer();
  Drain(rig.gui);
  std::atomic<bool> held{false}, release{false};
  std::thread save([&] {
    SExperimentLock lock(*rig.server->Experiment);
    rig.server->Experiment->itemFlags[SExperiment::sidExpName] = 1;
    held = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
  });
  while (!held)
    std::this_thread::sleep_for(1ms);
  rig.server->OnServiceTimer(); // returns while the lock is held
  EXPECT_EQ(rig.server->SavingSkips(), 1u);
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditTPLEXPfile), 0);
  release = true;
  save.join();
  rig.server->OnServiceTimer();
  EXPECT_EQ(CountType(Drain(rig.gui), tcpEditTPLEXPfile), 1);
  EXPECT_EQ(rig.server->SavingSkips(), 1u);
}

// Kind-8 requests filled by a stand-in of the run loop (the daemon's list, then the
// experiment's lock), while a client drops and adds its requests under ServerLock as a TCP
// request would, and ticks come every 10 ms.
TEST(ServiceTickThreaded, PreparedSlicesRequestsAndTicksTogether) {
  SPushRig rig;
  SDataStream &stream = rig.AddStream(4096, [](uint32_t i) { return double(i % 97); });
  SServer &server = *rig.server;
  std::atomic<bool> stop{false};
  std::atomic<int> fills{0};

  std::thread runLoop([&] {
    uint32_t point = 0;
    while (!stop) {
      std::vector<std::shared_ptr<SDataTransfer>> requests;
      server.Daemon->Lock();
      requests = server.Daemon->dataRequests;
      server.Daemon->Unlock();
      {
        SExperimentLock lock(*server.Experiment);
        SStreamDest d;
        d.offset = int32_t(point % 4096);
        d.traceOffset = d.offset;
        const double v = double(point);
        stream.SetDoubleData(d, &v, 1, true);
        for (const auto &r : requests)
          if (r && r->State == 1) {
            stream.ExtractForTransfer(*r, false);
            r->State = 2;
            ++fills;
          }
      }
      ++point;
      std::this_thread::sleep_for(1ms);
    }
  });

  std::thread client([&] {
    int32_t next = 1;
    while (!stop) {
      std::vector<SSerialBlock> items;
      // Drop the oldest two, add two new ones; now and then start over as a new connection.
      if (next % 20 == 0) {
        items.emplace_back(3, int32_t(0));
      } else {
        items.emplace_back(7, next - 2);
        items.emplace_back(7, next - 1);
      }
      for (int k = 0; k < 2; ++k, ++next) {
        SSerialBlock request(9);
        request.Pack({SSerialBlock(0, next), SSerialBlock(2, int32_t(SDataTransferRequest::kindStream)),
                      SSerialBlock(3, int32_t(0))});
        items.emplace_back(6, next);
        items.push_back(std::move(request));
      }
      STCPIPSerialBlock message(tcpDataUpdateRequest);
      message.Pack(items);
      message.Finalize();
      server.Lock();
      server.ProcessBlock(message, nullptr);
      // New requests wait for the run loop.
      {
        std::lock_guard<TCriticalSection> l(server.LocalContext->Lock);
        SExperimentLock lock(*server.Experiment);
        for (auto &t : server.LocalContext->DataTransfers)
          if (t->State == 0)
            t->State = 1;
      }
      server.Unlock();
      std::this_thread::sleep_for(3ms);
    }
  });

  std::atomic<int> updates{0};
  std::thread reader([&] {
    while (!stop) {
      updates += CountType(Drain(rig.gui), tcpDataUpdate);
      std::this_thread::sleep_for(5ms);
    }
  });

  server.SetServiceInterval(10);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    server.OnServiceTimer();
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  runLoop.join();
  client.join();
  reader.join();
  updates += CountType(Drain(rig.gui), tcpDataUpdate);
  EXPECT_GT(fills.load(), 0);
  EXPECT_GT(updates.load(), 0);
  EXPECT_GT(server.ServiceTicks(), 100u);
}

TEST(ServiceTickThreaded, APluginReloadWhileTheTickWalksThePlugins) {
  SPushRig rig;
  SServer &server = *rig.server;
  std::ofstream(rig.folder.Path() + "/p.cfg") << "[a]\ntype = sweep_plugin\ncaption = A\n"
                                                 "[b]\ntype = sweep_plugin\ncaption = B\n";
  server.Spectrometer->Plugins = {keyvalue("a", "sweep_plugin", "A"), keyvalue("b", "sweep_plugin", "B")};
  server.SetServiceInterval(50);
  std::atomic<bool> stop{false};
  std::thread reload([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      server.Lock();
      if (i % 3 == 2)
        server.UnloadPlugins();
      else
        server.LoadPlugins(rig.folder.Path(), "p.cfg");
      server.Unlock();
      std::this_thread::sleep_for(1ms);
    }
    stop = true;
  });
  int reports = 0;
  while (!stop) {
    server.OnServiceTimer();
    reports += CountType(Drain(rig.gui), tcpPlugins);
  }
  reload.join();
  EXPECT_GT(reports, 0);
}

} // namespace
