// links: corvane_net corvane_engine corvane_storage corvane_devices corvane_model corvane_streams corvane_core corvane_platform
// A log line from a worker thread to the in-process peer's incoming queue: the mailbox's filter
// and stamp, the engine's Deliver building a tcpLogMessage and the peer's PushIncoming, beside
// a bare push of the same finished block into a queue, on the same kind of thread in the same
// run (counter vs_bare_push: the log path's time over the bare push's; goal below 3, and
// us_per_line below 5).
#include "bench/SecondsPerCall.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "net/CommunicationInterface.h"
#include "net/Server.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

constexpr int kBatch = 1000;

void Drain(SCommunicationInterface &peer) {
  while (SDataBlock *b = peer.PopIncoming())
    delete b;
}

// Runs `fn` kBatch times on a fresh worker thread.
template <class F> void OnWorker(F fn) {
  std::thread t([&] {
    for (int i = 0; i < kBatch; ++i)
      fn(i);
  });
  t.join();
}

void BM_LogLineToPeer(benchmark::State &state) {
  SCommunicationInterface gui;
  SServer server(nullptr, "/tmp", 1);
  server.SetPeer(&gui);
  Drain(gui);
  const auto logBatch = [&] {
    OnWorker([](int i) { GetMailBox()->Post("SDemon", mlError, "Waiting %g s for %s. Counter = %d.", 0.5, "arm", i); });
    Drain(gui);
  };
  for (auto _ : state)
    logBatch();
  if (gui.IncomingCount() != 0 || server.OutgoingCount() != 0)
    state.SkipWithError("lines left in a queue");

  // The reference: the same block, already built, pushed into a queue.
  SMessage m;
  m.Time = 1;
  m.Text = "Waiting 0.5 s for arm. Counter = 1.";
  m.Sender = "SDemon";
  m.Level = mlError;
  STCPIPSerialBlock ready(tcpLogMessage);
  SerializeMessage(m, ready);
  ready.Finalize();
  SCommunicationInterface queue;
  const double bare = SecondsPerCall([&] {
    OnWorker([&](int) { queue.PushIncoming(new STCPIPSerialBlock(ready)); });
    Drain(queue);
  });
  const double logged = SecondsPerCall(logBatch);
  state.counters["us_per_line"] = logged / kBatch * 1e6;
  state.counters["vs_bare_push"] = logged / bare;
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LogLineToPeer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
