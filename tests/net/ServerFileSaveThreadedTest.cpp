// The engine's file-save service and sequence posts seen from a client: tickets of the
// in-process window and of a TCP client through the dispatcher, the answers on failure, a start
// that waits for the saving, and the built sequences of a tune run reaching the window.
#include "net/Server.h"

#include "core/ByteCoding.h"
#include "core/DataBlock.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "ppl/VirtChannel.h"
#include "storage/FileSaveService.h"
#include "tests/core/TempDir.h"
#include "tests/net/SendItems.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(CORVANE_SOURCE_DIR) + "/examples";

// One message the window received, its log text when it is a log line.
struct Got {
  int32_t type = 0;
  int32_t mask = 0;
  int32_t requestTag = 0;
  int32_t errorCode = 0;
  int32_t target = 0;
  std::string payload;
  std::string log;
};

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

class ServerFileSaveThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = kExamples;
    server->TemplateFolder = kExamples;
    server->PatternFolder = kExamples;
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    server->SetPriority(0); // warnings too
    server->SetDisplay(true);
    // Device commands run on the caller's thread (as in the runs here): the configuration
    // load's reply reads device values that device threads of their own could still be setting.
    server->Spectrometer->SetThreadMode(0);
  }
  void TearDown() override { server.reset(); }

  void Send(int32_t type, std::vector<SSerialBlock> items, int32_t requestTag = 0) {
    SendItems(gui, type, items, requestTag);
  }
  void LoadExample(const std::string &experiment) {
    Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
    Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, experiment)});
    Take();
    ASSERT_NE(server->Daemon->GetExperiment(), nullptr);
    server->Experiment->SetDataState(1); // as after a run
  }
  static STCPIPSerialBlock TicketMessage(const SFileSaveTicket &t, int32_t requestTag) {
    STCPIPSerialBlock m(tcpDataTransfer);
    t.Write(m);
    m.RequestTag = requestTag;
    m.Finalize();
    return m;
  }
  // Everything that arrived since the last call (and is kept in `seen`).
  std::vector<Got> Take() {
    std::vector<Got> out;
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      Got g{b->MessageType, b->SubscriptionMask, b->RequestTag, b->ErrorCode, b->TargetClientId, b->Payload, {}};
      if (b->MessageType == tcpLogMessage) {
        STCPIPSerialBlock m(*b);
        std::vector<SSerialBlock> items;
        m.Unpack(items);
        for (const auto &it : items)
          if (it.Tag == 1)
            g.log = it.Data;
      }
      out.push_back(g);
      seen.push_back(std::move(g));
    }
    return out;
  }
  // Waits (at most 20 s) until a message arrives that `match` accepts; its position in `seen`,
  // or -1.
  long WaitFor(const std::function<bool(const Got &)> &match) {
    std::size_t from = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      for (; from < seen.size(); ++from)
        if (match(seen[from]))
          return long(from);
      if (std::chrono::steady_clock::now() > until)
        return -1;
      if (Take().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static bool FinalBlockOf(const Got &g, int32_t id) {
    return g.type == tcpDataTransfer && g.payload.size() >= 8 && corvane::GetI32(g.payload.data()) == id &&
           corvane::GetI32(g.payload.data() + 4) != 1;
  }
  long LogLine(const std::string &prefix) {
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i].type == tcpLogMessage && seen[i].log.rfind(prefix, 0) == 0)
        return long(i);
    return -1;
  }
  std::string Logs() const {
    std::string s;
    for (const auto &g : seen)
      if (g.type == tcpLogMessage)
        s += g.log + "\n";
    return s;
  }
  std::string Rendered(int32_t format) {
    std::ostringstream out;
    EXPECT_TRUE(server->Experiment->SaveFormatToStream(format, out, server->Daemon->saveFormat, false));
    return out.str();
  }

  TempDir dir;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
  std::vector<Got> seen;
};

} // namespace

