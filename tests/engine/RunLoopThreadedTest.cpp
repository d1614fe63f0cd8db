// The experiment worker and its run loop on the bundled simulated spectrometer: a run in each
// thread mode gives the same data, point rejection remeasures, a not-ready or failing run keeps
// its error state and says so, a queue runs its jobs and their repeats.
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"
#include "core/CVException.h"
#include "devices/DeviceProp.h"
#include "devices/DeviceTimeBase.h"
#include "devices/InputCommand.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "engine/Demon.h"
#include "engine/DemonThread.h"
#include "engine/RunClock.h"
#include "engine/ServerPost.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "ppl/Compiler.h"
#include "storage/BufferedSaveStream.h"
#include "storage/MatlabAutomation.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"
#include "platform/win/Windows.h"
#include "tests/engine/RunRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using enginetest::kExamples;

class RunLog : public SMailBox {
public:
  RunLog() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~RunLog() override { SetMailBox(nullptr); }
  int Count(const std::string &prefix) const {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const auto &l : lines_)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::string All() const {
    std::lock_guard<std::mutex> g(m_);
    std::string s;
    for (const auto &l : lines_)
      s += l + "\n";
    return s;
  }

  // Runs on the posting thread before a line is kept (a test may hold a thread there); set it
  // before any thread posts.
  std::function<void(const std::string &)> beforeKeep;

protected:
  void Deliver(const SMessage &m) override {
    if (beforeKeep)
      beforeKeep(m.Text);
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(m.Text);
  }

private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

// A save stream handed to the daemon for as long as it lives; it is taken back before the
// stream goes, also when an assertion ends a test early.
class AttachedSaveStream : public SBufferedSaveStream {
public:
  explicit AttachedSaveStream(SDemon &demon) : demon_(demon) { demon_.SetSaveStream(this); }
  ~AttachedSaveStream() override { demon_.SetSaveStream(nullptr); }

private:
  SDemon &demon_;
};

// The general-information posts (code, text) the worker sends to every client.
class InfoRecorder {
public:
  InfoRecorder() {
    SetPostAllHook([this](std::unique_ptr<SDataBlock> block) {
      if (!block)
        return;
      {
        std::lock_guard<std::mutex> g(m_);
        types_.push_back(block->MessageType);
      }
      if (block->MessageType != tcpGeneralInfo)
        return;
      STCPIPSerialBlock msg(*block);
      std::vector<SSerialBlock> items;
      msg.Unpack(items);
      int32_t code = -1;
      std::string text;
      for (const auto &it : items) {
        if (it.Tag == 0)
          it.GetValue(code);
        else if (it.Tag == 1)
          text = it.Data;
      }
      std::lock_guard<std::mutex> g(m_);
      posts_.emplace_back(code, text);
    });
  }
  ~InfoRecorder() { SetPostAllHook({}); }
  std::vector<std::pair<int32_t, std::string>> Posts() const {
    std::lock_guard<std::mutex> g(m_);
    return posts_;
  }
  // How many messages of the type were posted.
  int Count(int32_t type) const {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int>(std::count(types_.begin(), types_.end(), type));
  }

private:
  mutable std::mutex m_; // guards posts_ and types_
  std::vector<std::pair<int32_t, std::string>> posts_;
  std::vector<int32_t> types_;
};

std::string ReadFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// A small echo: 256 points of the digitizer's trace, 4 separations, the given scans.
std::string SmallEcho(int scans) {
  std::string t = ReadFile(kExamples + "/echo.exp");
  t = Replace(t, "transient = T,2000,1,a", "transient = T,256,1,a");
  t = Replace(t, "sweep0 = X,8,1,tau", "sweep0 = X,4,1,tau");
  return Replace(t, "sweep1 = P,1,2,RepTime", "sweep1 = P,1," + std::to_string(scans) + ",RepTime");
}

std::string SmallSweep(int points) {
  std::string t = ReadFile(kExamples + "/fieldsweep.exp");
  return Replace(t, "sweep0 = X,256,1,B", "sweep0 = X," + std::to_string(points) + ",1,B");
}

// A private copy of the example configuration with edits: each pair replaces one text of
// xband.cfg (or of xband.cfp).
class FixtureConfig {
public:
  using SEdits = std::vector<std::pair<std::string, std::string>>;
  FixtureConfig(const SEdits &cfgEdits, const SEdits &cfpEdits = {}) {
    char pattern[] = "/tmp/corvane-runloop-cfg-XXXXXX";
    const char *made = mkdtemp(pattern);
    folder_ = made ? made : "/tmp";
    Write("xband.cfg", cfgEdits);
    Write("xband.cfp", cfpEdits);
  }
  ~FixtureConfig() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const std::string &Folder() const { return folder_; }

private:
  void Write(const std::string &name, const SEdits &edits) {
    std::string text = ReadFile(kExamples + "/" + name);
    for (const auto &[from, to] : edits)
      text = Replace(text, from, to);
    std::ofstream(folder_ + "/" + name) << text;
  }
  std::string folder_;
};

// A private auto-save folder of the daemon, with the final save (header and ".d01") into it.
class AutoSaveFolder {
public:
  AutoSaveFolder(SDemon &demon, const std::string &fileTemplate) {
    char pattern[] = "/tmp/corvane-autosave-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    root_ = made ? made : "/tmp/corvane-autosave-none";
    demon.autoSaveOn = 1;
    demon.autoSave.folder = root_;
    demon.autoSave.fileTemplate = fileTemplate;
    demon.autoSave.finalStage = 0x100 | 0x400000;
    demon.autoSave.finalFormat = 1 | 2;
  }
  ~AutoSaveFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string &Root() const { return root_; }

private:
  std::string root_;
};

// Waits, at most `ms`, until `done` holds.
template <class F> bool WaitFor(F done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The log and the device time scale outlive the rig.
struct RigLog {
  RunLog log;
  SDeviceTimeScale scale{0.001};
};

class Rig : public RigLog, public enginetest::SRunRig {
public:
  using enginetest::SRunRig::SRunRig;
  std::unique_ptr<SExperiment> Load(const std::string &text, const std::string &name = "x.exp") {
    auto e = SRunRig::Load(text, name);
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
};

std::vector<double> StreamValues(SExperiment &e) {
  std::ostringstream out;
  SSaveFormat format;
  format.flags = 0x01000000; // doubles
  EXPECT_TRUE(e.SaveFormatToStream(16, out, format));
  std::vector<double> v;
  std::istringstream in(out.str());
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

} // namespace

TEST(RunLoopThreaded, ARunCompletesAndEveryThreadModeGivesTheSameData) {
  std::vector<double> reference;
  for (int32_t mode : {1, 0, 2}) {
    SCOPED_TRACE(mode);
    InfoRecorder info;
    Rig r(mode);
    auto e = r.Load(SmallEcho(3));
    r.Seed();
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
    EXPECT_EQ(r.log.Count("Experiment is finished. Duration:"), 1) << r.log.All();
    ASSERT_EQ(e->streams.size(), 1u);
    EXPECT_EQ(e->streams[0]->GetScans(), 3);
    EXPECT_EQ(e->dataState, 1); // measured, not saved
    EXPECT_EQ(r.demon->pointsDone.load(), 12);
    const auto posts = info.Posts();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back(), (std::pair<int32_t, std::string>{4, "Experiment execution is finished."}));
    const std::vector<double> values = StreamValues(*e);
    ASSERT_EQ(values.size(), 256u * 4u);
    if (reference.empty())
      reference = values;
    else
      EXPECT_EQ(values, reference);
  }
}

TEST(RunLoopThreaded, RejectedPointsAreMeasuredAgain) {
  Rig r;
  auto e = r.Load(SmallSweep(40));
  r.Seed();
  SDevice *field = r.s.GetDevice(r.s.IndexOfDevice("Field"));
  ASSERT_NE(field, nullptr);
  auto *failure = field->GetProperty(SDummyDevice::dpFailure);
  ASSERT_NE(failure, nullptr);
  failure->Value = 1; // "Failure in 20%"
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  const int rejected = r.log.Count("Point is rejected. Remeasuring.");
  // 80 points with one failure in five: some, never most.
  EXPECT_GT(rejected, 3) << r.log.All();
  EXPECT_LT(rejected, 60);
  // No zeroed point: every point holds two scans of noise around the line.
  for (double v : StreamValues(*e))
    EXPECT_NE(v, 0.0);
}

TEST(RunLoopThreaded, ANotReadyExperimentFailsTheRunAndSaysSo) {
  InfoRecorder info;
  Rig r;
  auto e = r.Load(SmallSweep(4));
  // The program compiles no more: the experiment is not ready at its start.
  e->programCompiled = false;
  e->programText = {"nonsense ("};
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff);
  EXPECT_EQ(r.log.Count("Experiment is not ready"), 1) << r.log.All();
  EXPECT_EQ(r.log.Count("Experiment is not ready Field sweep. PPL: Compilation failed."), 1)
      << "the line says what is not ready\n" << r.log.All();
  bool failedPost = false;
  for (const auto &p : info.Posts()) {
    EXPECT_NE(p.first, 7);
    EXPECT_NE(p.second, "Experiment execution is finished.");
    failedPost = failedPost || p == std::pair<int32_t, std::string>{4, "Experiment execution failed."};
  }
  EXPECT_TRUE(failedPost);
}

TEST(RunLoopThreaded, AQueueRunsEveryJobAndItsRepeats) {
  InfoRecorder info;
  Rig r;
  auto given = r.Load(SmallSweep(3), "given.exp");
  SJobList jobs;
  for (int j = 0; j < 2; ++j) {
    auto job = std::make_unique<SJob>();
    job->experiment = r.Load(SmallSweep(3), "job" + std::to_string(j) + ".exp");
    job->experiment->name = "job" + std::to_string(j);
    job->repeatCount = 2;
    job->startRule = SJob::kStartAfterStart;
    job->startTime = 0;
    jobs.Add(std::move(job));
  }
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  ASSERT_TRUE(r.Run(SDaemon::dsRunQueue)) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(r.log.Count("Run "), 4) << r.log.All();
  EXPECT_EQ(r.log.Count("Run 4. Experiment job1."), 1) << r.log.All();
  const auto posts = info.Posts();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back(), (std::pair<int32_t, std::string>{7, "Queue execution is finished."}));
  EXPECT_EQ(r.demon->currentExperiment.load(), given.get());
}

