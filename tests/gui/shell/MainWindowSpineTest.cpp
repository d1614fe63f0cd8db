// The main window's start-up on the simulated spectrometer: what it sends the engine, byte for
// byte, what it shows, and how it follows the options (tabs, refresh interval, roles).
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/MultyPanel.h"
#include "core/MessageIds.h"
#include "gui/shell/GUIServiceTimer.h"
#include "engine/Demon.h"
#include "net/AccessPassword.h"
#include "net/Server.h"
#include "options/SaveFormatOptions.h"
#include "tests/support/MatchesReference.h"

#include <QWidget>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

// Type and the (tag, int) or (tag, text) of a one-item message.
struct SExpected {
  int32_t Type;
  int32_t Tag;
  // Selects the value that is compared: String when true, Int when false. The other one is
  // ignored.
  bool Text = false;
  int32_t Int = 0;
  std::string String;
};

::testing::AssertionResult IsAnnouncement(const std::vector<SDecodedFrame> &sent, std::size_t from,
                                          int32_t instance, int32_t compression) {
  const int32_t c = compression;
  // The order of the rows is part of the check, including tag 22 before tag 21. With a compression
  // of 0x1234, tags 16 to 19 carry the low 16 bits, 0x1234, and tags 20 to 23 carry the value
  // shifted right by 8, 0x12.
  const std::vector<SExpected> want = {
      {tcpPeerThreadConfig, 0, false, 0xFFFF, {}},        {tcpPeerThreadConfig, 1, false, instance, {}},
      {tcpPeerThreadConfig, 16, false, c & 0xFFFF, {}},   {tcpPeerThreadConfig, 17, false, c & 0xFFFF, {}},
      {tcpPeerThreadConfig, 18, false, c & 0xFFFF, {}},   {tcpPeerThreadConfig, 19, false, c & 0xFFFF, {}},
      {tcpPeerThreadConfig, 20, false, c >> 8, {}},       {tcpPeerThreadConfig, 22, false, c >> 8, {}},
      {tcpPeerThreadConfig, 21, false, c >> 8, {}},       {tcpPeerThreadConfig, 23, false, c >> 8, {}},
      {tcpPeerThreadConfig, 2, true, 0, "Main form"}, {tcpPeerThreadConfig, 24, false, 1, {}},
  };
  // The 5 stands for the four bare requests and the plug-in request behind the twelve items.
  // Checking the length here keeps every index below inside the vector.
  if (sent.size() < from + want.size() + 5)
    return ::testing::AssertionFailure() << "only " << sent.size() - from << " messages sent";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const SDecodedFrame &f = sent[from + i];
    const SExpected &w = want[i];
    if (f.Type != w.Type || !f.IsList || f.Items.size() != 1 || f.Items[0].Tag != w.Tag)
      return ::testing::AssertionFailure() << "message " << i << ": type " << f.Type << ", "
                                           << f.Items.size() << " items";
    // The size is tested before Int() is called, so an item that is not exactly four bytes long
    // fails here instead of being decoded.
    if (w.Text ? f.Items[0].Bytes != w.String : (f.Items[0].Bytes.size() != 4 || f.Items[0].Int() != w.Int))
      return ::testing::AssertionFailure() << "message " << i << " (item " << w.Tag << ") has the wrong value";
  }
  const int32_t requests[] = {tcpInfoCFGCFPfile, tcpInfoTPLEXPfile, tcpInfoExpDaemon, tcpInfoBatch};
  for (std::size_t i = 0; i < 4; ++i) {
    const SDecodedFrame &f = sent[from + want.size() + i];
    // The whole payload is compared with four zero bytes, so a request wrapped in an item list
    // would fail even if its value were 0.
    if (f.Type != requests[i] || f.Payload != std::string(4, '\0'))
      return ::testing::AssertionFailure() << "request " << i << ": type " << f.Type << ", not a bare int32 0";
  }
  const SDecodedFrame &plugins = sent[from + want.size() + 4];
  if (plugins.Type != tcpInfoPlugins || plugins.Items.size() != 1 || plugins.Items[0].Tag != 0 ||
      !plugins.Items[0].Bytes.empty())
    return ::testing::AssertionFailure() << "no plug-in request with an empty text";
  return ::testing::AssertionSuccess();
}

bool SentTypeAny(const std::vector<SDecodedFrame> &sent, int32_t type) {
  for (const SDecodedFrame &f : sent)
    if (f.Type == type)
      return true;
  return false;
}

} // namespace

