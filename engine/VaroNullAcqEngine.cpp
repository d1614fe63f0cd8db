/*
 * Holds three equally long channels of doubles, filled point by point and copied out whole, with
 * the index last written in each. The recursive engine lock covers all of it. Resize must set a
 * length first: at length 0 points are dropped and CopyTrace returns false.
 */
#include "engine/VaroNullAcqEngine.h"

#include <algorithm>
#include <mutex>

void SVaroNullAcqEngine::Resize(int32_t n) {
  // Allocated first, so a size that cannot be had leaves the old channels and n in place.
  const int32_t m = n > 0 ? n : 0;
  std::vector<double> channels[3];
  for (auto &c : channels)
    c.assign(static_cast<std::size_t>(m), 0.0);
  std::lock_guard<std::recursive_mutex> g(engineLock);
  // The old storage moves into the local array, which is freed only after the lock is released.
  for (int k = 0; k < 3; ++k)
    channel_[k].swap(channels[k]);
  n_ = m;
  std::fill(std::begin(last_), std::end(last_), 0);
}

int32_t SVaroNullAcqEngine::Points() const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  return n_;
}

void SVaroNullAcqEngine::ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                                            SSingleAcquisition &) {
  if (!values || count < 1 || index.destinations.empty())
    return;
  const double v = values[0];
  const int32_t t = index.destinations[0].target;
  const int32_t a = index.destinations[0].offset;
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (n_ == 0 || t < 0 || t > 2 || a < 0 || a >= n_)
    return;
  channel_[t][a] = v;
  last_[t] = a;
  // The exchange runs only for point 0 of channel 0, so the request stays set until then and fills
  // that channel once.
  if (t == 0 && a == 0 && firstPointFill.exchange(0))
    std::fill(channel_[0].begin(), channel_[0].end(), v);
}

bool SVaroNullAcqEngine::CopyTrace(int32_t requestIndex, std::vector<double> &values, int32_t &lastIndex) const {
  std::lock_guard<std::recursive_mutex> g(engineLock);
  if (n_ == 0)
    return false;
  const int32_t c = ChannelOfRequest(requestIndex);
  values = channel_[c];
  lastIndex = std::min(last_[c], n_);
  return true;
}
