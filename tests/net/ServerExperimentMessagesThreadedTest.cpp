// The experiment messages of the engine's dispatcher: who receives the experiment, a client's
// image and edits of it, the revert copy with its data, saving on the engine's machine under
// the data root, and the whole experiment pushed to the save stream.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "devices/DeviceProp.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "storage/BufferedSaveStream.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"
#include "tests/core/TempDir.h"
#include "tests/net/SendItems.h"
#include "tests/net/ServerReplies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

// The example field sweep, shortened to `points` points.
std::string FieldSweep(int points) {
  std::string text = TempDir::Read(kExamples + "/fieldsweep.exp");
  const std::string from = "sweep0 = X,256,1,B";
  const auto at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), "sweep0 = X," + std::to_string(points) + ",1,B");
  return text;
}

class ServerExperimentMessagesThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir.File("data"));
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = kExamples;
    server->PatternFolder = kExamples;
    server->TemplateFolder = dir.Path();
    server->DataFolder = dir.File("data");
    server->SetPriority(0);
    server->LocalContext->AccessLevel = 3; // the window logged in at Expert
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    server->Spectrometer->SetThreadMode(0);
    TempDir::Write(dir.File("sweep16.exp"), FieldSweep(16));
    TempDir::Write(dir.File("sweep8.exp"), FieldSweep(8));
  }
  void TearDown() override { server.reset(); }

  void Send(int32_t type, std::vector<SSerialBlock> items) { SendItems(gui, type, items); }
  void Process(int32_t type, std::vector<SSerialBlock> items, SServerContext *context) {
    ProcessAsClient(*server, type, items, context);
  }
  void LoadExample(const std::string &experiment) {
    Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
    Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, experiment)});
    Drain();
    ASSERT_EQ(server->Daemon->GetExperiment(), server->Experiment.get());
  }
  std::vector<SReply> Drain() { return DrainReplies(gui, logs); }
  static std::vector<SReply> OfType(const std::vector<SReply> &got, int32_t type) { return RepliesOfType(got, type); }
  // The item list of a client's copy of the current experiment.
  std::vector<SSerialBlock> ExperimentItems(const std::string &file) {
    SExperiment copy;
    EXPECT_TRUE(copy.Load(file, false));
    STCPIPSerialBlock m(tcpUndefined);
    copy.Write(m, 0);
    std::vector<SSerialBlock> items;
    m.Unpack(items);
    return items;
  }
  // The parameter's window applied as the experiment window sends it: the X axis by its type,
  // the field parameter by its name, then its target and order as they are. Each such edit
  // rebinds the parameter to the property it had.
  static std::vector<SSerialBlock> SweptParameterEdit() {
    auto nested = [](int32_t tag, const std::vector<SSerialBlock> &items) {
      SSerialBlock list;
      list.Pack(items);
      return SSerialBlock(tag, std::move(list.Data));
    };
    return {nested(SExperiment::sidExpAxis,
                   {SSerialBlock(2, atX),
                    nested(4, {SSerialBlock(18, "B"), nested(22, {SSerialBlock(48, "Field@Field"),
                                                                  SSerialBlock(57, int32_t(1))})})})};
  }
  // The 16-point sweep with a decision after each point on the field controller's signal,
  // which is always above -100 V: every point is accepted.
  void LoadDecisionSweep() {
    std::string text = FieldSweep(16);
    const std::string from = "sweep0 = X,16,1,B";
    text.replace(text.find(from), from.size(), "sweep0 = X,16,1,B,dec");
    text.replace(text.find("[params]"), 8,
                 "[decision]\ndec = csBiggerThan,dtAccept,dtRepeat,-100 V;df;Signal@Field\n\n[params]");
    TempDir::Write(dir.File("decide16.exp"), text);
    LoadExample("decide16.exp");
  }
  // Starts a run and sends the edit again and again until the run has ended; the number sent.
  int RunSendingEdits(const std::vector<SSerialBlock> &edit) {
    Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    int edits = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      Send(tcpEditTPLEXPfile, edit);
      Drain();
      ++edits;
    } while (!server->Daemon->IsIdle() && std::chrono::steady_clock::now() < until);
    WaitIdle();
    return edits;
  }
  // Idle, and the worker returned: until it has, the run still holds the experiment.
  void WaitIdle() {
    auto ended = [&] { return server->Daemon->IsIdle() && !server->Daemon->WorkerRunning(); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ended()) << logs;
  }

  TempDir dir;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
  std::string logs;
};

} // namespace

