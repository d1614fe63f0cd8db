// The null-bridge window on the plug-in's own counter stream: the null-bridge plug-in runs on
// the small simulated instrument, and what it answers to the window's counter subscription is
// what the window reads.
#include "engine/VaroNullPlugin.h"
#include "gui/views/VaroForm.h"
#include "options/OptionsStore.h"
#include "streams/DataTransfer.h"
#include "tests/engine/PluginTestSupport.h"
#include "tests/gui/views/InstrumentFixture.h"
#include "tests/gui/views/LiveFeeder.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace plugintest;

namespace {

TEST(VaroNullRigThreaded, TheCounterReadingComesFromThePluginsCounterTrace) {
  Rig rig;
  RecordingConsole console;
  SVaroNullPlugin plugin(&rig.spectrometer, nullptr, "null");
  plugin.SetConsole(&console);
  plugin.sweepDevice = "Frequency@Bridge";
  plugin.counterDevice = "Count@Counter";
  plugin.traceLength = 6;
  plugin.counterReading = 1;
  rig.Property("Counter", "Count").Value = 9.41e9;

  SOptionsStore options;
  instrtest::SRecorder sent;
  TFormVaroNull window(nullptr, &options, 200, "Null bridge", "null");
  window.Sender = [&](STCPIPSerialBlock *m) { sent(m); };
  window.SetPlugin(&plugin, true);
  window.Show();
  instrtest::Click(window.btnIndependent2); // the counter display on
  EXPECT_EQ(window.BridgeDevice(), "Bridge");

  plugin.SetState(SDaemon::dsRun);
  // The window's subscription for channel 1, answered as the engine's data push answers it.
  SDataTransfer request;
  request.RequestId = 201;
  request.Kind = SDataTransferRequest::kindPlugin;
  request.Index = 1;
  request.Text = "null";
  auto answer = [&] {
    std::ostringstream out;
    plugin.WriteTransferData(request, out);
    return out.str();
  };
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<double> v;
    int32_t last = 0;
    return plugin.engine.CopyTrace(1, v, last) && v.size() == 6u && v.back() == 9.41e9;
  })) << rig.log.All();
  EXPECT_TRUE(livefeed::Feed(window, answer()));
  EXPECT_DOUBLE_EQ(window.LastCounterReading(), 9.41e9);
  EXPECT_EQ(window.eMWDisplay->Text(), "9.41 GHz");
  // "<-" sends the reading to the bridge's frequency.
  sent.Clear();
  instrtest::Click(window.btnTransferFrequency);
  EXPECT_NE(sent.Tree().find("'Frequency'"), std::string::npos) << sent.Tree();
  EXPECT_NE(sent.Tree().find("9410000000.0"), std::string::npos) << sent.Tree();
  plugin.SetState(SDaemon::dsIdle);
  ASSERT_TRUE(WaitEnded(plugin));
}

} // namespace
