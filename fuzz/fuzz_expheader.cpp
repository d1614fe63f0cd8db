// links: corvane_model corvane_streams corvane_core
// An experiment header (INI-style text) loaded without data: any text either loads or ends in
// CVException, never a crash. Inputs with numbers of more than one digit, or a digit followed by
// a letter or a dot (SI prefixes, exponents), are skipped so the streams stay small: large
// layouts are refused by the loader's own checks, which the tests cover.
#include "core/CVException.h"
#include "experiment/Experiment.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string &Folder() {
  static const std::string dir = [] {
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/corvane-fuzz-XXXXXX";
    if (!mkdtemp(t.data()))
      std::abort();
    return t;
  }();
  return dir;
}

bool SmallNumbersOnly(const std::string &s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(s[i])) &&
        (std::isdigit(static_cast<unsigned char>(s[i + 1])) || std::isalpha(static_cast<unsigned char>(s[i + 1])) ||
         s[i + 1] == '.'))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  const std::string text = "[general]\nversion = 1.1\n" + std::string(reinterpret_cast<const char *>(data), size);
  if (!SmallNumbersOnly(text.substr(24)))
    return 0;
  const std::string path = Folder() + "/h.exp";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  try {
    SExperiment e;
    e.SetDeviceText({"Field", "general"});
    e.Load(path, false);
  } catch (const CVException &) {
  }
  return 0;
}
