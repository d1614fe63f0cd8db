// The tuning sweep's acquisition engine: per frequency step the values of up to three
// digitizers and a monitor, and the display rows clients fetch as plot traces. Also the
// sweep's frequency lists, the pacing of its steps and the number text of its final
// console line, which the null-bridge plug-in shares.
#pragma once
#include "devices/VirtualAcquisitionEngine.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class SSweepAcqEngine : public SVirtualAcquisitionEngine {
public:
  SSweepAcqEngine() = default;

  // (Re)allocates every array for n points, zeroing channels and display rows; n <= 0 frees
  // them. Switches baseline subtraction off. A size that cannot be had throws std::bad_alloc
  // and leaves the engine as it was.
  void Resize(int32_t n);
  int32_t Points() const;

  // Device deliveries; the first destination's target (0..3) and offset place the values.
  void ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                       SSingleAcquisition &acquisition) override;
  void ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                          SSingleAcquisition &acquisition) override;

  // Display rows for the points first .. next - 1.
  void UpdateDisplay(int32_t first, int32_t next);
  // The channels become the baseline; subtraction on.
  void TakeBaseline();

  // A copy of display row r (0..3); false when there are no rows or r is out of range.
  bool CopyRow(int32_t r, std::vector<double> &row) const;
  // A copy of channel k (0..3).
  bool CopyChannel(int32_t k, std::vector<double> &channel) const;
  void SetWindow(double xMinimum, double xMaximum);
  double XMinimum() const;
  double XMaximum() const;

  // Set by the plug-in from its items and by the worker at start.
  std::atomic<uint8_t> dBDisplay{0};
  std::atomic<uint8_t> hasDigitizer2{0};
  std::atomic<uint8_t> hasDigitizer3{0};
  std::atomic<uint8_t> hasMonitor{0};
  std::atomic<uint8_t> baselineSubtraction{0};
  std::atomic<int32_t> displayMode{1};
  std::atomic<int32_t> acquisitionMode{0};
  std::atomic<int32_t> monitorMode{0};

private:
  void StoreValues(const SDataIndex &index, const double *values, int32_t count, bool asTrace);

  // Guarded by engineLock, with every reader: Resize may replace them at any time.
  std::vector<double> channel_[4];
  std::vector<double> display_; // rows 0..3, row k from k * n
  std::vector<double> baseline_[3];
  double xMin_ = 0.0, xMax_ = 0.0;
  int32_t n_ = 0;
};

// The sweep's frequencies: count steps across the effective window (width / 2^(zoom - 1))
// around the centre, the centre alone for one step; the axis holds n values built the same way.
struct SSweepLists {
  std::vector<double> sweep;
  std::vector<double> axis;
  double xMinimum = 0.0, xMaximum = 0.0;
};
SSweepLists BuildSweepFrequencyLists(double centre, double width, int32_t zoom, int32_t count, int32_t n);

// A number as console text that reads back to the same double: the shortest such text, with
// ".0" when it has neither "." nor "e" ("9e+09", "50.0", "9412345678.0").
std::string ConsoleNumberText(double value);

// Milliseconds a step sleeps for a dwell time in seconds: at least 1 (NaN and negative
// times too), at most 10 s, whole milliseconds.
int32_t StepSleepMs(double dwellSeconds);
