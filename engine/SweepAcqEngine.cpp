#include "engine/SweepAcqEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

void SSweepAcqEngine::Resize(int32_t n) {
  // Everything is allocated before anything is replaced: a size that cannot be had throws
  // with the old arrays and their n still matching.
  const int32_t m = n > 0 ? n : 0;
  const std::size_t size = static_cast<std::size_t>(m);
  std::vector<double> channels[4], baselines[3];
  for (auto &c : channels)
    c.assign(size, 0.0);
  for (auto &b : baselines)
    b.assign(size, 0.0);
  std::vector<double> display(4 * size, 0.0);
  std::lock_guard<std::recursive_mutex> g(engineLock);
  for (int k = 0; k < 4; ++k)
    channel_[k].swap(channels[k]);
  for (int k = 0; k < 3; ++k)
    baseline_[k].swap(baselines[k]);
  display_.swap(display);
  n_ = m;
  baselineSubtraction = 0;
}

int32_t SSweepAcqEngine::Points() const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  return n_;
}

void SSweepAcqEngine::StoreValues(const SDataIndex &index, const double *values, int32_t count, bool asTrace) {
  if (index.destinations.empty() || !values || count < 1)
    return;
  const int32_t target = index.destinations[0].target;
  const int64_t offset = index.destinations[0].offset;
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (target < 0 || target > 3 || n_ == 0 || offset < 0)
    return;
  double *c = channel_[target].data();
  if (asTrace) {
    if (offset + count > n_)
      return;
    std::copy_n(values, count, c + offset);
    return;
  }
  if (offset >= n_)
    return;
  if (acquisitionMode.load() == 1) {
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k)
      sum += values[k];
    c[offset] = sum;
  } else {
    c[offset] = values[0];
  }
}

void SSweepAcqEngine::ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                                      SSingleAcquisition &) {
  if (!values || count < 1)
    return;
  std::vector<double> v(values, values + count);
  StoreValues(index, v.data(), count, true);
}

void SSweepAcqEngine::ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                                         SSingleAcquisition &) {
  StoreValues(index, values, count, acquisitionMode.load() == 2);
}

void SSweepAcqEngine::UpdateDisplay(int32_t first, int32_t next) {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (n_ == 0 || first < 0 || first > n_ || next > n_)
    return;
  const bool subtract = baselineSubtraction.load() != 0;
  const bool d2 = hasDigitizer2.load() != 0, d3 = hasDigitizer3.load() != 0, mon = hasMonitor.load() != 0;
  const int32_t dmode = displayMode.load(), mmode = monitorMode.load();
  double *row0 = display_.data(), *row1 = row0 + n_, *row2 = row1 + n_, *row3 = row2 + n_;
  for (int32_t a = first; a < next; ++a) {
    row0[a] = channel_[0][a] - (subtract ? baseline_[0][a] : 0.0);
    if (d2) {
      row1[a] = channel_[1][a] - (subtract ? baseline_[1][a] : 0.0);
      if (dmode == 0)
        row0[a] = std::sqrt(channel_[0][a] * channel_[0][a] + channel_[1][a] * channel_[1][a]);
    }
    if (d3)
      row2[a] = channel_[2][a] - (subtract ? baseline_[2][a] : 0.0);
    if (mon)
      row3[a] = mmode == 2 ? xMin_ + (xMax_ - xMin_) * channel_[3][a] : channel_[3][a];
  }
}

void SSweepAcqEngine::TakeBaseline() {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  for (int k = 0; k < 3; ++k)
    baseline_[k] = channel_[k];
  baselineSubtraction = 1;
}

bool SSweepAcqEngine::CopyRow(int32_t r, std::vector<double> &row) const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (n_ == 0 || r < 0 || r > 3)
    return false;
  row.assign(display_.begin() + static_cast<std::ptrdiff_t>(r) * n_,
             display_.begin() + static_cast<std::ptrdiff_t>(r + 1) * n_);
  return true;
}

bool SSweepAcqEngine::CopyChannel(int32_t k, std::vector<double> &channel) const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (n_ == 0 || k < 0 || k > 3)
    return false;
  channel = channel_[k];
  return true;
}

void SSweepAcqEngine::SetWindow(double xMinimum, double xMaximum) {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  xMin_ = xMinimum;
  xMax_ = xMaximum;
}

double SSweepAcqEngine::XMinimum() const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  return xMin_;
}

double SSweepAcqEngine::XMaximum() const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  return xMax_;
}

namespace {
std::vector<double> Spread(double c, double b, int32_t count) {
  std::vector<double> v;
  if (count < 1)
    return v;
  v.reserve(static_cast<std::size_t>(count));
  if (count == 1) {
    v.push_back(c);
    return v;
  }
  const double step = b / (count - 1), mid = (count - 1) / 2.0;
  for (int32_t k = 0; k < count; ++k)
    v.push_back(c + step * (k - mid));
  return v;
}
} // namespace

SSweepLists BuildSweepFrequencyLists(double centre, double width, int32_t zoom, int32_t count, int32_t n) {
  SSweepLists l;
  const double b = std::ldexp(width, -(zoom - 1));
  l.xMinimum = centre - b / 2;
  l.xMaximum = centre + b / 2;
  l.sweep = Spread(centre, b, count);
  l.axis = Spread(centre, b, n);
  return l;
}

std::string ConsoleNumberText(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  if (std::isfinite(value) && s.find_first_of(".e") == std::string::npos)
    s += ".0";
  return s;
}

int32_t StepSleepMs(double dwellSeconds) {
  if (!(dwellSeconds * 1000.0 >= 1.0))
    return 1; // NaN, negative, below a millisecond
  if (dwellSeconds * 1000.0 >= 10000.0)
    return 10000;
  return static_cast<int32_t>(dwellSeconds * 1000.0);
}
