// Small helpers shared by the pulse configuration's item readers and writers: bounded counts,
// typed item values that report a short payload, and the items of a named list.
#pragma once
#include "core/SerialBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ppltransfer {

// Elements a count item may create beyond those the same block can carry.
inline constexpr std::size_t kCountAllowance = 1024;

// A count is refused when negative or larger than the block's items allow; what a reader then
// does is what it does for a short item (flag 2, mask bit 0x2, stop).
inline bool CountFits(int32_t n, std::size_t itemsInBlock) {
  return n >= 0 && static_cast<std::size_t>(n) <= itemsInBlock + kCountAllowance;
}

// Typed reads of one item's payload; false when it is too short.
inline bool ReadInt(const SSerialBlock &it, int32_t &v) { return it.GetValue(v); }
inline bool ReadBool(const SSerialBlock &it, bool &v) {
  int32_t i;
  if (!it.GetValue(i))
    return false;
  v = i != 0;
  return true;
}
inline bool ReadDouble(const SSerialBlock &it, double &v) { return it.GetValue(v); }
inline bool ReadExtended(const SSerialBlock &it, long double &v) { return it.GetValue(v); }

// A named list (commands of a configuration, patterns of a command) as items: the whole list is
// its count, then every element in full; an update names each changed element, by its position
// when it was renamed and by its name otherwise, followed by the element's own changes.
template <class List>
void WriteNamedList(std::vector<SSerialBlock> &items, const List &list, bool whole, int countTag,
                    int indexTag, int nameTag, int elementTag) {
  if (whole) {
    items.emplace_back(countTag, static_cast<int32_t>(list.size()));
    for (const auto &e : list) {
      SSerialBlock it(elementTag);
      e.WriteSerialBlock(it, false);
      items.push_back(std::move(it));
    }
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto &e = list[i];
    if (e.ChangedMask == 0)
      continue;
    if (e.ChangeFlags[0])
      items.emplace_back(indexTag, static_cast<int32_t>(i));
    else
      items.emplace_back(nameTag, e.Name);
    SSerialBlock it(elementTag);
    e.WriteSerialBlock(it, true);
    items.push_back(std::move(it));
  }
}

} // namespace ppltransfer
