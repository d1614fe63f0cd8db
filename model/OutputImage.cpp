#include "model/OutputImage.h"

#include <vector>

void SOutputImage::Clear() {
  Status = 0;
  Changed[oiName] = Changed[oiSize] = 0;
}

void SOutputImage::WriteItems(SSerialBlock &block) const {
  block.Pack({SSerialBlock(oiName, Name), SSerialBlock(oiSize, Size),
              SSerialBlock(oiSizeNotGiven, static_cast<int32_t>(SizeNotGiven ? 1 : 0))});
}

int32_t SOutputImage::ReadItems(SSerialBlock &block) {
  // The failure bit tells about this read only; the other bits gather until ClearChanged.
  Status &= ~0x2;
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &item : items) {
    int32_t v = 0;
    switch (item.Tag) {
    case oiName:
      Name = item.Data;
      break;
    case oiSize:
    case oiSizeNotGiven:
      if (!item.GetValue(v)) {
        Changed[item.Tag] = 2;
        Status |= 0x2;
        return Status;
      }
      if (item.Tag == oiSize)
        Size = v;
      else
        SizeNotGiven = v != 0;
      break;
    default:
      continue;
    }
    Changed[item.Tag] = 1;
    Status |= 0x10000;
  }
  return Status;
}
