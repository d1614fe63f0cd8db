// The time panel's text and the gauge's progress in each mode, from the run times the engine
// reports; then through a daemon edit into the window's panel.
#include "gui/shell/TimePanel.h"
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "platform/vcl/Label.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

STimePanelTimes Times(double elapsed, double pure, int32_t done, int32_t atEnd) {
  STimePanelTimes t;
  t.Elapsed = elapsed;
  t.PureTime = pure;
  t.PointsDone = done;
  t.PointsAtScanEnd = atEnd;
  return t;
}

// Sets TZ for the scope of the test and puts the old value back.
class STimeZone {
public:
  explicit STimeZone(const char *tz) {
    if (const char *old = std::getenv("TZ"))
      old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~STimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::optional<std::string> old_;
};

} // namespace

TEST(TimePanel, EachModeFromTheRunTimes) {
  STimeZone utc("UTC0");
  STimePanelTimes started = Times(0, 0, 0, 0);
  started.StartTime = 1000;
  started.CurrentTime = 1030;
  started.StartOrCurrentChanged = true;
  const struct {
    const char *Name;
    char Mode;
    STimePanelTimes Times;
    std::string Text;
    int32_t Progress;
  } cases[] = {
      {"half a scan, 60 s gone: one minute left", '-', Times(60, 50, 50, 100), "-00:01:00", 100},
      {"elapsed", '+', Times(60, 50, 50, 100), "+00:01:00", 100},
      {"total", 't', Times(60, 50, 50, 100), "t00:02:00", 100},
      {"pure experiment time, whole seconds", 'e', Times(60, 45.7, 50, 100), "e00:00:45", 100},
      {"overhead with one decimal", 'o', Times(66, 60, 50, 100), "ov 10.0%", 100},
      {"the end of a scan leaves nothing remaining", '-', Times(60, 50, 100, 100), "-00:00:00", 200},
      {"the end of a scan totals the elapsed time", 't', Times(60, 50, 100, 100), "t00:01:00", 200},
      {"past the scan's end counts as its end", '-', Times(60, 50, 130, 100), "-00:00:00", 200},
      {"hours are not wrapped at a day", '+', Times(25 * 3600.0, 50, 50, 100), "+25:00:00", 100},
      {"no experiment time yet", '-', Times(60, 0, 50, 100), "?", -1},
      {"no scan length yet", '-', Times(60, 50, 50, 0), "?", -1},
      {"elapsed from the start and current times before any point", '+', started, "+00:00:30", -1},
      {"a quarter of a scan", '-', Times(30, 20, 25, 100), "-00:01:30", 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const STimePanelView v = TimePanelView(c.Mode, c.Times, 200);
    EXPECT_EQ(v.Text, c.Text);
    EXPECT_EQ(v.Progress, c.Progress);
  }
}

TEST(TimePanel, TheFinishTimeIsALocalTimeOfDayAcrossADaylightSavingChange) {
  // Central European time: summer time starts on 29 March 2026 at 01:00 UTC.
  STimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  std::tm start{};
  start.tm_year = 2026 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 29;
  STimePanelTimes t = Times(3600, 3000, 50, 100); // half done after an hour: two hours in all
  t.StartTime = int32_t(timegm(&start));            // 00:00 UTC, 01:00 winter time
  EXPECT_EQ(TimePanelView('>', t, 200).Text, ">04:00:00") << "02:00 UTC is 04:00 summer time";
  STimeZone utc("UTC0");
  EXPECT_EQ(TimePanelView('>', t, 200).Text, ">02:00:00");
  t.StartTime += 23 * 3600;
  EXPECT_EQ(TimePanelView('>', t, 200).Text, ">01:00:00") << "only the finish time is a time of day";
}

TEST(TimePanel, ADaemonEditInARunUpdatesThePanelInTheChosenMode) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.Experiments[0]->readyState = 1;
  auto apply = [&](std::vector<SSerialBlock> items) {
    auto b = std::make_unique<STCPIPSerialBlock>(tcpEditDemon);
    b->Pack(items);
    b->Finalize();
    w.ProcessBlock(*b);
  };
  apply({SSerialBlock(2, int32_t(6))});
  ASSERT_TRUE(w.TimePanel->Visible());
  // The popup's "Remaining time" entry chooses the mode and names it in the hint.
  TMenuItem *remaining = nullptr;
  for (int i = 0; i < w.TimePanelPopup->Items()->Count(); ++i)
    if (w.TimePanelPopup->Items()->Items(i)->Caption == "Remaining time")
      remaining = w.TimePanelPopup->Items()->Items(i);
  ASSERT_NE(remaining, nullptr);
  remaining->OnClick(remaining);
  EXPECT_EQ(w.TimeMode, '-');
  EXPECT_EQ(w.TimePanel->Hint(), "Remaining time");
  EXPECT_TRUE(remaining->Checked);
  apply({SSerialBlock(6, 60.0), SSerialBlock(7, 50.0), SSerialBlock(8, int32_t(50)), SSerialBlock(9, int32_t(100))});
  EXPECT_EQ(w.TimePanel->Caption(), "-00:01:00");
  EXPECT_EQ(w.ProgressGauge->Progress(), 100);
  // Out of the run the panel is hidden and keeps its text.
  apply({SSerialBlock(2, int32_t(4))});
  apply({SSerialBlock(6, 90.0)});
  EXPECT_FALSE(w.TimePanel->Visible());
  EXPECT_EQ(w.TimePanel->Caption(), "-00:01:00");
}
