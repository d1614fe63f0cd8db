// The experiment daemon's state machine with a fake worker, its progress items, options, the
// auto-save folder and the serial numbers of a series.
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "platform/win/Windows.h"
#include "ppl/Compiler.h"
#include "storage/BufferedSaveStream.h"
#include "streams/StreamBuffer.h"
#include "tests/engine/DaemonTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/streams/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

using enginetest::PostRecorder;
using enginetest::TestDemon;
using streamtest::LogCapture;
using streamtest::TempFolder;

namespace {

// The tests run the experiment daemon's state machine with fake workers that store their states
// from their own threads. A request goes in through SetState or an edit; the tests then check its
// result, the number of workers made and, after a bounded wait, the state the worker leaves
// behind. The fixture supplies what a start needs: a loaded configuration, an experiment and a job
// list. The plain Demon tests at the end need no worker and cover options, the auto-save folder
// and serial numbers.
class DemonThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    // Without a loaded configuration a start is refused, so this has to precede any request.
    spec.SetRunState(SSpectrometer::rsLoaded);
    demon.experimentToRun = &experiment;
    demon.SetJobList(&jobs);
  }
  // Brings the daemon into `s` the way it gets there in use.
  void Reach(int32_t s) {
    // A failed ASSERT in here returns from Reach alone; the calling test goes on.
    switch (s) {
    case SDaemon::dsIdle:
      break;
    case SDaemon::dsTune:
    case SDaemon::dsRun:
      ASSERT_TRUE(demon.SetState(s));
      ASSERT_EQ(demon.GetState(), s);
      break;
    case SDaemon::dsPause:
      ASSERT_TRUE(demon.SetState(SDaemon::dsRun));
      // False does not mean refused here: the request is passed to the worker, which stores the
      // pause state itself a little later.
      EXPECT_FALSE(demon.SetState(SDaemon::dsPause));
      ASSERT_TRUE(demon.WaitForState(SDaemon::dsPause));
      // The worker stores the pause state, then takes the pause: wait (bounded) for the latter.
      for (int i = 0; i < 500 && !demon.GetPausableWorker()->IsSuspended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(demon.GetPausableWorker()->IsSuspended());
      break;
    default: // 0, 1 and 2 as a worker leaves them
      // The qualified call stores the state directly and goes past the state machine, which would
      // not let a client ask for error or stopping.
      demon.SCustomExperimentDaemonImage::SetState(s);
      break;
    }
  }

  LogCapture log;
  PostRecorder posts;
  SSpectrometer spec;
  SCompiler compiler;
  SExperiment experiment;
  SJobList jobs;
  // Declared last and so destroyed first: its destructor stops the worker while the compiler,
  // spectrometer, experiment and job list still exist.
  TestDemon demon{&compiler, &spec, nullptr, "experiment"};
};

} // namespace