TEST(RunLoopThreaded, AFailingRunStopsTheQueueAndKeepsItsErrorState) {
  InfoRecorder info;
  Rig r;
  auto given = r.Load(SmallSweep(3), "given.exp");
  SJobList jobs;
  for (int j = 0; j < 2; ++j) {
    auto job = std::make_unique<SJob>();
    job->experiment = r.Load(SmallSweep(40), "job" + std::to_string(j) + ".exp");
    job->experiment->name = "job" + std::to_string(j);
    job->repeatCount = 2;
    jobs.Add(std::move(job));
  }
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  r.Seed();
  // The field controller crashes in one data command of five: the first run fails.
  SDevice *field = r.s.GetDevice(r.s.IndexOfDevice("Field"));
  ASSERT_NE(field, nullptr);
  SDeviceProp *crash = field->GetProperty(SDummyDevice::dpCrash);
  ASSERT_NE(crash, nullptr);
  crash->Value = 1;
  ASSERT_TRUE(r.Run(SDaemon::dsRunQueue)) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff);
  EXPECT_EQ(r.log.Count("Run "), 1) << r.log.All();
  bool failedPost = false;
  for (const auto &p : info.Posts()) {
    EXPECT_NE(p.first, 7) << p.second;
    failedPost = failedPost || p == std::pair<int32_t, std::string>{4, "Queue execution failed."};
  }
  EXPECT_TRUE(failedPost);
}

TEST(RunLoopThreaded, ARefusedAutoSavePathFailsTheRunBeforeAnyDeviceStarts) {
  Rig r;
  auto e = r.Load(SmallSweep(3));
  e->noAutoSave = false;
  const std::string root = fs::temp_directory_path() / "corvane-runloop-root";
  r.demon->autoSaveOn = 1;
  r.demon->autoSave.folder = root;
  r.demon->autoSave.finalStage = 0x100 | 0x400000;
  r.demon->autoSave.subFolder = "../../outside";
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff);
  EXPECT_EQ(r.log.Count("The auto-save path '" + root + "/"), 1) << r.log.All();
  EXPECT_EQ(r.log.Count("Experiment started!"), 0) << r.log.All();
  EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "outside"));
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(RunLoopThreaded, TheFinalSaveWritesTheExperimentIntoTheAutoSaveFolder) {
  Rig r;
  AttachedSaveStream stream(*r.demon);
  auto e = r.Load(SmallSweep(3));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "sweep");
  const std::string &root = folder.Root();
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  EXPECT_EQ(e->dataState, 0);
  int headers = 0, data = 0;
  for (const auto &f : fs::recursive_directory_iterator(root)) {
    headers += f.path().extension() == ".exp";
    data += f.path().extension() == ".d01";
  }
  EXPECT_EQ(headers, 1) << r.log.All();
  EXPECT_EQ(data, 1) << r.log.All();
}

namespace {

// The MATLAB peer of a run: records its calls.
class RecordingMatlab : public SMatlabAutomation {
public:
  explicit RecordingMatlab(std::vector<std::string> &calls, std::mutex &m) : calls_(calls), m_(m) {}
  std::string Execute(const std::string &command) override {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back("Execute " + command);
    return "";
  }
  void PutWorkspaceData(const std::string &name, const std::string &, const std::string &) override {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back("Put " + name);
  }
  void GetWorkspaceData(const std::string &, const std::string &, SWorkspaceValue &) override {}

private:
  std::vector<std::string> &calls_;
  std::mutex &m_;
};

} // namespace

TEST(RunLoopThreaded, TheRunTakesTheDaemonsDataServerLinkAndMatlabTexts) {
  // A data server of the test's own on an ephemeral loopback port: the run must reach it there,
  // not at the link's defaults.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);

  Rig r;
  SBufferedSaveStream stream;
  std::mutex m;
  std::vector<std::string> calls;
  stream.SetMatlabFactory([&] { return std::make_unique<RecordingMatlab>(calls, m); });
  r.demon->SetSaveStream(&stream);
  auto e = r.Load(SmallSweep(1));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "sweep");
  r.demon->autoSave.finalStage = 0x100 | 0x200 | 0x400 | 0x400000; // file, data server, MATLAB
  r.demon->autoSave.finalFormat = 8;
  r.demon->autoSave.matlabTexts = {"init", "cvrun", "", "onScan(cvrun);", "", "onChunk(cvrun);", "onEnd();",
                                   "onFinal(cvrun);", "close"};
  r.demon->dataServerOptions.host = "127.0.0.1";
  r.demon->dataServerOptions.port = ntohs(address.sin_port);
  r.demon->dataServerOptions.header = "RUNLNK";
  ASSERT_TRUE(r.Run()) << r.log.All();
  ASSERT_TRUE(stream.WaitUntilSent(10000));

  pollfd ready{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1) << r.log.All();
  const int peer = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(peer, 0);
  char head[6] = {};
  EXPECT_EQ(::recv(peer, head, sizeof head, MSG_WAITALL), ssize_t(sizeof head));
  EXPECT_EQ(std::string(head, sizeof head), "RUNLNK");
  ::close(peer);
  ::close(listener);
  {
    std::lock_guard<std::mutex> g(m);
    const std::vector<std::string> expected = {"Put cvrun", "Execute onFinal(cvrun);"};
    EXPECT_EQ(calls, expected) << r.log.All();
  }
  r.demon->SetSaveStream(nullptr);
}

