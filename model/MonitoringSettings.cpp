#include "model/MonitoringSettings.h"

#include <vector>

#include "core/ParameterFileLoader.h"
#include "model/ConfigKey.h"

void SMonitoringSettings::WriteSection(SParameterFileLoader &file) const {
  file.WriteString("MONITOR" + Name, "Device", Device);
}

void SMonitoringSettings::ReadSection(SParameterFileLoader &file, const std::string &name) {
  Name = name;
  Device = file.ReadString("MONITOR" + name, "Device", "");
}

void SMonitoringSettings::WriteToBlock(SSerialBlock &item, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || Flags[0])
    items.emplace_back(0, Name);
  if (!changedOnly || Flags[1])
    items.emplace_back(1, Device);
  item.Pack(items);
}

int32_t SMonitoringSettings::ReadFromBlock(SSerialBlock &item) {
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (auto &it : items) {
    if (it.Tag == 0 || it.Tag == 1) {
      (it.Tag == 0 ? Name : Device) = std::move(it.Data);
      Flags[it.Tag] = 1;
      Changed = 1;
    }
  }
  return Changed;
}

void ReadMonitoring(SParameterFileLoader &file, SMonitoringMap &monitors) {
  monitors.clear();
  const int n = ReadListCount(file, "monitoring", "number");
  for (int i = 0; i < n; ++i) {
    SMonitoringSettings m;
    m.ReadSection(file, file.ReadString("monitoring", "monitor" + std::to_string(i), ""));
    std::string name = m.Name;
    monitors.insert_or_assign(std::move(name), std::move(m));
  }
}

void WriteMonitoring(SParameterFileLoader &file, const SMonitoringMap &monitors) {
  file.WriteInteger("monitoring", "number", static_cast<int>(monitors.size()));
  int i = 0;
  for (const auto &[name, m] : monitors) {
    file.WriteString("monitoring", "monitor" + std::to_string(i++), name);
    m.WriteSection(file);
  }
}
