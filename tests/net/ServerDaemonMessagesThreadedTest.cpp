// The daemon, queue and acquisition-engine messages of the engine's dispatcher: a start refused
// while another daemon is active, the daemon's settings and a client's edit of them (its save
// root confined for a TCP client), the queue and its edits while it runs, and the acquisition
// engine's settings.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "tests/core/TempDir.h"
#include "tests/engine/PluginTestSupport.h"
#include "tests/net/SendItems.h"
#include "tests/net/ServerReplies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

// Two ways lead into the server. Send goes through `gui`, the peer standing for the local window;
// Process hands a message over with a given client's context, which is how a test acts as a TCP
// client. Drain takes the replies from `gui` and puts log text into `logs`, which a test clears
// itself when a check must see new lines only.
class ServerDaemonMessagesThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir.File("data"));
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = dir.Path();
    server->PatternFolder = kExamples;
    server->TemplateFolder = dir.Path();
    server->DataFolder = dir.File("data");
    server->SetPriority(0);
    server->LocalContext->AccessLevel = 3; // the window logged in at Expert
    // The two ends must know each other: the server replies through `gui`, and `gui` delivers what
    // Send gives it to the server.
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    server->Spectrometer->SetThreadMode(0);
    // The configuration is copied because the configuration folder is the temporary one, where
    // tests also place files of their own.
    for (const char *f : {"xband.cfg", "xband.cfp"})
      fs::copy_file(kExamples + "/" + f, dir.File(f));
    std::string sweep = TempDir::Read(kExamples + "/fieldsweep.exp");
    const std::string from = "sweep0 = X,256,1,B";
    // Cuts the sweep from 256 points to 8 to keep the runs short. If the example no longer
    // contains this text, find returns npos and replace throws std::out_of_range, so a changed
    // example stops the setup instead of running the long sweep.
    sweep.replace(sweep.find(from), from.size(), "sweep0 = X,8,1,B");
    TempDir::Write(dir.File("sweep8.exp"), sweep);
  }
  // Destroys the server while `gui` and the temporary folder still exist.
  void TearDown() override { server.reset(); }

  void Send(int32_t type, std::vector<SSerialBlock> items) { SendItems(gui, type, items); }
  void Process(int32_t type, std::vector<SSerialBlock> items, SServerContext *context) {
    ProcessAsClient(*server, type, items, context);
  }
  void LoadConfiguration(const std::string &name) {
    Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, name)});
    Drain();
  }
  std::vector<SReply> Drain() { return DrainReplies(gui, logs); }
  static std::vector<SReply> OfType(const std::vector<SReply> &got, int32_t type) { return RepliesOfType(got, type); }
  static std::vector<int32_t> Tags(const SReply &g) {
    std::vector<int32_t> t;
    for (const auto &it : g.items)
      t.push_back(it.Tag);
    return t;
  }
  // A job item (3: append) running the experiment file once.
  SSerialBlock JobItem(const std::string &file) {
    SJob job;
    job.experiment = std::make_unique<SExperiment>();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
    // compile in a function that returns one.
    EXPECT_TRUE(job.experiment->Load(file, false));
    job.name = "job";
    SSerialBlock item(3);
    job.Write(item, false);
    return item;
  }
  // Returns false if the daemon is still busy after the time limit, one minute by default, so the
  // caller has to check the result.
  bool WaitIdle(int ms = 60000) {
    return plugintest::WaitUntil([&] { return server->Daemon->IsIdle(); }, ms);
  }

  TempDir dir;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
  std::string logs;
};

} // namespace

TEST_F(ServerDaemonMessagesThreaded, AStartIsRefusedWhileAPluginIsActive) {
  SDeviceTimeScale scale{0.01};
  TempDir::Write(dir.File("rig.cfg"), std::string(plugintest::kRigCfg) + R"(
[plugins]
plugins = sweep

[sweep]
type = sweep_plugin
caption = Cavity dip
SweepDevice = Frequency@Source
DigitizerDevice1 = X@Det
CenterSweep = 9.4 GHz
SweepWidth = 100 MHz
TraceLength = 8
)");
  LoadConfiguration("rig.cfg");
  SDaemon *sweep = server->FindPlugin("sweep");
  ASSERT_NE(sweep, nullptr) << logs;
  // Tuning makes the sweep plug-in the active daemon. This must be confirmed before the
  // experiment's start is sent, or there would be nothing to refuse it.
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsTune)), SSerialBlock(1, "sweep")});
  ASSERT_EQ(server->ActiveDaemon(), sweep) << logs;
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
  Drain();
  EXPECT_NE(logs.find("Can not start experiment. Daemon sweep is already active."), std::string::npos) << logs;
  EXPECT_EQ(server->Daemon->GetState(), SDaemon::dsIdle);
  // The refused start is dropped, not kept for later: the experiment must not begin by itself once
  // the sweep ends.
  EXPECT_EQ(server->ParkedStartCount(), 0u);
  // A stop is carried out at once, whatever else is active; the pause toggle of the active
  // daemon itself passes.
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsIdle)), SSerialBlock(1, "experiment")});
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsIdle)), SSerialBlock(1, "sweep")});
  // The stop is sent above, but the plug-in's end is waited for so that it is not still working
  // when the fixture is torn down.
  EXPECT_TRUE(plugintest::WaitEnded(*sweep)) << logs;
}

