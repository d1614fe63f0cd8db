// One device setting captured with an experiment (device, key, value and a fourth text).
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>

class SDeviceSettings {
public:
  enum : int32_t { dsDevice = 0, dsKey = 1, dsValue = 2, dsExtra = 3, dsItemCount = 4 };

  // Resolved by the spectrometer image; never transferred.
  int32_t deviceIndex = -1;
  int32_t propertyIndex = -1;
  std::string deviceName;
  std::string key;
  std::string value;
  std::string extra;
  int32_t status = 0;
  int32_t itemFlags[dsItemCount] = {};

  SDeviceSettings() = default;
  SDeviceSettings(const std::string &device, const std::string &keyName, const std::string &text)
      : deviceName(device), key(keyName), value(text) {}

  // Items 3, 0, 1, 2 in that order.
  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
};
