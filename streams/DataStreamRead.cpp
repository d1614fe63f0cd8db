// Read-outs, file payloads and transfer items of a data stream.
#include "core/ByteCoding.h"
#include "streams/DataStream.h"
#include "streams/DataStreamDetail.h"
#include "streams/StreamBuffer.h"
#include "streams/DataTransfer.h"

#include <bit>
#include <charconv>
#include <istream>
#include <ostream>

using namespace datastream_detail;

uint32_t SDataStream::PointsAlong(int32_t d) const {
  // A serial stream is a single line, so d is not looked at here and even an out-of-range d gives
  // total.
  if (serial)
    return total;
  // d equal to rank is still accepted; only a larger one counts as a missing dimension with 0
  // points.
  if (d < 0 || d >= int32_t(kMaxRank) || uint32_t(d) > rank)
    return 0;
  return dims[d];
}

uint32_t SDataStream::ValidTracePoints() const {
  ReadGuard g(readLock);
  return ValidTracePointsUnlocked();
}

uint32_t SDataStream::TracePointCount() const {
  ReadGuard g(readLock);
  return TracePointCountUnlocked();
}

// The caller holds readLock. During the first pass the write position is the limit: with traceLen
// 1000 and writePos 250 this gives 250, and after a completed pass it gives 999.
uint32_t SDataStream::ValidTracePointsUnlocked() const {
  if (serial || transient || passes != 0)
    return traceLen ? traceLen - 1 : 0;
  return std::min(writePos, traceLen);
}

// Differs from the valid points only once a pass has completed: then the whole traceLen counts,
// including the last point that ValidTracePointsUnlocked leaves out.
uint32_t SDataStream::TracePointCountUnlocked() const {
  return passes != 0 ? traceLen : ValidTracePointsUnlocked();
}

bool SDataStream::HasData() const {
  ReadGuard g(readLock);
  if (capacity == 0)
    return false;
  // In accumulate mode the existence of A is enough; dataValid is not asked, so a stream that is
  // allocated but still all zeros also reports data. The other modes depend on the trace buffer C.
  if (storageMode == kStoreAccumulate)
    return HasA();
  return Visit([&](auto *tag) { return Of<std::remove_pointer_t<decltype(tag)>>().hasC; });
}

bool SDataStream::IsAllocated() const {
  ReadGuard g(readLock);
  return HasA();
}

SVariable *SDataStream::GetBindingObject(int32_t dimension) const {
  if (dimension < 0 || std::size_t(dimension) >= axes.size())
    return nullptr;
  return axes[dimension].object;
}

SVariable *SDataStream::GetBindingObject(const SDataTransferRequest &request) const {
  return GetBindingObject(request.Axis);
}

// Takes the read side and delegates. GetLine calls the unlocked form instead, so that the several
// copies that make up one line happen under a single hold of the lock.
void SDataStream::CopyArray1D(int32_t kind, double *out, uint32_t count, int32_t d,
                              const SAxisIndexes &idx, bool normalise, int addMode) const {
  ReadGuard g(readLock);
  CopyArray1DUnlocked(kind, out, count, d, idx, normalise, addMode);
}