TEST(RunLoopThreaded, AClientsStreamRequestIsFilledAtTheEndOfAScan) {
  // The end of a scan serves the requests only when the daemon's lock is free, and the start
  // holds that lock until it returns: the run waits for it, so that a loaded machine cannot
  // let the one scan end first.
  std::mutex m;
  std::condition_variable cv;
  bool launched = false;
  Rig r;
  r.log.beforeKeep = [&](const std::string &line) {
    if (line.rfind("Experiment started!", 0) != 0)
      return;
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(20), [&] { return launched; });
  };
  auto e = r.Load(SmallEcho(1));
  auto request = std::make_shared<SDataTransfer>();
  request->Kind = SDataTransferRequest::kindStream;
  request->Index = 0;
  request->State = 1;
  auto unrelated = std::make_shared<SDataTransfer>();
  unrelated->Index = 5; // no such stream
  unrelated->State = 1;
  r.demon->dataRequests = {request, unrelated};
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsRun));
  {
    std::lock_guard<std::mutex> g(m);
    launched = true;
  }
  cv.notify_all();
  ASSERT_TRUE(r.WaitForRun()) << r.log.All();
  r.log.beforeKeep = nullptr;
  EXPECT_EQ(request->State, 2u);
  EXPECT_EQ(request->Count, 256);
  EXPECT_EQ(unrelated->State, 1u);
  r.demon->dataRequests.clear();
}

TEST(RunLoopThreaded, ATuneRunMeasuresUntilStoppedAndEndsIdle) {
  InfoRecorder info;
  Rig r;
  auto e = r.Load(SmallEcho(1));
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsTune));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (r.log.Count("Experiment started!") == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsTune);
  EXPECT_EQ(r.demon->pointsDone.load(), 0); // no progress bookkeeping while tuning
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsIdle));
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(r.demon->GetWorker() && r.demon->GetWorker()->Finished()) &&
         std::chrono::steady_clock::now() < stopBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(r.log.Count("Experiment terminated!"), 1) << r.log.All();
  EXPECT_NE(e->dataState, 0); // nothing saved
}

TEST(RunLoopThreaded, WarmUpByScansDiscardsTheFirstScans) {
  Rig r;
  auto e = r.Load(SmallEcho(3));
  e->warmUp = 1;
  e->warmUpScans = 2;
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  ASSERT_EQ(e->streams.size(), 1u);
  EXPECT_EQ(e->streams[0]->GetScans(), 3);
  // Two discarded scans and three counted ones were measured.
  EXPECT_EQ(r.demon->pointsDone.load(), 5 * 4);
  EXPECT_EQ(r.demon->storingControl.load(), 0);
}

namespace {

// The field controller reads back the field it was set to: every point of a sweep holds its
// own field, so a point measured in the wrong place or too often shows in the data.
const FixtureConfig::SEdits kFieldReadsBack = {
    {"DataStyle = Signal", "DataStyle = Last"},
    {"par0 = Field, G, write,", "par0 = Field, G, rwrite,"}};

std::string FieldReadBackSweep(int points) {
  return Replace(SmallSweep(points), "sig = ;a;Signal@Field", "sig = ;a;Field@Field");
}

} // namespace

TEST(RunLoopThreaded, WarmUpByTimeDiscardsItsDataAndRestartsAtTheFirstPoint) {
  FixtureConfig config(kFieldReadsBack);
  Rig r(1, config.Folder());
  auto e = r.Load(FieldReadBackSweep(8));
  e->warmUp = 2;
  e->warmUpTime = 0.03;
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  // Points were measured while warming up, and more than two scans' worth.
  EXPECT_GT(r.demon->pointsDone.load(), 2 * 8);
  ASSERT_EQ(e->streams.size(), 1u);
  EXPECT_EQ(e->streams[0]->GetScans(), 2);
  // Every point holds exactly two scans of its own field: nothing of the warm-up is left and
  // the first counted scan began at the first point.
  const std::vector<double> values = StreamValues(*e);
  ASSERT_EQ(values.size(), 8u);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_DOUBLE_EQ(values[i], 2 * (3352.0 + double(i))) << "point " << i;
  EXPECT_EQ(e->streamRunState, 0);
}

TEST(RunLoopThreaded, StoringControlMinusOneNeverCountsAScan) {
  Rig r;
  auto e = r.Load(SmallSweep(4)); // two scans of four points, were they counted
  r.demon->storingControl.store(-1);
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsRun));
  // Five scans' worth measured, none counted.
  EXPECT_TRUE(WaitFor([&] { return r.demon->pointsDone.load() >= 5 * 4; })) << r.log.All();
  ASSERT_EQ(e->streams.size(), 1u);
  EXPECT_EQ(e->streams[0]->GetScans(), 0);
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsRun);
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsIdle));
  EXPECT_TRUE(WaitFor([&] { return r.demon->GetWorker() && r.demon->GetWorker()->Finished(); }));
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(e->sweepAxes.back()->currentRepetition, 0);
  EXPECT_EQ(r.demon->storingControl.load(), -1);
  r.demon->storingControl.store(0);
}

namespace {

// A probe device beside the bundled ones whose "Level" reads random levels 0..32767.
const FixtureConfig::SEdits kLevelProbe = {
    {"devices = Field Source Digitizer", "devices = Field Source Digitizer Probe"},
    {"[aliases]", "[Probe]\nDeviceDLL = DUMMY\nDeviceName = DUMMY\nDeviceVendor = Generic\n"
                  "IsDisabled = 0\nDataStyle = Rand\npar0 = Level, V, read\n\n[aliases]"}};

} // namespace

TEST(RunLoopThreaded, ADecisionReadAfterAPointBypassesItAndThePointIsMeasuredAgain) {
  // A probe gives random levels 0..32767 from a fixed seed; one below 6000 after a point
  // repeats it (about one in five).
  FixtureConfig config(kLevelProbe);
  Rig r(1, config.Folder());
  std::string t = Replace(SmallSweep(16), "sweep0 = X,16,1,B", "sweep0 = X,16,1,B,dec");
  t = Replace(t, "[params]", "[decision]\ndec = csBiggerThan,dtAccept,dtRepeat,6000 V;df;Level@Probe\n\n[params]");
  auto *probe = dynamic_cast<SDummyDevice *>(r.s.GetDevice(r.s.IndexOfDevice("Probe")));
  ASSERT_NE(probe, nullptr) << r.log.All();
  probe->Random().FixSeed(13);
  auto e = r.Load(t);
  ASSERT_EQ(e->decisionStreams.size(), 1u);
  r.Seed();
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  const int bypassed = r.log.Count("Point bypass activated.");
  EXPECT_GT(bypassed, 0) << r.log.All();
  EXPECT_LT(bypassed, 24);
  EXPECT_EQ(r.log.Count("Point is rejected. Remeasuring."), 0);
  // Both scans complete: every bypassed point is measured once more, none is left out.
  ASSERT_EQ(e->streams.size(), 1u);
  EXPECT_EQ(e->streams[0]->GetScans(), 2);
  EXPECT_EQ(r.demon->pointsDone.load(), 2 * 16 + bypassed);
  const std::vector<double> values = StreamValues(*e);
  ASSERT_EQ(values.size(), 16u);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_NE(values[i], 0.0) << "point " << i;
}

