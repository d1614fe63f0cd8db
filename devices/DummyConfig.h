// What the two simulated devices share: their data styles, the configuration keys that declare
// user properties and pulse channels, the "Generate" key, and the texts of their reports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SDevice;
class SParameterFileLoader;

class SDummyConfig {
public:
  enum : int32_t { dsRand = 0, dsSignal = 1, dsLast = 2, dsSinus = 3 };

  int32_t DataStyle = dsSinus;
  int32_t ParameterCount = 0; // "par" keys read; the number of the next key "Generate" makes
  int32_t TriggerOutput = -1; // "ScopeTrigger"
  int32_t SignalOutput = -1;  // "signal"

  // Declares "DataStyle" (the constructors do).
  void DefineDataStyle(SDevice &device, SParameterFileLoader *file);
  // "DataStyle", keys holding "par" or "ch", "PropertyNumber", "PulseNumber", "Generate".
  // Returns whether the key was handled.
  bool ParseConfigKey(SDevice &device, const std::string &name, std::string &value);
  // Declares "par0", "par1", ... while the next one exists, making a property of each line;
  // then "Generate", whose stored line is applied after them.
  void LoadParameterKeys(SDevice &device, SParameterFileLoader *file);
  // Declares "ch0", "ch1", ... while the next one exists and adds an output per key (name,
  // pulse limit); with at least one, also "ScopeTrigger" and "signal". Returns the names.
  // With inputs, each key also makes the property "In_" + name (volts, many-point read).
  std::vector<std::string> LoadChannelKeys(SDevice &device, SParameterFileLoader *file,
                                           bool inputs);
  // The text the simulated devices append to the base report.
  std::string Info(int32_t kind, int32_t index) const;
};
