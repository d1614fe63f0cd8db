// Data-transfer requests over TCP while a run loop serves the daemon's kind-8 list: clients
// resize their lists and vanish, and the loop's copies stay valid.
#include "core/DataBlock.h"
#include "engine/Demon.h"
#include "net/Server.h"
#include "tests/net/TcpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace tcptest;

namespace {

std::string Request(int32_t id, int32_t kind) {
  return Items({{0, Int(id)}, {2, Int(kind)}}).replace(0, 4, Int(9));
}

} // namespace

TEST(PeerConfigThreaded, ClientsResizeAndLeaveWhileARunLoopFillsTheirRequests) {
  LogRecorder gui;
  SetGUIMailBox(&gui);
  {
    SServer engine(nullptr, "/tmp", 1);
    engine.BindAddress = "127.0.0.1";
    engine.Port = 0;
    engine.Activate();
    std::atomic<bool> stop{false};
    std::atomic<long> filled{0};
    // The run loop's side: a copy of the list under the daemon lock, then the fill.
    std::thread loop([&] {
      while (!stop.load()) {
        engine.Daemon->Lock();
        auto requests = engine.Daemon->dataRequests;
        engine.Daemon->Unlock();
        for (auto &r : requests) {
          if (r->Allocate(64))
            r->Data[63] = 1.0;
          r->State = 2;
          ++filled;
        }
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
      clients.emplace_back([&, c] {
        for (int round = 0; round < 6; ++round) {
          RawPeer p(engine.ListeningPort());
          if (!p.Validate())
            continue;
          for (int n = 1; n <= 8; ++n) {
            // Item 3 with n entries, then n kind-8 requests.
            std::vector<std::pair<int32_t, std::string>> items{{3, Int(n)}};
            for (int i = 0; i < n; ++i)
              items.push_back({9, Request(100 * c + i, 8)});
            p.Send(Frame(tcpDataUpdateRequest, Items(items)));
          }
          if (round % 2)
            p.Abort();
        }
      });
    for (auto &t : clients)
      t.join();
    for (int i = 0; i < 200 && filled.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    loop.join();
    EXPECT_GT(filled.load(), 0);
  }
  SetGUIMailBox(nullptr);
}
