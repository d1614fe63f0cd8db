// links: corvane_model corvane_console corvane_core
// Outside input of the pulse configuration: a ".cfp" file (with its pattern sections and
// channel lists) when the first byte is even, a transfer item list from a client otherwise.
#include "fuzz/FuzzSupport.h"
#include "ppl/PulseConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  SPulseConfig config;
  if ((data[0] & 1) == 0) {
    const std::string &folder = fuzz_support::Folder();
    fuzz_support::WriteFile(folder + "/f.cfp", bytes.data(), bytes.size());
    config.Load(folder, folder, "f.cfp");
  } else {
    SSerialBlock block(0, bytes);
    config.ReadSerialBlock(block);
  }
  SSerialBlock out(0);
  config.WriteSerialBlock(out, false);
  config.WriteSerialBlock(out, true);
  SPulseConfig copy;
  copy.ReadSerialBlock(out);
  return 0;
}