void SDataStream::CopyArray1DUnlocked(int32_t kind, double *out, uint32_t count, int32_t d,
                                      const SAxisIndexes &idx, bool normalise, int addMode) const {
  if (!out || d < 0 || d >= int32_t(kMaxRank) || uint32_t(d) > rank)
    return;
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const auto &arr = Of<T>();
    if (kind == kKindTrace) {
      // The trace is copied from its first point; idx, d, normalise and addMode play no part.
      // Elements of out beyond n stay as they were, so a caller that wants zeros there must set
      // them first.
      const std::size_t n = std::min<std::size_t>({count, traceLen, arr.hasC ? arr.C.size() : 0});
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(arr.C[i]);
      return;
    }
    if (kind != kKindScan && kind != kKindSum)
      return;
    // Without two-buffer mode there is no separate current scan, so a request for it is answered
    // from A.
    const bool fromA = kind == kKindSum || !twoBuffer;
    const T *src = fromA ? PtrA<T>() : PtrB<T>();
    const uint64_t len = std::min<uint64_t>(total, fromA ? LenA<T>() : LenB<T>());
    const uint32_t n = std::min(dims[d], count);
    const int64_t off = Offset(idx);
    const uint64_t stride = DimensionStride(uint32_t(d));
    // Tests the last point of the whole line, even when count asks for fewer. With off 5, stride
    // 10 and dims[d] 4 the last point is 35, so len must be at least 36. The product is formed in
    // 64 bits and cannot wrap at 32.
    const bool fits = off >= 0 && (dims[d] == 0 || uint64_t(off) + (dims[d] - 1) * stride < len);
    // A line without a readable source comes back as zeros. The sum also needs dataValid, so it
    // reads as zero until a finished scan or loaded data is in A.
    if (!src || (kind == kKindSum && !dataValid) || !fits) {
      std::fill(out, out + count, 0.0);
      return;
    }
    // Only the accumulated sum is divided: a sum of 12 over 4 scans reads as 3. With no scans the
    // values stay undivided.
    const double div = normalise && kind == kKindSum && scans != 0 ? double(scans) : 1.0;
    for (uint32_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(src[off + i * stride]) / div;
      if (addMode > 0)
        out[i] += v;
      else if (addMode < 0)
        out[i] -= v;
      else
        out[i] = v;
    }
  });
}

uint32_t SDataStream::LineLength(int32_t dataKind, int32_t dimension) const {
  return dataKind == 2 ? TracePointCountUnlocked() : PointsAlong(dimension);
}

void SDataStream::FillLine(int32_t dataKind, int32_t dimension, const SAxisIndexes &indexes,
                           int32_t combination, double *out, uint32_t n, bool normalise) const {
  const int32_t kind = dataKind == 2 ? kKindTrace : dataKind == 16 ? kKindSum : kKindScan;
  int32_t summed = -1;
  // Looks for the first used dimension other than the line's own. Its axis slot has to be below 4
  // because it is used below as a subscript into the point's indexes.
  if (combination != 0)
    for (uint32_t i = 0; i < UsedRank(); ++i)
      if (int32_t(i) != dimension && dimAxis[i] < 4) {
        summed = int32_t(i);
        break;
      }
  // With no second dimension to combine over, the request falls back to the plain line.
  if (summed < 0) {
    CopyArray1DUnlocked(kind, out, n, dimension, indexes, normalise, 0);
    return;
  }
  // Works on a copy, since the index along the combined dimension is replaced: the caller's value
  // for that axis has no effect. The first slice is stored and the others are added or subtracted.
  // Slices holding 5, 2 and 1 at a point give 8 with combination 1 and 2 with any other nonzero
  // value.
  SAxisIndexes idx = indexes;
  const uint32_t slot = dimAxis[summed];
  idx[slot] = 0;
  CopyArray1DUnlocked(kind, out, n, dimension, idx, normalise, 0);
  const int addMode = combination == 1 ? 1 : -1;
  for (uint32_t k = 1; k < dims[summed]; ++k) {
    idx[slot] = int32_t(k);
    CopyArray1DUnlocked(kind, out, n, dimension, idx, normalise, addMode);
  }
}

void SDataStream::GetLine(SLineRequest &r, bool normalise) const {
  ReadGuard g(readLock);
  const uint32_t n = LineLength(r.dataKind, r.dimension);
  // The zeros matter for a trace, where the copy may fill fewer than n values.
  r.values.assign(n, 0.0);
  if (n)
    FillLine(r.dataKind, r.dimension, r.indexes, r.combination, r.values.data(), n, normalise);
}

