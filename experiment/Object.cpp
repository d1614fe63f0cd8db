/*
 * Serializes the fields that experiment objects share as tagged items and tracks for each item
 * whether it changed or failed to read. Write collects items and packs them into a block; Read
 * unpacks a block and hands each item to ReadItem. WriteItems and ReadItem are not virtual, so a
 * derived class calls them by class name and overrides Write and Read itself.
 */
#include "experiment/Object.h"

std::vector<SSerialBlock> UnpackItems(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  return items;
}

void SObject::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  WriteItems(items, changedOnly);
  block.Pack(items);
}

int32_t SObject::Read(SSerialBlock &block) {
  // The item results are returned but not stored in status; only a failed TakeInt sets its bit
  // there directly.
  int32_t result = 0;
  for (const auto &item : UnpackItems(block))
    result |= ReadItem(item);
  return result;
}

void SObject::ClearChanged() {
  status = 0;
  itemFlags[0] = itemFlags[1] = kItemUnchanged;
}

void SObject::SetAllChanged() {
  status = 0;
  itemFlags[0] = itemFlags[1] = kItemChanged;
}

std::string SObject::GetErrorItems() {
  std::string text;
  AppendErrorIds(text, 0, 1);
  return text;
}

void SObject::WriteItems(std::vector<SSerialBlock> &list, bool) {
  list.emplace_back(0, name);
  list.emplace_back(1, kind);
}

int32_t SObject::ReadItem(const SSerialBlock &item) {
  switch (item.Tag) {
  case 0:
    name = item.Data;
    return kStatusValueChanged;
  case 1: {
    int32_t v;
    if (!TakeInt(item, v))
      return kStatusItemFailed;
    if (v == kind)
      return 0;
    kind = v;
    return kStatusValueChanged;
  }
  default:
    return 0;
  }
}

void SObject::SetName(const std::string &text) {
  name = text;
  Mark(0);
}

bool SObject::TakeInt(const SSerialBlock &item, int32_t &v) {
  if (item.GetValue(v))
    return true;
  // The tag comes from the block, so it is checked before it indexes the flag array.
  if (item.Tag >= 0 && item.Tag < kItemCount)
    itemFlags[item.Tag] = kItemFailed;
  status |= kStatusItemFailed;
  return false;
}

bool SObject::TakeDouble(const SSerialBlock &item, double &v) {
  if (item.GetValue(v))
    return true;
  if (item.Tag >= 0 && item.Tag < kItemCount)
    itemFlags[item.Tag] = kItemFailed;
  status |= kStatusItemFailed;
  return false;
}

// Both ends count: with items 0 and 1 failed, the range 0 to 1 appends "0 1 ", trailing blank
// included.
void SObject::AppendErrorIds(std::string &text, int first, int last) const {
  for (int id = first; id <= last; ++id)
    if (itemFlags[id] & kItemFailed)
      text += std::to_string(id) + " ";
}
