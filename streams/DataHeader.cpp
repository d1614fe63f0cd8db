#include "streams/DataHeader.h"

bool SDataHeader::Matches(const SDataHeader &other) const {
  if (rank != other.rank || total != other.total)
    return false;
  for (uint32_t i = 0; i < UsedRank(); ++i)
    if (dims[i] != other.dims[i])
      return false;
  return true;
}

SVariable *SDataHeader::GetDimensionObject(int32_t d) const {
  for (const auto &b : axes)
    if (b.dimension == d)
      return b.object;
  return nullptr;
}

int64_t SDataHeader::OffsetOfDimensions(const std::array<int32_t, 4> &index) const {
  int64_t sum = 0;
  for (uint32_t i = 0; i < UsedRank(); ++i) {
    const uint32_t stride = DimensionStride(i);
    if (stride == 0)
      continue;
    if (index[i] < 0)
      return -1;
    sum += int64_t(index[i]) * stride;
  }
  return sum;
}

int64_t SDataHeader::Offset(const SAxisIndexes &idx) const {
  int64_t sum = 0;
  for (int s = 0; s < 4; ++s) {
    if (strides[s] == 0)
      continue;
    if (idx[s] < 0)
      return -1;
    sum += int64_t(idx[s]) * strides[s];
  }
  return sum;
}
