// What each access level may ask of the engine: the table driven type by type through the
// dispatcher (refused one level below its row, accepted at it, with the warning), the item rules
// of the edits, and refused requests that change nothing on a real engine.
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "model/PropImage.h"
#include "net/AccessTable.h"
#include "net/Server.h"
#include "tests/net/ServerReplies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The builders below make one tagged item each, so a request in the tables reads as nested tag and
// value pairs. List packs its items inside an outer item, which lets a device edit hold a property
// edit that in turn holds a value.
SSerialBlock Int(int32_t tag, int32_t v) { return SSerialBlock(tag, v); }
SSerialBlock Text(int32_t tag, const std::string &v) { return SSerialBlock(tag, v); }
SSerialBlock Real(int32_t tag, double v) { return SSerialBlock(tag, v); }
SSerialBlock List(int32_t tag, const std::vector<SSerialBlock> &items) {
  SSerialBlock b(tag);
  b.Pack(items);
  return b;
}
// Builds a whole request of the given type: the items are packed first, and Finalize comes only
// once the content is complete.
STCPIPSerialBlock Message(int32_t type, const std::vector<SSerialBlock> &items) {
  STCPIPSerialBlock m(type);
  m.Pack(items);
  m.Finalize();
  return m;
}

// An engine whose handlers only record what reached them.
class RecordingEngine : public SServer {
public:
  using SServer::SServer;
  // Types in order of arrival. Reaches empties it before each request, so a size of 1 means that
  // this one request was dispatched, and dispatched once.
  std::vector<int32_t> handled;

protected:
  // Overrides the step that comes after the access check, so no real handler runs and a request
  // can be tried at any level with no configuration loaded. A refused block leaves no entry here.
  void DispatchRequest(SDataBlock &block, SServerContext *) override { handled.push_back(block.MessageType); }
};

// Sends requests from a client context of its own, with id 4 and the name "tester", while gui is
// the engine's peer and collects the log lines that LogLines reads back.
class AccessLevel : public ::testing::Test {
protected:
  void SetUp() override {
    engine.SetPeer(&gui);
    engine.SetPriority(mlEcho);
    client.ClientId = 4;
    client.SetClientName("tester");
  }
  // Detaches gui before the members are destroyed, so the engine holds no pointer to it while it
  // goes down.
  void TearDown() override { engine.SetPeer(nullptr); }
  // True when the request reached its handler at that level.
  bool Reaches(SDataBlock &block, int32_t level) {
    client.AccessLevel = level;
    engine.handled.clear();
    // ProcessBlock compares the level just stored in the client with what the block needs, and
    // calls DispatchRequest only when the level is high enough.
    engine.ProcessBlock(block, &client);
    return engine.handled.size() == 1;
  }
  // Declared before the engine, so it is destroyed after it: members go in reverse order.
  SCommunicationInterface gui;
  RecordingEngine engine{nullptr, "/tmp", 1};
  SServerContext client;
};

} // namespace

// Sends each type as a block without items, so the outcome depends on the type alone; ItemRules
// covers what the items add. The rows hold each type from 0 to 42 once, and 100 and -1 show that a
// number outside that range needs Expert.
TEST_F(AccessLevel, EveryTypeIsRefusedBelowItsRowAndAcceptedAtIt) {
  // What the windows enable at each level; every type not named here needs Expert.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> rows = {
      {alObserver, {0, 2, 4, 7, 10, 12, 16, 17, 20, 22, 26, 28, 30, 33, 36, 37}},
      {alBasic, {5, 8, 9, 14, 15, 18, 19, 23, 24, 25, 27, 29, 31, 32, 34}},
      {alAdvanced, {6}},
      {alExpert, {1, 3, 11, 13, 21, 35, 38, 39, 40, 41, 42, 100, -1}},
  };
  for (const auto &[level, types] : rows)
    for (int32_t type : types) {
      SCOPED_TRACE("type " + std::to_string(type));
      SDataBlock plain(type);
      EXPECT_EQ(RequiredAccessLevel(plain), level);
      EXPECT_TRUE(Reaches(plain, level));
      // Throws away whatever the accepted request logged, so the count of one line below covers
      // the refusal alone.
      LogLines(gui);
      // Observer is level 0 and has no level below it to be refused at.
      if (level == alObserver)
        continue;
      EXPECT_FALSE(Reaches(plain, level - 1));
      const auto lines = LogLines(gui);
      // Stops the test here on a wrong count, since lines[0] is read next.
      ASSERT_EQ(lines.size(), 1u);
      // For type 8 at Basic this gives "Client 'tester' (in-process): tcpSetParsCFG (type 8) needs
      // access level 1 (Basic), the client has 0 (Observer); refused."
      const std::string want = "Client 'tester' (in-process): " + std::string(MessageTypeName(type)) + " (type " +
                               std::to_string(type) + ") needs access level " + std::to_string(level) + " (" +
                               AccessLevelName(level) + "), the client has " + std::to_string(level - 1) + " (" +
                               AccessLevelName(level - 1) + "); refused.";
      EXPECT_EQ(lines[0], want);
    }
}