TEST_F(ServerDaemonMessagesThreaded, ADaemonEditIsAnsweredWithItsChangedItems) {
  LoadConfiguration("xband.cfg");
  Send(tcpEditDemon, {SSerialBlock(19, int32_t(1500)), SSerialBlock(30, "series")});
  const auto all = Drain();
  // The answer to an edit is an information message of the daemon, broadcast to all (-1), and not
  // an echo of the edit's own type.
  EXPECT_TRUE(OfType(all, tcpEditDemon).empty());
  const auto sent = OfType(all, tcpInfoExpDaemon);
  ASSERT_EQ(sent.size(), 1u) << logs;
  EXPECT_EQ(sent[0].mask, 96);
  EXPECT_EQ(sent[0].target, -1);
  const auto tags = Tags(sent[0]);
  EXPECT_NE(std::find(tags.begin(), tags.end(), 19), tags.end());
  EXPECT_NE(std::find(tags.begin(), tags.end(), 30), tags.end());
  // Item 29, the save folder, was not part of the edit, so it must be missing from the reply.
  EXPECT_EQ(std::find(tags.begin(), tags.end(), 29), tags.end()) << "only the changed items";
  EXPECT_EQ(server->Daemon->autoSave.interval, 1500);
  EXPECT_EQ(server->Daemon->ItemStatus(19), SDaemon::isUnchanged) << "cleared with the write";
}

TEST_F(ServerDaemonMessagesThreaded, ATcpClientsSaveRootStaysUnderTheDataRoot) {
  LoadConfiguration("xband.cfg");
  SServerContext client;
  client.ClientId = 8;
  // The cases run in order on one daemon, and each starts from the folder the one before left.
  // "runs" gives data/runs, the two refused paths keep it, and "sub/deeper/.." is reduced to
  // data/sub.
  const std::string root = dir.File("data");
  const struct {
    const char *folder;
    bool refused;
    std::string want; // the folder afterwards
  } cases[] = {
      {"runs", false, root + "/runs"},
      {"../../etc", true, root + "/runs"},
      {"/etc", true, root + "/runs"},
      {"sub/deeper/..", false, root + "/sub"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    logs.clear();
    Process(tcpEditDemon, {SSerialBlock(29, c.folder), SSerialBlock(19, int32_t(700))}, &client);
    Drain();
    EXPECT_EQ(server->Daemon->autoSave.folder, c.want);
    EXPECT_EQ(server->Daemon->autoSave.interval, 700) << "the rest of the edit applies";
    // Reset so that the next case finds 700 only if its own edit set it, including the cases whose
    // folder is refused.
    server->Daemon->autoSave.interval = 0;
    if (c.refused)
      EXPECT_NE(logs.find(std::string("the save folder '") + c.folder + "' is refused"), std::string::npos) << logs;
    else
      EXPECT_EQ(logs.find("refused"), std::string::npos) << logs;
  }
  // Sent back as the engine sent it, the folder is no edit and no refusal.
  logs.clear();
  // The stored folder is an absolute path, a form refused above for "/etc". It passes here because
  // it equals the current value.
  Process(tcpEditDemon, {SSerialBlock(29, server->Daemon->autoSave.folder)}, &client);
  Drain();
  EXPECT_EQ(server->Daemon->autoSave.folder, root + "/sub");
  EXPECT_EQ(logs.find("refused"), std::string::npos) << logs;
  // The window's own choice stays as it is.
  Send(tcpEditDemon, {SSerialBlock(29, dir.File("elsewhere"))});
  // Sent through `gui`, so it is the local window's edit: a folder outside the data root is
  // accepted unchanged.
  EXPECT_EQ(server->Daemon->autoSave.folder, dir.File("elsewhere"));
}

TEST_F(ServerDaemonMessagesThreaded, TheAcquisitionEnginesSettingsGoToEveryClient) {
  LoadConfiguration("xband.cfg");
  SServerContext client;
  client.ClientId = 2;
  Process(tcpInfoAcqEngine, {}, &client);
  auto sent = OfType(Drain(), tcpInfoAcqEngine);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, -1) << "to every client, not only the requester";
  const std::size_t whole = sent[0].items.size();
  // The edit's reply is later required to have fewer items than this full one, which means
  // something only if the full reply has more than one.
  ASSERT_GT(whole, 1u);
  // An edit is answered with a 33 carrying what changed.
  SAcquisitionManager *engine = server->Daemon->GetAcquisitionManager();
  ASSERT_NE(engine, nullptr);
  // The item goes back with the value the engine just reported. Being edited is enough for a
  // reply; the value need not differ.
  SSerialBlock item = sent[0].items.front();
  Process(tcpEditAcqEngine, {item}, &client);
  sent = OfType(Drain(), tcpInfoAcqEngine);
  ASSERT_EQ(sent.size(), 1u) << logs;
  EXPECT_EQ(sent[0].target, -1);
  EXPECT_LT(sent[0].items.size(), whole);
}