// All four compression options get the same value because IsAnnouncement takes only one. The sent
// frames are read before any pumping, so they are what the window's constructor sent.
TEST(MainWindowSpine, StartsInProcessAnnouncesItselfAndLoadsTheLastConfiguration) {
  SMainWindowHarness h([](SOptionsStore &o) { o.SetIntValue(18, 0x1234); o.SetIntValue(19, 0x1234);
                                              o.SetIntValue(20, 0x1234); o.SetIntValue(21, 0x1234); });
  TFormCorvane &w = *h.Window;
  const auto sent = h.Decoded();
  ASSERT_TRUE(IsAnnouncement(sent, 0, w.InstanceNumber, 0x1234));
  // Twelve peer items, four bare requests, the plug-in request and the configuration load make 18,
  // so the load has index 17 and nothing else was sent.
  ASSERT_EQ(sent.size(), 18u);
  EXPECT_EQ(sent[17].Type, tcpLoadCFGCFPfile);
  ASSERT_NE(sent[17].Find(0), nullptr);
  EXPECT_EQ(sent[17].Find(0)->Int(), 512);
  ASSERT_NE(sent[17].Find(1), nullptr);
  EXPECT_EQ(sent[17].Find(1)->Bytes, "xband.cfg");
  EXPECT_FALSE(SentTypeAny(sent, tcpEditDemon));
  EXPECT_EQ(w.NetworkRole, nrNoNetwork);
  EXPECT_TRUE(w.Engine != nullptr);
  EXPECT_GE(w.InstanceNumber, 0);
  EXPECT_LE(w.InstanceNumber, 32767);

  // The engine's first image may still be the empty configuration, so the caption is compared only
  // after the loaded one has arrived.
  ASSERT_TRUE(h.WaitConfiguration());
  EXPECT_EQ(w.Caption().rfind("Corvane Server [Simulated X-band]", 0), 0u) << w.Caption();
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("is loaded."); }));
  EXPECT_TRUE(h.LogHas("Ver. " + GetProgramVersionText() + " is loaded."));
  EXPECT_EQ(w.pconExpTabs->ActivePage(), w.TabExp);
  EXPECT_EQ(w.TabExp->Caption(), "exp");
  EXPECT_FALSE(w.NETConnectClientAction->Enabled() && w.NETDisconnectClientAction->Enabled());
}

// The harness puts xband.cfg into list 11 before it calls the setup, so clearing the list here
// leaves start-up mode 2 without a history. The load message must still go out, with an empty text
// as its name.
TEST(MainWindowSpine, StartupModeTwoWithAnEmptyHistorySendsAnEmptyName) {
  SMainWindowHarness h([](SOptionsStore &o) {
    o.Items[11].ListValue.clear();
  });
  const auto sent = h.Decoded();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().Type, tcpLoadCFGCFPfile);
  ASSERT_NE(sent.back().Find(1), nullptr);
  EXPECT_EQ(sent.back().Find(1)->Bytes, "");
}

TEST(MainWindowSpine, TabsAndTheRefreshIntervalFollowTheOptions) {
  struct Case {
    int32_t tabs;
    double update;
    int interval;
  };
  // 511 sets bits 0 to 8, so every listed tab shows. 16 sets only bit 4, which no listed tab uses,
  // so all of them hide. 1 | 256 leaves just the setup and database tabs. The update time is in
  // seconds and the timer's interval in milliseconds: 0.25 becomes 250.
  for (const Case c : {Case{511, 0.25, 250}, Case{16, 0.2, 200}, Case{1 | 256, 5.0, 5000}}) {
    SMainWindowHarness h(
        [&](SOptionsStore &o) {
          o.SetIntValue(48, c.tabs);
          o.SetDoubleValue(17, c.update);
        },
        false);
    TFormCorvane &w = *h.Window;
    // Bit 4 is left out on purpose of this table: the experiment tab is checked separately below
    // and stays visible whether that bit is set or not.
    const std::pair<int, TTabSheet *> bits[] = {{0, w.TabSetup},   {1, w.TabGlobalVar}, {2, w.TabQueue},
                                                {3, w.TabDevPars}, {5, w.TabIni},       {6, w.TabLog},
                                                {7, w.tabMode},    {8, w.tabDatabase}};
    for (auto [bit, tab] : bits)
      EXPECT_EQ(tab->TabVisible(), ((c.tabs >> bit) & 1) != 0) << "tabs " << c.tabs << ", bit " << bit;
    EXPECT_EQ(w.mShowSetup->Checked, (c.tabs & 1) != 0);
    EXPECT_TRUE(w.TabExp->TabVisible());
    EXPECT_EQ(w.RefreshTimer->Interval(), c.interval);
  }
}

