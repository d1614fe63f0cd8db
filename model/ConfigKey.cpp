/*
 * Moves named text triples between three forms: numbered items in a serial block, comma-joined
 * lines, and a map keyed by name that is stored as a numbered list in the configuration file.
 * Loading runs from the capped count over the lines to the parser and the map; saving runs the
 * same way backwards, so parser and formatter must change together.
 */
#include "model/ConfigKey.h"

#include <string_view>
#include <vector>

#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "model/Calibration.h"

void SConfigKey::WriteItems(SSerialBlock &block) const {
  block.Pack({SSerialBlock(0, Key), SSerialBlock(1, Value), SSerialBlock(2, Description)});
}

int32_t SConfigKey::ReadItems(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &it : items) {
    switch (it.Tag) {
    case 0: Key = std::move(it.Data); Changed = 1; break;
    case 1: Value = std::move(it.Data); Changed = 1; break;
    case 2: Description = std::move(it.Data); break;
    default: break;
    }
  }
  return Changed;
}

// For "a\,b, def, x, y" the name is "a,b", the definition "def" and the description "x, y": only
// the first two fields are cut and unescaped.
SConfigKey ParseAliasLine(const std::string &line) {
  std::string_view rest(line);
  bool more = false;
  std::string name = TakeEscapedField(rest, more);
  std::string definition = TakeEscapedField(rest, more);
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  return SConfigKey(name, definition, std::string(rest));
}

std::string FormatAliasLine(const SConfigKey &alias) {
  return EscapeCommas(alias.Key) + "," + EscapeCommas(alias.Value) + "," + alias.Description;
}

int ReadListCount(SParameterFileLoader &file, const std::string &section, const std::string &key) {
  const int n = file.ReadInteger(section, key, 0);
  if (n > kMaxConfigListCount) {
    GetMailBox()->Post("Spectrometer", 1, "Section [%s]: %s = %d is too large; %d entries are read.",
                       section.c_str(), key.c_str(), n, kMaxConfigListCount);
    return kMaxConfigListCount;
  }
  return n < 0 ? 0 : n;
}

void ReadAliases(SParameterFileLoader &file, SConfigKeyMap &aliases) {
  aliases.clear();
  const int n = ReadListCount(file, "aliases", "number");
  for (int i = 0; i < n; ++i) {
    SConfigKey key = ParseAliasLine(file.ReadString("aliases", "alias" + std::to_string(i), ""));
    // Copied before the key is moved, because the move may empty the text. Of two lines with one
    // name, the later one wins.
    std::string name = key.Key;
    aliases.insert_or_assign(std::move(name), std::move(key));
  }
}

void WriteAliases(SParameterFileLoader &file, const SConfigKeyMap &aliases) {
  file.WriteInteger("aliases", "number", static_cast<int>(aliases.size()));
  int i = 0;
  for (const auto &[name, key] : aliases)
    file.WriteString("aliases", "alias" + std::to_string(i++), FormatAliasLine(key));
}
