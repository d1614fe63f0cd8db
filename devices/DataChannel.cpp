/*
 * Packs a channel's name as item 0 of a block and reads it back, each unpacked item passing
 * through virtual ReadItem.
 */
#include "devices/DataChannel.h"

void SDataChannel::Write(SSerialBlock &block, bool /*changedOnly*/) const {
  block.PackOne(SSerialBlock(0, name));
}

int32_t SDataChannel::ReadItem(const SSerialBlock &item) {
  if (item.Tag == 0)
    name = item.Data;
  return status;
}

void SDataChannel::ReadItems(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &item : items)
    ReadItem(item);
}