TEST_F(ServerExperimentMessagesThreaded, InfoGoesToTheAskingClientAloneFinalToEvery) {
  LoadExample("sweep16.exp");
  SServerContext a, b;
  a.ClientId = 3;
  b.ClientId = 4;
  Process(tcpInfoTPLEXPfile, {}, &a);
  Process(tcpFinalTPLEXPfile, {}, &b);
  const auto sent = OfType(Drain(), tcpInfoTPLEXPfile);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, 3);
  EXPECT_EQ(sent[1].target, -1) << "17 reaches every client of class 256, as a type 16";
  for (const auto &g : sent) {
    EXPECT_EQ(g.mask, 256);
    EXPECT_EQ(g.items.size(), ExperimentItems(dir.File("sweep16.exp")).size());
  }
}

TEST_F(ServerExperimentMessagesThreaded, AClientsImageReplacesTheExperimentAndGoesToEveryClient) {
  LoadExample("sweep16.exp");
  SExperiment *before = server->Experiment.get();
  std::vector<SSerialBlock> items = ExperimentItems(dir.File("sweep8.exp"));
  SServerContext a;
  a.ClientId = 5;
  Process(tcpSendTPLEXPfile, items, &a);
  EXPECT_NE(server->Experiment.get(), before);
  EXPECT_EQ(server->Daemon->GetExperiment(), server->Experiment.get());
  EXPECT_TRUE(server->Experiment->sweepAxes.live);
  const auto sent = OfType(Drain(), tcpInfoTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, -1);
  SAxis *x = server->Experiment->sweepAxes.FindAxis(atX, false);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetSize(), 8);
}

TEST_F(ServerExperimentMessagesThreaded, ASweepEditClearsEveryRequestAndIsBroadcastWhole) {
  LoadExample("sweep16.exp");
  {
    std::lock_guard<TCriticalSection> l(server->LocalContext->Lock);
    server->LocalContext->DataTransfers.push_back(std::make_shared<SDataTransfer>());
  }
  // The 8-point sweep's axes as an edit: the sweep structure changes.
  std::vector<SSerialBlock> edit;
  for (auto &it : ExperimentItems(dir.File("sweep8.exp")))
    if (it.Tag == SExperiment::sidExpAxis)
      edit.push_back(it);
  ASSERT_EQ(edit.size(), 1u);
  Send(tcpEditTPLEXPfile, edit);
  EXPECT_TRUE(server->LocalContext->DataTransfers.empty()) << "the streams changed: every client asks again";
  const auto sent = OfType(Drain(), tcpEditTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u) << logs;
  EXPECT_EQ(sent[0].target, -1);
  EXPECT_EQ(sent[0].mask, 256);
  EXPECT_EQ(sent[0].items.size(), ExperimentItems(dir.File("sweep8.exp")).size()) << "all items";
  EXPECT_EQ(server->Experiment->sweepAxes.FindAxis(atX, false)->GetSize(), 8);
  EXPECT_TRUE(server->TestFlags(256));
  EXPECT_TRUE(server->TestFlags(512));

  // An edit that leaves the layout alone is not answered at once; the requests stay.
  server->ClearFlags(256 | 512);
  {
    std::lock_guard<TCriticalSection> l(server->LocalContext->Lock);
    server->LocalContext->DataTransfers.push_back(std::make_shared<SDataTransfer>());
  }
  Send(tcpEditTPLEXPfile, {SSerialBlock(SExperiment::sidExpName, "Renamed")});
  EXPECT_EQ(server->Experiment->name, "Renamed");
  EXPECT_TRUE(OfType(Drain(), tcpEditTPLEXPfile).empty());
  EXPECT_EQ(server->LocalContext->DataTransfers.size(), 1u);
  EXPECT_TRUE(server->TestFlags(256));
}

