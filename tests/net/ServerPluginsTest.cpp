// The engine's plug-ins without a configuration load: a plug-in file written by Python's
// configparser, the active daemon, and the plug-in reports of the service tick.
#include "PushTestSupport.h"

#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"

using namespace pushtest;

namespace {

bool Has(const std::vector<std::string> &lines, const std::string &text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(ServerPlugins, AFileWrittenByConfigparserLoadsTheKnownTypeAndNamesTheOther) {
  SPushRig rig;
  rig.server->SetPriority(0);
  const std::string path = rig.folder.Path() + "/plugins.cfg";
  const std::string script = rig.folder.Path() + "/write.py";
  std::ofstream(script) << "import configparser, sys\n"
                           "c = configparser.ConfigParser()\n"
                           "c.optionxform = str\n"
                           "c['plugins'] = {'plugins': 'dip, odd'}\n"
                           "c['dip'] = {'type': 'sweep_plugin', 'caption': 'Cavity dip', 'TraceLength': '16'}\n"
                           "c['odd'] = {'type': 'fancy_plugin', 'caption': 'Something else'}\n"
                           "with open(sys.argv[1], 'w') as f:\n"
                           "    c.write(f)\n";
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + script + " " + path).c_str()), 0);
  rig.server->Spectrometer->Plugins = {keyvalue("dip", "sweep_plugin", "Cavity dip"),
                                       keyvalue("odd", "fancy_plugin", "Something else")};
  Drain(rig.gui);
  rig.server->LoadPlugins(rig.folder.Path(), "plugins.cfg");
  const auto lines = LogLines(Drain(rig.gui));
  EXPECT_TRUE(Has(lines, "Plugin 'Cavity dip' ('sweep_plugin') is loaded."));
  EXPECT_TRUE(Has(lines, "Unknown plugin type 'fancy_plugin'"));
  ASSERT_EQ(rig.server->Plugins.size(), 1u);
  auto *dip = dynamic_cast<SSweepPlugin *>(rig.server->FindPlugin("dip"));
  ASSERT_NE(dip, nullptr);
  EXPECT_EQ(dip->traceLength, 16);
  // The load asks the next tick to send every plug-in, led by item -1.
  rig.server->OnServiceTimer();
  const auto sent = OfType(Drain(rig.gui), tcpPlugins);
  ASSERT_EQ(sent.size(), 1u);
  const auto items = Items(sent[0].payload);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Tag, -1);
  EXPECT_EQ(items[1].Tag, 0);
}

TEST(ServerPlugins, ActiveDaemon) {
  struct Case {
    int32_t daemon;
    std::vector<int32_t> plugins;
    int expected; // -1 none, 0 the experiment daemon, else the plug-in's position + 1
  } cases[] = {
      {SDaemon::dsIdle, {SDaemon::dsIdle, SDaemon::dsTune}, 2},
      {SDaemon::dsFinished, {SDaemon::dsIdle, SDaemon::dsIdle}, -1},
      {SDaemon::dsRun, {SDaemon::dsTune}, 0},
      {SDaemon::dsIdle, {SDaemon::dsPause, SDaemon::dsRun}, 1},
      {SDaemon::dsIdle, {}, -1},
  };
  for (const Case &c : cases) {
    SPushRig rig;
    for (std::size_t i = 0; i < c.plugins.size(); ++i) {
      auto p = std::make_unique<SSweepPlugin>(rig.server->Spectrometer.get(), nullptr, "p" + std::to_string(i));
      p->state.store(c.plugins[i]);
      rig.server->Plugins.push_back(std::move(p));
    }
    rig.server->Daemon->state.store(c.daemon);
    SDaemon *expected = c.expected < 0    ? nullptr
                        : c.expected == 0 ? static_cast<SDaemon *>(rig.server->Daemon.get())
                                          : rig.server->Plugins[std::size_t(c.expected - 1)].get();
    EXPECT_EQ(rig.server->ActiveDaemon(), expected) << "daemon state " << c.daemon;
    for (auto &p : rig.server->Plugins)
      p->state.store(SDaemon::dsIdle);
    rig.server->Daemon->state.store(SDaemon::dsIdle);
  }
}

TEST(ServerPlugins, ChangedPluginsAloneAreReportedUnlessAllAreAskedFor) {
  SPushRig rig;
  for (const char *name : {"a", "b"})
    rig.server->Plugins.push_back(std::make_unique<SSweepPlugin>(rig.server->Spectrometer.get(), nullptr, name));
  rig.server->OnServiceTimer();
  Drain(rig.gui);
  rig.server->Plugins[1]->flagWord.store(SDaemon::dfChanged);
  rig.server->OnServiceTimer();
  auto sent = OfType(Drain(rig.gui), tcpPlugins);
  ASSERT_EQ(sent.size(), 1u);
  auto items = Items(sent[0].payload);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 1);
  // tcpInfoPlugins: every plug-in, also those that did not change.
  STCPIPSerialBlock info(tcpInfoPlugins);
  info.Finalize();
  rig.server->ProcessBlock(info, nullptr);
  rig.server->OnServiceTimer();
  sent = OfType(Drain(rig.gui), tcpPlugins);
  ASSERT_EQ(sent.size(), 1u);
  items = Items(sent[0].payload);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Tag, -1);
  EXPECT_EQ(items[1].Tag, 0);
  EXPECT_EQ(items[2].Tag, 1);
  EXPECT_FALSE(items[1].Data.empty());
}

TEST(ServerPlugins, DataRequestsReachOnlyARunningPluginOfThatName) {
  SPushRig rig;
  rig.server->Plugins.push_back(std::make_unique<SSweepPlugin>(rig.server->Spectrometer.get(), nullptr, "dip"));
  SDataTransfer &r = rig.AddRequest(1, SDataTransferRequest::kindPlugin, 0);
  r.Text = "dip";
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty()); // idle
}

} // namespace
