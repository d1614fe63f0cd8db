// Small helpers shared by the pulse configuration's item readers: bounded counts and typed item
// values that report a short payload.
#pragma once
#include "core/SerialBlock.h"

#include <cstddef>
#include <cstdint>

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

} // namespace ppltransfer