TEST(RunLoopThreaded, ATuneRunTakesParameterEditsAndShotChangesBetweenShotGroups) {
  InfoRecorder info;
  Rig r;
  AttachedSaveStream stream(*r.demon);
  auto e = r.Load(SmallSweep(4));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "tune");
  const std::string &root = folder.Root();
  r.demon->autoSave.scanStage = 0x100;
  r.demon->revertCopy = 1;
  r.demon->revertCopyPath = root + "/RevertCopy.exp";
  // A failed assertion below ends the test while the tune runs: the worker is stopped before
  // the experiment, the stream and the folder go.
  Rig::SWorkerStop stopWorker(r);

  SDevice *field = r.s.GetDevice(r.s.IndexOfDevice("Field"));
  ASSERT_NE(field, nullptr);
  SDeviceProp *fieldValue = field->FindProperty("Field");
  ASSERT_NE(fieldValue, nullptr);
  SAxis *signal = e->sweepAxes.front();
  SVariable *b = e->sweepAxes[1]->GetVariable(0);
  ASSERT_NE(SAxis::AsParameter(b), nullptr);
  auto pause = [&] {
    EXPECT_FALSE(r.demon->SetState(SDaemon::dsPause)); // taken by the worker
    return WaitFor([&] { return r.demon->GetState() == SDaemon::dsPause; });
  };

  ASSERT_TRUE(r.demon->SetState(SDaemon::dsTune));
  ASSERT_TRUE(pause()) << r.log.All();
  EXPECT_DOUBLE_EQ(fieldValue->Value, 3352.0); // the sweep's first field
  EXPECT_EQ(field->GetRunSettings().shots, signal->repetitions);
  ASSERT_NE(signal->repetitions, 20);
  // While paused, as a client would: a new field for the parameter and 20 shots.
  SSerialBlock edit(56, 3400.0);
  EXPECT_NE(b->ReadItem(edit), 0);
  ASSERT_TRUE(b->IsFlagged(56));
  r.s.GetSystemDevice()->SetPropertyValue(SSystemDevice::spShots, 20, 0, nullptr, 0);
  GetMailBox()->SetFlags(256);
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsPause)); // resume
  ASSERT_TRUE(WaitFor([&] { return !GetMailBox()->TestFlags(256); })) << r.log.All();
  ASSERT_TRUE(pause()) << r.log.All();
  EXPECT_DOUBLE_EQ(fieldValue->Value, 3400.0);
  EXPECT_FALSE(b->IsFlagged(56));
  EXPECT_EQ(signal->repetitions, 20);
  EXPECT_EQ(field->GetRunSettings().shots, 20);
  EXPECT_EQ(field->GetRunSettings().sequencesPerShot, 1);

  ASSERT_TRUE(r.demon->SetState(SDaemon::dsIdle));
  EXPECT_TRUE(WaitFor([&] { return r.demon->GetWorker() && r.demon->GetWorker()->Finished(); }));
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  EXPECT_TRUE(stream.WaitUntilDelivered(10000));
  // Nothing saved, no final experiment for the clients, no revert copy.
  EXPECT_TRUE(fs::is_empty(root)) << r.log.All();
  EXPECT_EQ(info.Count(tcpFinalTPLEXPfile), 0);
  EXPECT_EQ(r.demon->pointsDone.load(), 0);
}

namespace {

// The field takes a whole list of fields at once and the pulse configuration repeats
// sequences on the hardware: the sweep can be packed into one programming of the devices.
const FixtureConfig::SEdits kMultiWriteField = {{"par0 = Field, G, write,", "par0 = Field, G, mwrite,"}};
const FixtureConfig::SEdits kSequencesOnHardware = {{"SeqOnHardwareReps = None", "SeqOnHardwareReps = Last"}};

} // namespace

TEST(RunLoopThreaded, PackingASweepGivesOneAcquisitionPerPackedGroup) {
  struct Case {
    const char *name;
    const char *pack; // the experiment's pack count
    int sweeps;       // points of the field sweep (of the outer axis too when there is one)
    bool outer;       // a second, unpacked axis outside the field
    int acquisitions; // get-data commands of the whole run (two scans)
  };
  const Case cases[] = {
      {"packed", "1", 8, false, 2},
      {"not packed", "0", 8, false, 2 * 8},
      {"packed inside an outer axis", "1", 4, true, 2 * 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FixtureConfig config(kMultiWriteField, kSequencesOnHardware);
    Rig r(1, config.Folder());
    std::string t = SmallSweep(c.sweeps);
    if (c.outer) {
      t = Replace(t, "sweep1 = P,1,2,RepTime", "sweep1 = Y,3,1,Att\nsweep2 = P,1,2,RepTime");
      t = Replace(t, "[params]", "[params]\nAtt = 10 dB step 1 dB;p;Attenuation@Source");
    }
    t += std::string("\n[pack]\nPackAxis = ") + c.pack + "\n";
    auto e = r.Load(t);
    r.Seed();
    const int before = SDummyDevice::GetLinePosition();
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
    // Each get-data command of the field controller moves the simulated line one place on.
    EXPECT_EQ((SDummyDevice::GetLinePosition() - before + 256) % 256, c.acquisitions);
    const int points = c.sweeps * (c.outer ? 3 : 1);
    EXPECT_EQ(r.demon->pointsDone.load(), 2 * points);
    ASSERT_EQ(e->streams.size(), 1u);
    EXPECT_EQ(e->streams[0]->GetScans(), 2);
    // Every sequence of a packed group reached its own point.
    const std::vector<double> values = StreamValues(*e);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(points));
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_NE(values[i], 0.0) << "point " << i;
  }
}

namespace {

// A run clock that moves only when the worker waits on it or a device takes time on it: the
// trigger times it gives follow from the loop's arithmetic alone, however late threads wake.
class SteppingClock : public SRunClock {
public:
  static constexpr int64_t kFrequency = 1000000000; // counts of 1 ns
  bool Frequency(int64_t &frequency) const override {
    frequency = kFrequency;
    return true;
  }
  int64_t Count() const override { return now_.load(); }
  void SleepFor(std::chrono::microseconds d) override { now_ += int64_t(d.count()) * 1000; }
  void Yield() override { now_ += 1000; }
  void Advance(std::chrono::milliseconds d) { now_ += int64_t(d.count()) * 1000000; }

private:
  std::atomic<int64_t> now_{kFrequency};
};

// A device of its own beside the bundled ones: it notes the run clock's count at every trigger
// (taken right after the loop's repetition wait) and the shot-group time of every arm, can make
// one trigger late, can fail one (or every arm, or its reset) and notes when the spectrometer
// repairs it.
class ProbeDevice : public SDevice {
public:
  ProbeDevice() : SDevice("Probe", nullptr, nullptr) { SetCapability(cpTrigger); }
  SRunClock *clock = &SRunClock::System();
  SteppingClock *stepping = nullptr; // when set, a late trigger takes its time on this clock
  std::size_t lateAt = 0; // 1-based trigger that takes lateBy longer; 0 none
  std::chrono::milliseconds lateBy{0};
  std::size_t failAt = 0; // 1-based trigger that fails with a device error
  bool armThrows = false; // every arm fails with a plain (not a device) exception
  bool resetFails = false; // the reset at the end of the run fails with a device error
  std::atomic<bool> recovered{false};

