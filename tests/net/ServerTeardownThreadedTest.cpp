// The engine's members and their teardown: threads stopped before anything they use goes (a
// file being sent to a client included), the post of the floors below, configuration changes
// refused while a daemon is active.
#include "core/ByteCoding.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "engine/ServerPost.h"
#include "net/Server.h"
#include "storage/BufferedSaveStream.h"
#include "storage/FileSaveService.h"
#include "tests/engine/DaemonTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using enginetest::FakeWorker;

namespace {

// The log lines that reached the peer; with transfers, each file-save block too, as
// "transfer <state>".
std::vector<std::string> LogLines(SCommunicationInterface &peer, bool transfers = false) {
  std::vector<std::string> lines;
  while (SDataBlock *b = peer.PopIncoming()) {
    std::unique_ptr<SDataBlock> owned(b);
    if (transfers && owned->MessageType == tcpDataTransfer && owned->Payload.size() >= 8) {
      lines.push_back("transfer " + std::to_string(corvane::GetI32(owned->Payload.data() + 4)));
      continue;
    }
    if (owned->MessageType != tcpLogMessage)
      continue;
    STCPIPSerialBlock copy(*owned);
    std::vector<SSerialBlock> items;
    copy.Unpack(items);
    for (const auto &it : items)
      if (it.Tag == 1)
        lines.push_back(it.Data);
  }
  return lines;
}

// A service thread of the engine that says when it ends.
class FakeServiceThread : public TThread {
public:
  explicit FakeServiceThread(std::string line, std::atomic<int> &alive) : line_(std::move(line)), alive_(alive) {
    ++alive_;
  }
  ~FakeServiceThread() override {
    Terminate();
    WaitFor();
  }

protected:
  void Execute() override {
    while (!Terminated())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GetMailBox()->Post("Fake", mlNotice, "%s", line_.c_str());
    --alive_;
  }

private:
  const std::string line_;
  std::atomic<int> &alive_;
};

// The TCP server and the service timer of the network side, which say when they are freed.
class FakeTcpServer : public STcpServer {
public:
  ~FakeTcpServer() override { GetMailBox()->Post("Fake", mlNotice, "TCP server freed"); }
};
class FakeServiceTimer : public SServiceTimer {
public:
  ~FakeServiceTimer() override { GetMailBox()->Post("Fake", mlNotice, "service timer freed"); }
  void SetInterval(int32_t) override {}
  void Stop() override {}
};

// A plug-in daemon that says when it is deleted.
class FakePlugin : public SCustomExperimentDaemonImage {
public:
  FakePlugin() : SCustomExperimentDaemonImage(nullptr, nullptr, "sweep") {}
  ~FakePlugin() override { GetMailBox()->Post("Fake", mlNotice, "plug-in deleted"); }
};

class CountedWorker : public FakeWorker {
public:
  CountedWorker(SCustomExperimentDaemonImage &d, bool tune, std::string line, std::atomic<int> &alive)
      : FakeWorker(d, tune, std::move(line)), alive_(alive) {
    ++alive_;
  }
  ~CountedWorker() override {
    StopAndJoin();
    --alive_;
  }

private:
  std::atomic<int> &alive_;
};

std::size_t IndexOf(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

} // namespace

TEST(ServerTeardownThreaded, ThreadsStopBeforeTheMembersGo) {
  SCommunicationInterface gui;
  auto server = std::make_unique<SServer>(nullptr, "/tmp", 1);
  server->SetPeer(&gui);
  std::atomic<int> alive{0};

  // The experiment daemon runs; a plug-in's worker is paused.
  SDemon &demon = *server->Daemon;
  demon.SDaemon::SetState(SDaemon::dsRun);
  auto *running = new CountedWorker(demon, false, "experiment worker ended", alive);
  demon.worker.reset(running);
  running->Start();
  auto plugin = std::make_unique<FakePlugin>();
  plugin->SDaemon::SetState(SDaemon::dsTune);
  auto *paused = new CountedWorker(*plugin, true, "plug-in worker ended", alive);
  plugin->worker.reset(paused);
  paused->Start();
  paused->RequestPause();
  for (int i = 0; i < 1000 && !paused->IsSuspended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(paused->IsSuspended());
  server->Plugins.push_back(std::move(plugin));
  server->WriteThread = std::make_unique<FakeServiceThread>("writer ended", alive);
  server->WriteThread->Start();
  EXPECT_EQ(server->TcpServer, nullptr); // until the network side builds them
  EXPECT_EQ(server->ServiceTimer, nullptr);
  server->TcpServer = std::make_unique<FakeTcpServer>();
  server->ServiceTimer = std::make_unique<FakeServiceTimer>();
  EXPECT_EQ(alive.load(), 3);
  // A TCP client's file is being sent in many slow blocks when the engine goes.
  server->Daemon->SetExperiment(server->Experiment.get());
  server->FileSaveThread->SetPacing(8, 50);
  SServerContext client;
  client.ClientId = 3;
  STCPIPSerialBlock request(tcpDataTransfer);
  SFileSaveTicket ticket;
  ticket.id = 1;
  ticket.format = 1;
  ticket.Write(request);
  request.Finalize();
  server->ProcessBlock(request, &client);
  std::vector<std::string> lines;
  for (int i = 0; i < 2000 && IndexOf(lines, "transfer 1") == lines.size(); ++i) {
    const auto more = LogLines(gui, true);
    lines.insert(lines.end(), more.begin(), more.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_LT(IndexOf(lines, "transfer 1"), lines.size());
  lines.clear();

  server.reset();
  EXPECT_EQ(alive.load(), 0); // every thread joined
  lines = LogLines(gui, true);
  const std::vector<std::string> order = {"service timer freed", "experiment worker ended", "plug-in worker ended",
                                          "TCP server freed", "writer ended", "plug-in deleted",
                                          "Configuration is unloaded."};
  std::size_t last = 0;
  for (const auto &line : order) {
    const std::size_t at = IndexOf(lines, line);
    ASSERT_LT(at, lines.size()) << line;
    EXPECT_GE(at, last) << line;
    last = at;
  }
  // The file-save thread stopped in the middle of the file, before the writer, and it did not
  // take its stop for a failure.
  const std::size_t writer = IndexOf(lines, "writer ended");
  for (std::size_t i = writer; i < lines.size(); ++i)
    EXPECT_NE(lines[i].rfind("transfer", 0), 0u) << lines[i];
  EXPECT_EQ(IndexOf(lines, "transfer 0"), lines.size());
  for (const auto &line : lines)
    EXPECT_EQ(line.find("File saving ticket"), std::string::npos) << line;
  EXPECT_FALSE(PostToAllClients(std::make_unique<STCPIPSerialBlock>(tcpGeneralInfo))); // hook removed
}

TEST(ServerTeardownThreaded, MembersAndThePostOfTheFloorsBelow) {
  SCommunicationInterface gui;
  SServer server(nullptr, "/tmp", 1);
  server.SetPeer(&gui);
  ASSERT_NE(server.Spectrometer, nullptr);
  ASSERT_NE(server.Daemon, nullptr);
  ASSERT_NE(server.SaveStream, nullptr);
  EXPECT_EQ(server.Daemon->GetName(), "experiment");
  EXPECT_EQ(server.Daemon->GetSpectrometer(), server.Spectrometer.get());
  EXPECT_EQ(server.Daemon->GetSaveStream(), server.SaveStream.get());
  EXPECT_EQ(server.Daemon->compiler, server.Compiler.get());
  LogLines(gui);
  // A post of the engine floor (a worker's, the acquisition engine's) reaches the peer.
  std::thread worker([] { PostToAllClients(std::make_unique<STCPIPSerialBlock>(tcpGeneralInfo, 0, int32_t(4))); });
  worker.join();
  ASSERT_EQ(gui.IncomingCount(), 1u);
  std::unique_ptr<SDataBlock> b(gui.PopIncoming());
  EXPECT_EQ(b->MessageType, tcpGeneralInfo);
  EXPECT_EQ(server.OutgoingCount(), 0u);
}

TEST(ServerTeardownThreaded, ConfigurationChangesWaitForTheDaemons) {
  SCommunicationInterface gui;
  SServer server(nullptr, "/tmp", 1);
  server.SetPeer(&gui);
  LogLines(gui);
  EXPECT_EQ(server.ActiveDaemon(), nullptr);
  EXPECT_TRUE(server.ConfigurationChangeAllowed("Loading the configuration"));
  for (int32_t s : {SDaemon::dsTune, SDaemon::dsRun, SDaemon::dsPause}) {
    server.Daemon->SDaemon::SetState(s);
    EXPECT_EQ(server.ActiveDaemon(), server.Daemon.get());
    EXPECT_FALSE(server.ConfigurationChangeAllowed("Loading the configuration"));
  }
  server.Daemon->SDaemon::SetState(SDaemon::dsIdle);
  auto plugin = std::make_unique<FakePlugin>();
  plugin->SDaemon::SetState(SDaemon::dsTune);
  server.Plugins.push_back(std::move(plugin));
  EXPECT_EQ(server.ActiveDaemon(), server.Plugins[0].get());
  EXPECT_FALSE(server.ConfigurationChangeAllowed("Deletion of device"));
  server.Plugins[0]->SDaemon::SetState(SDaemon::dsFinished);
  EXPECT_EQ(server.ActiveDaemon(), nullptr);
  const auto lines = LogLines(gui);
  std::vector<std::string> refusals;
  for (const auto &l : lines)
    if (l.find("is refused while") != std::string::npos)
      refusals.push_back(l);
  ASSERT_EQ(refusals.size(), 4u);
  EXPECT_EQ(refusals[0], "Loading the configuration is refused while experiment is active.");
  EXPECT_EQ(refusals[3], "Deletion of device is refused while sweep is active.");
}