TEST_F(ServerFileSaveThreaded, TheWindowsTicketHasTheLoadedExperimentWrittenInPlace) {
  LoadExample("fieldsweep.exp");
  SRemoteFileSave client;
  const SFileSaveTicket t = client.CreateTicket(1, dir.File("copy.exp"));
  ASSERT_TRUE(t.valid);
  gui.Send(new STCPIPSerialBlock(TicketMessage(t, 77)));
  const long at = WaitFor([&](const Got &g) { return FinalBlockOf(g, t.id); });
  ASSERT_GE(at, 0) << Logs();
  const Got &block = seen[std::size_t(at)];
  EXPECT_EQ(corvane::GetI32(block.payload.data() + 4), 2); // written by the engine, no bytes
  EXPECT_EQ(block.payload.size(), 8u);
  EXPECT_EQ(block.requestTag, 77);
  EXPECT_EQ(block.errorCode, 0);
  EXPECT_FALSE(IsOpen(t.handle)); // the engine closed the window's descriptor
  const SFileSaveTicket done = client.HandleTransferBlock(block.payload, block.errorCode);
  EXPECT_TRUE(done.found);
  EXPECT_TRUE(client.IsEmpty());
  EXPECT_EQ(server->Experiment->dataState, 0); // saved

  SExperiment back;
  ASSERT_TRUE(back.Load(dir.File("copy.exp"), false)) << Logs();
  EXPECT_EQ(std::string(back.GetName()), server->Experiment->GetName());
  EXPECT_EQ(TempDir::Read(dir.File("copy.exp")), Rendered(1));
}

