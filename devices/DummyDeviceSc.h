// The simulated digitizer "DUMMYSC": a digitizer whose hardware is the arbitrary-waveform
// engine. The pulse program sent to its outputs is rendered into samples, and an acquisition
// returns for each channel the waveform of its own output plus the "signal" output plus noise
// that shrinks with the number of shots.
#pragma once
#include "core/RandomGenerator.h"
#include "devices/DigitalScope.h"
#include "devices/DummyConfig.h"
#include "ppl/AWGEngine.h"

#include <cstdint>
#include <string>
#include <vector>

class SDummyDeviceSc : public SDigitalScope {
public:
  // The engine's sample memory and its block layout.
  static constexpr int32_t kSamples = 60000;
  static constexpr int32_t kBlockAlignment = 64;
  static constexpr int32_t kBlockUnit = 64;
  static constexpr int32_t kMinimumGap = 0x0fffffff;
  static constexpr int32_t kReservedSequences = 3;

  SDummyDeviceSc(const std::string &name, SParameterFileLoader *file, SDeviceInterface *registry);
  ~SDummyDeviceSc() override;

  void ParseConfigKey(const std::string &name, std::string &value, bool &handled) override;
  std::string GetInfo(int32_t kind, int32_t index) override;
  void SetOutputMode(int32_t sequenceCode, uint32_t sequenceIndex, bool enable) override;
  void BeginOutputLevels() override {}
  void SetOutputLevel(int32_t, int32_t) override {}
  int32_t ProgramOutputs(int32_t eventCode, int32_t output, long double time, int32_t edgeType,
                         const SPulseEventShape *shape) override;
  void SendProgram(int32_t sequenceCode, int32_t sequenceIndex, SCounterEvent *counter,
                   bool send) override;
  // Takes up the edge records, levels and the engine's rendering after the first `calls` calls
  // of the sequence programmed last; only for a sequence without shaped edges.
  bool ResumeOutputs(std::size_t calls) override;
  bool CanResumeOutputs(std::size_t calls) const override;
  // Rebuilds outputs, channel properties and the engine's channels from the configuration;
  // outputs of an earlier load are removed first, so indexes stay the same.
  int32_t LoadParameters(SParameterFileLoader *file) override;
  void Release() override { SDevice::Release(); }
  void DoCommand(SInputCommand &command, bool final) override;

  void CreateChannelProperties(int32_t count) override;
  void SetupProperty(SDeviceProp &property, int32_t typeCode, int32_t channel) override;
  void ControlAcquisition(int32_t) override {}
  void ConfigureAcquisition(const std::vector<SScopeChannel> &,
                            const SRunSettings &) override {}
  int32_t WaitForAcquisition(uint32_t) override { return 1; }
  void ReadChannels(const std::vector<SScopeChannel> &channels) override;
  double ApplyChannelSetting(int32_t kind, int32_t channel, double value) override;
  double GetChannelSetting(int32_t kind, int32_t channel) override;

  SAWGEngine &Engine() { return engine_; }
  SRandomGenerator &Random() { return random_; }
  int32_t GetDataStyle() const { return config_.DataStyle; }
  int32_t GetTriggerOutput() const { return config_.TriggerOutput; }
  int32_t GetSignalOutput() const { return config_.SignalOutput; }
  int32_t GetParameterCount() const { return config_.ParameterCount; }
  int32_t GetOutputCount() const { return outputCount_; }
  const SPulseEventShape &GetShape(int32_t output) const { return shapes_.at(std::size_t(output)); }

private:
  // The time goes on by reference: an extended value copied as it is passed is read back from
  // the stack as integers before its store has completed.
  int32_t ProgramOutput(int32_t eventCode, int32_t output, const long double &time,
                        int32_t edgeType, const SPulseEventShape *shape);
  // What one call of the last sequence left: its output's edge record and level, and the
  // engine's steps so far.
  // Kept small, one for every edge of every sequence: recorded only for devices of at most
  // 32767 outputs and edge types that fit a byte.
  struct SCall {
    SCall() {} // left unset: ProgramOutputs writes every field
    int32_t edges;
    uint32_t steps;
    int16_t output;   // -1 for none
    int16_t distinct; // outputs called so far
    int8_t lastType;
    uint8_t active;
  };
  static_assert(sizeof(SCall) == 16);
  // kBegun: a sequence begun, no call taken yet.
  enum class SRecord { kNone, kBuilding, kComplete, kBegun };

  SDummyConfig config_;
  SAWGEngine engine_;
  SRandomGenerator random_;
  std::vector<SPulseEventShape> shapes_; // current shape of each output
  std::vector<uint8_t> active_;          // output inside a pulse
  std::vector<SCall> calls_;             // the calls of the sequence programmed last
  std::vector<uint8_t> called_;          // outputs called in it
  int32_t calledCount_ = 0;
  std::vector<uint8_t> seen_;            // scratch of ResumeOutputs
  SRecord record_ = SRecord::kNone;
  bool resumable_ = false; // kBegun over a complete record
  int32_t outputCount_ = 0;
};
