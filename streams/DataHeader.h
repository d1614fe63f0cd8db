// The shape of one data stream: name, unit, dimensions, strides and the axes bound to them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SVariable;
class SAxis;

// Indexes of the four axis slots (signal, X, Y, Z) of a point.
using SAxisIndexes = std::array<int32_t, 4>;

// One binding of a stream dimension to an axis.
struct SAxisDefinition {
  SVariable *object = nullptr; // supplies the values along the dimension, or null
  SAxis *axis = nullptr;       // the owning axis
  int32_t dimension = 0;

  bool operator==(const SAxisDefinition &) const = default;
};

class SDataHeader {
public:
  static constexpr uint32_t kMaxRank = 4;
  static constexpr uint32_t kWholeStream = 4; // streamAxis: the whole stream at once

  std::string name;
  std::string unit;
  std::vector<SAxisDefinition> axes;
  std::array<uint32_t, 4> dims{1, 1, 1, 1}; // points along each dimension
  uint32_t rank = 0;                        // dimensions in use, 0..4
  std::array<uint32_t, 4> dimAxis{};        // axis slot (0..3) running along each dimension
  uint32_t total = 0;                       // product of the used dims
  uint32_t traceLength = 0;                 // points of one trace along the first dimension
  std::array<uint32_t, 4> strides{};        // per axis slot; 0 for a slot that does not vary
  uint8_t serial = 0;                       // no fixed length
  uint8_t randomOrder = 0;                  // first axis stepped in random order
  uint8_t onSignalAxis = 0;
  uint8_t transient = 0;                    // on the signal axis, and it has more than one point
  uint32_t streamAxis = kWholeStream;       // axis slot streamed during a scan
  uint32_t streamBlock = 0;                 // points per streamed block

  SDataHeader() = default;
  SDataHeader(const SDataHeader &) = default;
  SDataHeader &operator=(const SDataHeader &) = default;
  virtual ~SDataHeader() = default;

  // Rank, total and the used dims are equal.
  bool Matches(const SDataHeader &other) const;
  // Object of the first binding of dimension d, or null.
  SVariable *GetDimensionObject(int32_t d) const;
  // Sum over the used dimensions i of index[i] * strides[dimAxis[i]]; -1 when a dimension that
  // varies has a negative index.
  int64_t OffsetOfDimensions(const std::array<int32_t, 4> &index) const;
  // Sum over the axis slots s of idx[s] * strides[s]; -1 when a slot that varies has
  // a negative index.
  int64_t Offset(const SAxisIndexes &idx) const;
  // The rank, bounded by the four dimension slots.
  uint32_t UsedRank() const { return rank < kMaxRank ? rank : kMaxRank; }
  // Stride of the axis slot running along dimension d (d below 4).
  uint32_t DimensionStride(uint32_t d) const { return dimAxis[d] < 4 ? strides[dimAxis[d]] : 0; }
};
