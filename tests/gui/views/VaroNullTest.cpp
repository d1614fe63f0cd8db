// The null-bridge window: bridge property changes, start and stop with its four subscriptions,
// the mode buttons, the settings transfer, and the readouts it refreshes from the spectrometer
// image and the counter stream.
#include "engine/VaroNullPlugin.h"
#include "gui/views/VaroForm.h"
#include "options/OptionsStore.h"
#include "tests/gui/views/InstrumentFixture.h"
#include "tests/gui/views/LiveFeeder.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace instrtest;

namespace {

class VaroNull : public ::testing::Test {
protected:
  void SetUp() override {
    FillBridge(spec);
    plugin.sweepDevice = "Frequency@RF";
    plugin.counterDevice = "In0@DP";
    plugin.sweepDwellDevice = "Frequency@RF";
    window = std::make_unique<TFormVaroNull>(nullptr, &options, 200, "Null bridge", "null");
    window->Sender = [this](STCPIPSerialBlock *m) { sent(m); };
    window->SetSpecImage(&spec, 1);
    window->SetPlugin(&plugin, true);
    window->Show();
    QApplication::processEvents();
    sent.Clear();
  }
  void TearDown() override { window.reset(); }
  SPropImage &Bridge(const std::string &name) { return *spec.FindPropImageByName(name + "@RF"); }
  // The engine's echo of one property: the value changed, then the refresh.
  void Echo(const std::string &name, double value) {
    Bridge(name).SetValueQuiet(value);
    window->SetSpecImage(&spec, 0);
    spec.ClearChanged();
  }
  static std::string Property(const std::string &device, const std::string &name, const std::string &value) {
    return "frame 8 err 0 handle 0 tag 0\n  11 text '" + device + "'\n  13\n    11 text '" + name +
           "'\n    12\n      9 double " + value + "\n";
  }
  static std::string State(int s) {
    return "frame 25 err 0 handle 0 tag 0\n  0 int " + std::to_string(s) + "\n  1 text 'null'\n";
  }
  static std::string Flag(int on) {
    return "frame 31 err 0 handle 0 tag 0\n  0 text 'null'\n  1 text 'varonull_plugin'\n  2\n    15 int " +
           std::to_string(on) + "\n";
  }
  static std::string Subscribe() {
    std::string t = "frame 20 err 0 handle 0 tag 0\n";
    for (int i = 0; i < 4; ++i)
      t += "  6 int " + std::to_string(200 + i) + "\n  9\n    0 int " + std::to_string(200 + i) +
           "\n    1 int 0\n    2 int 256\n    3 int " + std::to_string(i) +
           "\n    4 int 0\n    5 bytes 00000000000000000000000000000000\n"
           "    6 bytes 00000000000000000000000000000000\n    7 text 'null'\n";
    return t;
  }
  static std::string Cancel() {
    return "frame 20 err 0 handle 0 tag 0\n  7 int 200\n  7 int 201\n  7 int 202\n  7 int 203\n";
  }
  // A counter stream of n points with the position `position` (none when negative).
  bool Counter(int id, int n, double position) {
    SCompressionParameters params;
    if (position >= 0) {
      params.Format = 0x100;
      params.ExtraValue = position;
    }
    return livefeed::Feed(*window, livefeed::Update(id, 0, 256, livefeed::Ramp(std::size_t(n)),
                                                    livefeed::Ramp(std::size_t(n), 9.4e9, 1e6), params));
  }

