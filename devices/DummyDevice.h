// The simulated device "DUMMY": properties and pulse channels declared in the configuration,
// simulated delays, generated values and traces in four styles, transient traces made from the
// pulse program sent to its channels, and lost answers, driver crashes and rejected points at
// chosen rates. It lets a whole experiment run without hardware.
#pragma once
#include "core/RandomGenerator.h"
#include "devices/Device.h"
#include "devices/DummyConfig.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What the simulated driver throws for a crash: on purpose no std::exception, so it carries no
// message and reaches the device thread's last handler the way a foreign driver fault would.
struct SDummyCrash {
  int32_t code = 1;
};

class SDummyDevice : public SDevice {
public:
  // The fixed properties, in this order before the user properties.
  enum : int32_t { dpDelay = 0, dpDwellTime = 1, dpStartDelay = 2, dpNoResponse = 3, dpCrash = 4,
                   dpFailure = 5, dpFixedCount = 6 };

  struct SEvent {
    bool on = false;       // rising edge
    long double time = 0;  // s, as programmed
  };
  struct SSequences {
    std::vector<std::vector<SEvent>> eventLists; // one per sequence of a shot
    bool startLevel = false;
    bool endLevel = false;
    bool traceRequested = false;
  };

  SDummyDevice(const std::string &name, SParameterFileLoader *file, SDeviceInterface *registry);
  ~SDummyDevice() override;

  void ParseConfigKey(const std::string &name, std::string &value, bool &handled) override;
  std::string GetInfo(int32_t kind, int32_t index) override;
  void RequestRead(int32_t index, int32_t unused, const SRunSettings &request) override;
  void PrepareRun(SCounterEvent *counter) override;
  void SetOutputMode(int32_t sequenceCode, uint32_t sequenceIndex, bool enable) override;
  void BeginOutputLevels() override {}
  void SetOutputLevel(int32_t output, int32_t level) override;
  int32_t ProgramOutputs(int32_t eventCode, int32_t output, long double time, int32_t edgeType,
                         const SPulseEventShape *shape) override;
  // Rebuilds properties and outputs from the configuration (outputs of an earlier load are
  // removed first, so indexes stay the same), then idle and the stored values.
  int32_t LoadParameters(SParameterFileLoader *file) override;
  void Release() override { SDevice::Release(); }
  void DoCommand(SInputCommand &command, bool final) override;

  // The generator behind every random value and failure of this device.
  SRandomGenerator &Random() { return random_; }
  const std::vector<SSequences> &Sequences() const { return sequences_; }
  int32_t GetFirstInput() const { return firstInput_; }
  int32_t GetDataStyle() const { return config_.DataStyle; }
  int32_t GetTriggerOutput() const { return config_.TriggerOutput; }
  int32_t GetSignalOutput() const { return config_.SignalOutput; }
  int32_t GetParameterCount() const { return config_.ParameterCount; }

  // The counters all simulated devices of the process share: the sine sample counter S (1 at
  // start) and the line position C (0..255).
  static int32_t GetSineCounter();
  static int32_t GetLinePosition();

private:
  // A list choice of one of the failure properties (value rounded half up).
  int32_t Choice(int32_t property) const;
  bool Chance(int32_t choice); // choice 1: 20 %, 2: 1 %
  void DataCommand(SInputCommand &command);
  void PropertyTraces();
  void ChannelTraces();
  // Writes the value into the property: the nearest item for a list, else the value.
  void StoreValue(int32_t property, double value);
  bool IsChannelInput(int32_t property) const {
    return property >= firstInput_ && property < firstInput_ + inputCount_;
  }

  SDummyConfig config_;
  SRandomGenerator random_;
  std::vector<SSequences> sequences_;
  int32_t firstInput_ = 0;
  int32_t inputCount_ = 0;
  uint32_t outputCount_ = 0;
  int32_t readCounter_ = 0;
};
