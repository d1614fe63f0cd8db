// The base of digitizer devices: channel, time-base and trigger properties built from capability
// flags, property writes mapped onto a few hardware operations, the read requests of the
// channels merged into one acquisition set-up checked against the capacity, and the
// acquisition cycle of a shot group (arm, trigger, wait with time-outs, read out).
#pragma once
#include "devices/Device.h"

#include <cstdint>
#include <string>
#include <vector>

class SDigitalScope : public SDevice {
public:
  // Channel modes.
  enum : int32_t { cmEach = 0, cmAll = 1 };
  // Data units.
  enum : int32_t { duVolts = 0, duBits = 1 };
  // Property type codes; derived-class properties are tcExtra + n.
  enum : int32_t {
    tcData = 0,
    tcScale = 1,
    tcOffset = 2,
    tcCoupling = 3,
    tcBandwidth = 4,
    tcSampling = 5,
    tcTraceLength = 6,
    tcDelay = 7,
    tcTrigger = 8,
    tcTriggerCoupling = 9,
    tcTriggerSlope = 10,
    tcTriggerLevel = 11,
    tcMode = 12,
    tcExtra = 0x10000
  };
  // Setting kinds of ApplyChannelSetting / GetChannelSetting.
  enum : int32_t {
    csScale = 2,
    csOffset = 3,
    csCoupling = 4,
    csBandwidth = 5,
    csSampling = 6,
    csTriggerSource = 7,
    csTriggerLevel = 8,
    csTriggerCoupling = 9,
    csTriggerSlope = 10,
    csDelay = 11
  };
  // Codes of ControlAcquisition.
  enum : int32_t { caArm = 1, caStop = 2, caForceTrigger = 4 };
  // The digitizer's own commands.
  enum : int32_t { cmStopAcquisition = -2000, cmForceTrigger = -2001, cmPrepare = -2002 };
  // Capability flags: per setting (scale, offset, coupling, bandwidth, 4 bits apart) can be set,
  // one for all channels, made common; then the trigger-side properties.
  static constexpr uint32_t cfCanSet = 0x1;
  static constexpr uint32_t cfOneForAll = 0x2;
  static constexpr uint32_t cfMadeCommon = 0x4;
  static constexpr uint32_t cfTrigger = 0x10000;
  static constexpr uint32_t cfDelay = 0x20000;
  static constexpr uint32_t cfMode = 0x40000;
  static constexpr uint32_t cfTriggerCoupling = 0x80000;
  static constexpr uint32_t cfTriggerSlope = 0x100000;
  static constexpr uint32_t cfTriggerLevel = 0x200000;
  static constexpr uint32_t kDefaultFlags = 0x3b1111;
  static constexpr uint32_t kMaxChannels = 20;

  struct SScopeChannel {
    int32_t channel = 0;  // position among the channel data properties
    int32_t property = 0; // index of that channel's data property
    bool operator==(const SScopeChannel &) const = default;
  };

  SDigitalScope(const std::string &name, SParameterFileLoader *file, SDeviceInterface *registry);
  ~SDigitalScope() override;

  void ParseConfigKey(const std::string &name, std::string &value, bool &handled) override;
  // Collects the channels with a pending read and queues the prepare command (-2002).
  void PrepareRun(SCounterEvent *counter) override;
  void DoCommand(SInputCommand &command, bool final) override;

  // Hardware operations; the base gives the defaults.
  // Rebuilds the whole property list for min(count, 20) channels.
  virtual void CreateChannelProperties(int32_t count);
  virtual void SetupProperty(SDeviceProp &property, int32_t typeCode, int32_t channel);
  // True when the request fits; otherwise throws CVException naming what exceeds.
  virtual bool CheckCapacity(const SRunSettings &settings);
  virtual void ControlAcquisition(int32_t code) { (void)code; }
  virtual void ConfigureAcquisition(const std::vector<SScopeChannel> &channels,
                                    const SRunSettings &settings) {
    (void)channels;
    (void)settings;
  }
  // 1 data ready, 0 not yet, -1 failed.
  virtual int32_t WaitForAcquisition(uint32_t timeoutMs) {
    (void)timeoutMs;
    return -1;
  }
  virtual void ReadChannels(const std::vector<SScopeChannel> &channels) { (void)channels; }
  // Channel -1 for the settings of the whole device. Returns the value actually set.
  virtual double ApplyChannelSetting(int32_t kind, int32_t channel, double value) {
    (void)kind;
    (void)channel;
    return value;
  }
  virtual double GetChannelSetting(int32_t kind, int32_t channel) {
    (void)kind;
    (void)channel;
    return 0.0;
  }
  virtual double ApplyTriggerMode(double value) { return value; }
  virtual double ApplyTraceLength(double value, int32_t points) {
    (void)points;
    return value;
  }
  virtual double ApplyExtraProperty(int32_t typeCode, double value) {
    (void)typeCode;
    return value;
  }
  virtual void ReadValue(int32_t channel, int32_t propertyIndex) {
    (void)channel;
    (void)propertyIndex;
  }

  // Replaces the channel names and rebuilds the properties for them.
  void SetChannelNames(const std::vector<std::string> &names);
  // The property's type code (tcExtra + n for derived-class properties, with an empty list)
  // and the channels a write must reach; -1 for no such property.
  int32_t ResolveChannels(int32_t propertyIndex, std::vector<int32_t> &channels) const;
  // Indexes below the first extra property with this type code, in order.
  std::vector<int32_t> FindPropertiesOfType(int32_t typeCode) const;
  // The value of the n-th property of the type; 0 when there are fewer.
  double GetTypedValue(int32_t typeCode, int32_t n) const;
  // The current point failed: the data sink measures it again.
  void RejectCurrentPoint() { ClearPointValid(); }
  // The time-outs of a get-data command from the acquisition settings and the repetition time.
  void ComputeTimeouts();

  bool AnyChannelRequested = false;
  uint32_t CapabilityFlags = kDefaultFlags;
  int32_t ChannelMode = cmAll;
  int32_t DataUnit = duBits;
  int32_t LastTimeBase = 0; // 0 "Sampling" written last, 1 "TraceLength"
  int32_t FirstExtraProperty = 0;
  double AutoTriggerDelay = 0.8; // s
  double FailureDelay = 0.8;     // s
  uint32_t AutoTriggerTimeout = 0; // ms
  uint32_t FailureTimeout = 0;     // ms
  uint32_t LastArmTime = 0;        // tick count
  uint32_t ChannelCount = 1;
  SRunSettings AcquisitionSettings;
  SRunSettings Capacity;
  int32_t AcquisitionCounter = 0;
  std::vector<std::string> ChannelNames;
  std::vector<SScopeChannel> RequestedChannels;

private:
  // The data command (-1001): read out when ready, else the time-out rules.
  void GetDataCommand(SInputCommand &command);
  void SetCommand(SInputCommand &command, int32_t typeCode, const std::vector<int32_t> &channels);
  std::string DataUnitText() const { return DataUnit == duVolts ? "V" : "bit"; }
};