  SOptionsStore options;
  SSpecImage spec;
  SVaroNullPlugin plugin{nullptr, nullptr, "null"};
  std::unique_ptr<TFormVaroNull> window;
  SRecorder sent;
};

TEST_F(VaroNull, BridgeControlsSendOnePropertyChangeEach) {
  struct Case {
    const char *what;
    TSpeedButton *TFormVaroNull::*button;
    std::string tree;
  } cases[] = {
      {"Null pressed", &TFormVaroNull::btnReceiver2, Property("RF", "NullMode", "1.0")},
      {"Null released: both up", &TFormVaroNull::btnReceiver2, Property("RF", "NullMode", "2.0")},
      {"RX pressed", &TFormVaroNull::btnReceiver1, Property("RF", "NullMode", "0.0")},
      {"Unmute both", &TFormVaroNull::btnUnmute, Property("RF", "NullMode", "2.0")},
      {"AWG", &TFormVaroNull::btnAWG, Property("RF", "RFSource", "0.0")},
      {"VCO", &TFormVaroNull::btnVCO, Property("RF", "RFSource", "1.0")},
      {"RFSRC", &TFormVaroNull::btnRFSRC, Property("RF", "RFSource", "2.0")},
      {"AFC down", &TFormVaroNull::btnAFC, Property("RF", "AFC", "1.0")},
      {"AFC up", &TFormVaroNull::btnAFC, Property("RF", "AFC", "0.0")},
  };
  window->btnReceiver1->SetDown(false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sent.Clear();
    Click(window.get()->*c.button);
    EXPECT_EQ(sent.Tree(), c.tree);
  }
  sent.Clear();
  Commit(window->eNullPhase, "120");
  Commit(window->eMainAttenuator, "30");
  EXPECT_EQ(sent.Tree(), Property("RF", "NullPhase", "120.0") + Property("RF", "Attenuator", "30.0"));
}

TEST_F(VaroNull, TheCentreFrequencyGoesToTheDevicesProperty) {
  Commit(window->eCenterFrequency, "9.6 GHz");
  EXPECT_EQ(sent.Tree(), Property("RF", "Frequency", "9600000000.0"));
  sent.Clear();
  window->eFrequencyDevice->SetText("no sign");
  Commit(window->eCenterFrequency, "9.7 GHz");
  EXPECT_EQ(sent.Tree(), Property("", "", "9700000000.0")) << "sent with empty names";
}

TEST_F(VaroNull, StartInIdleStopInAnyOtherState) {
  struct Case {
    int32_t state;
    std::string tree;
  } cases[] = {{4, State(6) + Subscribe()}, {0, State(4) + Cancel()}, {6, State(4) + Cancel()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    plugin.state = c.state;
    for (TSpeedButton *b : {window->btnStart, window->btnStop}) {
      sent.Clear();
      Click(b);
      EXPECT_EQ(sent.Tree(), c.tree);
    }
  }
  plugin.state = SDaemon::dsRun;
  sent.Clear();
  Click(window->ButtonOk);
  EXPECT_EQ(sent.Tree(), State(4));
  EXPECT_FALSE(window->Visible());
  sent.Clear();
  window.reset();
  EXPECT_EQ(sent.Tree(), State(4) + Cancel());
}

TEST_F(VaroNull, ModeButtonsInOrder) {
  Click(window->btnIndependent2);
  EXPECT_EQ(sent.Tree(), State(6) + Subscribe() + Property("RF", "Mode", "3.0") + Flag(1));
  EXPECT_TRUE(window->CounterDisplay());
  sent.Clear();
  Click(window->btnIndependent1);
  EXPECT_EQ(sent.Tree(), State(4) + Cancel() + Property("RF", "Mode", "2.0") + Flag(0));
  sent.Clear();
  Click(window->btnIndependent3);
  EXPECT_EQ(sent.Tree(), State(4) + Cancel() + Property("RF", "Mode", "4.0") + Flag(0));
  EXPECT_FALSE(window->CounterDisplay());
}

TEST_F(VaroNull, TransferAndAccess) {
  window->rbSweepDwellT->SetChecked(true);
  window->mBefore->SetText("a = 1;");
  window->mAfter->SetText("b = 2;");
  const std::string head = "frame 31 err 0 handle 0 tag 0\n  0 text 'null'\n  1 text 'varonull_plugin'\n  2\n"
                           "    5 text 'Frequency@RF'\n    9 text 'In0@DP'\n    8 text 'Frequency@RF'\n"
                           "    10 int 1\n    13 int 200\n    11 double 0.001\n";
  window->SetAccessLevel(3);
  Click(window->BitBtn1);
  EXPECT_EQ(sent.Tree(), head + "    16 text 'a = 1;'\n    17 text 'b = 2;'\n");
  sent.Clear();
  window->rbSweepDwellF->SetChecked(true);
  window->SetAccessLevel(1);
  window->pbPluginParsSaveClick(window->pbPluginParsSave);
  std::string basic = head;
  basic.replace(basic.find("10 int 1"), 8, "10 int 0");
  EXPECT_EQ(sent.Tree(), basic) << "no scripts below Expert";
  sent.Clear();
  window->SetAccessLevel(0);
  for (TControl *c : std::initializer_list<TControl *>{window->btnStart, window->btnIndependent2, window->btnReceiver1,
                                                       window->btnVCO, window->eNullVCA, window->eCenterFrequency,
                                                       window->btnAFC, window->BitBtn1})
    EXPECT_FALSE(c->Enabled());
  window->btnIndependent1Click(window->btnIndependent2);
  window->btnSourceClick(window->btnVCO);
  window->pbPluginParsSaveClick(window->BitBtn1);
  EXPECT_TRUE(sent.Sent.empty());
}

TEST_F(VaroNull, StateLamps) {
  struct Case {
    double state;
    bool rx, tx, afc, null;
    const char *det, *vco, *twt;
  } cases[] = {
      {0, false, false, false, false, "DIG", "RF", "SSA"},
      {8, false, true, false, false, "DIG", "RF", "SSA"},
      {16, false, true, false, false, "DIG", "RF", "SSA"},
      {0x40 | 0x100 | 0x20, true, false, true, true, "DIG", "RF", "SSA"},
      {0x80 | 0x2 | 0x200, false, false, false, false, "POW", "VCO", "TWT"},
      {0.6, false, false, false, false, "DIG", "RF", "SSA"}, // counts as 1
      {std::numeric_limits<double>::quiet_NaN(), false, false, false, false, "DIG", "RF", "SSA"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    Echo("State", c.state);
    EXPECT_EQ(window->shpStateRx->Brush().Color, c.rx ? clLime : clRed);
    EXPECT_EQ(window->shpReceiver1->Brush().Color, c.rx ? clLime : clRed);
    EXPECT_EQ(window->shpStateTx->Brush().Color, c.tx ? clLime : clRed);
    EXPECT_EQ(window->shpStateAFC->Brush().Color, c.afc ? clLime : clRed);
    EXPECT_EQ(window->btnAFC->Down(), c.afc);
    EXPECT_EQ(window->shpStateNull->Brush().Color, c.null ? clLime : clRed);
    EXPECT_EQ(window->lStateDet->Caption(), c.det);
    EXPECT_EQ(window->lStateVCO->Caption(), c.vco);
    EXPECT_EQ(window->lStateTWT->Caption(), c.twt);
    EXPECT_EQ(window->shpStateVCO->Brush().Color, clAqua) << "never changed";
  }
}

TEST_F(VaroNull, ModeOneForcesTheVcoAndRefreshesEverything) {
  Bridge("NullPhase").SetValueQuiet(45); // changed together with the mode
  spec.ClearChanged();
  Bridge("Mode").SetValueQuiet(1);
  Bridge("RFSource").Value = 2; // unchanged: shown only through the forced refresh
  window->SetSpecImage(&spec, 0);
  EXPECT_FALSE(window->btnVCO->Enabled());
  EXPECT_FALSE(window->btnRFSRC->Enabled());
  EXPECT_TRUE(window->btnVCO->Down());
  EXPECT_EQ(window->btnVCO->Font()->Style, fsBold);
  EXPECT_FALSE(window->btnRFSRC->Down());
  EXPECT_DOUBLE_EQ(window->eNullPhase->GetValue(), 45);
  EXPECT_FALSE(window->btnReceiver1->Enabled()) << "receivers only in mode 2";
  Echo("Mode", 3);
  EXPECT_TRUE(window->btnIndependent2->Down());
  EXPECT_EQ(window->lMainAttenuator->Font()->Color, clRed);
  Echo("Mode", 2);
  EXPECT_TRUE(window->btnReceiver1->Enabled());
  EXPECT_TRUE(window->eNullVCA->Enabled());
  Echo("NullMode", 1);
  EXPECT_EQ(window->btnReceiver2->Caption(), "Null");
  EXPECT_EQ(window->btnReceiver1->Caption(), "Mute Rx");
  EXPECT_FALSE(window->eNullVCA->Enabled());
}

TEST_F(VaroNull, AfcBar) {
  struct Case {
    double monitor;
    int position;
    TProgressBarState state;
  } cases[] = {{-1, 2, pbsError}, {0, 50, pbsNormal}, {1, 97, pbsError}, {-0.8, 9, pbsError},
               {0.8, 90, pbsError}, {-0.79, 10, pbsNormal}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.monitor);
    Echo("AFCmon", c.monitor);
    EXPECT_EQ(window->barAFCDisplay->Position(), c.position);
    EXPECT_EQ(window->barAFCDisplay->State(), c.state);
  }
  const int ring = window->RingPosition(TFormVaroNull::hAFC);
  Echo("AFCmon", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(window->barAFCDisplay->Position(), 10) << "a non-finite value keeps the position";
  EXPECT_EQ(window->barAFCDisplay->State(), pbsError);
  EXPECT_EQ(window->RingPosition(TFormVaroNull::hAFC), ring) << "and stays out of the history";
}

TEST_F(VaroNull, HistoriesAreRingsOf200) {
  const int start = window->RingPosition(TFormVaroNull::hPower);
  for (int i = 0; i < 200; ++i)
    Echo("PowerDetct", 1 + i);
  EXPECT_EQ(window->RingPosition(TFormVaroNull::hPower), start);
  Echo("PowerDetct", 500);
  EXPECT_DOUBLE_EQ(window->Trace(TFormVaroNull::hPower).y[start], 500);
  EXPECT_EQ(window->eDisplay->Text(), "500 mW");
  // Set to zero with the power history shown flattens it at its newest value; the AFC ring at
  // position 0 copies point 0.
  window->bRX->SetDown(true);
  Click(window->btnSetToZero);
  for (int i : {0, 57, 199})
    EXPECT_DOUBLE_EQ(window->Trace(TFormVaroNull::hPower).y[i], 500);
  EXPECT_TRUE(sent.Sent.empty());
}

TEST_F(VaroNull, CounterReading) {
  struct Case {
    const char *what;
    int n;
    double position;
    double reading;
  } cases[] = {{"position 0", 10, 0, 9.4e9},
               {"the last point", 10, 9, 9.409e9},
               {"the point count: the last point", 10, 10, 9.409e9},
               {"far beyond", 10, 1e30, 9.409e9},
               {"no position keeps the reading", 10, -1, 9.409e9}};
  Click(window->btnIndependent2); // the counter display on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Counter(201, c.n, c.position));
    EXPECT_DOUBLE_EQ(window->LastCounterReading(), c.reading);
  }
  EXPECT_EQ(window->eMWDisplay->Text(), "9.409 GHz");
  for (int id : {200, 202, 203})
    EXPECT_TRUE(Counter(id, 4, 3)) << id;
  EXPECT_DOUBLE_EQ(window->LastCounterReading(), 9.409e9);
  // "<-" takes the reading into the centre edit and sends it.
  sent.Clear();
  Click(window->btnTransferFrequency);
  EXPECT_EQ(sent.Tree(), Property("RF", "Frequency", "9409000000.0"));
  // With the display off an update clears the reading; "<-" then does nothing.
  Click(window->btnIndependent1);
  EXPECT_TRUE(Counter(201, 10, 3));
  EXPECT_EQ(window->eMWDisplay->Text(), "-----");
  EXPECT_DOUBLE_EQ(window->LastCounterReading(), 0);
  sent.Clear();
  Click(window->btnTransferFrequency);
  EXPECT_TRUE(sent.Sent.empty());
}

TEST_F(VaroNull, SetPluginTakesTheBridgeFromTheSweepDevice) {
  EXPECT_EQ(window->BridgeDevice(), "RF");
  EXPECT_EQ(window->eCenterFrequency->Unit(), L"Hz");
  EXPECT_DOUBLE_EQ(window->eCenterFrequency->GetValue(), 9.5e9);
  EXPECT_DOUBLE_EQ(window->eMainAttenuator->GetValue(), 20);
  EXPECT_EQ(window->Trace(TFormVaroNull::hPower).yUnit, "mW");
  EXPECT_EQ(window->Trace(TFormVaroNull::hTx).yUnit, "dBm");
  plugin.sweepDevice = "nothing";
  plugin.traceLength = 1000;
  plugin.scriptStop = "y = 2;";
  window->SetPlugin(&plugin, true);
  EXPECT_EQ(window->BridgeDevice(), "RF") << "a text without @ keeps the bridge";
  EXPECT_DOUBLE_EQ(window->eNumberOfSteps->GetValue(), 1000);
  EXPECT_EQ(window->mAfter->Text(), "y = 2;");
}

TEST_F(VaroNull, PictureOfLampsAndTheAfcHistory) {
  Echo("State", 0x40 | 0x100 | 0x80 | 0x2);
  Echo("TxPower", 0.25);
  for (int i = 0; i < 120; ++i)
    Echo("AFCmon", 0.6 * std::sin(i / 9.0) * std::exp(-i / 80.0));
  Echo("PowerDetct", 2.5);
  Click(window->btnIndependent2);
  EXPECT_TRUE(Counter(201, 10, 4));
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "varonull-lamps-history", "tests/gui/views/data"));
}

} // namespace
