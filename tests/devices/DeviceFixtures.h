// Small devices for the device-layer tests: one that records the commands it runs, and an
// acquisition engine that records the traces it is handed.
#pragma once
#include "devices/Device.h"
#include "devices/VirtualAcquisitionEngine.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct SRecordedCommand {
  int32_t code = 0;
  int32_t subKind = 0;
  double value = 0.0;
  uint8_t tag = 0;
  bool final = false;
};

class RecordingDevice : public SDevice {
public:
  explicit RecordingDevice(const std::string &name = "Dev") : SDevice(name, nullptr, nullptr) {}

  // Runs inside DoCommand before the command is recorded; may throw or clear processed.
  std::function<void(SInputCommand &, bool)> onCommand;

  void DoCommand(SInputCommand &command, bool final) override {
    if (onCommand)
      onCommand(command, final);
    std::lock_guard<std::mutex> g(m_);
    done_.push_back({command.code, command.subKind, command.value, command.tag, final});
  }

  std::vector<SRecordedCommand> Done() const {
    std::lock_guard<std::mutex> g(m_);
    return done_;
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const auto &c : Done())
      codes.push_back(c.code);
    return codes;
  }

private:
  mutable std::mutex m_; // guards done_
  std::vector<SRecordedCommand> done_;
};

class RecordingEngine : public SVirtualAcquisitionEngine {
public:
  int intTraces = 0;
  int doubleTraces = 0;
  std::vector<double> lastValues;
  void ProcessIntTrace(const SDataIndex &, int32_t *values, int32_t count,
                       SSingleAcquisition &) override {
    ++intTraces;
    lastValues.assign(values, values + count);
  }
  void ProcessDoubleTrace(const SDataIndex &, double *values, int32_t count,
                          SSingleAcquisition &) override {
    ++doubleTraces;
    lastValues.assign(values, values + count);
  }
};
