// links: corvane_model corvane_core corvane_platform
// The sections of a spectrometer configuration that come from files and clients: calibrations
// and their tables, monitoring, operational modes, aliases, user controls, acquisition schemes
// and information fields, read from the text as a key/value file. Whatever reads is written
// back and read once more. fuzz_cfglines takes the single lines of these sections.
#include "core/IniFileEx.h"
#include "experiment/InfoField.h"
#include "model/AcquisitionScheme.h"
#include "model/Calibration.h"
#include "model/ConfigKey.h"
#include "model/CustomControl.h"
#include "model/MonitoringSettings.h"
#include "model/OperationalMode.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/win/Windows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void Sections(const std::string &text) {
  // The store reads the parsed text; nothing is ever written to disk.
  static const std::string path = GetPrivateTempFolder() + "/fuzz_cfgsections_never_written.cfg";
  SIniFileEx ini(path);
  ini.Ini().SetText(text);

  SCalibrationClassMap classes;
  SCalibrationTableMap tables;
  ReadCalibrations(ini, classes, tables);
  SMonitoringMap monitors;
  ReadMonitoring(ini, monitors);
  std::vector<SOperationalMode> modes;
  ReadOperationalModes(ini, modes);
  SConfigKeyMap aliases;
  ReadAliases(ini, aliases);
  SCustomControls scope, user;
  scope.LoadFromIni(ini, "ScopeWindow", "control");
  user.LoadFromIni(ini, "UserControls", "control");

  std::vector<std::string> sections;
  ini.ReadSections(sections);
  SAcquisitionSchemes schemes;
  for (const auto &s : sections)
    if (s.rfind("ACQSCHEME", 0) == 0 && schemes.Schemes.size() < 8) {
      schemes.Schemes.emplace_back();
      schemes.Schemes.back().ReadSection(ini, s.substr(9));
    }

  // Information fields: definitions from the lines of section "fields", values from the two
  // information sections of a header.
  SInfoFieldOptions options;
  std::vector<std::string> lines;
  ini.ReadSectionLines("fields", lines);
  for (const auto &l : lines) {
    SInfoFieldOption o("f" + std::to_string(options.size()));
    try {
      o.ParseLine(l);
    } catch (const EConvertError &) {
      continue;
    }
    options.push_back(o);
  }
  SInfoFields fields;
  fields.SetFromOptions(options, true);
  fields.Load(ini, "sample_info");
  fields.Load(ini, "exp_info");
  fields.AllFilled();

  // Everything read is written back into the (never saved) store and read once more.
  WriteCalibrations(ini, classes, tables);
  WriteMonitoring(ini, monitors);
  WriteOperationalModes(ini, modes);
  WriteAliases(ini, aliases);
  scope.SaveToIni(ini, "ScopeWindow", "control");
  for (const auto &s : schemes.Schemes)
    s.WriteSection(ini);
  ReadCalibrations(ini, classes, tables);
  ReadAliases(ini, aliases);
  SSerialBlock out;
  schemes.WriteToBlock(out, false);
  scope.WriteToBlock(out, false);
  ini.Ini().SetText(""); // drop the write-back
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  Sections(text);
  return 0;
}
