// One data channel of an acquisition engine: the acquired variable it collects, as serialised
// items. Engines derive richer channels (the scope traces of the daemon's engine).
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>
#include <vector>

class SDataChannel {
public:
  static constexpr int32_t kStatusChanged = 1;
  static constexpr int32_t kStatusError = 2;

  std::string name;   // the acquired variable
  int32_t number = 0; // data channel number the run loop gave the variable
  int32_t status = 0; // 1 changed, bit 2 error

  SDataChannel() = default;
  SDataChannel(std::string channelName, int32_t channelNumber, int32_t channelStatus = 0)
      : name(std::move(channelName)), number(channelNumber), status(channelStatus) {}
  virtual ~SDataChannel() = default;
  SDataChannel(const SDataChannel &) = default;
  SDataChannel &operator=(const SDataChannel &) = default;

  // Packs the channel's items into the block: item 0, the name, always.
  virtual void Write(SSerialBlock &block, bool changedOnly) const;
  // Takes one item (item 0: the name; other ids ignored) and returns `status`.
  virtual int32_t ReadItem(const SSerialBlock &item);
  // Unpacks the block and hands each item to ReadItem.
  void ReadItems(SSerialBlock &block);
};
