// Monitoring settings: a monitor name paired with a device text.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/SerialBlock.h"

class SParameterFileLoader;

class SMonitoringSettings {
public:
  std::string Name;   // item 0; section "MONITOR" + name
  std::string Device; // item 1
  int32_t Changed = 0;
  int32_t Flags[2] = {0, 0};

  void WriteSection(SParameterFileLoader &file) const;
  void ReadSection(SParameterFileLoader &file, const std::string &name);
  void WriteToBlock(SSerialBlock &item, bool changedOnly) const;
  int32_t ReadFromBlock(SSerialBlock &item); // returns the changed marker
  void MarkAllChanged() { Changed = 1; Flags[0] = Flags[1] = 1; }
  void ClearChanged() { Changed = 0; Flags[0] = Flags[1] = 0; }
};

using SMonitoringMap = std::map<std::string, SMonitoringSettings>;

// Section "monitoring" ("number", "monitor0"..) and one "MONITOR" section per entry.
void ReadMonitoring(SParameterFileLoader &file, SMonitoringMap &monitors);
void WriteMonitoring(SParameterFileLoader &file, const SMonitoringMap &monitors);
