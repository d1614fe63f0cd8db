#include "gui/shell/TimePanel.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Hours are not wrapped: a run of 25 hours shows 25.
std::string Duration(char mode, int64_t s) {
  char text[48];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld:%02lld", mode, static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

std::string TimeOfDay(int64_t calendar) {
  const std::time_t t = static_cast<std::time_t>(calendar);
  std::tm local{};
  if (!localtime_r(&t, &local))
    return "?";
  char text[32];
  std::snprintf(text, sizeof text, ">%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

} // namespace

STimePanelView TimePanelView(char mode, const STimePanelTimes &t, int32_t gaugeMax) {
  STimePanelView view;
  int64_t s = 0;
  if (mode == '+' && t.StartOrCurrentChanged)
    s = int64_t(t.CurrentTime) - t.StartTime;
  if (t.PureTime > 0 && t.PointsAtScanEnd > 0) {
    // The fraction of the scan done; at the very end of a scan it is the whole scan, not 0.
    double c = 1.0;
    if (t.PointsDone < t.PointsAtScanEnd) {
      const double r = std::fabs(double(t.PointsDone) / t.PointsAtScanEnd);
      c = r - std::floor(r);
    }
    const double d = c > 0.001 ? 1.0 / c : 1000.0;
    view.Progress = int32_t(c * gaugeMax);
    switch (mode) {
    case '+':
      s = int64_t(t.Elapsed);
      break;
    case '-':
      s = int64_t(t.Elapsed * (d - 1.0));
      break;
    case '>':
      view.Text = TimeOfDay(t.StartTime + int64_t(t.Elapsed * d));
      return view;
    case 'e':
      s = int64_t(t.PureTime);
      break;
    case 't':
      s = c != 0 ? int64_t(t.Elapsed * d) : 0;
      break;
    case 'o': {
      char text[48];
      std::snprintf(text, sizeof text, "ov %.1f%%", (t.Elapsed / t.PureTime - 1.0) * 100.0);
      view.Text = text;
      return view;
    }
    default:
      return view;
    }
    // A known time is shown even when it is 0 (the remaining time at the end of a run).
    if (s >= 0)
      view.Text = Duration(mode, s);
    return view;
  }
  view.Text = "?";
  if (s > 0 && mode != 'o')
    view.Text = Duration(mode, s);
  return view;
}