TEST(MainWindowSpine, TheNewUsersWindow) {
  SMainWindowHarness h;
  TFormCorvane &w = *h.Window;
  w.Show();
  ASSERT_TRUE(h.WaitConfiguration());
  // The picture includes the log, so it is taken only after the line about the loaded program is
  // there. A time-out is not reported here; it would show up as a difference from the reference
  // image.
  h.PumpUntil([&] { return h.LogHas("is loaded."); });
  EXPECT_TRUE(MatchesReference(w.Widget()->grab().toImage(), "main-window-start", "tests/gui/shell/data"));
}

TEST(MainWindowSpine, TheDaemonSettingsComeFromTheOptions) {
  SMainWindowHarness h(
      [](SOptionsStore &o) {
        o.SetIntValue(70, 4);
        o.SetIntValue(73, 1);
        o.SetIntValue(7, 3);
        o.SetIntValue(14, 0x100 | 2); // a during-scan save to a file in another format than TDMS
        o.SetIntValue(15, 0x200 | 5);
        o.SetDoubleValue(76, 33.0);
        o.SetStringValue(127, "init script");
        o.SetStringValue(128, "close script");
        o.SetStringValue(148, "final script");
      },
      false);
  TFormCorvane &w = *h.Window;
  SCustomExperimentDaemonImage &d = w.FillDaemonSettings();
  EXPECT_EQ(d.runPriority, 4);
  EXPECT_EQ(d.deviceTunePriority, 1);
  EXPECT_EQ(d.autoSave.folderFormat, 2);
  // The mask ignores bits 6, 7 and 12 to 15. What remains of the stage must be the option's 0x102
  // with 0x100000 added, that is 0x100102.
  EXPECT_EQ(d.autoSave.scanStage & 0xFFFF0F3F, 0x100000 | 0x100 | 2);
  // The option asks for format 2, but the stream format is replaced by 8; the log line awaited at
  // the end of this test tells the user so.
  EXPECT_EQ(d.autoSave.streamFormat, 8) << "during a scan only TDMS";
  EXPECT_EQ(d.autoSave.finalFormat, 5);
  // Here the mask also drops the upper 16 bits, so only the option's own 0x205 is compared.
  EXPECT_EQ(d.autoSave.finalStage & 0x0F3F, 0x200 | 5);
  EXPECT_DOUBLE_EQ(d.waitingTime, 33.0);
  // The script options do not map to the slots in numerical order: 127 goes to slot 0, 148 to slot
  // 7 and 128 to slot 8.
  EXPECT_EQ(d.autoSave.matlabTexts[0], "init script");
  EXPECT_EQ(d.autoSave.matlabTexts[7], "final script");
  EXPECT_EQ(d.autoSave.matlabTexts[8], "close script");
  EXPECT_EQ(d.versionText, GetProgramVersionText());
  // These values are changed after the window was built and ApplyOptions is not called, so the
  // getters below must read the options afresh each time.
  w.Options->SetDoubleValue(108, 0.05);
  w.Options->SetDoubleValue(109, 0.2);
  w.Options->SetStringValue(121, "10.0.0.7");
  w.Options->SetIntValue(122, 4000);
  EXPECT_FLOAT_EQ(w.GetPrintOptions().horizontalMargin, 0.05f);
  EXPECT_FLOAT_EQ(w.GetPrintOptions().verticalMargin, 0.2f);
  EXPECT_EQ(w.GetDataServerOptions().host, "10.0.0.7");
  EXPECT_EQ(w.GetDataServerOptions().port, 4000);
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("For during-scan data transfer only TDMS format is supported"); }));
}

