#include "model/OperationalMode.h"

#include "core/ParameterFileLoader.h"
#include "core/TextHelpers.h"

void SOperationalMode::WriteSection(SParameterFileLoader &file) const {
  const std::string section = "OPMODE" + Key;
  file.WriteString(section, "Name", Name);
  file.WriteBool(section, "Default", DefaultMode);
  file.WriteBool(section, "DemonExecuteAllowed", DemonExecuteAllowed);
  std::vector<std::string> lines;
  SplitLines(StartScript, lines, true);
  // Lines are separated by "\r\n"; keep no carriage return inside a stored value.
  for (auto &line : lines)
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
  file.WriteStringList(section, "ScriptStart", lines, false);
}

void SOperationalMode::ReadSection(SParameterFileLoader &file, const std::string &key) {
  Key = key;
  const std::string section = "OPMODE" + key;
  Name = file.ReadString(section, "Name", "");
  DefaultMode = file.ReadBool(section, "Default", false);
  DemonExecuteAllowed = file.ReadBool(section, "DemonExecuteAllowed", true);
  std::vector<std::string> lines;
  file.ReadStringList(section, "ScriptStart", lines, "");
  StartScript = JoinLines(lines);
}

void SOperationalMode::WriteToBlock(SSerialBlock &item, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || Flags[0])
    items.emplace_back(0, Key);
  if (!changedOnly || Flags[1])
    items.emplace_back(1, Name);
  if (!changedOnly || Flags[2])
    items.emplace_back(2, StartScript);
  if (!changedOnly || Flags[3])
    items.emplace_back(3, static_cast<int32_t>(DefaultMode ? 1 : 0));
  if (!changedOnly || Flags[4])
    items.emplace_back(4, static_cast<int32_t>(DemonExecuteAllowed ? 1 : 0));
  item.Pack(items);
}

int32_t SOperationalMode::ReadFromBlock(SSerialBlock &item) {
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (auto &it : items) {
    switch (it.Tag) {
    case 0: Key = std::move(it.Data); Flags[0] = 1; break;
    case 1: Name = std::move(it.Data); Flags[1] = 1; break;
    case 2: StartScript = std::move(it.Data); Flags[2] = 1; break;
    case 3:
    case 4: {
      int32_t v;
      if (!it.GetValue(v)) {
        Flags[it.Tag] = 2;
        Status |= 0x2;
        return Status;
      }
      (it.Tag == 3 ? DefaultMode : DemonExecuteAllowed) = v != 0;
      Flags[it.Tag] = 1;
      break;
    }
    default: break;
    }
  }
  return Status;
}

void SOperationalMode::MarkAllChanged() {
  Status = 1;
  for (auto &f : Flags)
    f = 1;
}

void SOperationalMode::ClearChanged() {
  Status = 0;
  for (auto &f : Flags)
    f = 0;
}

void ReadOperationalModes(SParameterFileLoader &file, std::vector<SOperationalMode> &modes) {
  modes.clear();
  std::vector<std::string> names;
  SplitString(file.ReadString("spectrometer", "opmodes", ""), names, 0, ",", "");
  for (const auto &name : names) {
    modes.emplace_back();
    modes.back().ReadSection(file, name);
  }
  if (modes.empty())
    modes.emplace_back("DEFAULT", "Default", true, true);
}

void WriteOperationalModes(SParameterFileLoader &file, const std::vector<SOperationalMode> &modes) {
  std::string names;
  for (const auto &mode : modes) {
    mode.WriteSection(file);
    if (!names.empty())
      names += ',';
    names += mode.Key;
  }
  file.WriteString("spectrometer", "opmodes", names);
}