void SDataStream::GetLine(SDataTransfer &r, bool normalise) const {
  ReadGuard g(readLock);
  const uint32_t n = LineLength(r.Kind, r.Axis);
  // The length is checked before the cast to a signed count. Allocate is called for an empty line
  // too, before the return.
  if (n > uint32_t(INT32_MAX) || !r.Allocate(int32_t(n)) || n == 0)
    return;
  std::fill(r.Data.get(), r.Data.get() + n, 0.0);
  const SAxisIndexes idx{r.Position[0], r.Position[1], r.Position[2], r.Position[3]};
  FillLine(r.Kind, r.Axis, idx, r.SliceOptions[0], r.Data.get(), n, normalise);
}

bool SDataStream::CopyToStreamBuffer(SStreamBuffer &buffer, uint32_t start, uint32_t count) const {
  ReadGuard g(readLock);
  // The sum is taken in 64 bits so that a large start cannot wrap past the test. The limit on
  // count keeps count * 4 within int32: 536870911 points give 2147483644 bytes.
  if (uint64_t(start) + count > capacity || count > uint32_t(INT32_MAX / 4))
    return false;
  return Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *src = twoBuffer ? PtrB<T>() : PtrA<T>();
    const uint64_t len = twoBuffer ? LenB<T>() : LenA<T>();
    // The array can be shorter than capacity says, so its real length is tested as well, and
    // before Allocate, so that a refusal leaves the buffer as it was.
    if (!src || uint64_t(start) + count > len)
      return false;
    buffer.Allocate(int32_t(count * 4));
    for (uint32_t i = 0; i < count; ++i)
      corvane::PutFloat(buffer.data + 4 * i, static_cast<float>(src[start + i]));
    return true;
  });
}

bool SDataStream::WriteData(std::ostream &out, uint32_t options, bool sizeLimit) const {
  ReadGuard g(readLock);
  if (sizeLimit && capacity > kSizeLimit)
    return false;
  if (!HasA())
    return false;
  const double d = (options & kSaveNormalized) && scans != 0 ? double(scans) : 1.0;
  const bool asDouble = (options & kSaveDoubles) != 0;
  return Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Before the first scan has ended, the values in two-buffer mode are still in B, so B is
    // written. A must exist even then, because of the test above.
    const bool fromB = scans == 0 && twoBuffer && HasB();
    const T *src = fromB ? PtrB<T>() : PtrA<T>();
    const uint64_t len = fromB ? LenB<T>() : LenA<T>();
    // A point beyond the array (a shape changed without reallocation) is written as 0 so that
    // the file keeps the layout its header announces.
    const uint32_t have = uint32_t(std::min<uint64_t>(total, len));
    constexpr uint32_t kBlock = 8192;
    // Values already in the file's form (same width, little-endian, no divisor) go out in one
    // write straight from the array; only the points beyond it need the zero block below.
    uint32_t start = 0;
    if constexpr (std::endian::native == std::endian::little &&
                  (std::is_same_v<T, double> || std::is_same_v<T, float>)) {
      // Integer streams never take this way; they are converted block by block. When the array
      // covers all points, start equals total and the loop below does not run.
      if (d == 1.0 && asDouble == std::is_same_v<T, double> && have > 0) {
        out.write(reinterpret_cast<const char *>(src), std::streamsize(std::size_t(have) * sizeof(T)));
        start = have;
      }
    }
    union {
      double d[kBlock];
      float f[kBlock];
    } block;
    for (uint32_t i = start; i < total;) {
      const uint32_t m = std::min(kBlock, total - i);
      // For example, with total 10000, have 9000 and start 0, the first block is full. The second
      // has m 1808 and filled 808, and its last 1000 values become zeros.
      const uint32_t filled = i < have ? std::min(m, have - i) : 0;
      // Plain loops the compiler vectorises; the division only when there is a divisor.
      if (asDouble) {
        if (d == 1.0)
          for (uint32_t j = 0; j < filled; ++j)
            block.d[j] = static_cast<double>(src[i + j]);
        else
          for (uint32_t j = 0; j < filled; ++j)
            block.d[j] = static_cast<double>(src[i + j]) / d;
        std::fill(block.d + filled, block.d + m, 0.0);
      } else {
        if (d == 1.0)
          for (uint32_t j = 0; j < filled; ++j)
            block.f[j] = static_cast<float>(static_cast<double>(src[i + j]));
        else
          for (uint32_t j = 0; j < filled; ++j)
            block.f[j] = static_cast<float>(static_cast<double>(src[i + j]) / d);
        std::fill(block.f + filled, block.f + m, 0.0f);
      }
      const std::size_t width = asDouble ? 8 : 4;
      // The file is little-endian, so a big-endian host encodes each value separately.
      if constexpr (std::endian::native == std::endian::little) {
        out.write(reinterpret_cast<const char *>(&block), std::streamsize(m * width));
      } else {
        char bytes[kBlock * 8];
        for (uint32_t j = 0; j < m; ++j)
          asDouble ? corvane::PutDouble(bytes + 8 * j, block.d[j]) : corvane::PutFloat(bytes + 4 * j, block.f[j]);
        out.write(bytes, std::streamsize(m * width));
      }
      i += m;
    }
    // A failed write does not stop the loop; it shows here in the stream's state.
    return static_cast<bool>(out);
  });
}

