// links: corvane_core corvane_platform
// Number-with-unit text from a file, a console line or a message, read against several units
// and as a stream of values; whatever reads is formatted again.
#include "core/ValueWithUnit.h"
#include "platform/rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (const char *unit : {"", "s", "Hz", "eV", "%"}) {
    try {
      int prefix = static_cast<int>(size % 12) - 1;
      long double v = ParseValueWithUnitPrefix(text, unit, prefix);
      if (prefix < 0 || prefix > 9)
        __builtin_trap();
      FormatValueWithUnit(static_cast<double>(v), unit, 256, static_cast<int>(size % 40) - 20, true);
      FormatValueWithUnit(static_cast<double>(v), unit, static_cast<uint16_t>(size * 37), 5, false);
    } catch (const EConvertError &) {
    }
  }
  std::istringstream in(text);
  for (int i = 0; i < 64 && in.good(); ++i) {
    ParseStreamValueOr(in, "s", 0);
    in.get();
  }
  return 0;
}
