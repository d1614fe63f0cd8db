// links: corvane_devices
// Configuration keys of the simulated devices as a ".cfg" file holds them ("key=value" lines of
// the device's section: "par"/"ch" keys, "Generate", "DataStyle", the digitizer's keys): both
// devices are loaded twice (a reload must give the same outputs), reported, and serve one data
// command with every channel input read.
#include "core/ParameterFileLoader.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

class MemoryFile : public SParameterFileLoader {
public:
  std::map<std::string, std::string> values; // one section: the device's
  void WriteString(std::string, std::string key, std::string value) override { values[key] = value; }
  std::string ReadString(std::string, std::string key, std::string def) override {
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
  bool ValueExists(std::string, std::string key) override { return values.count(key) != 0; }
};

std::vector<std::string> OutputNames(const SDevice &d) {
  std::vector<std::string> names;
  for (const auto &o : d.Outputs)
    names.push_back(o.Name);
  return names;
}

// Loads twice, reports, then reads every property it can with a short request.
template <class Device> void Exercise(Device &d, MemoryFile &file) {
  d.LoadParameters(&file);
  const std::vector<std::string> first = OutputNames(d);
  d.LoadParameters(&file);
  if (OutputNames(d) != first)
    __builtin_trap();
  for (int32_t kind = 0; kind < 3; ++kind)
    for (int32_t i = -1; i < 4; ++i)
      (void)d.GetInfo(kind, i);
  SRunSettings r;
  r.acquisition = 1;
  r.points = 32;
  r.shots = 3;
  r.multiplier = 2;
  for (int32_t i = 0; i < d.GetPropCount(); ++i)
    if (d.GetProperty(i)->AccessFlags & SPropImage::afRead) {
      d.RequestRead(i, 0, r);
      for (int32_t n = 0; n < 2; ++n)
        d.EnsureDataIndex(i, n);
    }
  d.PrepareRun(nullptr);
  d.SetOutputMode(0, 0, true);
  for (int32_t o = 0; o < static_cast<int32_t>(d.Outputs.size()); ++o) {
    d.ProgramOutputs(0, o, 1e-8L * (o + 1), SDevice::etOn, nullptr);
    d.ProgramOutputs(0, o, 2e-8L * (o + 1), SDevice::etOff, nullptr);
  }
  SInputCommand data(&d, cmGetData, 0, skNone, 0.0, nullptr, false);
  d.ExecuteCommand(data, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  MemoryFile file;
  std::size_t pos = 0;
  for (int lines = 0; pos < text.size() && lines < 200; ++lines) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos)
      file.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  {
    SDummyDevice d("Dummy", &file, nullptr);
    d.Random().FixSeed(1);
    Exercise(d, file);
  }
  {
    SDummyDeviceSc d("Dummy", &file, nullptr);
    d.Random().FixSeed(1);
    Exercise(d, file);
    SInputCommand prepare(&d, SDigitalScope::cmPrepare, 0, skNone, 0.0, nullptr, false);
    try {
      d.ExecuteCommand(prepare, false);
    } catch (const std::exception &) {
    }
  }
  return 0;
}
