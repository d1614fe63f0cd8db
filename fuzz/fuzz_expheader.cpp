// links: corvane_model corvane_streams corvane_core
// An experiment header (INI-style text) loaded into an experiment with information fields and
// device sections: any text either loads or ends in CVException, never a crash. After a NUL
// byte the rest of the input is the header's ".d01" file, and the header is loaded with its
// data. Headers with numbers of more than one digit, or a digit followed by a letter or a dot
// (SI prefixes, exponents), are skipped so the streams stay small: large layouts are refused by
// the loader's own checks, which the tests cover. fuzz_expheader.dict names the sections and
// keys the loader knows.
#include "core/CVException.h"
#include "experiment/Experiment.h"
#include "fuzz/FuzzSupport.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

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
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text = "[general]\nversion = 1.1\n" + input.substr(0, nul);
  if (!SmallNumbersOnly(text.substr(24)))
    return 0;
  const std::string path = fuzz_support::Folder() + "/h.exp";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const bool withData = nul != std::string::npos;
  if (withData)
    std::ofstream(fuzz_support::Folder() + "/h.d01", std::ios::binary | std::ios::trunc) << input.substr(nul + 1);
  static const SInfoFieldOptions options = [] {
    SInfoFieldOptions o;
    for (const char *line : {"16,40", "32,red;green", "64,0,9"}) {
      o.emplace_back("f" + std::to_string(o.size()));
      o.back().ParseLine(line);
    }
    return o;
  }();
  try {
    SExperiment e;
    e.SetDeviceText({"Field", "general"});
    e.SetInfoFields(options, options);
    e.Load(path, withData);
    SSerialBlock out;
    e.Write(out, 0);
  } catch (const CVException &) {
  }
  return 0;
}