TEST_F(ServerFileSaveThreaded, ATcpClientsTicketComesBackInBlocksAndTheEngineTouchesNothingOfIts) {
  LoadExample("fieldsweep.exp");
  server->FileSaveThread->SetPacing(256, 0);
  SRemoteFileSave client;
  const SFileSaveTicket t = client.CreateTicket(1, dir.File("remote.exp"));
  ASSERT_TRUE(t.valid);
  // What the client's names and numbers mean on its own machine is nothing to the engine: a
  // descriptor and a path of the engine's own must stay as they are.
  const int held = ::open(dir.File("held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  SFileSaveTicket sent = t;
  sent.handle = held;
  sent.fileName = dir.File("engine-side.exp");
  SServerContext connection;
  connection.ClientId = 7;
  STCPIPSerialBlock m = TicketMessage(sent, 12);
  server->ProcessBlock(m, &connection);

  const long at = WaitFor([&](const Got &g) { return FinalBlockOf(g, t.id); });
  ASSERT_GE(at, 0) << Logs();
  int blocks = 0;
  for (const Got &g : seen) {
    if (g.type != tcpDataTransfer)
      continue;
    ++blocks;
    EXPECT_EQ(g.target, 7);
    EXPECT_EQ(g.requestTag, 12);
    EXPECT_EQ(g.errorCode, 0);
    client.HandleTransferBlock(g.payload, g.errorCode);
  }
  EXPECT_GT(blocks, 1);
  EXPECT_EQ(corvane::GetI32(seen[std::size_t(at)].payload.data() + 4), 0);
  EXPECT_TRUE(client.IsEmpty());
  EXPECT_EQ(TempDir::Read(dir.File("remote.exp")), Rendered(1));
  EXPECT_EQ(server->Experiment->dataState, 0);
  EXPECT_TRUE(IsOpen(held));
  EXPECT_FALSE(fs::exists(dir.File("engine-side.exp")));
  ::close(held);
}

TEST_F(ServerFileSaveThreaded, AFailedSaveAnswersWithAnErrorAndKeepsTheUnsavedState) {
  LoadExample("fieldsweep.exp");
  const struct {
    const char *what;
    int32_t format;
    bool tcp;
    bool missingFolder;
    int32_t finalState;
  } cases[] = {
      {"the window asks for a format that is not served", 4, false, false, 2},
      {"the window's file can not be made", 1, false, true, 2},
      {"a TCP client asks for a format that is not served", 4, true, false, 0},
  };
  int32_t id = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    server->Experiment->SetDataState(1);
    SFileSaveTicket t;
    t.id = ++id;
    t.format = c.format;
    t.fileName = dir.File(c.missingFolder ? "no/such/folder/x.exp" : "x.exp");
    STCPIPSerialBlock m = TicketMessage(t, 5);
    SServerContext connection;
    connection.ClientId = 9;
    if (c.tcp)
      server->ProcessBlock(m, &connection);
    else
      gui.Send(new STCPIPSerialBlock(m));
    const long at = WaitFor([&](const Got &g) { return FinalBlockOf(g, t.id); });
    ASSERT_GE(at, 0) << Logs();
    const Got &block = seen[std::size_t(at)];
    EXPECT_EQ(corvane::GetI32(block.payload.data() + 4), c.finalState);
    EXPECT_EQ(block.payload.size(), 8u);
    EXPECT_NE(block.errorCode, 0);
    EXPECT_EQ(server->Experiment->dataState, 1);
    EXPECT_GE(LogLine("File saving ticket " + std::to_string(t.id) + ": "), 0) << Logs();
  }
  EXPECT_FALSE(fs::exists(dir.File("x.exp")));
}

TEST_F(ServerFileSaveThreaded, ATcpClientsMatTicketComesBackAsAMatFile) {
  LoadExample("fieldsweep.exp");
  server->FileSaveThread->SetPacing(4096, 0);
  SRemoteFileSave client;
  const SFileSaveTicket t = client.CreateTicket(32, dir.File("remote.mat"));
  ASSERT_TRUE(t.valid);
  SServerContext connection;
  connection.ClientId = 5;
  connection.AccessLevel = 3;
  STCPIPSerialBlock m = TicketMessage(t, 3);
  server->ProcessBlock(m, &connection);
  const long at = WaitFor([&](const Got &g) { return FinalBlockOf(g, t.id); });
  ASSERT_GE(at, 0) << Logs();
  for (const Got &g : seen)
    if (g.type == tcpDataTransfer) {
      EXPECT_EQ(g.errorCode, 0) << Logs();
      client.HandleTransferBlock(g.payload, g.errorCode);
    }
  EXPECT_TRUE(client.IsEmpty());
  const std::string bytes = TempDir::Read(dir.File("remote.mat"));
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(bytes.rfind("MATLAB 5.0 MAT-file", 0), 0u);
  // SciPy reads what the client received.
  const std::string script = dir.File("read.py");
  std::ofstream(script) << "import sys, scipy.io\n"
                           "m = scipy.io.loadmat(sys.argv[1])\n"
                           "names = [k for k in m if not k.startswith('__')]\n"
                           "sys.exit(0 if names else 3)\n";
  const std::string command = std::string(CORVANE_PYTHON) + " " + script + " " + dir.File("remote.mat");
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// A start waits, parked, while a client's save is being rendered; the dispatcher serves every
// client meanwhile, and the service tick carries the start out once the saving has ended.
TEST_F(ServerFileSaveThreaded, AStartIsParkedUntilTheSavingEnds) {
  LoadExample("fieldsweep.exp");
  SRemoteFileSave client;
  const SFileSaveTicket t = client.CreateTicket(1, dir.File("before-start.exp"));
  ASSERT_TRUE(t.valid);
  // The daemon's experiment is held, so the ticket stays in the rendering.
  server->Daemon->LockImage();
  gui.Send(new STCPIPSerialBlock(TicketMessage(t, 1)));
  ASSERT_FALSE(server->FileSaveThread->WaitUntilIdle(50));
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsPause)), SSerialBlock(1, "experiment")});
  // Parked at once, the newer request in place of the older; the next request is served.
  EXPECT_EQ(server->ParkedStartCount(), 1u);
  Send(tcpInfoExpDaemon, {});
  EXPECT_GE(WaitFor([](const Got &g) { return g.type == tcpInfoExpDaemon; }), 0);
  server->RunParkedStarts(); // still saving
  EXPECT_EQ(server->ParkedStartCount(), 1u);
  EXPECT_EQ(server->Daemon->GetState(), SDaemon::dsIdle);

  server->Daemon->UnlockImage();
  ASSERT_TRUE(server->FileSaveThread->WaitUntilIdle(20000));
  server->OnServiceTimer(); // the service tick carries it out
  EXPECT_EQ(server->ParkedStartCount(), 0u);
  // When the start went on, the file was complete and the data counted as saved.
  EXPECT_EQ(server->Experiment->dataState, 0);
  EXPECT_EQ(TempDir::Read(dir.File("before-start.exp")), Rendered(1));
  Take();
  EXPECT_GE(LogLine("The start of experiment waits for the end of saving."), 0) << Logs();
  EXPECT_GE(LogLine("State request 8 is refused"), 0) << Logs(); // the newest request, and nothing runs to pause
  EXPECT_EQ(server->Daemon->GetState(), SDaemon::dsIdle);
}

