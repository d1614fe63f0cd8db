// The engine's plug-ins through its messages: made from the loaded configuration's plug-in
// list with their settings, edited and started by name, holding the configuration while they
// run, their final line run on the engine's own console, their settings written back, and an
// engine destroyed while one runs.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "tests/devices/ConfigFixtures.h"
#include "tests/engine/PluginTestSupport.h"
#include "tests/net/SendItems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace plugintest;

namespace {

const std::string kPluginSections = R"(
[plugins]
plugins = dip, odd, null

[dip]
type = sweep_plugin
caption = Cavity dip
SweepDevice = Frequency@Source
DigitizerDevice1 = X@Det
CenterSweep = 9.4 GHz
SweepWidth = 100 MHz
TraceLength = 8
ScriptStop = *****
ScriptStop_0 = done = 1;
ScriptStop_1 = *****

[odd]
type = fancy_plugin
caption = Something else

[null]
type = varonull_plugin
caption = Null bridge
SweepDevice = Frequency@Bridge
TraceLength = 4
)";

class ServerPluginsThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    folder.Write("rig.cfg", std::string(kRigCfg) + kPluginSections);
    server = std::make_unique<SServer>(nullptr, folder.Path(), 1);
    server->ConfigFolder = folder.Path();
    server->PatternFolder = folder.Path();
    server->SetPriority(0);
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
  }
  void TearDown() override { server.reset(); }

  void Send(int32_t type, std::vector<SSerialBlock> items) { SendItems(gui, type, items); }
  // The log lines the clients were sent so far.
  std::string Logs() {
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      if (b->MessageType != tcpLogMessage)
        continue;
      STCPIPSerialBlock m(*b);
      std::vector<SSerialBlock> items;
      m.Unpack(items);
      for (const auto &it : items)
        if (it.Tag == 1)
          logs_ += it.Data + "\n";
    }
    return logs_;
  }
  void LoadRig() { Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "rig.cfg")}); }
  void RequestState(const std::string &name, int32_t state) {
    Send(tcpDaemonState, {SSerialBlock(0, state), SSerialBlock(1, name)});
  }

  SDeviceTimeScale scale{0.01};
  TempFolder folder;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;

private:
  std::string logs_;
};

} // namespace