TEST_F(DemonThreaded, StateTable) {
  // The codes are 4 idle, 5 tune, 6 run, 7 queue start and 8 pause. For example, {4, 7, true, 6,
  // 1} is a queue start from idle that makes one worker and settles in run, and {8, 8, true, 6, 0}
  // is a second pause request that resumes the worker already there.
  const struct {
    int32_t current, request;
    bool result;
    int32_t settles; // the state once the worker has done its part
    int workers;     // workers made by the request
  } rows[] = {
      {4, 6, true, 6, 1},  {4, 5, true, 5, 1},  {4, 7, true, 6, 1},  {6, 6, true, 6, 0},  {5, 8, false, 8, 0},
      {6, 8, false, 8, 0}, {8, 8, true, 6, 0},  {6, 4, true, 4, 0},  {5, 4, true, 4, 0},  {8, 4, true, 4, 0},
      {0, 4, true, 4, 0},  {6, 0, true, 0, 0},  {8, 0, true, 0, 0},  {4, 0, true, 0, 0},  {1, 6, false, 1, 0},
      {1, 0, true, 0, 0},  {1, 4, true, 4, 0},  {2, 6, false, 2, 0}, {2, 4, false, 2, 0}, {2, 0, false, 2, 0},
      // Refusals: requests that would start nothing or leave the daemon stuck.
      {4, 1, false, 4, 0}, {4, 2, false, 4, 0}, {4, 3, false, 4, 0}, {6, 2, false, 6, 0}, {4, 8, false, 4, 0},
      {4, 9, false, 4, 0}, {4, -1, false, 4, 0}, {0, 6, false, 0, 0}, {0, 7, false, 0, 0}, {6, 7, false, 6, 0},
      {6, 5, false, 6, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::to_string(row.current) + " -> " + std::to_string(row.request));
    // A new daemon for each row keeps workers and states from carrying over; the spectrometer,
    // experiment and job list are shared.
    TestDemon d{&compiler, &spec, nullptr, "experiment"};
    d.experimentToRun = &experiment;
    d.SetJobList(&jobs);
    // Tune, run and pause are reached through real requests, because their rows need a live
    // worker. The other states are planted directly.
    if (row.current == 5 || row.current == 6 || row.current == 8) {
      ASSERT_TRUE(d.SetState(row.current == 5 ? 5 : 6));
      if (row.current == 8) {
        EXPECT_FALSE(d.SetState(8));
        ASSERT_TRUE(d.WaitForState(8));
      }
    } else if (row.current != 4) {
      d.SCustomExperimentDaemonImage::SetState(row.current);
    }
    // Workers made while reaching the current state are taken off, so the column counts those of
    // the request alone.
    const int before = d.workersMade.load();
    EXPECT_EQ(d.SetState(row.request), row.result);
    // Pausing and stopping settle on the worker's thread, so the state has to be waited for. Where
    // nothing changes, the first poll already matches.
    EXPECT_TRUE(d.WaitForState(row.settles)) << "state " << d.GetState();
    EXPECT_EQ(d.workersMade.load() - before, row.workers);
    if (row.request == 7 && row.result) {
      EXPECT_EQ(d.queueMode.load(), 1);
    }
    if (row.request == 5 && row.result && row.workers) {
      EXPECT_TRUE(d.Worker()->IsTune());
    }
  }
}

TEST_F(DemonThreaded, RefusalsAreLoggedAndStartNothing) {
  const struct {
    const char *what;
    int32_t request;
    int setup; // 0 nothing, 1 no experiment, 2 no configuration, 3 no queue
  } cases[] = {{"client asks for error", 1, 0},      {"client asks for finished", 3, 0},
               {"no experiment", 6, 1},              {"no experiment to tune", 5, 1},
               {"no configuration", 6, 2},           {"queue without configuration", 7, 2},
               {"queue without a job list", 7, 3},   {"pause while idle", 8, 0},
               {"unknown state", 42, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A capture for each case, so that the count of one refusal line belongs to this request.
    LogCapture lines;
    TestDemon d{&compiler, &spec, nullptr, "experiment"};
    d.experimentToRun = c.setup == 1 ? nullptr : &experiment;
    d.SetJobList(c.setup == 3 ? nullptr : &jobs);
    // The spectrometer is shared by the cases, so the state is set both ways; otherwise the cases
    // after "no configuration" would be refused for the wrong reason.
    spec.SetRunState(c.setup == 2 ? SSpectrometer::rsUnloaded : SSpectrometer::rsLoaded);
    // With the marks cleared first, the status of item 2 shows whether the refused request touched
    // the state.
    d.ClearChanged();
    EXPECT_FALSE(d.SetState(c.request));
    EXPECT_EQ(d.GetState(), SDaemon::dsIdle);
    EXPECT_EQ(d.workersMade.load(), 0);
    EXPECT_EQ(d.ItemStatus(2), 0);
    EXPECT_EQ(lines.Count("is refused"), 1);
  }
}

// Both starts leave the daemon idle without a worker, yet the run request returns true and the
// queue request false. A true result therefore does not prove that a run has begun.
TEST_F(DemonThreaded, DevicesNotReady) {
  spec.Devices[0]->State = 2; // the system device in device error
  EXPECT_TRUE(demon.SetState(SDaemon::dsRun)); // the request is taken, nothing starts
  EXPECT_EQ(demon.GetState(), SDaemon::dsIdle);
  EXPECT_EQ(log.Count("SDemon: Spectrometer is not ready to run."), 1);
  EXPECT_FALSE(demon.SetState(SDaemon::dsRunQueue)); // a queue start that finds them so is refused
  EXPECT_EQ(demon.GetState(), SDaemon::dsIdle);
  EXPECT_EQ(demon.workersMade.load(), 0);
  spec.Devices[0]->State = 4;
}

// CreateWorker returns null here, and the daemon must not be left in a run state that no worker
// would ever end.
TEST_F(DemonThreaded, AWorkerThatCannotBeMadeLeavesTheDaemonIdle) {
  demon.makeWorkers = false;
  EXPECT_FALSE(demon.SetState(SDaemon::dsRun));
  EXPECT_EQ(demon.GetState(), SDaemon::dsIdle);
  EXPECT_EQ(log.Count("The experiment worker can not be started."), 1);
}

TEST_F(DemonThreaded, AStartClearsTheFinishForEveryClientFirst) {
  demon.SetFinish(1);
  Reach(SDaemon::dsRun);
  EXPECT_EQ(demon.finish.load(), 0);
  // The first message posted must hold the cleared finish item and nothing else, so clients see
  // the reset before anything about the new run.
  ASSERT_GE(posts.Count(), 1u);
  int32_t type = 0;
  const auto items = posts.Items(0, type);
  EXPECT_EQ(type, tcpInfoExpDaemon);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 12);
  // Starts at -1 so that a value which could not be read is not taken for the expected 0.
  int32_t v = -1;
  items[0].GetValue(v);
  EXPECT_EQ(v, 0);
}

