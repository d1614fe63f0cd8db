// The live views against an in-process engine on the simulated spectrometer of examples/: a
// view port and the scope subscribe, examples/echo.exp runs, the engine's service tick pushes
// the data, the updates are routed by request id as the main window does, and the view port's
// live trace fills with the run's last data; the scope's digitizer channel fills while the
// experiment then tunes (the run is over before the scope's first trace is collected).
#include "FrameViewFixture.h"
#include "LiveFeeder.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Daemon.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "gui/views/FormScope.h"
#include "net/Server.h"
#include "options/OptionsStore.h"
#include "tests/core/TempDir.h"
#include "tests/net/SendItems.h"

#include <chrono>
#include <thread>

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

class LiveViewsThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = kExamples;
    server->TemplateFolder = kExamples;
    server->PatternFolder = kExamples;
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    server->SetDisplay(true);
    server->Spectrometer->SetThreadMode(0);
    host = std::make_unique<SmallHost>(800, 400);
    view = new TFrameView(host->Host(), 0);
    view->SetParent(host->Host());
    scope = new TFormScope(host->Host(), &options);
    scope->SetParent(host->Host());
    view->Sender = scope->Sender = [this](STCPIPSerialBlock *m) { gui.Send(m); };
  }
  void TearDown() override {
    delete view;
    delete scope;
    view = nullptr;
    scope = nullptr;
    server.reset();
  }
  // What the main window's pump does with the engine's messages for these windows.
  void Pump() {
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      if (b->MessageType == tcpInfoAcqEngine) {
        scope->ProcessEngineBlock(*b);
      } else if (b->MessageType == tcpDataUpdate && b->Payload.size() >= SDataTransferRequest::kRecordSize) {
        SDataTransferRequest h;
        h.ReadRecord(b->Payload.data(), b->Payload.size());
        if (h.RequestId >= 0 && h.RequestId < 20) {
          viewUpdates += view->ProcessDataBlock(h, b->Payload, SDataTransferRequest::kRecordSize);
          lastViewCount = view->TraceCount() ? view->Trace(0).count : 0;
        } else if (h.RequestId >= 40 && h.RequestId < 50 && h.Kind == SDataTransferRequest::kindChannel) {
          scopeUpdates += scope->ProcessTrace(h, b->Payload, SDataTransferRequest::kRecordSize);
        }
      }
    }
    view->RedrawIfRequired();
    scope->RedrawIfRequired();
  }
  void Tick() {
    server->OnServiceTimer();
    Pump();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  TempDir dir;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
  SOptionsStore options;
  std::unique_ptr<SmallHost> host;
  TFrameView *view = nullptr;
  TFormScope *scope = nullptr;
  SStreamList headers; // the window's copy of the experiment's streams: headers only
  int viewUpdates = 0, scopeUpdates = 0;
  uint32_t lastViewCount = 0;
};

} // namespace

TEST_F(LiveViewsThreaded, AnEchoRunFillsTheViewPortAndTheScope) {
  SendItems(gui, tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  SendItems(gui, tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "echo.exp")});
  Pump();
  SExperiment *engineExperiment = server->Daemon->GetExperiment();
  ASSERT_NE(engineExperiment, nullptr);
  headers.push_back(std::make_unique<SDataStream>());
  view->SetTraceSource("echo", &headers, 0, true);
  view->SetBufferSelection(TFrameView::bkArray);
  view->SetViewMode(TFrameView::vmRun, &headers);
  ASSERT_EQ(view->TraceCount(), 1);
  scope->SetActive(true);
  for (int i = 0; i < 20 && scope->State() != TFormScope::ssConnected && scope->State() != TFormScope::ssDisconnected; ++i)
    Tick();

  SendItems(gui, tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 5; ++i)
    Tick();
  while (!server->Daemon->IsIdle() && std::chrono::steady_clock::now() < until)
    Tick();
  ASSERT_TRUE(server->Daemon->IsIdle());
  for (int i = 0; i < 10; ++i)
    Tick();
  EXPECT_GT(scope->ComboChannel1->Items().Count(), 1) << "the engine offered no scope channel";
  EXPECT_GT(viewUpdates, 0);
  ASSERT_TRUE(view->Trace(0).HasData);
  // The last update of the run is drawn: the view shows the engine's final data.
  SDataStream *s = server->Experiment->GetStream(0);
  ASSERT_NE(s, nullptr);
  const uint32_t n = s->PointsAlong(0);
  ASSERT_EQ(view->Trace(0).count, n);
  std::vector<double> want(n);
  s->CopyArray1D(SDataStream::kKindSum, want.data(), n, 0, SAxisIndexes{}, true, 0);
  const SPlotTrace &drawn = view->Plot()->GetData(0);
  ASSERT_EQ(drawn.count, n);
  for (uint32_t i = 0; i < n; ++i)
    ASSERT_NEAR(drawn.y[i], want[i], 1e-6 * (1 + std::fabs(want[i]))) << i;
  // The digitizer's traces keep coming while the experiment tunes.
  SendItems(gui, tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsTune)), SSerialBlock(1, "experiment")});
  const auto tuneUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (scopeUpdates < 3 && std::chrono::steady_clock::now() < tuneUntil)
    Tick();
  SendItems(gui, tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsIdle)), SSerialBlock(1, "experiment")});
  for (int i = 0; i < 5; ++i)
    Tick();
  EXPECT_GT(scopeUpdates, 0);
  EXPECT_TRUE(scope->GetTrace(0)->Received);
  ASSERT_GT(scope->Plot()->TraceCount(), 0);
  EXPECT_GT(scope->Plot()->GetData(0).count, 0u);
}
