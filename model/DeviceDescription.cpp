/*
 * Maps four describing texts to items 0 to 3 and back, with the per-item steps kept apart so that
 * a class mixing these items with its own can use them.
 */
#include "model/DeviceDescription.h"

#include <vector>

void SDeviceDescription::AppendDescriptionItems(std::vector<SSerialBlock> &items) const {
  items.emplace_back(0, Vendor);
  items.emplace_back(1, Model);
  items.emplace_back(2, Class);
  items.emplace_back(3, TypeName);
}

void SDeviceDescription::WriteToBlock(SSerialBlock &block) const {
  std::vector<SSerialBlock> items;
  AppendDescriptionItems(items);
  block.Pack(items);
}

bool SDeviceDescription::ReadDescriptionItem(SSerialBlock &item) {
  std::string *field = nullptr;
  switch (item.Tag) {
  case 0: field = &Vendor; break;
  case 1: field = &Model; break;
  case 2: field = &Class; break;
  case 3: field = &TypeName; break;
  default: return false;
  }
  *field = std::move(item.Data);
  // The tag is a valid index here because any code outside 0 to 3 has already returned; only the
  // item's text was moved out.
  DescChanged[item.Tag] = 1;
  Status |= 0x10000;
  return true;
}

int32_t SDeviceDescription::ReadFromBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &it : items)
    ReadDescriptionItem(it);
  return Status;
}

void SDeviceDescription::ClearDescriptionChanged() {
  for (auto &f : DescChanged)
    f = 0;
}