TEST_F(ServerFileSaveThreaded, AParkedStartIsGivenUpAfterItsWait) {
  LoadExample("fieldsweep.exp");
  int64_t now = 1000;
  server->SetParkClock([&] { return now; });
  SRemoteFileSave client;
  const SFileSaveTicket t = client.CreateTicket(1, dir.File("slow.exp"));
  server->Daemon->LockImage();
  gui.Send(new STCPIPSerialBlock(TicketMessage(t, 1)));
  ASSERT_FALSE(server->FileSaveThread->WaitUntilIdle(50));
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsPause)), SSerialBlock(1, "experiment")});
  now += 59999;
  server->RunParkedStarts();
  EXPECT_EQ(server->ParkedStartCount(), 1u);
  now += 1;
  server->RunParkedStarts();
  EXPECT_EQ(server->ParkedStartCount(), 0u);
  server->Daemon->UnlockImage();
  ASSERT_TRUE(server->FileSaveThread->WaitUntilIdle(20000));
  server->RunParkedStarts();
  Take();
  EXPECT_GE(LogLine("Waiting for the end of saving is falied."), 0) << Logs();
  EXPECT_LT(LogLine("State request 8 is refused"), 0) << "the given-up start never reached the daemon\n" << Logs();
  server->SetParkClock({});
}

TEST_F(ServerFileSaveThreaded, ARunShowsItsSequencesOnlyWhenAClientAsked) {
  LoadExample("echo.exp");
  auto runToTheEnd = [&] {
    const std::size_t from = seen.size();
    Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    // The next "finished" line (each message is looked at once, in order).
    std::size_t index = 0;
    const long end = WaitFor([&](const Got &g) {
      return index++ >= from && g.type == tcpLogMessage && g.log.rfind("Experiment is finished.", 0) == 0;
    });
    EXPECT_GE(end, 0) << Logs();
    // The line comes before the daemon is idle again; the next run needs it idle.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server->Daemon->IsIdle() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Take();
    long sequences = 0;
    for (std::size_t i = from; i < seen.size(); ++i)
      sequences += seen[i].type == tcpSequenceInfo;
    return sequences;
  };
  EXPECT_EQ(runToTheEnd(), 0) << "a run reports nothing by itself";
  Send(tcpSetParsCFG, {SSerialBlock(SSpecImage::siSequenceReportMode, int32_t(2))});
  EXPECT_GT(runToTheEnd(), 0) << Logs();
}

TEST_F(ServerFileSaveThreaded, ATuneRunShowsItsSequencesToTheWindow) {
  LoadExample("echo.exp");
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsTune)), SSerialBlock(1, "experiment")});
  const long at = WaitFor([](const Got &g) { return g.type == tcpSequenceInfo; });
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsIdle)), SSerialBlock(1, "experiment")});
  ASSERT_GE(at, 0) << Logs();
  const Got &posted = seen[std::size_t(at)];
  EXPECT_EQ(posted.mask, 0x10000);
  SDataBlock raw(tcpSequenceInfo);
  raw.Payload = posted.payload;
  STCPIPSerialBlock block(raw);
  std::vector<SVirtChannel> channels;
  std::string text;
  ASSERT_TRUE(ReadSequenceBlock(block, channels, text));
  ASSERT_FALSE(channels.empty());
  std::size_t events = 0;
  for (const auto &c : channels)
    events += c.Events.size();
  EXPECT_GT(events, 0u); // the echo's pulses
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!server->Daemon->IsIdle() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(server->Daemon->IsIdle()) << Logs();
  Take();
  for (const Got &g : seen)
    EXPECT_NE(g.type, tcpSequenceErrorInfo);
}