TEST_F(ServerDaemonMessagesThreaded, TheQueueIsSentAndItsEditsReachEveryClient) {
  LoadConfiguration("xband.cfg");
  // Two append items in one message give one broadcast, not one for each job.
  Send(tcpEditBatch, {JobItem(dir.File("sweep8.exp")), JobItem(dir.File("sweep8.exp"))});
  auto all = Drain();
  ASSERT_EQ(OfType(all, tcpEditBatch).size(), 1u) << logs;
  EXPECT_EQ(OfType(all, tcpEditBatch)[0].target, -1);
  ASSERT_EQ(server->Queue.GetCount(), 2);
  // Each queued job has its own experiment, already prepared when it enters the queue and not
  // first when its turn comes.
  for (int32_t i = 0; i < 2; ++i) {
    SJob *job = server->Queue.GetJob(i);
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job->experiment, nullptr);
    EXPECT_TRUE(job->experiment->sweepAxes.live);
    EXPECT_EQ(job->experiment->GetReady(), 1) << "prepared on the daemon\n" << logs;
    EXPECT_EQ(job->status, 0) << "changes cleared";
  }
  SServerContext client;
  client.ClientId = 4;
  Process(tcpInfoBatch, {}, &client);
  all = OfType(Drain(), tcpInfoBatch);
  ASSERT_EQ(all.size(), 1u);
  // Unlike an edit, a request for the queue is answered to the asking client alone.
  EXPECT_EQ(all[0].target, 4);
  EXPECT_EQ(all[0].items.size(), 3u); // the count and both jobs
}

// The worker keeps a share of the job it runs: removing that job from the list mid-run frees
// nothing the run still reads (ASan and TSan watch it), and the queue goes on cleanly.
TEST_F(ServerDaemonMessagesThreaded, RemovingTheRunningJobMidQueueIsClean) {
  LoadConfiguration("xband.cfg");
  // The jobs' saves and the series count go under the test's folder.
  server->Daemon->autoSave.folder = dir.File("data");
  Send(tcpEditBatch, {JobItem(dir.File("sweep8.exp")), JobItem(dir.File("sweep8.exp")),
                      JobItem(dir.File("sweep8.exp"))});
  Drain();
  ASSERT_EQ(server->Queue.GetCount(), 3);
  // A weak pointer watches the job without owning it. A shared one would keep the job alive and
  // expired() could never become true.
  std::weak_ptr<SJob> first = server->Queue.GetSharedJob(0);
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRunQueue)), SSerialBlock(1, "experiment")});
  // The worker thread sets runningJob, so it is read under the image lock. Waiting for it makes
  // sure the removal below meets a run in progress.
  ASSERT_TRUE(plugintest::WaitUntil([&] {
    SCustomExperimentDaemonImage::SImageGuard lock(*server->Daemon);
    return server->Daemon->runningJob != nullptr;
  })) << logs;
  // A raw pointer, used for comparison only, so that the test holds no share in the job. The guard
  // ends with the inner block and is not held while the edit is sent.
  SJob *running = nullptr;
  {
    SCustomExperimentDaemonImage::SImageGuard lock(*server->Daemon);
    running = server->Daemon->runningJob.get();
  }
  // Drop the running job under the run.
  int32_t index = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (server->Queue.GetJob(i) == running)
      index = i;
  ASSERT_GE(index, 0);
  // Item 4 removes the job at the given index, where item 3 appends one.
  Send(tcpEditBatch, {SSerialBlock(4, index)});
  Drain();
  // Idle is reached only after the queue has gone on past the removed job; the worker has then
  // given up its share as well.
  ASSERT_TRUE(WaitIdle()) << logs;
  EXPECT_TRUE(first.expired()) << "the dropped job is freed once the run lets it go";
  SCustomExperimentDaemonImage::SImageGuard lock(*server->Daemon);
  EXPECT_EQ(server->Daemon->runningJob, nullptr);
}
