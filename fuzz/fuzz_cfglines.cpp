// links: corvane_model corvane_core corvane_platform
// Single lines of the configuration sections as files and clients give them: every line of the
// input as an alias line, a user-control line, calibration settings and a calibration row,
// acquisition-scheme inputs and outputs, and an information-field definition; each is written
// back in its text form.
#include "experiment/InfoField.h"
#include "model/AcquisitionScheme.h"
#include "model/Calibration.h"
#include "model/ConfigKey.h"
#include "model/CustomControl.h"
#include "platform/rtl/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void LineReaders(const std::string &text) {
  SCalibrationClass cls;
  SCalibrationTable table;
  SAcquisitionScheme scheme;
  for (const auto &line : Lines(text)) {
    SConfigKey alias = ParseAliasLine(line);
    (void)FormatAliasLine(alias);
    SCustomControl control;
    control.FromText(line);
    (void)control.ToText();
    cls.SetSettingsText(line);
    (void)cls.GetSettingsText();
    table.SetClass(cls);
    table.SetRowText(line, static_cast<uint32_t>(line.size() % 4));
    (void)table.GetRowText(0);
    if (scheme.InputCount() > 0) {
      scheme.SetInputText(line.size() % static_cast<std::size_t>(scheme.InputCount()), line);
      (void)scheme.GetInputText(0);
    }
    scheme.SetOutputsText(line);
    (void)scheme.GetOutputsText();
    SInfoFieldOption option("o");
    try {
      option.ParseLine(line);
      (void)option.GetText();
    } catch (const EConvertError &) {
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384)
    return 0;
  LineReaders(std::string(reinterpret_cast<const char *>(data), size));
  return 0;
}