  void DoCommand(SInputCommand &command, bool) override {
    if (resetFails && command.code == cmSoftReset) {
      SDeviceImage::SetState(2);
      throw CVException("Probe reset failed.");
    }
    if (command.code != cmTrigger)
      return;
    const int64_t now = clock->Count();
    std::size_t n;
    {
      std::lock_guard<std::mutex> g(m_);
      times_.push_back(now);
      n = times_.size();
    }
    if (n == lateAt) {
      if (stepping)
        stepping->Advance(lateBy);
      else
        std::this_thread::sleep_for(lateBy);
    }
    if (n == failAt) {
      SDeviceImage::SetState(2);
      throw CVException("Probe failed.");
    }
  }
  void Arm(SCounterEvent *counter, double shotGroupTime) override {
    if (armThrows)
      throw std::runtime_error("probe arm");
    {
      std::lock_guard<std::mutex> g(m_);
      arms_.push_back(shotGroupTime);
    }
    SDevice::Arm(counter, shotGroupTime);
  }
  void Recover() override {
    recovered = true;
    SDeviceImage::SetState(4);
  }
  // Seconds between trigger i and the first one.
  std::vector<double> Since() const {
    std::lock_guard<std::mutex> g(m_);
    int64_t freq = 1;
    clock->Frequency(freq);
    std::vector<double> t;
    for (int64_t c : times_)
      t.push_back(double(c - times_.front()) / double(freq));
    return t;
  }
  // The shot-group time of every arm.
  std::vector<double> Arms() const {
    std::lock_guard<std::mutex> g(m_);
    return arms_;
  }

private:
  mutable std::mutex m_; // guards times_ and arms_
  std::vector<int64_t> times_;
  std::vector<double> arms_;
};

// Puts a probe at the end of the spectrometer's device list, ready to run.
ProbeDevice *AddProbe(SSpectrometer &s) {
  auto owned = std::make_unique<ProbeDevice>();
  ProbeDevice *probe = owned.get();
  probe->SetSpecImage(&s);
  probe->Index = s.GetDeviceCount();
  probe->SDeviceImage::SetState(4);
  s.Devices.push_back(std::move(owned));
  return probe;
}

std::string SweepWithRepTime(int points, const std::string &repTime) {
  return Replace(SmallSweep(points), "RepTime = 1 ms", "RepTime = " + repTime);
}

int CountFiles(const std::string &root, const std::string &extension) {
  int n = 0;
  for (const auto &f : fs::recursive_directory_iterator(root))
    n += f.path().extension() == extension;
  return n;
}

} // namespace

TEST(RunLoopThreaded, SoftRepetitionTimingPacesTheTriggers) {
  // One repetition of 100 ms per shot group; the third trigger takes 130 ms. Mode 1 spaces
  // every trigger a period after the one before; mode 2 keeps a fixed grid, so the one after
  // the late trigger comes sooner. The run's clock moves only in the loop's waits and in the
  // late trigger, so the times are exact on any machine.
  struct Case {
    int32_t mode;
    std::vector<double> times; // seconds after the first trigger
  };
  const Case cases[] = {
      {1, {0, 0.1, 0.2, 0.33, 0.43, 0.53}},
      {2, {0, 0.1, 0.2, 0.33, 0.4, 0.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    Rig r;
    SteppingClock clock;
    r.demon->SetRunClock(&clock);
    r.s.SoftSync = true;
    r.s.SyncType = c.mode;
    ProbeDevice *probe = AddProbe(r.s);
    probe->clock = &clock;
    probe->stepping = &clock;
    probe->lateAt = 3;
    probe->lateBy = std::chrono::milliseconds(130);
    auto e = r.Load(SweepWithRepTime(3, "100 ms")); // 3 points, 2 scans
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
    EXPECT_EQ(int(r.demon->preciseTiming), 1);
    const std::vector<double> t = probe->Since();
    ASSERT_EQ(t.size(), c.times.size());
    for (std::size_t i = 0; i < t.size(); ++i)
      EXPECT_NEAR(t[i], c.times[i], 1e-6) << "trigger " << i;
    r.demon->SetRunClock(nullptr);
  }
}

TEST(RunLoopThreaded, AFailedRunRepairsTheSpectrometerAndStillSavesItsData) {
  Rig r;
  AttachedSaveStream stream(*r.demon);
  ProbeDevice *probe = AddProbe(r.s);
  probe->failAt = 3;
  auto e = r.Load(SmallSweep(4));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "failed");
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff); // the error state, mapped at the end
  EXPECT_EQ(r.log.Count("Probe failed."), 1) << r.log.All();
  EXPECT_TRUE(probe->recovered.load());
  EXPECT_EQ(r.log.Count("Error in during spectrometer repair."), 0);
  // What was measured before the failure is saved.
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  EXPECT_EQ(CountFiles(folder.Root(), ".exp"), 1) << r.log.All();
  EXPECT_EQ(CountFiles(folder.Root(), ".d01"), 1) << r.log.All();
  EXPECT_EQ(e->dataState, 0);
}

TEST(RunLoopThreaded, ANotReadyJobStopsTheQueueAfterTheJobsBeforeIt) {
  InfoRecorder info;
  Rig r;
  auto given = r.Load(SmallSweep(3), "given.exp");
  SJobList jobs;
  std::vector<SExperiment *> runs;
  for (int j = 0; j < 3; ++j) {
    auto job = std::make_unique<SJob>();
    job->experiment = r.Load(SmallSweep(3), "job" + std::to_string(j) + ".exp");
    job->experiment->name = "job" + std::to_string(j);
    job->repeatCount = 1;
    runs.push_back(job->experiment.get());
    jobs.Add(std::move(job));
  }
  runs[1]->SetReady(0);
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  ASSERT_TRUE(r.Run(SDaemon::dsRunQueue)) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff);
  EXPECT_EQ(r.log.Count("Run "), 1) << r.log.All();
  EXPECT_EQ(r.log.Count("Run 1. Experiment job0."), 1) << r.log.All();
  EXPECT_EQ(r.log.Count("Experiment is not ready job1."), 1) << r.log.All();
  EXPECT_EQ(runs[0]->streams[0]->GetScans(), 2);
  EXPECT_NE(runs[2]->dataState, 1); // never measured
  bool failedPost = false;
  for (const auto &p : info.Posts()) {
    EXPECT_NE(p.first, 7) << p.second;
    failedPost = failedPost || p == std::pair<int32_t, std::string>{4, "Queue execution failed."};
  }
  EXPECT_TRUE(failedPost);
  EXPECT_EQ(r.demon->currentExperiment.load(), given.get());
}

TEST(RunLoopThreaded, TheAutoSaveNameAndFolderTakeDevicePropertyFields) {
  Rig r;
  AttachedSaveStream stream(*r.demon);
  auto e = r.Load(SmallSweep(3));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "sweep_%shots%_%Field@Field%");
  r.demon->autoSave.subFolder = "%Attenuation@Source%";
  SDevice *source = r.s.GetDevice(r.s.IndexOfDevice("Source"));
  ASSERT_NE(source, nullptr);
  SDeviceProp *attenuation = source->FindProperty("Attenuation");
  ASSERT_NE(attenuation, nullptr);
  // The rig waited for the load's start-up values: nothing queued overwrites this one.
  ASSERT_TRUE(r.WaitForDevices());
  attenuation->Value = 12;
  const std::string sub = r.s.ExpandPropertyFields("%Attenuation@Source%");
  const std::string name = "sweep_1_" + r.s.ExpandPropertyFields("%Field@Field%");
  ASSERT_NE(sub.find("12"), std::string::npos) << sub;
  ASSERT_TRUE(r.Run()) << r.log.All();
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  int found = 0;
  for (const auto &f : fs::recursive_directory_iterator(folder.Root()))
    if (f.path().extension() == ".exp") {
      ++found;
      EXPECT_EQ(f.path().parent_path().filename().string(), sub);
      EXPECT_NE(f.path().stem().string().find(name), std::string::npos) << f.path();
    }
  EXPECT_EQ(found, 1) << r.log.All();
  EXPECT_EQ(r.log.All().find("Can not open"), std::string::npos) << "a clean save logs no failure\n"
                                                                 << r.log.All();
}

TEST(RunLoopThreaded, TheRevertCopyKeepsTheDataUnsaved) {
  // The copy takes the daemon's save format.
  struct Case {
    uint32_t formats;
    bool binary, ascii;
  };
  for (const Case &c : {Case{sfHeader | sfBinary, true, false}, Case{sfHeader | sfAscii, false, true}}) {
    SCOPED_TRACE(c.formats);
    Rig r;
    auto e = r.Load(SmallSweep(3));
    r.demon->revertCopy = 1;
    r.demon->revertCopyPath = r.Folder() + "/RevertCopy.exp";
    r.demon->saveFormat.flags = c.formats;
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
    EXPECT_TRUE(fs::exists(r.Folder() + "/RevertCopy.exp")) << r.log.All();
    EXPECT_EQ(fs::exists(r.Folder() + "/RevertCopy.d01"), c.binary) << r.log.All();
    EXPECT_EQ(fs::exists(r.Folder() + "/RevertCopy.dat"), c.ascii) << r.log.All();
    EXPECT_EQ(e->dataState, 1); // measured, not saved: the copy is no save
  }
}