// The most demanding item sets the level of the whole request. A property value alone needs Basic,
// but the same value followed by Text(15, "Source"), which deletes a device, needs Expert.
TEST_F(AccessLevel, ItemRules) {
  // Both select property 2; value then carries a new number in list 12, while ask carries item 22
  // in its place. Within a general information request of kind 2 that is the difference between
  // Basic and Observer.
  const SSerialBlock value = List(13, {Int(10, 2), List(12, {Real(9, 1.5)})});
  const SSerialBlock ask = List(13, {Int(10, 2), Int(22, 12)});
  struct Row {
    const char *what;
    int32_t type;
    std::vector<SSerialBlock> items;
    int32_t level;
  };
  // One tag can move a row: inside list 12 of a property, tag 9 is the value and needs Basic, tag
  // 15 is a limit and needs Expert. In a directory request 0x103 is 3 with bit 0x100 added, which
  // turns the listing into a deletion and raises Observer to Expert.
  const std::vector<Row> rows = {
      // Configuration edits.
      {"a property value", tcpSetParsCFG, {Int(10, 1), value}, alBasic},
      {"a property value by names", tcpSetParsCFG,
       {Text(11, "Source"), List(13, {Text(11, "Power"), List(12, {Real(9, 3.0)})})}, alBasic},
      {"a property's limits", tcpSetParsCFG, {Int(10, 1), List(13, {Int(10, 2), List(12, {Real(15, 9.0)})})},
       alExpert},
      {"a direct-control command", tcpSetParsCFG, {Int(10, 1), List(13, {List(25, {Int(0, 1)})})}, alBasic},
      {"the active calibration row", tcpSetParsCFG, {List(20, {Text(0, "cal"), Int(1, 2)})}, alBasic},
      {"a configuration key's value", tcpSetParsCFG,
       {Text(11, "Source"), List(13, {List(20, {Text(0, "port"), Text(1, "/dev/x")})})}, alAdvanced},
      {"a key added", tcpSetParsCFG, {Text(11, "Source"), List(13, {List(18, {Text(0, "k")})})}, alExpert},
      {"a device state", tcpSetParsCFG, {Text(11, "Source"), List(13, {Int(8, 0)})}, alExpert},
      {"a device renamed", tcpSetParsCFG, {Text(11, "Source"), List(13, {Text(4, "Other")})}, alExpert},
      {"a device deleted", tcpSetParsCFG, {Text(15, "Source")}, alExpert},
      {"a device added", tcpSetParsCFG, {Text(14, "New@@@sim")}, alExpert},
      {"the configuration title", tcpSetParsCFG, {Text(0, "title")}, alExpert},
      {"the plug-in list", tcpSetParsCFG, {List(27, {Int(-1, 0)})}, alExpert},
      {"a property value and a device deletion", tcpSetParsCFG, {Int(10, 1), value, Text(15, "Source")}, alExpert},
      // Pulse configuration edits.
      {"the dwell time", tcpSetParsCFP, {Real(66, 1e-9)}, alBasic},
      {"assign to the compiler", tcpSetParsCFP, {Int(85, 0)}, alBasic},
      {"the repetition-time minimum", tcpSetParsCFP, {Real(68, 1e-3)}, alAdvanced},
      {"a command added", tcpSetParsCFP, {Text(83, "new")}, alExpert},
      {"a movable pattern's offset", tcpSetParsCFP,
       {Text(81, "cmd"), List(82, {Text(4, "p"), List(5, {Real(17, 1e-8)})})}, alBasic},
      {"its limits", tcpSetParsCFP, {Text(81, "cmd"), List(82, {Text(4, "p"), List(5, {Real(15, 1e-8)})})},
       alAdvanced},
      {"a channel's lead", tcpSetParsCFP,
       {Text(81, "cmd"), List(82, {Text(4, "p"), List(5, {Int(3, 0), List(4, {Real(9, 1e-9)})})})}, alAdvanced},
      {"the pattern's channel count", tcpSetParsCFP,
       {Text(81, "cmd"), List(82, {Text(4, "p"), List(5, {Int(2, 3)})})}, alExpert},
      {"a user pattern file", tcpSetParsCFP, {Text(81, "cmd"), List(82, {Text(4, "p"), List(5, {Text(8, "x.ptn")})})},
       alExpert},
      {"a command renamed", tcpSetParsCFP, {Text(81, "cmd"), List(82, {Text(0, "other")})}, alExpert},
      // Listings and deletions.
      {"a listing", tcpFTPdir_request, {Int(0, 3), Text(1, "")}, alObserver},
      {"a deletion", tcpFTPdir_request, {Int(0, 0x103), Text(1, "x.exp")}, alExpert},
      // Daemon edits: MATLAB texts.
      {"a daemon edit", tcpEditDemon, {Int(2, 1), Int(29, 0)}, alBasic},
      {"a MATLAB text", tcpEditDemon, {Int(2, 1), Text(20, "system('x')")}, alExpert},
      {"another MATLAB text", tcpEditDemon, {Text(28, "x")}, alExpert},
      // General information.
      {"kind 0", tcpGeneralInfo, {Int(0, 0)}, alObserver},
      {"kind 2 that selects and asks", tcpGeneralInfo, {Int(0, 2), List(1, {Int(10, 1), ask})}, alObserver},
      {"kind 2 with a value", tcpGeneralInfo, {Int(0, 2), List(1, {Int(10, 1), value})}, alBasic},
      {"kind 2 with a deletion", tcpGeneralInfo, {Int(0, 2), List(1, {Text(15, "Source")})}, alExpert},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    STCPIPSerialBlock m = Message(row.type, row.items);
    // Asks the table directly first, then sends the block through the engine, so a dispatcher that
    // disagrees with the table shows up as well.
    EXPECT_EQ(RequiredAccessLevel(m), row.level);
    // ProcessBlock takes the block by reference, so it stays owned here and the same block can be
    // sent again one level lower.
    EXPECT_TRUE(Reaches(m, row.level));
    if (row.level > alObserver) {
      EXPECT_FALSE(Reaches(m, row.level - 1));
    }
  }
}