TEST_F(DemonThreaded, AStateItemInAnEditNeverStartsARun) {
  // Tune, run, queue start and pause: none of them may take effect when they arrive as an item,
  // although SetState accepts the first three from idle.
  for (int32_t s : {5, 6, 7, 8}) {
    SSerialBlock b;
    b.Pack({SSerialBlock(2, s)});
    demon.Deserialize(b);
    EXPECT_EQ(demon.GetState(), SDaemon::dsIdle);
    EXPECT_EQ(demon.workersMade.load(), 0);
  }
  Reach(SDaemon::dsRun);
  SSerialBlock stop;
  stop.Pack({SSerialBlock(2, int32_t(4))}); // stopping through an edit goes through the machine
  demon.Deserialize(stop);
  EXPECT_TRUE(demon.WaitForState(SDaemon::dsIdle));
}

TEST_F(DemonThreaded, PauseKeepsTheElapsedTimeFrozen) {
  Reach(SDaemon::dsPause);
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  // Started 100 s ago, paused for the last 40 s and for 5 s before that: 100 - 40 - 5 = 55 s of
  // running time.
  demon.startTime = now - 100;
  demon.pauseStart = now - 40;
  demon.pauseTotal = 5;
  SSerialBlock b;
  demon.Serialize(b);
  EXPECT_DOUBLE_EQ(demon.elapsedTime.load(), 55.0);
  // Longer than one second, so a clock counting whole seconds moves on and an elapsed time that
  // was not frozen would differ.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  demon.Serialize(b);
  EXPECT_DOUBLE_EQ(demon.elapsedTime.load(), 55.0);
  // Resumed, the pause joins the total and the time runs again.
  ASSERT_TRUE(demon.SetState(SDaemon::dsPause));
  EXPECT_EQ(demon.GetState(), SDaemon::dsRun);
  // The 5 s from before plus the 40 s of this pause give 45; the sleep above can only add to it.
  EXPECT_GE(demon.pauseTotal.load(), 45);
  EXPECT_EQ(demon.Worker()->pausesTaken.load(), 1);
}

