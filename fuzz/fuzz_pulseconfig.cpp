// links: corvane_model corvane_console corvane_core
// Outside input of the pulse configuration: a ".cfp" file (with its pattern sections and
// channel lists) when the first byte is even, a transfer item list from a client otherwise.
#include "ppl/PulseConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string Folder() {
  static std::string folder = [] {
    std::string t = "/tmp/corvane-fuzz-cfp-XXXXXX";
    return mkdtemp(t.data()) ? t : std::string("/tmp");
  }();
  return folder;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  SPulseConfig config;
  if ((data[0] & 1) == 0) {
    const std::string path = Folder() + "/f.cfp";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    config.Load(Folder(), Folder(), "f.cfp");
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
