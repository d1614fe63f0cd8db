// A property of an engine device: a property image that knows its device, so a value written
// into the image reaches the device as a command, and that carries the run's data routing.
#pragma once
#include "model/PropImage.h"
#include "streams/RunRecords.h"

#include <cstdint>
#include <string>
#include <vector>

class SDevice;

class SDeviceProp : public SPropImage {
public:
  // Type-flag fields of the load and save rules.
  static constexpr int32_t tfStartUpMask = 0xF0;
  static constexpr int32_t tfStartUpFromDevice = 0x10;
  static constexpr int32_t tfStartUpLoadValue = 0x20;
  static constexpr int32_t tfShutDownMask = 0xF00;
  static constexpr int32_t tfShutDownValue = 0x100;
  static constexpr int32_t tfCalibrationMask = 0xF000;

  SDevice *Device = nullptr;
  int32_t ChannelIndex = 0;
  int32_t TypeCode = -1;
  std::vector<SDataIndex> DataIndices;
  SRunSettings ReadRequest;
  SRunSettings SecondRequest; // kept for device implementations

  explicit SDeviceProp(SDevice *device) : Device(device) {}
  SDeviceProp(SDevice *device, const std::string &group, const std::string &name,
              const std::string &unit, int32_t accessFlags);

  // Sends the value to the device (tag 1, no counter, plain set).
  void SetValueQuiet(double x) override;
  // A value read from the instrument: raises the device-values-changed request, clamps, stores.
  double SetValue(double x) override;
  // Under the device's value lock: its thread stores what it reads from the instrument.
  double CurrentValue() const override;

  // The value plus 0.5, truncated toward zero.
  int32_t GetRoundedValue() const;
  void SetTypeCode(int32_t code, int32_t channel) {
    TypeCode = code;
    ChannelIndex = channel;
  }
};
