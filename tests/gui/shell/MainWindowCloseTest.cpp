// Closing the main window: refused while a local run goes on, otherwise the options saved, the
// statistics and the closing line in the client log file, the engine deleted before the client.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MailBox.h"
#include "gui/shell/PerformanceCounters.h"
#include "net/Server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

TEST(MainWindowClose, ARunningLocalExperimentKeepsTheWindowOpenUntilForced) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.DaemonImage.SetState(6);
  w.Close();
  ASSERT_EQ(h.Boxes.size(), 1u);
  EXPECT_EQ(h.Boxes[0], "(1) Terminate experiment.\n(2) Save data.\n(3) Close application.");
  EXPECT_NE(w.Client, nullptr) << "nothing was taken down";
  EXPECT_NE(w.Engine, nullptr);
  EXPECT_TRUE(w.RefreshTimer->Enabled());
  w.DaemonImage.SetState(4);
  w.DaemonImage.SetState(5); // tune counts too
  w.Close();
  EXPECT_EQ(h.Boxes.size(), 2u);
  w.ExpUserTermination->Execute();
  EXPECT_EQ(h.Boxes.size(), 2u);
  EXPECT_EQ(w.Client, nullptr);
  EXPECT_EQ(w.Engine, nullptr);
}

TEST(MainWindowClose, WithoutALocalEngineARemoteRunDoesNotKeepItOpen) {
  SMainWindowHarness h([](SOptionsStore &o) {
    o.SetIntValue(115, 2);
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, 1); // nobody listens there
    o.SetIntValue(119, 300);
  });
  TFormCorvane &w = *h.Window;
  EXPECT_EQ(w.Engine, nullptr);
  w.DaemonImage.SetState(6);
  w.Close();
  EXPECT_TRUE(h.Boxes.empty());
  EXPECT_EQ(w.Client, nullptr);
}

TEST(MainWindowClose, TheLogFileEndsWithTheUsedCountersAndTheClosingLine) {
  SMainWindowHarness h([](SOptionsStore &o) { o.SetBoolValue(168, true); }, false);
  TFormCorvane &w = *h.Window;
  for (SPerformanceCounter &c : w.MainCounters.Counters)
    c.Count = 0;
  w.MainCounters.Frequency = 1000000000;
  // Three hours of ticks of a nanosecond clock over three events: one hour each.
  w.MainCounters.Counters[4].Count = 3;
  w.MainCounters.Counters[4].Ticks = int64_t(3) * 3600 * 1000000000;
  w.PlotCounters.Counters[0].Name = "Overall";
  w.PlotCounters.Counters[0].Count = 2;
  w.PlotCounters.Counters[0].Ticks = 5000000; // 2.5 ms each
  w.Close();
  const std::string log = ReadFile(h.Folder / "client.log");
  const std::size_t overall = log.find("'Overall' 2.5 ms (2)");
  const std::size_t messaging = log.find("'Main messaging' 3.6 ks (3)");
  const std::size_t closed = log.find("Corvane is closed.");
  ASSERT_NE(overall, std::string::npos) << log;
  ASSERT_NE(messaging, std::string::npos) << log;
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(overall, messaging);
  EXPECT_LT(messaging, closed);
  EXPECT_EQ(log.find("'View update'"), std::string::npos) << "unused counters leave no line";
  // The sample description is stored even when it is empty.
  const std::string options = ReadFile(h.OptionsFile);
  SOptionsStore store;
  EXPECT_NE(options.find(store.Items[12].Key + "="), std::string::npos) << options;
}

TEST(MainWindowClose, AverageOfALongSumIsRight) {
  SPerformanceCounter c{"x", 1, int64_t(3) * 3600 * 3000000000}; // 3 h at 3 GHz in one event
  EXPECT_DOUBLE_EQ(AverageSeconds(c, 3000000000), 10800.0);
  c.Count = 0;
  EXPECT_EQ(AverageSeconds(c, 3000000000), 0.0);
}

TEST(MainWindowClose, TheEngineGoesFirstAndItsLastLinesReachTheGuiLog) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  ASSERT_NE(w.Engine, nullptr);
  EXPECT_EQ(GetMailBox(), static_cast<SMailBox *>(w.Engine.get()));
  // From role 0 to a client role that reaches nobody: the engine goes.
  w.Options->SetIntValue(115, 2);
  w.Options->SetStringValue(117, "127.0.0.1");
  w.Options->SetIntValue(116, 1);
  w.Options->SetIntValue(119, 300);
  w.ApplyOptions();
  EXPECT_EQ(w.Engine, nullptr);
  EXPECT_EQ(w.NetworkRole, nrNotConnected);
  EXPECT_EQ(GetMailBox(), static_cast<SMailBox *>(w.Client));
  GetMailBox()->Post("Test", mlNotice, "a line after the engine");
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("a line after the engine"); }));
  w.Close();
  EXPECT_EQ(w.Client, nullptr);
  GetMailBox()->Post("Test", mlNotice, "a line after the window");
}

TEST(MainWindowClose, AnOptionsFileThatCannotBeWrittenStillLeavesTheClosingLines) {
  SMainWindowHarness h([](SOptionsStore &o) { o.SetBoolValue(168, true); }, false);
  TFormCorvane &w = *h.Window;
  // The options file's folder goes away: the save fails.
  w.Options->IniFileName = (h.Folder / "gone" / "corvane.ini").string();
  w.Close();
  const std::string log = ReadFile(h.Folder / "client.log");
  EXPECT_NE(log.find("gone"), std::string::npos) << log;
  EXPECT_NE(log.find("Corvane is closed."), std::string::npos) << log;
  EXPECT_EQ(w.Client, nullptr);
}