// Which text items count as scripts depends on the plug-in's type: 27 and 28 for a sweep plug-in,
// 16 and 17 for a varonull one. Other texts of the same plug-in stay at Basic.
TEST_F(AccessLevel, PluginScriptsNeedExpertByThePluginsType) {
  // Looks a type up by plug-in name, and gives an empty one for a name it doesn't know.
  const auto typeOf = [](const std::string &name) {
    return name == "Sweep" ? std::string("sweep_plugin") : name == "Null" ? std::string("varonull_plugin") : "";
  };
  struct Row {
    const char *name;
    int32_t item;
    int32_t level;
  } rows[] = {
      {"Sweep", 27, alExpert}, {"Sweep", 28, alExpert}, {"Sweep", 16, alBasic},
      {"Null", 16, alExpert},  {"Null", 17, alExpert},  {"Null", 27, alBasic},
      {"None", 27, alBasic}, // no such plug-in: the edit does nothing
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.name) + " item " + std::to_string(row.item));
    // Item 1 says "sweep_plugin" in each row, whatever the plug-in is. "Null" with item 27 still
    // comes out at Basic and with item 16 at Expert, so the type found by name decides, not the
    // one stated in the request.
    STCPIPSerialBlock m = Message(tcpPlugins, {Text(0, row.name), Text(1, "sweep_plugin"),
                                               List(2, {Int(3, 1), Text(row.item, "x")})});
    EXPECT_EQ(RequiredAccessLevel(m, typeOf), row.level);
  }
}

