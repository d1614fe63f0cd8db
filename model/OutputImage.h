// Image of one data output of a device (a named trace source) and its transfer items.
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>

class SOutputImage {
public:
  enum : int32_t { oiName = 0, oiSize = 1, oiSizeNotGiven = 2, oiItemCount = 3 };
  // The size the engine gives an output whose device declares none.
  static constexpr int32_t kDefaultSize = 1000000;

  std::string Name;
  int32_t Size = 0;
  bool SizeNotGiven = false;
  int32_t Status = 0;
  int32_t Changed[oiItemCount] = {};

  SOutputImage() = default;
  SOutputImage(const std::string &name, int32_t size, bool sizeNotGiven)
      : Name(name), Size(size), SizeNotGiven(sizeNotGiven) {}

  void Clear();
  // Items 0, 1 and 2, always all three.
  void WriteItems(SSerialBlock &block) const;
  // Stops at the first short number item (its flag 2, status bit 0x2); returns the status.
  int32_t ReadItems(SSerialBlock &block);
};
