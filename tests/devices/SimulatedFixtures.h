// Helpers for the tests of the simulated devices and the digitizer base: an in-memory
// configuration file, a sink that keeps every trace it is handed, and reads set up the way a
// run sets them (request, data index with one destination).
#pragma once
#include "core/ParameterFileLoader.h"
#include "devices/Device.h"
#include "devices/DeviceThread.h"
#include "devices/VirtualAcquisitionEngine.h"

#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

// Keys of one section per device, held in memory.
class MemoryConfig : public SParameterFileLoader {
public:
  std::map<std::pair<std::string, std::string>, std::string> keys;

  void Set(const std::string &section, const std::string &key, const std::string &value) {
    keys[{section, key}] = value;
  }
  void WriteString(std::string section, std::string key, std::string value) override {
    Set(section, key, value);
  }
  std::string ReadString(std::string section, std::string key, std::string def) override {
    const auto it = keys.find({section, key});
    return it != keys.end() ? it->second : def;
  }
  bool ValueExists(std::string section, std::string key) override {
    return keys.count({section, key}) != 0;
  }
};

struct STrace {
  int32_t slot = 0;
  std::vector<double> values;
  SSingleAcquisition acquisition;

  double Mean(std::size_t from, std::size_t to) const {
    return std::accumulate(values.begin() + long(from), values.begin() + long(to), 0.0) /
           double(to - from);
  }
};

// Keeps the traces handed to it, from any thread.
class TraceSink : public SVirtualAcquisitionEngine {
public:
  void ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                       SSingleAcquisition &acquisition) override {
    Keep(index, std::vector<double>(values, values + count), acquisition);
  }
  void ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                          SSingleAcquisition &acquisition) override {
    Keep(index, std::vector<double>(values, values + count), acquisition);
  }
  std::vector<STrace> Traces() const {
    std::lock_guard<std::mutex> g(m_);
    return traces_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    traces_.clear();
  }

private:
  void Keep(const SDataIndex &index, std::vector<double> values, const SSingleAcquisition &a) {
    std::lock_guard<std::mutex> g(m_);
    traces_.push_back({index.slot, std::move(values), a});
  }
  mutable std::mutex m_; // guards traces_
  std::vector<STrace> traces_;
};

inline std::vector<std::string> PropertyNames(const SDevice &d) {
  std::vector<std::string> n;
  for (const auto &p : d.Properties)
    n.push_back(p->Name);
  return n;
}

inline std::vector<std::string> OutputNames(const SDevice &d) {
  std::vector<std::string> n;
  for (const auto &o : d.Outputs)
    n.push_back(o.Name);
  return n;
}

// A read of the property as a run requests it, with data indices for `slots` traces.
inline SRunSettings RequestTraces(SDevice &device, int32_t property, int32_t points,
                                  int32_t slots = 1, int32_t shots = 1, int32_t multiplier = 1,
                                  int32_t sequences = 1) {
  SRunSettings r;
  r.acquisition = 1;
  r.dataFormat = SDevice::dfDouble;
  r.points = points;
  r.shots = shots;
  r.multiplier = multiplier;
  r.sequencesPerShot = sequences;
  device.RequestRead(property, 0, r);
  // Without an index (a cancelled device) the caller's checks find the data missing.
  for (int32_t n = 0; n < slots; ++n)
    if (SDataIndex *index = device.EnsureDataIndex(property, n))
      index->AddDestination(0, 1.0);
  return r;
}

// A data command as the device thread hands it over; returns whether it completed.
inline bool RunCommand(SDevice &device, int32_t code, double value = 0.0,
                       int32_t subKind = skNone) {
  SInputCommand c(&device, code, 0, subKind, value, nullptr, false);
  device.ExecuteCommand(c, false);
  return c.processed != 0;
}

// A device bound to a command thread of its own; the thread is stopped and unbound before the
// device goes.
template <class Device> struct SThreadedDevice {
  std::unique_ptr<Device> device;
  std::unique_ptr<SDeviceThread> thread = std::make_unique<SDeviceThread>();

  explicit SThreadedDevice(std::unique_ptr<Device> d) : device(std::move(d)) {
    device->SetDeviceThread(thread.get());
  }
  ~SThreadedDevice() {
    device->SetDeviceThread(nullptr);
    thread.reset();
  }
};
