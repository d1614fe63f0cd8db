// Operational modes: a named set-up of the instrument with a start script, offered as a button.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/SerialBlock.h"

class SParameterFileLoader;

class SOperationalMode {
public:
  std::string Key;         // item 0; section "OPMODE" + key
  std::string Name;        // item 1
  std::string StartScript; // item 2; lines separated by "\r\n"
  bool DefaultMode = false;         // item 3
  bool DemonExecuteAllowed = true;  // item 4
  int32_t Status = 0;
  int32_t Flags[5] = {0, 0, 0, 0, 0};

  SOperationalMode() = default;
  SOperationalMode(const std::string &key, const std::string &name, bool defaultMode,
                   bool executable)
      : Key(key), Name(name), DefaultMode(defaultMode), DemonExecuteAllowed(executable) {}

  void WriteSection(SParameterFileLoader &file) const;
  void ReadSection(SParameterFileLoader &file, const std::string &key);
  void WriteToBlock(SSerialBlock &item, bool changedOnly) const;
  // Returns the summary word; a flag item shorter than 4 bytes sets 0x2 and ends the read.
  int32_t ReadFromBlock(SSerialBlock &item);
  void MarkAllChanged();
  void ClearChanged();
  bool SameContent(const SOperationalMode &o) const {
    return Key == o.Key && Name == o.Name && StartScript == o.StartScript &&
           DefaultMode == o.DefaultMode && DemonExecuteAllowed == o.DemonExecuteAllowed;
  }
};

// Key "opmodes" of section "spectrometer" and one section per mode. A configuration without
// modes gets the single mode "DEFAULT" ("Default", default, executable).
void ReadOperationalModes(SParameterFileLoader &file, std::vector<SOperationalMode> &modes);
void WriteOperationalModes(SParameterFileLoader &file, const std::vector<SOperationalMode> &modes);
