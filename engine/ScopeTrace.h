// A data channel of the daemon's acquisition engine: it collects the averaged, baseline-corrected
// traces of one trace slot for the clients' scope windows.
#pragma once
#include "devices/DataChannel.h"
#include "streams/RunRecords.h"

#include <cstdint>
#include <memory>

class SScopeTrace : public SDataChannel {
public:
  // States.
  static constexpr int32_t kIdle = 0;
  static constexpr int32_t kCollecting = 1;
  static constexpr int32_t kReady = 2; // an average is complete and waits to be sent

  SSingleAcquisition acquisition;   // description of the last trace taken in
  std::unique_ptr<double[]> buffer; // summed (or, once complete, averaged) trace
  int32_t length = 0;               // points in buffer
  int32_t count = 0;                // traces summed into buffer so far
  int32_t selectedSlot = 0;         // trace slot whose traces are collected; set by a client
  int32_t capacity = 0;             // allocated size of buffer
  int32_t state = kIdle;
  int32_t changed[2] = {1, 1};      // items 0 and 1

  SScopeTrace() { status = kStatusChanged; }
  SScopeTrace(std::string channelName, int32_t channelNumber)
      : SDataChannel(std::move(channelName), channelNumber, kStatusChanged) {}

  // Writes what every data channel writes.
  void Write(SSerialBlock &block, bool changedOnly) const override;
  // Item 1 is the selected slot; one that does not read marks the item failed.
  int32_t ReadItem(const SSerialBlock &item) override;

  // Takes one trace in: sums it into the buffer, growing the buffer when the trace is longer.
  template <class T> void Accumulate(const T *values, int32_t n);
  // Divides a sum of two or more traces (their first n points) by their count and marks the
  // average ready.
  void Complete(int32_t n);
};

template <class T> void SScopeTrace::Accumulate(const T *values, int32_t n) {
  if (capacity < n) {
    buffer = std::make_unique<double[]>(static_cast<std::size_t>(n));
    capacity = n;
  }
  double *b = buffer.get();
  if (count == 0)
    for (int32_t i = 0; i < n; ++i)
      b[i] = static_cast<double>(values[i]);
  else
    for (int32_t i = 0; i < n; ++i)
      b[i] += static_cast<double>(values[i]);
  ++count;
}