bool SDataStream::HasSaveData(bool sizeLimit) const {
  ReadGuard g(readLock);
  // Has to stay in step with the two refusals at the top of WriteData, or a caller would announce
  // values that are not written.
  return !(sizeLimit && capacity > kSizeLimit) && HasA();
}

bool SDataStream::ReadData(std::istream &in, bool floatFlag) {
  WriteGuard g(readLock);
  if (!HasA())
    return false;
  return Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Written straight over A; whatever the file does not give still reads as 0.
    T *dst = RawA<T>();
    // Nothing is read when A cannot take all points. RawA skipped the owed zeros, so they are
    // settled before leaving.
    if (LenA<T>() < total) {
      SettleA();
      return false;
    }
    const std::size_t width = floatFlag ? 4 : 8;
    // The file holds little-endian IEEE values: when the array has the same element type on a
    // little-endian host the bytes go straight into it.
    if constexpr (std::endian::native == std::endian::little &&
                  (std::is_same_v<T, double> || std::is_same_v<T, float>)) {
      if (width == sizeof(T)) {
        const auto bytes = std::streamsize(std::size_t(total) * sizeof(T));
        in.read(reinterpret_cast<char *>(dst), bytes);
        // Only whole values count as filled: 10 bytes read into doubles report 1. FilledA comes
        // before the length test so that a short file also leaves the rest of A settled.
        FilledA(std::size_t(in.gcount()) / sizeof(T));
        if (in.gcount() != bytes)
          return false;
        dataValid = 1;
        return true;
      }
    }
    constexpr uint32_t kBlock = 8192;
    char buf[kBlock * 8];
    for (uint32_t i = 0; i < total;) {
      const uint32_t m = std::min(kBlock, total - i);
      in.read(buf, std::streamsize(m * width));
      const auto got = static_cast<uint32_t>(in.gcount() / std::streamsize(width));
      // i advances with each stored value, so after a short read it is exactly the number of
      // values filled.
      for (uint32_t j = 0; j < got; ++j, ++i) {
        const double v = floatFlag ? corvane::GetFloat(buf + 4 * j) : corvane::GetDouble(buf + 8 * j);
        // A plain cast is undefined for NaN and for values outside int32. The helper turns 2.9
        // into 2, -2.9 into -2 and NaN into 0.
        if constexpr (std::is_same_v<T, int32_t>)
          dst[i] = TruncateToInt(v);
        else
          dst[i] = static_cast<T>(v);
      }
      if (got < m) {
        FilledA(i);
        return false;
      }
    }
    FilledA(total);
    // Set only after a complete read, since it lets CopyArray1D hand out the sum.
    dataValid = 1;
    return true;
  });
}

