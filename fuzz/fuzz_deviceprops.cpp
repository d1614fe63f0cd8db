// links: corvane_devices
// Device property text from a configuration file: a definition line, then the property's
// parameter line and calibration line; loaded, saved, loaded again, reported and range-checked.
#include "core/ParameterFileLoader.h"
#include "devices/Device.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

// The lines of one device section, kept in memory.
class MemoryFile : public SParameterFileLoader {
public:
  std::map<std::string, std::string> values;
  void WriteString(std::string, std::string key, std::string value) override { values[key] = value; }
  std::string ReadString(std::string, std::string key, std::string def) override {
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
  bool ValueExists(std::string, std::string key) override { return values.count(key) != 0; }
};

std::string NextLine(const std::string &text, std::size_t &pos) {
  const std::size_t end = text.find('\n', pos);
  std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  pos = end == std::string::npos ? text.size() : end + 1;
  return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::size_t pos = 0;
  const std::string definition = NextLine(text, pos);
  SDevice dev("Dev", nullptr, nullptr);
  SDeviceProp *p = dev.AddPropertyFromText(definition, nullptr);
  if (!p)
    return 0;
  MemoryFile file;
  file.values[p->Name] = NextLine(text, pos);
  file.values[p->Name + "_clb"] = NextLine(text, pos);
  dev.LoadParameters(&file);
  dev.SaveProperty(&file, 0, true);
  dev.LoadFromFile(&file, 0);
  (void)dev.GetInfo(1, 0);
  (void)dev.CheckRange(0, p->StoredValue, true);
  (void)dev.FormatValue(*p, p->Value);
  return 0;
}
