// The service tick meeting run starts: while a run sets its axes up and walks them (their
// positions, indexes and change marks), the tick writes the experiment's changes to the window
// and clears them. Runs are started over and over with ticks coming all the time, so the two
// meet at every start; ThreadSanitizer watches what they share.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "tests/core/TempDir.h"
#include "tests/engine/PluginTestSupport.h"
#include "tests/net/SendItems.h"
#include "tests/net/ServerReplies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

TEST(RunStartTickThreaded, TicksMeetingRunStartsLeaveEveryRunFinishedAndItsPositionsPublished) {
  TempDir dir;
  fs::create_directories(dir.File("data"));
  for (const char *f : {"xband.cfg", "xband.cfp"})
    fs::copy_file(kExamples + "/" + f, dir.File(f));
  // A short sweep: the runs end quickly, so many starts fall in the test's time.
  std::string sweep = TempDir::Read(kExamples + "/fieldsweep.exp");
  const std::string from = "sweep0 = X,256,1,B";
  ASSERT_NE(sweep.find(from), std::string::npos);
  sweep.replace(sweep.find(from), from.size(), "sweep0 = X,4,1,B");
  TempDir::Write(dir.File("sweep4.exp"), sweep);

  SCommunicationInterface gui;
  auto server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
  server->ConfigFolder = dir.Path();
  server->PatternFolder = kExamples;
  server->TemplateFolder = dir.Path();
  server->DataFolder = dir.File("data");
  server->SetPriority(0);
  server->SetPeer(&gui);
  gui.SetPeer(server.get());
  server->Spectrometer->SetThreadMode(0);
  std::string logs;
  SendItems(gui, tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  SendItems(gui, tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "sweep4.exp")});
  DrainReplies(gui, logs);
  ASSERT_NE(server->Daemon->GetExperiment(), nullptr) << logs;

  server->SetServiceInterval(2);
  std::atomic<bool> stop{false};
  std::thread ticks([&] {
    while (!stop) {
      server->OnServiceTimer();
      std::this_thread::yield();
    }
  });

  int runs = 0, edits = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  for (; runs < 25 && std::chrono::steady_clock::now() < end; ++runs) {
    SendItems(gui, tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    const bool idle = plugintest::WaitUntil([&] {
      edits += int(RepliesOfType(DrainReplies(gui, logs), tcpEditTPLEXPfile).size());
      return server->Daemon->IsIdle();
    });
    ASSERT_TRUE(idle) << "run " << runs << "\n" << logs;
    ASSERT_NE(server->Daemon->GetState(), SDaemon::dsError) << logs;
  }
  stop = true;
  ticks.join();
  edits += int(RepliesOfType(DrainReplies(gui, logs), tcpEditTPLEXPfile).size());
  RecordProperty("runs", runs);
  EXPECT_GE(runs, 3);
  EXPECT_GT(edits, runs); // the axes' moves reached the window
  EXPECT_GT(server->ServiceTicks(), uint64_t(runs));
  // Every run ends on the axes' first points, and the window was told.
  SExperimentLock lock(*server->Daemon->GetExperiment());
  for (SAxis *a : server->Daemon->GetExperiment()->sweepAxes)
    EXPECT_EQ(a->position, 0) << SAxis::DefaultName(a->type);
}

} // namespace