TEST_F(ServerPluginsThreaded, AConfigurationLoadMakesItsPluginsWithTheirSettings) {
  LoadRig();
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Plugin 'Cavity dip' ('sweep_plugin') is loaded."), std::string::npos) << logs;
  EXPECT_NE(logs.find("Unknown plugin type 'fancy_plugin'"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Plugin 'Null bridge' ('varonull_plugin') is loaded."), std::string::npos) << logs;
  ASSERT_EQ(server->Plugins.size(), 2u);
  EXPECT_EQ(server->PluginsResendAll, 1);
  auto *dip = dynamic_cast<SSweepPlugin *>(server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  EXPECT_EQ(dip->caption, "Cavity dip");
  EXPECT_EQ(dip->centerSweep, 9.4e9);
  EXPECT_EQ(dip->sweepWidth, 1e8);
  EXPECT_EQ(dip->traceLength, 8);
  EXPECT_EQ(dip->scriptStop, "done = 1;");
  EXPECT_NE(dynamic_cast<SVaroNullPlugin *>(server->FindPlugin("null")), nullptr);
  EXPECT_EQ(server->FindPlugin("odd"), nullptr);
  EXPECT_EQ(server->FindPlugin("Dip"), nullptr);

  // Loading again replaces them (what was only in memory goes); an empty configuration
  // leaves none.
  dip->traceLength = 99;
  LoadRig();
  ASSERT_EQ(server->Plugins.size(), 2u);
  dip = dynamic_cast<SSweepPlugin *>(server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  EXPECT_EQ(dip->traceLength, 8);
  server->LoadPlugins(folder.Path(), "");
  EXPECT_TRUE(server->Plugins.empty());
}

TEST_F(ServerPluginsThreaded, EditedStartedAndStoppedByName) {
  LoadRig();
  auto *dip = dynamic_cast<SSweepPlugin *>(server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  dip->ClearChanged();

  // A client's edit: its state item changes nothing, the trace length is taken.
  SSerialBlock nested(2);
  nested.Pack({SSerialBlock(2, int32_t(6)), SSerialBlock(21, int32_t(16))});
  Send(tcpPlugins, {SSerialBlock(0, "dip"), SSerialBlock(1, "sweep_plugin"), nested});
  EXPECT_EQ(dip->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(dip->traceLength, 16);
  EXPECT_EQ(dip->GetFlags(), SDaemon::dfChanged);
  EXPECT_NE(Logs().find("State 6 in a plug-in edit is ignored"), std::string::npos);
  // An edit without its items or for no plug-in is dropped.
  Send(tcpPlugins, {SSerialBlock(0, "dip"), SSerialBlock(1, "sweep_plugin")});
  Send(tcpPlugins, {SSerialBlock(0, "nobody"), SSerialBlock(1, "sweep_plugin"), nested});
  EXPECT_EQ(dip->traceLength, 16);

  RequestState("dip", SDaemon::dsRun);
  EXPECT_EQ(dip->GetState(), SDaemon::dsRun);
  EXPECT_EQ(server->ActiveDaemon(), dip);
  ASSERT_TRUE(WaitUntil([&] { return dip->engine.Points() == 16; })) << Logs();
  // The running sweep holds the instrument: no second start, no configuration load.
  RequestState("null", SDaemon::dsRun);
  auto *nullPlugin = server->FindPlugin("null");
  ASSERT_NE(nullPlugin, nullptr);
  EXPECT_EQ(nullPlugin->GetState(), SDaemon::dsIdle);
  LoadRig();
  EXPECT_EQ(server->FindPlugin("dip"), dip);
  const std::string logs = Logs();
  EXPECT_NE(logs.find("Can not start null. Daemon dip is already active."), std::string::npos) << logs;
  EXPECT_NE(logs.find("Configuration load is refused while dip is active."), std::string::npos) << logs;

  RequestState("dip", SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(*dip)) << Logs();
  EXPECT_EQ(dip->GetState(), SDaemon::dsIdle);
  EXPECT_EQ(server->ActiveDaemon(), nullptr);
  // The final line and the stop script ran on the engine's console.
  {
    std::lock_guard<TCriticalSection> g(server->ConsoleLock);
    EXPECT_EQ(server->Console.GetVariable("Frequency").GetReal(), 9.4e9);
    EXPECT_EQ(server->Console.GetVariable("done").GetReal(), 1.0);
  }

  // The settings go back into the configuration file, beside what the configuration keeps.
  server->SavePluginSettings(folder.Path(), "rig.cfg");
  EXPECT_EQ(ConfigparserKeys(folder.Path() + "/rig.cfg", "dip:TraceLength dip:type dip:CenterSweep null:TraceLength"),
            "dip:TraceLength=16\n"
            "dip:type=sweep_plugin\n"
            "dip:CenterSweep=9.4 GHz\n"
            "null:TraceLength=4\n");
}

TEST_F(ServerPluginsThreaded, ASavedConfigurationBringsItsPluginsBack) {
  // The configuration writes the plug-in list, the plug-ins their own settings beside it.
  LoadRig();
  auto *dip = dynamic_cast<SSweepPlugin *>(server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  dip->centerSweep = 9412345678.0;
  dip->acqMode = SSweepPlugin::amAveraged;
  dip->scriptStart = "a = 1;\r\nb = 2;";
  ASSERT_TRUE(server->Spectrometer->SaveConfiguration(folder.Path(), "copy.cfg")) << Logs();
  server->SavePluginSettings(folder.Path(), "copy.cfg");
  Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "copy.cfg")});
  ASSERT_EQ(server->Plugins.size(), 2u) << Logs();
  dip = dynamic_cast<SSweepPlugin *>(server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  EXPECT_EQ(dip->caption, "Cavity dip");
  EXPECT_EQ(dip->centerSweep, 9412345678.0);
  EXPECT_EQ(dip->acqMode, SSweepPlugin::amAveraged);
  EXPECT_EQ(dip->traceLength, 8);
  EXPECT_EQ(dip->scriptStart, "a = 1;\r\nb = 2;");
  EXPECT_EQ(dip->scriptStop, "done = 1;");
  EXPECT_NE(server->FindPlugin("null"), nullptr);
  // A name that would leave the configuration folder writes nothing.
  server->SavePluginSettings(folder.Path(), "../outside.cfg");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/../outside.cfg"));
}

TEST_F(ServerPluginsThreaded, AnEngineWithARunningPluginIsDestroyedCleanly) {
  LoadRig();
  SDaemon *null = server->FindPlugin("null");
  ASSERT_NE(null, nullptr);
  RequestState("null", SDaemon::dsRun);
  ASSERT_TRUE(WaitUntil([&] { return static_cast<SVaroNullPlugin *>(null)->engine.Points() == 4; })) << Logs();
  server.reset();
}