TEST(RunLoopThreaded, AQueuedRunIsSavedAtItsEndEvenWithoutAFinalSaveStage) {
  // Auto-save is on with no final-save destination: a queued run is saved anyway, as a file of
  // the end-of-experiment stage only.
  Rig r;
  AttachedSaveStream stream(*r.demon);
  stream.SeedSerials(5);
  auto given = r.Load(SmallSweep(3), "given.exp");
  AutoSaveFolder folder(*r.demon, "queued");
  r.demon->autoSave.finalStage = 0;
  SJobList jobs;
  auto job = std::make_unique<SJob>();
  job->experiment = r.Load(SmallSweep(3), "job.exp");
  job->experiment->noAutoSave = false;
  SExperiment *run = job->experiment.get();
  job->repeatCount = 1;
  jobs.Add(std::move(job));
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  stream.serialEndOfScan = -1;
  stream.serialEndOfExperiment = -1;
  ASSERT_TRUE(r.Run(SDaemon::dsRunQueue)) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  EXPECT_EQ(CountFiles(folder.Root(), ".exp"), 1) << r.log.All();
  EXPECT_EQ(CountFiles(folder.Root(), ".d01"), 1) << r.log.All();
  EXPECT_EQ(run->dataState, 0);
  EXPECT_GE(stream.serialEndOfExperiment, 0); // the end-of-experiment stage was opened
  EXPECT_EQ(stream.serialEndOfScan, -1);      // and no scan stage
}

TEST(RunLoopThreaded, ASaveStreamShutDownWithTheFinalSaveQueuedSaysWhatWasNotSaved) {
  // The stream's worker is held in its first log line (a refused file) while the run queues
  // its final save behind it; the stream then goes with no time to drain.
  Rig r;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  r.log.beforeKeep = [&](const std::string &line) {
    if (line.rfind("Stream file", 0) != 0)
      return;
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(20), [&] { return open; });
  };
  auto stream = std::make_unique<SBufferedSaveStream>();
  stream->SetDrainTimeout(0);
  r.demon->SetSaveStream(stream.get());
  auto e = r.Load(SmallSweep(3));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "held");
  SFileID refused;
  refused.rootFolder = folder.Root();
  refused.directory = folder.Root();
  refused.nameTemplate = "../out";
  SStreamBuffer blocker(refused, "", 0, 0,
                        SStreamBuffer::kToFile | SStreamBuffer::kCompleteFile | SStreamBuffer::kEndOfExperiment);
  blocker.format = 1;
  blocker.Allocate(4);
  std::memset(blocker.data, 0, 4);
  stream->Push(blocker);
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle);
  r.demon->SetSaveStream(nullptr);
  std::thread shutDown([&] { stream.reset(); });
  // The shut-down takes the queue at once (no drain time); the hold outlasts that by far.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    std::lock_guard<std::mutex> g(m);
    open = true;
  }
  cv.notify_all();
  shutDown.join();
  r.log.beforeKeep = nullptr;
  EXPECT_EQ(r.log.Count("Stream file"), 1) << r.log.All();
  // The final save's opening event, header and data; its end is announced only to a data
  // server, and this stage has none.
  EXPECT_NE(r.log.All().find("3 buffers were not saved at shut-down (during scan 0, end of scan 0, "
                             "end of experiment 3)."),
            std::string::npos)
      << r.log.All();
  EXPECT_EQ(CountFiles(folder.Root(), ".d01"), 0) << r.log.All();
}

TEST(RunLoopThreaded, StreamingDuringTheScanWritesEachSliceOfTheStreamAxisAsItIsDone) {
  // A field sweep streamed to a file during the scan, sliced along its field axis: every point
  // is a slice of its own. The independent TDMS reader finds one data chunk per point of each
  // scan in the during-scan file, and the scans add up to the values the run ends with.
  Rig r;
  AttachedSaveStream stream(*r.demon);
  constexpr int kPoints = 6;
  auto e = r.Load(SmallSweep(kPoints));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "streamed");
  r.demon->autoSave.finalStage = 0;
  r.demon->autoSave.scanStage = SStreamBuffer::kToFile | SStreamBuffer::kDuringScan;
  r.demon->autoSave.streamFormat = 8;
  ASSERT_GE(e->sweepAxes.size(), 3u);
  e->streamAxis = e->sweepAxes[1]->type;
  ASSERT_TRUE(r.Run()) << r.log.All();
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  std::vector<fs::path> files;
  for (const auto &f : fs::recursive_directory_iterator(folder.Root()))
    if (f.is_regular_file() && f.path().extension() == ".tdms")
      files.push_back(f.path());
  ASSERT_EQ(files.size(), 1u) << r.log.All();
  EXPECT_NE(r.log.All().find("is opened."), std::string::npos) << r.log.All();

  const std::string dump = folder.Root() + "/dump.txt";
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " CORVANE_SOURCE_DIR "/tests/interop/read_tdms.py '" +
                         files[0].string() + "' > '" + dump + "'")
                            .c_str()),
            0);
  std::istringstream lines(ReadFile(dump));
  std::vector<double> streamed;
  int chunks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("data ", 0) != 0)
      continue;
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < 4; ++i)
      in >> word; // "data", the path, the type, the count
    ++chunks;
    for (double x; in >> x;)
      streamed.push_back(x);
  }
  // Each scan streams its own points; the run ends with their sum.
  ASSERT_EQ(e->streams.size(), 1u);
  const int scans = e->streams[0]->GetScans();
  ASSERT_GE(scans, 1);
  EXPECT_EQ(chunks, kPoints * scans) << ReadFile(dump);
  const std::vector<double> final = StreamValues(*e);
  ASSERT_EQ(final.size(), std::size_t(kPoints));
  ASSERT_EQ(streamed.size(), std::size_t(kPoints * scans)) << ReadFile(dump);
  for (int i = 0; i < kPoints; ++i) {
    double sum = 0;
    for (int k = 0; k < scans; ++k)
      sum += streamed[std::size_t(k * kPoints + i)];
    EXPECT_NEAR(sum, final[std::size_t(i)], 1e-6 * std::max(1.0, std::fabs(final[std::size_t(i)]))) << i; // floats
  }
}

TEST(RunLoopThreaded, PointsDoneGrowByTheRepetitionsOfEachShotGroup) {
  // Points done count every repetition of the signal axis; the points of a scan (what the
  // points at scan end are counted in) count the same way.
  struct Case {
    const char *name;
    int shots, points, scans;
    int done, perScan;
  };
  const Case cases[] = {
      {"4 repetitions over 4 points", 4, 4, 1, 16, 16},
      {"1 repetition over 3 points, 2 scans", 1, 3, 2, 6, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::string t = Replace(SmallSweep(c.points), "transient = T,1,1,sig",
                            "transient = T,1," + std::to_string(c.shots) + ",sig");
    t = Replace(t, "sweep1 = P,1,2,RepTime", "sweep1 = P,1," + std::to_string(c.scans) + ",RepTime");
    auto e = r.Load(t);
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
    EXPECT_EQ(r.demon->pointsDone.load(), c.done);
    EXPECT_EQ(r.demon->pointsPerScan.load(), c.perScan);
    EXPECT_EQ(e->runProgress[2] * e->runProgress[3], c.perScan);
  }
}

TEST(RunLoopThreaded, TheStreamsTakeTheDaemonsDataRepresentation) {
  struct Case {
    int32_t representation; // the daemon's; -1 keeps its default
    const char *tformat;    // the experiment's own
    int32_t element;
  };
  const Case cases[] = {{-1, "tformat = 2", SDataStream::kFloat}, {2, "tformat = 1", SDataStream::kDouble}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tformat);
    Rig r;
    if (c.representation >= 0)
      r.demon->dataRepresentation = c.representation;
    auto e = r.Load(Replace(SmallSweep(3), "tformat = 1", c.tformat));
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(e->timeFormat, c.element);
    ASSERT_EQ(e->streams.size(), 1u);
    EXPECT_EQ(e->streams[0]->elementType, c.element);
  }
}