TEST_F(ServerExperimentMessagesThreaded, EditsOfTheSweptParameterWhileARunGoesLeaveEveryPointSet) {
  LoadExample("sweep16.exp");
  SSpectrometer &s = *server->Spectrometer;
  const int32_t fieldDevice = s.IndexOfDevice("Field");
  SDevice *field = s.GetDevice(fieldDevice);
  ASSERT_NE(field, nullptr);
  // The parameter's window applied again and again during the run.
  EXPECT_GT(RunSendingEdits(SweptParameterEdit()), 1);
  EXPECT_NE(server->Daemon->GetState(), SDaemon::dsError) << logs;
  EXPECT_EQ(server->Daemon->pointsDone.load(), 32) << logs;
  const SVariable *b = server->Experiment->sweepAxes.FindAxis(atX, false)->FindVariable("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->deviceIndex, fieldDevice);
  // The sweep's last field (3352 G and 15 steps of 1 G) reached the controller.
  const SDeviceProp *value = field->FindProperty("Field");
  ASSERT_NE(value, nullptr);
  EXPECT_DOUBLE_EQ(value->Value, 3367.0);
}

// The same parameter edits while a sweep with a decision runs: each rebinds and rebuilds the
// streams with the layout they had, and the decision's condition, which the acquisition engine
// evaluates on the device's thread at every point, stays as it is under the run.
TEST_F(ServerExperimentMessagesThreaded, EditsOfTheSweptParameterKeepTheDecisionTheRunEvaluates) {
  LoadDecisionSweep();
  SExperiment &e = *server->Experiment;
  ASSERT_EQ(e.decisionStreams.size(), 1u) << logs;
  EXPECT_GT(RunSendingEdits(SweptParameterEdit()), 1);
  EXPECT_NE(server->Daemon->GetState(), SDaemon::dsError) << logs;
  EXPECT_EQ(server->Daemon->pointsDone.load(), 32) << logs;
  EXPECT_EQ(logs.find("Point bypass activated."), std::string::npos) << logs;
  ASSERT_EQ(e.decisionStreams.size(), 1u);
  EXPECT_EQ(e.decisionStreams[0].thresholds[0], -100.0);
}

// A client moves the decision's threshold while the run goes: the acquisition engine evaluates
// the condition on the device's thread at every point and never beside the edit's copy of it.
TEST_F(ServerExperimentMessagesThreaded, AThresholdEditWhileARunGoesReachesTheDecisionWhole) {
  LoadDecisionSweep();
  SExperiment &e = *server->Experiment;
  ASSERT_EQ(e.decisionStreams.size(), 1u) << logs;
  auto nested = [](int32_t tag, const std::vector<SSerialBlock> &items) {
    SSerialBlock list;
    list.Pack(items);
    return SSerialBlock(tag, std::move(list.Data));
  };
  const std::vector<SSerialBlock> edit = {
      nested(SExperiment::sidExpAxis,
             {SSerialBlock(2, atX), nested(4, {SSerialBlock(18, "dec"), nested(22, {SSerialBlock(91, -50.0)})})})};
  EXPECT_GT(RunSendingEdits(edit), 1);
  EXPECT_NE(server->Daemon->GetState(), SDaemon::dsError) << logs;
  EXPECT_EQ(server->Daemon->pointsDone.load(), 32) << logs;
  EXPECT_EQ(logs.find("refused"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Point bypass activated."), std::string::npos) << logs;
  ASSERT_EQ(e.decisionStreams.size(), 1u);
  EXPECT_EQ(e.decisionStreams[0].thresholds[0], -50.0);
}

TEST_F(ServerExperimentMessagesThreaded, TheRevertCopyLoadsWithItsData) {
  LoadExample("sweep16.exp");
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
  WaitIdle();
  SDataStream *measured = server->Experiment->GetStream(0);
  ASSERT_NE(measured, nullptr);
  ASSERT_TRUE(measured->HasData()) << logs;
  SSaveFormat both;
  both.flags = 1 | 2;
  ASSERT_TRUE(server->Experiment->SaveAll2File(dir.File("RevertCopy"), both, false)) << logs;
  std::ostringstream want;
  ASSERT_TRUE(measured->WriteData(want, 0, false));
  // Whatever extension the stored path carries, the copy is the ".exp" beside it.
  server->Daemon->revertCopyPath = dir.File("RevertCopy.tmp");
  SExperiment *before = server->Experiment.get();
  Send(tcpRevertTPLEXPfile, {});
  ASSERT_NE(server->Experiment.get(), before) << logs;
  EXPECT_EQ(OfType(Drain(), tcpInfoTPLEXPfile).size(), 1u);
  SDataStream *loaded = server->Experiment->GetStream(0);
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->HasData());
  std::ostringstream got;
  ASSERT_TRUE(loaded->WriteData(got, 0, false));
  EXPECT_EQ(got.str(), want.str());

  // Without its data the copy is not loaded, and the experiment stays.
  fs::remove(dir.File("RevertCopy.d01"));
  SExperiment *now = server->Experiment.get();
  Send(tcpRevertTPLEXPfile, {});
  Drain();
  EXPECT_EQ(server->Experiment.get(), now);
  EXPECT_NE(logs.find("Experiment load error."), std::string::npos) << logs;
}

TEST_F(ServerExperimentMessagesThreaded, ALocalSaveFromATcpClientStaysUnderTheDataRoot) {
  LoadExample("sweep16.exp");
  SServerContext client;
  client.ClientId = 6;
  const struct {
    const char *name;
    const char *written; // under the data root; null: refused
  } cases[] = {
      {"run1", "run1.exp"},
      {"../outside", nullptr},
      {"/etc/corvane-outside", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    Process(tcpLocalDataSave, {SSerialBlock(0, int32_t(1)), SSerialBlock(1, c.name)}, &client);
    Drain();
    if (c.written) {
      EXPECT_TRUE(fs::exists(dir.File("data/") + c.written)) << logs;
    } else {
      EXPECT_NE(logs.find(c.name), std::string::npos) << "the refusal names the file\n" << logs;
      EXPECT_EQ(logs.find("Exp: "), std::string::npos) << logs;
    }
  }
  EXPECT_FALSE(fs::exists(dir.File("outside.exp")));
  EXPECT_FALSE(fs::exists("/etc/corvane-outside.exp"));
}

TEST_F(ServerExperimentMessagesThreaded, TheWholeExperimentIsQueuedAsTdmsToTheNamedDestinations) {
  LoadExample("sweep16.exp");
  server->Daemon->autoSave.folder = dir.File("data");
  server->Daemon->autoSave.subFolder = "pushed";
  server->Daemon->autoSave.fileTemplate = "whole";
  const uint64_t before = server->SaveStream->QueuedCount();
  Send(tcpExpTransfer, {SSerialBlock(0, int32_t(SStreamBuffer::kToFile))});
  Drain();
  EXPECT_GT(server->SaveStream->QueuedCount(), before) << logs;
  ASSERT_TRUE(server->SaveStream->WaitUntilDelivered(20000));
  bool tdms = false;
  for (const auto &entry : fs::recursive_directory_iterator(dir.File("data")))
    if (entry.path().extension() == ".tdms")
      tdms = true;
  EXPECT_TRUE(tdms) << logs;
}

TEST_F(ServerExperimentMessagesThreaded, AScopeIntegrationEditReachesTheAcquisitionEngine) {
  LoadExample("sweep16.exp");
  SScopeIntegration edited = server->Experiment->scopeIntegration;
  edited.value[0] = 7;
  edited.value[1] = 33;
  edited.itemFlags[0] = edited.itemFlags[1] = 1;
  SSerialBlock item(SExperiment::sidStreamProcPars);
  edited.Write(item, false);
  Send(tcpEditTPLEXPfile, {item});
  Drain();
  SAcquisitionManager *engine = server->Daemon->GetAcquisitionManager();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->scopeIntegration.value[0], 7) << logs;
  EXPECT_EQ(engine->scopeIntegration.value[1], 33);
}

// An edit that rebuilds the streams empties every client's requests, which takes each client's
// lock; the service tick takes a client's lock, then the experiment's. Both side by side must
// never wait on each other.
TEST_F(ServerExperimentMessagesThreaded, ASweepEditBesideTheTicksLockOrderEnds) {
  LoadExample("sweep16.exp");
  std::vector<SSerialBlock> edits[2];
  for (int k = 0; k < 2; ++k)
    for (auto &it : ExperimentItems(dir.File(k ? "sweep8.exp" : "sweep16.exp")))
      if (it.Tag == SExperiment::sidExpAxis)
        edits[k].push_back(it);
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      std::lock_guard<TCriticalSection> client(server->LocalContext->Lock);
      SExperimentLock experiment(*server->Experiment);
    }
  });
  for (int i = 0; i < 40; ++i) {
    Send(tcpEditTPLEXPfile, edits[i % 2]);
    Drain();
  }
  stop = true;
  tick.join();
  EXPECT_EQ(server->Experiment->sweepAxes.FindAxis(atX, false)->GetSize(), 8); // the last edit's
}