// Uses a real engine with a loaded configuration, so a refusal is judged by the engine's state as
// well as by its log line: the device count and the console variables must stay as they were.
TEST(AccessLevelEngine, RefusedRequestsChangeNothing) {
  SCommunicationInterface gui;
  SServer engine(nullptr, "/tmp", 1);
  engine.SetPeer(&gui);
  engine.SetPriority(mlEcho);
  engine.ConfigFolder = CORVANE_SOURCE_DIR "/examples";
  engine.PatternFolder = engine.ConfigFolder;
  engine.Spectrometer->SetThreadMode(0);
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), alBasic) << "the window's start level";
  STCPIPSerialBlock load = Message(tcpLoadCFGCFPfile, {Int(0, 0), Text(1, "xband.cfg")});
  // A null context stands for the in-process window, whose level is that of LocalContext. That is
  // why the refusals below report level 1 (Basic).
  engine.ProcessBlock(load, nullptr);
  const int32_t devices = engine.Spectrometer->GetDeviceCount();
  // A count above 1 also makes index 1 valid for the GetDeviceName call below.
  ASSERT_GT(devices, 1) << "a configuration loads at Basic";
  const std::string name = engine.Spectrometer->GetDeviceName(1);
  // Drops the lines logged while loading, so the next LogLines call returns the refusal alone.
  LogLines(gui);

  // A mixed edit (a value and a deletion) is refused whole at Basic.
  STCPIPSerialBlock mixed =
      Message(tcpSetParsCFG, {Int(10, 1), List(13, {Int(10, 0), List(12, {Real(9, 1.0)})}), Text(15, name)});
  engine.ProcessBlock(mixed, nullptr);
  EXPECT_EQ(engine.Spectrometer->GetDeviceCount(), devices);
  auto lines = LogLines(gui);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("tcpSetParsCFG (type 8) needs access level 3 (Expert), the client has 1 (Basic)"),
            std::string::npos)
      << lines[0];

  // A console command at Basic runs nothing.
  STCPIPSerialBlock console = Message(tcpConsoleCommand, {Text(0, "refusedvar = 7;")});
  engine.ProcessBlock(console, nullptr);
  // An assignment that runs creates its variable, as ownvar shows further down, so a count of 0
  // means the line was never executed.
  EXPECT_EQ(engine.Console.variables.count("refusedvar"), 0u);
  lines = LogLines(gui);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("tcpConsoleCommand (type 41) needs access level 3 (Expert)"), std::string::npos);

  // The engine's own lines are not checked.
  engine.ExecuteConsoleLine("ownvar = 7;");
  // ExecuteConsoleLine is called directly and not through ProcessBlock, so the assignment runs
  // although the window's level is still Basic.
  EXPECT_EQ(engine.Console.variables.count("ownvar"), 1u);
  LogLines(gui); // the console's echo

  // A fresh TCP client is an Observer: its daemon state request is refused, its daemon
  // information request answered.
  SServerContext fresh;
  fresh.ClientId = 2;
  // A new context starts one level lower than the engine's LocalContext, which starts at Basic.
  EXPECT_EQ(fresh.AccessLevel.load(), alObserver);
  STCPIPSerialBlock stop = Message(tcpDaemonState, {Int(0, 4)});
  engine.ProcessBlock(stop, &fresh);
  lines = LogLines(gui);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("tcpDaemonState (type 25) needs access level 1 (Basic), the client has 0 (Observer)"),
            std::string::npos);
  SDataBlock info(tcpInfoExpDaemon);
  engine.ProcessBlock(info, &fresh);
  bool answered = false;
  // PopIncoming hands each block over to the caller, so the unique_ptr frees it. The whole queue
  // is emptied because the reply may stand among other messages.
  while (SDataBlock *raw = gui.PopIncoming()) {
    std::unique_ptr<SDataBlock> b(raw);
    answered |= b->MessageType == tcpInfoExpDaemon;
  }
  EXPECT_TRUE(answered);
  engine.SetPeer(nullptr);
}