TEST(RunLoopThreaded, TheSavedFilesNameTheConfigurationAndHoldItsAliases) {
  // The bundled example: its configuration's name, never the path of its file, and the alias
  // B0 with the field it stands for, in the header and the TDMS file.
  Rig r;
  AttachedSaveStream stream(*r.demon);
  auto e = r.Load(SmallSweep(3));
  e->noAutoSave = false;
  AutoSaveFolder folder(*r.demon, "named");
  r.demon->autoSave.finalFormat = sfHeader | sfBinary | sfTdms;
  ASSERT_TRUE(r.Run()) << r.log.All();
  ASSERT_TRUE(stream.WaitUntilDelivered(10000));
  EXPECT_EQ(e->devConfigFile, "Simulated X-band");
  bool alias = false;
  for (const SDeviceSettings &d : e->deviceSettings)
    alias = alias || (d.deviceName == "aliases" && d.key == "B0");
  EXPECT_TRUE(alias);
  std::string header, tdms, mat;
  for (const auto &f : fs::recursive_directory_iterator(folder.Root())) {
    if (f.path().extension() == ".exp")
      header = ReadFile(f.path().string());
    else if (f.path().extension() == ".tdms")
      tdms = ReadFile(f.path().string());
  }
  // The automatic saves write no MAT file: the experiment saved as one.
  SSaveFormat asMat;
  asMat.flags = sfMat;
  ASSERT_TRUE(e->SaveAll2File(folder.Root() + "/direct", asMat, false));
  mat = ReadFile(folder.Root() + "/direct.mat");
  // A MAT file keeps texts as 16-bit characters, names as bytes.
  auto holds = [](const std::string &bytes, const std::string &text) {
    std::string wide;
    for (char ch : text)
      wide += std::string{ch, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
  };
  EXPECT_FALSE(mat.empty()) << r.log.All();
  EXPECT_TRUE(holds(mat, "Simulated X-band"));
  EXPECT_TRUE(holds(mat, "B0"));
  EXPECT_NE(header.find("dconfig = Simulated X-band\n"), std::string::npos) << header;
  EXPECT_NE(header.find("[aliases]\nB0 = "), std::string::npos) << header;
  EXPECT_EQ(header.find(kExamples), std::string::npos) << header;
  EXPECT_NE(tdms.find("Simulated X-band"), std::string::npos);
  EXPECT_NE(tdms.find("B0"), std::string::npos);
}

TEST(RunLoopThreaded, APauseAskedForBetweenQueueRunsIsNotTakenInTheNextRun) {
  Rig r;
  auto given = r.Load(SmallSweep(3), "given.exp");
  SJobList jobs;
  auto job = std::make_unique<SJob>();
  job->experiment = r.Load(SmallSweep(3), "job.exp");
  job->repeatCount = 2;
  jobs.Add(std::move(job));
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  // Posted by the worker between the two runs.
  r.log.beforeKeep = [&](const std::string &text) {
    if (text.rfind("Run 2.", 0) == 0)
      if (SPausableThread *w = r.demon->GetPausableWorker())
        w->RequestPause();
  };
  const bool ended = r.Run(SDaemon::dsRunQueue, 20000);
  r.log.beforeKeep = nullptr;
  if (!ended)
    r.demon->Resume();
  ASSERT_TRUE(ended) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  EXPECT_EQ(r.log.Count("Run "), 2) << r.log.All();
}

TEST(RunLoopThreaded, ATuneEditOfTheRepetitionsArmsTheDevicesWithTheNewShotGroupTime) {
  Rig r;
  ProbeDevice *probe = AddProbe(r.s);
  auto e = r.Load(SmallSweep(4)); // a repetition time of 1 ms
  SAxis *signal = e->sweepAxes.front();
  ASSERT_EQ(signal->repetitions, 1);
  auto pause = [&] {
    EXPECT_FALSE(r.demon->SetState(SDaemon::dsPause)); // taken by the worker
    return WaitFor([&] { return r.demon->GetState() == SDaemon::dsPause; });
  };
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsTune));
  ASSERT_TRUE(pause()) << r.log.All();
  // As a client would: 20 repetitions of the signal axis.
  signal->SetRepetitions(20);
  GetMailBox()->SetFlags(256);
  // The pause was taken before the arm of its shot group: that one keeps the old time, the
  // next one is armed with the edit.
  const std::size_t before = probe->Arms().size();
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsPause)); // resume
  ASSERT_TRUE(WaitFor([&] { return probe->Arms().size() > before + 1; })) << r.log.All();
  ASSERT_TRUE(r.demon->SetState(SDaemon::dsIdle));
  EXPECT_TRUE(WaitFor([&] { return r.demon->GetWorker() && r.demon->GetWorker()->Finished(); }));
  const std::vector<double> arms = probe->Arms();
  ASSERT_GT(arms.size(), before + 1);
  EXPECT_NEAR(arms[before], 0.001, 1e-9);
  EXPECT_NEAR(arms[before + 1], 20 * 0.001, 1e-9);
}

TEST(RunLoopThreaded, AScanEndedWhileWarmingUpByTimeStillMarksUnsavedData) {
  Rig r;
  auto e = r.Load(SmallSweep(3));
  e->warmUp = 2;
  e->warmUpTime = 3600; // never over within the run
  GetMailBox()->ClearFlags(2048);
  // The finish flag ends the run after its first scan.
  r.log.beforeKeep = [&](const std::string &text) {
    if (text == "Experiment started!")
      r.demon->finish.store(1);
  };
  ASSERT_TRUE(r.Run()) << r.log.All();
  r.log.beforeKeep = nullptr;
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  EXPECT_TRUE(GetMailBox()->TestFlags(2048));
  EXPECT_EQ(e->dataState, 1);
  ASSERT_EQ(e->streams.size(), 1u);
  EXPECT_EQ(e->streams[0]->GetScans(), 0); // nothing counted
  r.demon->finish.store(0);
  GetMailBox()->ClearFlags(2048);
}

