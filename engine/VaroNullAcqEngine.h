// The null-bridge plug-in's acquisition engine: three channels of n points filled one value
// per step, the last point written per channel, and the first-point fill of channel 0.
#pragma once
#include "devices/VirtualAcquisitionEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

class SVaroNullAcqEngine : public SVirtualAcquisitionEngine {
public:
  // (Re)allocates and zeroes the channels for n points; n <= 0 frees them. A size that cannot
  // be had throws std::bad_alloc and leaves the engine as it was.
  void Resize(int32_t n);
  int32_t Points() const;

  // The first value goes to the first destination's target channel (0..2) at its offset;
  // the first value at point 0 of channel 0 after the fill byte was set fills the channel.
  void ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                          SSingleAcquisition &acquisition) override;

  // A copy of the channel a trace request's index names (0, 1, any other 2) and the last
  // point written to it (at most n); false when there are no channels.
  bool CopyTrace(int32_t requestIndex, std::vector<double> &values, int32_t &lastIndex) const;
  static int32_t ChannelOfRequest(int32_t requestIndex) { return requestIndex == 0 || requestIndex == 1 ? requestIndex : 2; }

  std::atomic<uint8_t> clientSwitch{0};
  std::atomic<uint8_t> counterPresent{0};
  std::atomic<uint8_t> firstPointFill{0};

private:
  // Guarded by engineLock with every reader.
  std::vector<double> channel_[3];
  int32_t last_[3] = {0, 0, 0};
  int32_t n_ = 0;
};
