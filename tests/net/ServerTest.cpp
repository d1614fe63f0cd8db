// The engine's in-process spine: log lines and posts reaching the in-process peer, the
// dispatcher's small messages and its unknown-type path, posts with nobody to receive them.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/SerialBlock.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Received {
  int32_t type;
  std::vector<SSerialBlock> items;
};

// Pops everything the peer received.
std::vector<Received> Drain(SCommunicationInterface &peer) {
  std::vector<Received> out;
  while (SDataBlock *b = peer.PopIncoming()) {
    std::unique_ptr<SDataBlock> owned(b);
    STCPIPSerialBlock copy(*owned);
    Received r{owned->MessageType, {}};
    copy.Unpack(r.items);
    out.push_back(std::move(r));
  }
  return out;
}

std::string Text(const Received &r, int32_t tag) {
  for (const auto &it : r.items)
    if (it.Tag == tag)
      return it.Data;
  return "<missing>";
}

class ServerSpine : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<SServer>(nullptr, "/tmp", 1234);
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
  }
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
};

// The log lines that reached the peer.
std::vector<std::string> LogTexts(const std::vector<Received> &got) {
  std::vector<std::string> lines;
  for (const auto &r : got)
    if (r.type == tcpLogMessage)
      lines.push_back(Text(r, 1));
  return lines;
}

TEST_F(ServerSpine, ConstructionState) {
  EXPECT_EQ(server->Name, "Server");
  EXPECT_EQ(server->ServiceInterval, 500);
  EXPECT_EQ(server->LocalGuiId, 1234);
  ASSERT_NE(server->LocalContext, nullptr);
  EXPECT_EQ(server->LocalContext->SubscriptionMask, 0u);
  EXPECT_EQ(server->LocalContext->ClientId, 0);
  EXPECT_TRUE(server->DataFolder.empty());
  EXPECT_FALSE(server->IsTcpActive());
  // The engine's own experiment is the live copy: its parameters follow the running point.
  ASSERT_NE(server->Experiment, nullptr);
  EXPECT_TRUE(server->Experiment->sweepAxes.live);
  EXPECT_TRUE(server->Experiment->setupAxes.live);
  EXPECT_EQ(server->Experiment->storagePath, "/tmp");
  EXPECT_EQ(GetMailBox(), server.get());
  server.reset();
  EXPECT_NE(GetMailBox(), nullptr); // back to the silent default, never a dangling engine
}

TEST_F(ServerSpine, EngineLogLinesReachThePeerAsLogMessages) {
  GetMailBox()->Post("Daemon", mlNotice, "Experiment %s started.", "x");
  const auto got = Drain(gui);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, tcpLogMessage);
  EXPECT_EQ(Text(got[0], 1), "Experiment x started.");
  EXPECT_EQ(Text(got[0], 2), "Daemon");
}

TEST_F(ServerSpine, DispatcherTable) {
  const struct {
    const char *what;
    int32_t type;
    std::string payload;
    std::vector<std::string> logs;
    int32_t replyType; // -1: no reply
  } cases[] = {
      {"undefined does nothing", tcpUndefined, "", {}, -1},
      {"type 42 is unknown", 42, "", {"Unknown command. Code 2a. Length 0."}, -1},
      {"type 35 is not handled", tcpInfoServer, "abc", {"Unknown command. Code 23. Length 3."}, -1},
      {"type 100", 100, "", {"Unknown command. Code 64. Length 0."}, -1},
      {"negative type", -5, "", {"Unknown command. Code fffffffb. Length 0."}, -1},
      {"server settings are read and change nothing", tcpEditServer, "", {}, -1},
  };
  // The handlers themselves: a type the access table does not name needs Expert.
  server->LocalContext->AccessLevel = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto *b = new SDataBlock(c.type);
    b->Payload = c.payload;
    gui.Send(b); // in-process: processed before Send returns
    const auto got = Drain(gui);
    EXPECT_EQ(LogTexts(got), c.logs);
    int32_t reply = -1;
    for (const auto &r : got)
      if (r.type != tcpLogMessage)
        reply = r.type;
    EXPECT_EQ(reply, c.replyType);
  }
}