TEST(RunLoopThreaded, FailuresAreLoggedInTheWordsOfWhereTheyHappened) {
  struct Case {
    const char *name;
    std::function<void(Rig &, ProbeDevice &, SExperiment &)> arrange;
    std::string line; // the error line, exactly
  };
  const Case cases[] = {
      {"a plain exception in the loop",
       [](Rig &, ProbeDevice &p, SExperiment &) { p.armThrows = true; }, "Internal error. Critical stop."},
      {"a failure of the serial number of the save at the end of a scan",
       [](Rig &r, ProbeDevice &, SExperiment &e) {
         // A save of each scan, whose series counter cannot be written: a folder holds its name.
         e.noAutoSave = false;
         r.demon->autoSaveOn = 1;
         r.demon->autoSave.folder = r.Folder();
         r.demon->autoSave.scanStage = 0x100;
         r.demon->autoSave.finalStage = 0;
         fs::create_directory(r.Folder() + "/" + SDemon::kSerialFile);
       },
       "Internal error in loop service code. Critical stop."},
      {"a device failure in the reset at the end",
       [](Rig &r, ProbeDevice &p, SExperiment &) {
         p.resetFails = true;
         p.SetDeviceThread(r.s.GetSharedDeviceThread()); // its queued commands run there
       },
       "SDaemon::CommandCounter exception."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    AttachedSaveStream stream(*r.demon);
    ProbeDevice *probe = AddProbe(r.s);
    auto e = r.Load(SmallSweep(3));
    c.arrange(r, *probe, *e);
    ASSERT_TRUE(r.Run()) << r.log.All();
    EXPECT_EQ(r.log.Count(c.line), 1) << r.log.All();
    EXPECT_EQ(r.log.All().find(c.line + " ("), std::string::npos) << r.log.All();
    EXPECT_EQ(r.log.Count("Error '"), 0) << r.log.All();
    EXPECT_NE(r.demon->GetState(), SDaemon::dsIdle);
  }
}

TEST(RunLoopThreaded, TheFastBufferOfTheLogIsReleasedAtTheEndOfARun) {
  Rig r;
  auto e = r.Load(SmallSweep(3));
  r.log.SetDeferred(true);
  ASSERT_TRUE(r.Run()) << r.log.All();
  r.log.SetDeferred(false);
  EXPECT_EQ(r.log.Count("ReleaseFastBuffer"), 1) << r.log.All();
  EXPECT_EQ(r.log.Count("Experiment started!"), 1) << r.log.All();
}

TEST(RunLoopThreaded, ADecisionWithoutItsStreamFailsTheRunAndSaysSo) {
  // A decision on the signal axis whose stream was never made.
  FixtureConfig config(kLevelProbe);
  Rig r(1, config.Folder());
  std::string t = Replace(SmallSweep(3), "transient = T,1,1,sig", "transient = T,1,1,sig,dec");
  t = Replace(t, "[params]", "[decision]\ndec = csBiggerThan,dtAccept,dtRepeat,6000 V;df;Level@Probe\n\n[params]");
  auto e = r.Load(t);
  SVariable *dec = e->sweepAxes.front()->FindVariable("dec");
  ASSERT_NE(dec, nullptr);
  dec->streamIndex = -1;
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.log.Count("Decisions. Can not find SStreamDest"), 1) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsOff);
}

TEST(RunLoopThreaded, AQueueWritesItsFileTemplatesWhileAClientReadsTheDaemon) {
  // Three jobs of their own names run while another thread serialises the daemon's items, as
  // the dispatcher does for a client.
  Rig r;
  auto given = r.Load(SmallSweep(2), "given.exp");
  SJobList jobs;
  for (int j = 0; j < 3; ++j) {
    auto job = std::make_unique<SJob>();
    job->experiment = r.Load(SmallSweep(2), "job" + std::to_string(j) + ".exp");
    job->name = "job_template_long_enough_to_live_on_the_heap_" + std::to_string(j);
    job->repeatCount = 1;
    jobs.Add(std::move(job));
  }
  r.demon->SetExperiment(given.get());
  r.demon->SetJobList(&jobs);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread client([&] {
    while (!done.load()) {
      {
        SSerialBlock block;
        std::lock_guard<TCriticalSection> lock(*r.demon->lock);
        r.demon->SetAllChanged();
        r.demon->Serialize(block);
        ++reads;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const bool ended = r.Run(SDaemon::dsRunQueue, 30000, 1000);
  done.store(true);
  client.join();
  ASSERT_TRUE(ended) << r.log.All();
  EXPECT_EQ(r.log.Count("Run "), 3) << r.log.All();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(r.demon->autoSave.fileTemplate, "");
}

TEST(RunLoopThreaded, WithTwoTriggersAPackedGroupEndsWhenItsTraceOffsetReachesTheSequences) {
  // Eight packed points, two triggers per point: the trace offset grows by two a sequence and
  // reaches the sequences per shot after four, so each scan takes two acquisitions.
  FixtureConfig config(kMultiWriteField, kSequencesOnHardware);
  Rig r(1, config.Folder());
  std::string t = Replace(SmallSweep(8), "triggers = 1", "triggers = 2");
  t += "\n[pack]\nPackAxis = 1\n";
  auto e = r.Load(t);
  ASSERT_EQ(e->GetTriggers(), 2);
  r.Seed();
  const int before = SDummyDevice::GetLinePosition();
  ASSERT_TRUE(r.Run()) << r.log.All();
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  EXPECT_EQ((SDummyDevice::GetLinePosition() - before + 256) % 256, 2 * 2);
}

TEST(RunLoopThreaded, ADecisionOfASequenceTakesItsOwnSlotOfThePackedGroup) {
  // Eight packed points with a decision on the signal axis: each sequence's decision takes a
  // slot of the trace offset beside the trigger's, so the offset grows by two a sequence and a
  // shot group holds four sequences.
  FixtureConfig::SEdits edits = kMultiWriteField;
  edits.insert(edits.end(), kLevelProbe.begin(), kLevelProbe.end());
  FixtureConfig config(edits, kSequencesOnHardware);
  Rig r(1, config.Folder());
  std::string t = Replace(SmallSweep(8), "transient = T,1,1,sig", "transient = T,1,1,sig,dec");
  t = Replace(t, "[params]", "[decision]\ndec = csBiggerThan,dtAccept,dtAccept,0 V;df;Level@Probe\n\n[params]");
  t += "\n[pack]\nPackAxis = 1\n";
  auto e = r.Load(t);
  SVariable *dec = e->sweepAxes.front()->FindVariable("dec");
  ASSERT_NE(dec, nullptr);
  std::vector<int32_t> slots;
  r.log.beforeKeep = [&](const std::string &text) {
    // Before the devices stop: the decision's routing of the last shot group.
    if (text != "Idle state")
      return;
    if (SDevice *probe = r.s.GetDevice(dec->deviceIndex))
      if (const SDeviceProp *level = probe->GetProperty(dec->propertyIndex))
        for (const SDataIndex &di : level->DataIndices)
          slots.push_back(di.slot);
  };
  r.Seed();
  const int before = SDummyDevice::GetLinePosition();
  ASSERT_TRUE(r.Run()) << r.log.All();
  r.log.beforeKeep = nullptr;
  EXPECT_EQ(r.demon->GetState(), SDaemon::dsIdle) << r.log.All();
  // Two shot groups a scan, each with a get-data of the field and of the probe.
  EXPECT_EQ((SDummyDevice::GetLinePosition() - before + 256) % 256, 2 * 2 * 2);
  // Sequence k's decision lies in slot 2k and records it.
  ASSERT_EQ(slots.size(), 7u);
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_EQ(slots[2 * k], int32_t(2 * k)) << k;
}

TEST(RunLoopThreaded, AScaledPropertyIsRecordedInItsDisplayUnitWithItsDisplayValue) {
  // A property shown through a linear conversion: the run's record of the device settings pairs
  // the display unit with the display value, as the device information text does, never with
  // the value in device units.
  Rig r;
  SDevice *dev = nullptr;
  SDeviceProp *prop = nullptr;
  for (int32_t i = 0; i < r.s.GetDeviceCount() && !prop; ++i) {
    dev = r.s.GetDevice(i);
    for (int32_t p = 0; dev && p < dev->GetPropCount() && !prop; ++p) {
      SDeviceProp *q = dev->GetProperty(p);
      if (q && (q->AccessFlags & 2) && !q->IsList() && q->Value != 0)
        prop = q;
    }
  }
  ASSERT_NE(prop, nullptr);
  prop->TypeFlags |= SPropImage::tfConversion | SPropImage::tfLinear;
  prop->Factor[0][1] = 1000.0;
  prop->Factor[1][0] = 0.001;
  prop->DisplayUnit = "mX";
  auto e = r.Load(SmallSweep(3));
  ASSERT_TRUE(r.Run()) << r.log.All();
  std::string recorded;
  for (const SDeviceSettings &d : e->deviceSettings)
    if (d.deviceName == dev->Name && d.key == prop->Name)
      recorded = d.value;
  ASSERT_NE(prop->Value, 0.0);
  EXPECT_EQ(recorded, dev->FormatValue(*prop, prop->Value * 1000.0));
  EXPECT_NE(recorded, dev->FormatValue(*prop, prop->Value));
}
