#include "options/SaveFormatOptions.h"

#include "platform/win/FileVersion.h"

namespace {
constexpr int kAsciiExtensionOption = 83;
constexpr int kAsciiOptionsOption = 85;
} // namespace

std::string GetProgramVersionText() {
  const SFileVersion v = GetProgramFileVersion();
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
}

SSaveFormat SaveFormatFromOptions(const SOptionsStore &options) {
  SSaveFormat format;
  format.flags = sfHeader;
  format.demon = GetProgramVersionText();
  format.asciiOptions = options.GetIntValue(kAsciiOptionsOption);
  format.asciiExtension = options.GetStringValue(kAsciiExtensionOption);
  format.separator = ' ';
  return format;
}