TEST_F(DemonThreaded, AResumeBeforeTheWorkerBeginsToWaitEndsThePause) {
  // The worker has stored the pause state but not begun to wait when the client resumes.
  Reach(SDaemon::dsRun);
  enginetest::FakeWorker *w = demon.Worker();
  // Holds the worker between storing the pause state and taking the pause, for at most 5 s, so the
  // resume lands in that gap.
  w->holdBeforePause = true;
  EXPECT_FALSE(demon.SetState(SDaemon::dsPause));
  ASSERT_TRUE(demon.WaitForState(SDaemon::dsPause));
  ASSERT_FALSE(w->IsSuspended());
  ASSERT_TRUE(demon.SetState(SDaemon::dsPause)); // resume
  EXPECT_EQ(demon.GetState(), SDaemon::dsRun);
  w->holdBeforePause = false;
  // The worker must come out of TakePause without another resume. If the early one were lost, it
  // would stay suspended and this wait would run out.
  for (int i = 0; i < 2500 && w->pausesEnded.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(w->pausesEnded.load(), 1);
  EXPECT_EQ(w->pausesTaken.load(), 1);
  // The next pause is a pause again.
  EXPECT_FALSE(demon.SetState(SDaemon::dsPause));
  ASSERT_TRUE(demon.WaitForState(SDaemon::dsPause));
  for (int i = 0; i < 500 && !w->IsSuspended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(w->IsSuspended());
  ASSERT_TRUE(demon.SetState(SDaemon::dsPause));
  for (int i = 0; i < 2500 && w->pausesEnded.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(w->pausesEnded.load(), 2);
}

TEST_F(DemonThreaded, PointsAtTheEndOfTheScan) {
  Reach(SDaemon::dsRun);
  demon.SetExperiment(nullptr);
  demon.currentExperiment = &experiment;
  demon.pointsPerScan = 10;
  // 25 points at 10 per scan lie in the third scan, so the end of the scan is at 30. The fake
  // worker does not touch these numbers.
  demon.pointsDone = 25;
  SSerialBlock b;
  demon.Serialize(b);
  EXPECT_EQ(demon.pointsAtScanEnd.load(), 30);
  EXPECT_EQ(demon.ItemStatus(9), 1);
  // Without a scan length there is no end to compute, and Serialize sets the points done to 0 as
  // well.
  demon.pointsPerScan = 0;
  demon.Serialize(b);
  EXPECT_EQ(demon.pointsAtScanEnd.load(), 0);
  EXPECT_EQ(demon.pointsDone.load(), 0);
}

TEST_F(DemonThreaded, TeardownWithAPausedWorker) {
  Reach(SDaemon::dsPause);
  // The destructor of the fixture's daemon must wake and join it; a second one here too.
  auto d = std::make_unique<TestDemon>(&compiler, &spec, nullptr, "experiment");
  d->experimentToRun = &experiment;
  ASSERT_TRUE(d->SetState(SDaemon::dsTune));
  EXPECT_FALSE(d->SetState(SDaemon::dsPause));
  // Unlike Reach, this does not wait for IsSuspended, so the teardown may meet the worker just
  // before its pause or already in it.
  ASSERT_TRUE(d->WaitForState(SDaemon::dsPause));
  d.reset();
}

TEST(Demon, OptionsAndChannels) {
  SSpectrometer spec;
  SDemon demon(nullptr, &spec, nullptr, "experiment");
  SCustomExperimentDaemonImage client;
  client.waitingTime = 5.5;
  client.autoSave.folder = "/data/epr";
  client.autoSave.finalStage = 0x400101;
  client.autoSave.folderFormat = 5;
  client.saveFormat.asciiExtension = "txt";
  client.versionText = "1.2.3";
  client.revertCopy = 1;
  client.tuneTraceLength = 512;
  demon.ApplyOptions(client);
  EXPECT_EQ(demon.waitingTime, 5.5);
  EXPECT_EQ(demon.autoSave.folder, "/data/epr");
  EXPECT_EQ(demon.autoSave.finalStage, 0x400101);
  EXPECT_EQ(demon.autoSave.folderFormat, 5);
  EXPECT_EQ(demon.saveFormat.asciiExtension, "txt");
  EXPECT_EQ(demon.versionText, "1.2.3");
  EXPECT_EQ(demon.revertCopy, 1);
  EXPECT_EQ(demon.tuneTraceLength, 512);
  EXPECT_EQ(demon.ItemStatus(36), 1);
  // The client never set this path; the daemon builds it from its own temporary folder.
  EXPECT_EQ(demon.revertCopyPath, GetPrivateTempFolder() + "/RevertCopy.exp");
  EXPECT_EQ(demon.GetDataChannel(0), nullptr);
  EXPECT_EQ(demon.GetDataChannel(-1), nullptr);
  SBufferedSaveStream stream;
  demon.SetSaveStream(&stream);
  EXPECT_EQ(demon.GetSaveStream(), &stream);
  // Setting the stream on the daemon must also reach its acquisition manager, which holds the same
  // pointer.
  EXPECT_EQ(demon.GetAcquisitionManager()->saveStream, &stream);
  EXPECT_EQ(demon.GetQueuePosition(), 0);
}

TEST(Demon, SerializeMakesTheFolderOfAStageSwitchedOn) {
  TempFolder tmp;
  SDemon demon(nullptr, nullptr, nullptr, "experiment");
  // Neither "auto" nor "2026" exists yet, so both levels have to be created.
  demon.autoSave.folder = tmp.Path() + "/auto/2026";
  demon.autoSaveOn = 1;
  SSerialBlock edit;
  edit.Pack({SSerialBlock(16, int32_t(0x101))});
  demon.Deserialize(edit);
  SSerialBlock out;
  demon.Serialize(out);
  EXPECT_TRUE(DirectoryExists(tmp.Path() + "/auto/2026"));
}

TEST(Demon, NextSerialNumber) {
  TempFolder tmp;
  LogCapture log;
  SDemon demon(nullptr, nullptr, nullptr, "experiment");
  SFileID id;
  id.rootFolder = tmp.Path();
  id.directory = tmp.Path() + "/sub";
  id.nameTemplate = "sample";
  ASSERT_TRUE(ForceDirectories(id.directory));
  {
    std::ofstream ini(tmp.Path() + "/serialid.ini");
    // The file holds the last number used, so the next candidate is 7 + 1 = 8.
    ini << "[sn]\nidx=7\n";
  }
  // Occupies number 8 under the name the series would give it, so the daemon has to move on to 9.
  const std::string taken = MakeNumberedFileName(id.directory, id.nameTemplate, "exp", 8, -1);
  std::ofstream(taken) << "x";
  EXPECT_EQ(demon.NextSerialNumber(id), 9);
  // Read back by Python's own INI reader.
  const std::string cmd = std::string(CORVANE_PYTHON) +
                          " -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]);"
                          " print(c['sn']['idx'])\" " + tmp.Path() + "/serialid.ini";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "9\n");
  // The 9 was written back by the first call, so this one continues at 10 without a file of number
  // 9 on disk.
  EXPECT_EQ(demon.NextSerialNumber(id), 10);

  // Names that would leave the auto-save folder are refused before anything is read or written.
  for (auto bad : {std::pair<std::string, std::string>{tmp.Path() + "/../elsewhere", "sample"},
                   {"/etc", "sample"},
                   {tmp.Path() + "/sub", "../sample"},
                   {tmp.Path() + "/sub", "/tmp/sample"}}) {
    SFileID b = id;
    b.directory = bad.first;
    b.nameTemplate = bad.second;
    // The four pairs leave the root by a parent step or an absolute path, in the directory or in
    // the template. Each gives -1 and one refusal line.
    EXPECT_EQ(demon.NextSerialNumber(b), -1) << bad.first << " " << bad.second;
  }
  EXPECT_EQ(log.Count("is refused"), 4);
  // A missing counter file starts the series at 1.
  TempFolder fresh;
  SFileID f;
  f.rootFolder = f.directory = fresh.Path();
  f.nameTemplate = "s";
  EXPECT_EQ(demon.NextSerialNumber(f), 1);
}