TEST(MainWindowSpine, OldLogFilesGoUnlessTheyAreAppendedTo) {
  for (const bool append : {false, true}) {
    // The old files need a folder of their own: the harness empties its folder before it builds
    // the window, which would remove them whatever the append option says.
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-oldlogs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string client = (folder / "client.log").string(), server = (folder / "server.log").string();
    for (const std::string &f : {client, server}) {
      std::FILE *out = std::fopen(f.c_str(), "w");
      ASSERT_NE(out, nullptr);
      std::fputs("an old line\n", out);
      std::fclose(out);
    }
    {
      // The setup runs after the harness has set its own log paths, so 165 and 166 now point to
      // the prepared files. The inner scope destroys the window before the folder is removed.
      SMainWindowHarness h(
          [&](SOptionsStore &o) {
            o.SetBoolValue(169, append);
            o.SetStringValue(165, client);
            o.SetStringValue(166, server);
          },
          false);
      for (const std::string &f : {client, server}) {
        // A file that does not exist leaves this empty, so a deleted log and a newly started one
        // both count as the old line being gone.
        std::string text;
        if (std::FILE *in = std::fopen(f.c_str(), "r")) {
          char line[256];
          while (std::fgets(line, sizeof line, in))
            text += line;
          std::fclose(in);
        }
        EXPECT_EQ(text.find("an old line") != std::string::npos, append) << f << ": " << text;
      }
    }
    std::filesystem::remove_all(folder);
  }
}

// With the engine in this process the settings are read straight from its daemon. They have to be
// there once the window is built, without a tcpEditDemon message having been sent.
TEST(MainWindowSpine, TheSettingsReachTheEngine) {
  SMainWindowHarness h(
      [](SOptionsStore &o) {
        o.SetStringValue(121, "10.1.2.3");
        o.SetIntValue(122, 4567);
        o.SetStringValue(124, "HEADER");
        o.SetIntValue(123, 7);
        o.SetStringValue(127, "matlab init");
        o.SetStringValue(129, "matlab variable");
        o.SetStringValue(128, "matlab close");
        o.SetDoubleValue(17, 0.25);
      },
      false);
  TFormCorvane &w = *h.Window;
  ASSERT_NE(w.Engine, nullptr);
  SServer &e = *w.Engine;
  const SInterfaceTCPIPOptions &link = e.Daemon->dataServerOptions;
  EXPECT_EQ(link.host, "10.1.2.3");
  EXPECT_EQ(link.port, 4567);
  EXPECT_EQ(link.header, "HEADER");
  EXPECT_EQ(link.stationId, 7);
  const auto &texts = e.Daemon->autoSave.matlabTexts;
  EXPECT_EQ(texts[0], "matlab init");
  EXPECT_EQ(texts[1], "matlab variable");
  EXPECT_EQ(texts[8], "matlab close");
  EXPECT_EQ(e.DataFolder, (h.Folder / "data").string());
  EXPECT_FALSE(SentTypeAny(h.Decoded(), tcpEditDemon));
  // The GUI's timer drives the engine's service ticks at the refresh interval.
  ASSERT_NE(e.ServiceTimer, nullptr);
  auto *timer = dynamic_cast<SGUIServiceTimer *>(e.ServiceTimer.get());
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Timer().Interval(), 250);
  // A tick may be run or skipped by the engine, and either one proves that the timer reached it,
  // so the sum is compared. Trigger fires the timer by hand, which spares the test a wait of 250
  // ms.
  const uint64_t before = e.ServiceTicks() + e.SkippedServiceTicks();
  timer->Timer().Trigger();
  EXPECT_EQ(e.ServiceTicks() + e.SkippedServiceTicks(), before + 1);
}

// Starts without a password file, then writes one and applies the options again: the engine must
// pick it up without the window being rebuilt.
TEST(MainWindowSpine, TheAccessPasswordFileBesideTheOptionsReachesTheEngine) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  EXPECT_FALSE(w.Engine->HasAccessPassword());
  std::string error;
  // An empty hash means that hashing failed, with the reason in error; it must not be written to
  // the file.
  const std::string hash = HashAccessPassword("lab secret", error);
  ASSERT_FALSE(hash.empty()) << error;
  ASSERT_TRUE(WriteAccessPasswordFile(AccessPasswordPath(h.OptionsFile), hash, error)) << error;
  w.ApplyOptions();
  EXPECT_TRUE(w.Engine->HasAccessPassword());
  // Pumps for 100 ms so that a complaint posted at start would have reached the log before the
  // next check. Running into the time limit is the expected result, so the return value does not
  // count.
  EXPECT_TRUE(h.PumpUntil([] { return false; }, 100) || true);
  EXPECT_FALSE(h.LogHas("No access password is set")) << "a missing file at start is no error";
}
