/*
 * Moves the four texts of a device setting into tagged items and back, with a table of string
 * pointers indexed by tag serving both directions.
 */
#include "experiment/DeviceSettings.h"

#include <vector>

void SDeviceSettings::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  const std::string *texts[dsItemCount] = {&deviceName, &key, &value, &extra};
  for (int id : {dsExtra, dsDevice, dsKey, dsValue})
    if (!changedOnly || itemFlags[id])
      items.emplace_back(id, *texts[id]);
  block.Pack(items);
}

int32_t SDeviceSettings::Read(SSerialBlock &block) {
  std::string *texts[dsItemCount] = {&deviceName, &key, &value, &extra};
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &item : items) {
    // The tag indexes two arrays, so one outside 0 to 3 is skipped before either is touched.
    if (item.Tag < 0 || item.Tag >= dsItemCount)
      continue;
    *texts[item.Tag] = std::move(item.Data);
    itemFlags[item.Tag] = 1;
  }
  return status;
}
