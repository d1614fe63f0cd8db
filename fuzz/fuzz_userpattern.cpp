// links: corvane_model corvane_core corvane_platform
// A user pattern file: the harness writes the input as the file and loads it into a user-data
// pattern; when the first byte is odd, the first line is the pattern's source name instead of
// the file's own, so names that would leave the pattern folder are tried too. Every column read
// has as many values as the others.
#include "fuzz/FuzzSupport.h"
#include "ppl/Pattern.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 65536)
    return 0;
  std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::string source = "u.txt";
  if (data[0] & 1) {
    const std::size_t eol = text.find('\n');
    source = text.substr(0, eol);
    text = eol == std::string::npos ? std::string() : text.substr(eol + 1);
  }
  fuzz_support::WriteFile(fuzz_support::Folder() + "/u.txt", text.data(), text.size());
  SPattern p("user");
  p.PatternType = ptShape;
  p.ShapeKind = psArbitrary + (data[0] >> 1) % (psResampledModulated - psArbitrary + 1);
  p.Source = source;
  p.LoadUserPattern(fuzz_support::Folder());
  for (const auto &column : p.UserData)
    if (!column || column->size() != p.UserData[0]->size())
      std::abort();
  return 0;
}