// A TCP client's edits that would free or rebuild what a run points to (its axes, variables,
// streams, program and triggers), and a whole new experiment, while the run goes: each is
// refused with an error line naming the daemon, marked failed where the edit has such marks,
// and the run ends with every point on the experiment it began with. Items beside a refused one
// still apply, and once the daemon is idle the same edit applies.
TEST_F(ServerExperimentMessagesThreaded, StructuralEditsFromAClientWhileARunGoesAreRefused) {
  auto nested = [](int32_t tag, const std::vector<SSerialBlock> &items) {
    SSerialBlock list;
    list.Pack(items);
    return SSerialBlock(tag, std::move(list.Data));
  };
  auto axisEdit = [&](const std::vector<SSerialBlock> &body) {
    return std::vector<SSerialBlock>{nested(SExperiment::sidExpAxis, {SSerialBlock(2, atX), nested(4, body)})};
  };
  std::vector<SSerialBlock> sweep8 = ExperimentItems(dir.File("sweep8.exp"));
  auto itemOf = [&](int32_t tag) {
    for (const auto &it : sweep8)
      if (it.Tag == tag)
        return it;
    ADD_FAILURE() << "no item " << tag;
    return SSerialBlock();
  };
  const struct {
    const char *name;
    int32_t type;
    std::vector<SSerialBlock> items;
    int32_t markedItem; // -1: the message has no such mark
  } cases[] = {
      {"new axes beside a name", tcpEditTPLEXPfile,
       {itemOf(SExperiment::sidExpAxis), SSerialBlock(SExperiment::sidExpName, "Renamed")}, SExperiment::sidExpAxis},
      {"a variable deleted", tcpEditTPLEXPfile, axisEdit({SSerialBlock(21, "B")}), SExperiment::sidExpAxis},
      {"an axis resized", tcpEditTPLEXPfile, axisEdit({SSerialBlock(28, int32_t(8))}), SExperiment::sidExpAxis},
      {"a variable of another kind", tcpEditTPLEXPfile,
       axisEdit({SSerialBlock(18, "B"), nested(22, {SSerialBlock(1, int32_t(2))})}), SExperiment::sidExpAxis},
      {"the fly-back flag", tcpEditTPLEXPfile, axisEdit({SSerialBlock(26, afFlyBack)}), SExperiment::sidExpAxis},
      {"the program", tcpEditTPLEXPfile, {itemOf(SExperiment::sidProgText)}, SExperiment::sidProgText},
      {"the triggers", tcpEditTPLEXPfile, {SSerialBlock(SExperiment::sidTriggers, int32_t(2))},
       SExperiment::sidTriggers},
      {"a whole new experiment", tcpSendTPLEXPfile, sweep8, -1},
  };
  SServerContext client;
  client.ClientId = 7;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LoadExample("sweep16.exp");
    SExperiment *running = server->Experiment.get();
    logs.clear();
    Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    // The first edit goes while the run has just begun; the last may land after it ended.
    Process(c.type, c.items, &client);
    ASSERT_EQ(server->Experiment.get(), running) << logs;
    {
      SExperimentLock lock(*running);
      SAxis *x = running->sweepAxes.FindAxis(atX, false);
      ASSERT_NE(x, nullptr) << logs;
      EXPECT_EQ(x->GetSize(), 16);
      EXPECT_NE(x->FindVariable("B"), nullptr);
      if (c.markedItem >= 0) {
        EXPECT_EQ(running->itemFlags[c.markedItem], kItemFailed) << "the refused item is marked failed";
      }
      if (c.items.size() > 1 && c.type == tcpEditTPLEXPfile) {
        EXPECT_EQ(running->name, "Renamed") << "the item beside the refused one applies";
      }
    }
    Drain();
    EXPECT_NE(logs.find("refused while experiment is active"), std::string::npos) << logs;
    int edits = 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server->Daemon->IsIdle() && std::chrono::steady_clock::now() < until) {
      Process(c.type, c.items, &client);
      Drain();
      ++edits;
    }
    WaitIdle();
    EXPECT_GT(edits, 1);
    EXPECT_NE(server->Daemon->GetState(), SDaemon::dsError) << logs;
    EXPECT_EQ(server->Daemon->pointsDone.load(), 32) << logs;
    // Idle again, the same edit applies. The run's end counted its repeated refusals into one
    // line, which is taken before.
    Drain();
    logs.clear();
    Process(c.type, c.items, &client);
    Drain();
    EXPECT_EQ(logs.find("refused"), std::string::npos) << logs;
  }
}
