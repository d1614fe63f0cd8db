// Integration and baseline window settings of the scope, held by the experiment and its
// acquisition variables.
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

class SParameterFileLoader;

enum SScopeIntegrationItem : int32_t {
  sidIFirstPoint = 0,
  sidIWidth = 1,
  sidBFirstPoint = 2,
  sidBWidth = 3,
  sidBFirstPoint1 = 4,
  sidBWidth1 = 5,
  sidBOption = 6,
};

struct SScopeIntegration {
  static constexpr int kItems = 7;
  // Status bits of the record.
  static constexpr int32_t kIntegrationChanged = 0x10;
  static constexpr int32_t kBaselineChanged = 0x20;

  // Indexed by item: integration window position and width, first and second baseline window
  // position and width, baseline option.
  int32_t value[kItems] = {0, 100, -1, 100, -1, 100, -1};
  int32_t status = 0;
  int32_t itemFlags[kItems] = {};

  static const char *Key(int item);
  static int32_t Default(int item);

  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
  std::string GetErrorItems() const;
  void Load(SParameterFileLoader &store, const std::string &section);
  void ToMap(std::map<std::string, std::string> &map) const;
  // One "key = value" line per setting, in item order.
  void WriteText(std::ostream &stream) const;
  int GetItemCount() const { return kItems; }
  // The seven settings as TDMS int32 properties, in item order.
  std::string WriteProperties() const;

  bool operator==(const SScopeIntegration &o) const;
};