TEST_F(ServerSpine, ChatIsSentBackWithEmptyNicknameWhenMissing) {
  auto *b = new STCPIPSerialBlock(tcpChatMessage, 1, std::string("hello"));
  gui.Send(b);
  const auto got = Drain(gui);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, tcpChatMessage);
  EXPECT_EQ(Text(got[0], 0), "");
  EXPECT_EQ(Text(got[0], 1), "hello");
}

TEST_F(ServerSpine, GeneralInfoKinds) {
  const struct {
    int32_t kind;
    const char *text; // null: nothing sent
  } cases[] = {{0, "irServer"}, {1, "irDemon"}, {5, nullptr}, {-1, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    auto *b = new STCPIPSerialBlock(tcpGeneralInfo);
    b->Pack({SSerialBlock(0, c.kind), SSerialBlock(1)});
    b->Finalize();
    gui.Send(b);
    const auto got = Drain(gui);
    if (!c.text) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    int32_t kind = -1;
    ASSERT_FALSE(got[0].items.empty());
    got[0].items[0].GetValue(kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(Text(got[0], 1), c.text);
  }
}

TEST_F(ServerSpine, PostsWithNobodyToReceiveThemAreDroppedAndCounted) {
  server->SetPeer(nullptr);
  const uint64_t before = server->DroppedPosts(); // lines of the construction, before any peer
  for (int i = 0; i < 3; ++i)
    server->PostAll(new STCPIPSerialBlock(tcpGeneralInfo));
  GetMailBox()->Post("Server", mlError, "a line nobody reads");
  EXPECT_EQ(server->DroppedPosts() - before, 4u);
  EXPECT_EQ(server->OutgoingCount(), 0u);
}

TEST_F(ServerSpine, PostToAnswersTheRequestingInterface) {
  SCommunicationInterface browser; // a second in-process end sharing the engine
  server->PostTo(new STCPIPSerialBlock(tcpFTPdir), 2, &browser);
  EXPECT_EQ(browser.IncomingCount(), 1u);
  EXPECT_EQ(gui.IncomingCount(), 0u);
  std::unique_ptr<SDataBlock> b(browser.PopIncoming());
  EXPECT_EQ(b->SubscriptionMask, 2);
  EXPECT_EQ(b->SenderInterface, server.get());
}

TEST_F(ServerSpine, ConsoleTextsRunOnTheEngineAndReachThePeerAsLogLines) {
  EXPECT_EQ(server->ExecuteConsoleLine("a = 2\na + 1\n.exp.run\n").Type, consoleparserspc::vtNoValue);
  const auto got = Drain(gui);
  EXPECT_EQ(LogTexts(got), (std::vector<std::string>{"a = 2", "a + 1", ".exp.run", "experiment->.run is requested",
                                                     "2", "3"}));
  std::vector<std::string> senders;
  for (const auto &r : got) senders.push_back(Text(r, 2));
  EXPECT_EQ(senders, (std::vector<std::string>{">", ">", ">", "Console", ">", ">"}));
  EXPECT_DOUBLE_EQ(server->Console.variables.at("a").DValue, 2.0);
}

// An experiment daemon that keeps the paths the console hands it.
class PathRecordingDemon : public SDemon {
public:
  using SDemon::SDemon;
  std::vector<std::string> paths;
  consoleparserspc::SRValue DoTextCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                          std::ostream &out) override {
    paths.push_back(path);
    return SDemon::DoTextCommand(path, args, out);
  }
};

TEST_F(ServerSpine, DaemonPathsReachTheExperimentDaemonAndGiveTheErrorValue) {
  auto recording = std::make_unique<PathRecordingDemon>(server->Compiler.get(), server->Spectrometer.get(),
                                                        nullptr, "experiment");
  PathRecordingDemon *daemon = recording.get();
  server->Daemon = std::move(recording);
  const int32_t state = daemon->GetState();
  consoleparserspc::CNFunctionArguments none;
  std::ostringstream out;
  for (const char *path : {".d", ".d.state", ".demon.run.x"})
    EXPECT_TRUE(server->ObjectCommand(path, none, out).IsError()) << path;
  EXPECT_EQ(daemon->paths, (std::vector<std::string>{"", ".state", ".run.x"}));
  EXPECT_EQ(daemon->GetState(), state);
  EXPECT_TRUE(out.str().empty());
}

} // namespace