// Chooses between A and B as WriteData does, but has no size limit and reports no failure: points
// without a stored value stay 0.
void SDataStream::ToFloatVector(std::vector<float> &out, uint32_t options) const {
  ReadGuard g(readLock);
  out.assign(total, 0.0f);
  const double d = (options & kSaveNormalized) && scans != 0 ? double(scans) : 1.0;
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const bool fromB = scans == 0 && twoBuffer && HasB();
    const T *src = fromB ? PtrB<T>() : PtrA<T>();
    const uint64_t n = std::min<uint64_t>(total, fromB ? LenB<T>() : LenA<T>());
    for (uint64_t i = 0; i < n; ++i)
      out[i] = static_cast<float>(static_cast<double>(src[i]) / d);
  });
}

void SDataStream::WriteValue(std::ostream &out, uint32_t index, bool normalise) const {
  ReadGuard g(readLock);
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *a = PtrA<T>();
    if (!a || index >= total || index >= LenA<T>())
      return;
    // Ample room: the shortest form of a double needs at most 24 characters. to_chars adds no
    // terminator, so the length comes from r.ptr.
    char text[64];
    std::to_chars_result r;
    if (normalise && scans != 0)
      r = std::to_chars(text, text + sizeof text, static_cast<double>(a[index]) / scans);
    else
      r = std::to_chars(text, text + sizeof text, a[index]);
    out.write(text, r.ptr - text);
  });
}

// Finds the smallest shift at which the reference's remaining dimensions equal this stream's first
// ones. With refDims 8, 64, 32 and dims 64, 32, shift 0 fails on 8 against 64 and shift 1 matches.
// alignedStrides[1] then takes strides[0], and alignedStrides[0] stays 0, so moving along that
// reference dimension does not move in this stream.
void SDataStream::AlignToReference(const std::array<uint32_t, 4> &refDims, uint32_t refCount) {
  WriteGuard g(readLock);
  refCount = std::min<uint32_t>(refCount, 4);
  uint32_t s = 0;
  for (; s < refCount; ++s) {
    bool match = true;
    for (uint32_t j = 0; j + s < refCount; ++j)
      if (refDims[s + j] != dims[j]) {
        match = false;
        break;
      }
    if (match)
      break;
  }
  // Without a match s has run up to refCount; for four reference dimensions that leaves all
  // aligned strides 0.
  alignShift = s;
  alignedStrides = {};
  for (uint32_t i = alignShift; i < 4; ++i)
    alignedStrides[i] = strides[i - alignShift];
}

// ---- transfer items ----

void SDataStream::Write(SSerialBlock &block, bool changedOnly) const {
  // Each tag is also the item's index in changed. Any nonzero mark sends the item, including the 2
  // of a failed read, and the marks stay set until ClearChanged.
  ReadGuard g(readLock);
  std::vector<SSerialBlock> items;
  if (!changedOnly || changed[0])
    items.emplace_back(0, dwellTime);
  if (!changedOnly || changed[1])
    items.emplace_back(1, xUnit);
  if (!changedOnly || changed[2])
    items.emplace_back(2, scans);
  block.Pack(items);
}

// Items are applied in order and the first bad one ends the loop, so earlier items keep their new
// values and later ones are not looked at. Unknown tags are skipped. The returned status is
// cumulative: an error from an earlier call remains until ClearChanged.
uint32_t SDataStream::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  // Unpacking needs nothing from the stream, so it is done before the write side is taken, and
  // readers wait only for the assignments.
  block.Unpack(items);
  WriteGuard g(readLock);
  for (const auto &it : items) {
    if (it.Tag == 0) {
      // Read into a local first, so that a failed item leaves the old dwell time in place.
      double v;
      if (!it.GetValue(v)) {
        changed[0] = 2;
        status |= kStatusError;
        break;
      }
      dwellTime = v;
    } else if (it.Tag == 1) {
      xUnit = it.Data;
    } else if (it.Tag == 2) {
      int32_t v;
      // A scan count is a divisor of the data: a negative one is refused like a short item.
      if (!it.GetValue(v) || v < 0) {
        changed[2] = 2;
        status |= kStatusError;
        break;
      }
      scans = v;
    }
  }
  return status;
}

// Clears the error bit together with the marks, including those of failed reads.
void SDataStream::ClearChanged() {
  WriteGuard g(readLock);
  status = 0;
  changed = {};
}
