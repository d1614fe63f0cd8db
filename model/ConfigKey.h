// Configuration keys of devices and aliases of the spectrometer: three texts with a changed mark.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/SerialBlock.h"

// Key = name (also its map key), Value = value or alias definition, Description = free text.
class SConfigKey : public SKeyValueRecord {
public:
  int32_t Tag = 0;       // copied with the key; the device layer may use it
  uint8_t Default = 1;   // 0 for a key built from three texts, 1 for a default key
  int32_t Changed = 1;

  SConfigKey() = default;
  SConfigKey(const std::string &name, const std::string &value, const std::string &description)
      : Default(0) {
    Key = name;
    Value = value;
    Description = description;
  }

  const std::string &GetName() const { return Key; }
  void SetChanged() { Changed = 1; }

  // Items 0, 1, 2 (the three texts) packed into the block.
  void WriteItems(SSerialBlock &block) const;
  // Applies items 0, 1, 2 in any order; 0 and 1 set the changed mark. Returns the mark.
  int32_t ReadItems(SSerialBlock &block);
};

using SConfigKeyMap = std::map<std::string, SConfigKey>;

// Plug-in list record: name, type, caption.
struct keyvalue : SKeyValueRecord {
  keyvalue() = default;
  keyvalue(const std::string &name, const std::string &type, const std::string &caption) {
    Key = name;
    Value = type;
    Description = caption;
  }
  bool operator==(const keyvalue &o) const {
    return Key == o.Key && Value == o.Value && Description == o.Description;
  }
};

class SParameterFileLoader;

// Section "aliases": "number" and "alias0".. holding name, ",", definition, ",", description.
// Commas inside the name or the definition are written as "\,"; the description is the rest of
// the line, so it may hold commas of its own. The read empties the map first.
void ReadAliases(SParameterFileLoader &file, SConfigKeyMap &aliases);
void WriteAliases(SParameterFileLoader &file, const SConfigKeyMap &aliases);
// Splits an alias line into name, definition and description by the rule above.
SConfigKey ParseAliasLine(const std::string &line);
std::string FormatAliasLine(const SConfigKey &alias);

// The count of a numbered list in a configuration file ("number", "nset", "controln"): a
// negative count reads as 0, and one above kMaxConfigListCount is cut there with a log line,
// so a damaged file cannot make a load allocate or loop without end.
constexpr int kMaxConfigListCount = 100000;
int ReadListCount(SParameterFileLoader &file, const std::string &section, const std::string &key);
