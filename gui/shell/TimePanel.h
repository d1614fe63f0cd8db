// The text of the main window's time panel and the progress of its gauge, from the run times
// of the daemon image, in one of six modes: '+' elapsed, '-' remaining, '>' finish time of day,
// 't' total, 'o' overhead, 'e' pure experiment time.
#pragma once
#include <cstdint>
#include <string>

struct STimePanelTimes {
  int32_t StartTime = 0;       // calendar seconds
  int32_t CurrentTime = 0;     // calendar seconds
  double Elapsed = 0;          // seconds, pauses excluded
  double PureTime = 0;         // seconds of pure experiment time
  int32_t PointsDone = 0;
  int32_t PointsAtScanEnd = 0;
  bool StartOrCurrentChanged = false;
};

struct STimePanelView {
  std::string Text; // empty: the panel keeps its text
  int32_t Progress = -1; // -1: the gauge keeps its progress
};

// gaugeMax: the gauge's maximum.
STimePanelView TimePanelView(char mode, const STimePanelTimes &times, int32_t gaugeMax);
