// The instrument windows in the main window on its in-process engine: the mode panel switches
// the example spectrometer's mode, and the tuning window made by the plug-in menu runs the
// engine's sweep plug-in and finds the dip in the sweeps it receives.
#include "engine/SweepPlugin.h"
#include "gui/views/DipForm.h"
#include "gui/views/FieldForm.h"
#include "gui/views/FrameOperMode.h"
#include "net/Server.h"
#include "tests/core/TempDir.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/views/InstrumentFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace instrtest;

namespace {

double Attenuation(SMainWindowHarness &h) {
  const SPropImage *p = h.Window->SpecImage.FindPropImageByName("Attenuation@Source");
  return p ? p->GetValue() : -1;
}

TEST(OperModeEndToEnd, TheModePanelSwitchesTheExampleSpectrometer) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  TframeOpMode *frame = h.Window->OpModeFrame;
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Modes.size(), 2u);
  EXPECT_EQ(frame->Modes[0].Button->Caption(), "CW");
  EXPECT_EQ(frame->Modes[1].Button->Caption(), "Pulse");
  frame->ModeClick(frame->Modes[1].Button);
  ASSERT_TRUE(h.PumpUntil([&] { return Attenuation(h) == 0; })) << Attenuation(h) << "\n" << [&] {
    std::string all;
    for (const std::string &l : h.LogLines())
      all += l + "\n";
    return all;
  }();
  frame->ModeClick(frame->Modes[0].Button);
  ASSERT_TRUE(h.PumpUntil([&] { return Attenuation(h) == 20; })) << Attenuation(h);
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("Spectrometer state is changed to CW."); }));
  // Observers get no button to press.
  h.Window->SetAccessLevel(0);
  EXPECT_FALSE(frame->Modes[0].Button->Enabled());
}

TEST(DipEndToEnd, TheTuningWindowRunsTheSweepPluginEndToEnd) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  auto plugin = std::make_unique<SSweepPlugin>(h.Window->Engine->Spectrometer.get(), nullptr, "dip");
  plugin->sweepDevice = "Frequency@Source";
  plugin->digitizerDevice1 = "Signal@Field";
  plugin->digitizerDevice2 = "Signal@Field";
  plugin->digitizerDevice3 = "Signal@Field";
  plugin->monitorDevice = "Signal@Field";
  plugin->sweepDwellDevice = plugin->digitizerDwellDevice = "";
  plugin->centerSweep = 9.75;
  plugin->sweepWidth = 0.02;
  plugin->traceLength = 64;
  plugin->displayMode = 1;
  h.Window->Engine->Plugins.push_back(std::move(plugin));
  h.Window->Client->Send(new STCPIPSerialBlock(tcpInfoPlugins));
  ASSERT_TRUE(h.PumpUntil([&] { return !h.Window->PluginControls.empty(); }));
  h.Window->PluginControls[0].Item->Click();
  auto *window = dynamic_cast<TFormDip *>(h.Window->PluginControls[0].Window);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->WindowId, 100);
  EXPECT_EQ(window->eFrequencyDevice->Text(), "Frequency@Source");
  EXPECT_EQ(window->DaemonTypeName, "sweep_plugin");
  Click(window->btnIndependent3);
  ASSERT_TRUE(h.PumpUntil([&] { return window->Plugin() && window->Plugin()->GetState() == SDaemon::dsIdle; }));
  Click(window->btnStart);
  ASSERT_TRUE(h.PumpUntil(
      [&] { return window->Trace(0).count == 64 && window->Trace(1).count == 64 && window->Trace(2).count == 64; },
      20000))
      << window->Trace(0).count;
  EXPECT_TRUE(h.PumpUntil([&] { return window->btnStart->Down(); }));
  // With one plot shown only channel 1 gives the readouts: its dip is numpy's minimum of the
  // same sweep.
  Click(window->btnIndependent1);
  window->Trace(0).count = 0;
  ASSERT_TRUE(h.PumpUntil([&] { return window->Trace(0).count == 64; }, 20000));
  const SPlotTrace &t = window->Trace(0);
  std::vector<double> y(t.y, t.y + t.count);
  TempDir dir;
  {
    std::ofstream out(dir.File("sweep.txt"));
    out.precision(17);
    for (double v : y)
      out << v << "\n";
  }
  const std::string cmd = std::string(CORVANE_PYTHON) + " -c \"import numpy; y = numpy.loadtxt('" +
                          dir.File("sweep.txt") + "'); print('min= %5.3f' % y.min())\" > " + dir.File("min.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string line = TempDir::Read(dir.File("min.txt"));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  EXPECT_EQ(window->eShowMin->Text(), line);
  Click(window->btnStop);
  EXPECT_TRUE(h.PumpUntil([&] { return window->Plugin()->GetState() == SDaemon::dsIdle; }, 20000));
  // The window follows the main window's level: an observer cannot start the plug-in.
  h.Window->SetAccessLevel(0);
  EXPECT_FALSE(window->btnStart->Enabled());
}


TEST(FieldEndToEnd, TheDirectControlMenuOpensAFieldWindowNamedAfterItsDevice) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  TFormCorvane &w = *h.Window;
  ASSERT_GE(w.SpecImage.GetDeviceCount(), 2);
  const int32_t index = w.SpecImage.Devices[1]->Index;
  const std::string name = w.SpecImage.GetDeviceName(index);
  w.SpecImage.Devices[1]->DirectControl = "FIELDFSWEEP";
  w.SpecImage.Devices[1]->DirectControl2 = "Field";
  w.RebuildDirectControls();
  ASSERT_GE(w.DDIMenu->Count(), 1);
  w.DDIMenu->Items(0)->Click();
  auto *field = dynamic_cast<TFormField *>(w.DirectControls[0].Window);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->DeviceName(), name);
  EXPECT_EQ(field->DeviceIndex(), index);
  EXPECT_TRUE(field->Visible());
  // The window follows the main window's level: an observer's window sends nothing.
  w.SetAccessLevel(0);
  EXPECT_FALSE(field->ButtonSetField->Enabled());
  EXPECT_FALSE(field->SpeedButtonUnits->Enabled());
  // A second click hides it, a third shows the same window again.
  w.DDIMenu->Items(0)->Click();
  EXPECT_FALSE(field->Visible());
  w.DDIMenu->Items(0)->Click();
  EXPECT_EQ(w.DirectControls[0].Window, field);
  EXPECT_TRUE(field->Visible());
}

} // namespace
