// Private helpers shared by the data stream's source files: array access by element type,
// lock guards and bounds arithmetic.
#pragma once
#include "streams/DataStream.h"
#include "streams/StreamFile.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace datastream_detail {

struct ReadGuard {
  explicit ReadGuard(SStreamLock &l) : lock(l) { lock.BeginRead(); }
  ~ReadGuard() { lock.EndRead(); }
  ReadGuard(const ReadGuard &) = delete;
  ReadGuard &operator=(const ReadGuard &) = delete;
  SStreamLock &lock;
};

struct WriteGuard {
  explicit WriteGuard(SStreamLock &l) : lock(l) { lock.BeginWrite(); }
  ~WriteGuard() { lock.EndWrite(); }
  WriteGuard(const WriteGuard &) = delete;
  WriteGuard &operator=(const WriteGuard &) = delete;
  SStreamLock &lock;
};

// The part [lo, hi) of n values written from `start` that falls inside [0, len).
struct Fit {
  uint32_t lo = 0, hi = 0;
  Fit(int64_t start, uint32_t n, uint64_t len) {
    const int64_t l = static_cast<int64_t>(std::min<uint64_t>(len, INT64_MAX / 2));
    const int64_t a = std::clamp<int64_t>(-start, 0, n);
    const int64_t b = std::clamp<int64_t>(l - start, 0, n);
    lo = static_cast<uint32_t>(a);
    hi = static_cast<uint32_t>(std::max(a, b));
  }
  uint32_t Dropped(uint32_t n) const { return n - (hi - lo); }
};

// 32-bit integer arithmetic that wraps, as the accumulating hardware sums do, instead of
// overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapMulSign(int32_t v, int s) {
  return s > 0 ? v : s < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : 0;
}
// Truncation toward zero, saturating at the int32 range; NaN gives 0.
inline int32_t TruncateToInt(double v) {
  if (!(v == v))
    return 0;
  if (v >= 2147483647.0)
    return INT32_MAX;
  if (v <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(v);
}

} // namespace datastream_detail

template <class T> SDataStream::Arrays<T> &SDataStream::Of() {
  if constexpr (std::is_same_v<T, int32_t>)
    return ints_;
  else if constexpr (std::is_same_v<T, float>)
    return floats_;
  else
    return doubles_;
}

template <class T> const SDataStream::Arrays<T> &SDataStream::Of() const {
  return const_cast<SDataStream *>(this)->Of<T>();
}

// Null when the array does not exist (or has no elements).
template <class T> T *SDataStream::RawA() {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileA_ ? fileA_->Data() : nullptr;
  auto &a = Of<T>();
  return a.hasA && !a.A.empty() ? a.A.data() : nullptr;
}
template <class T> T *SDataStream::PtrA() {
  if (aPending_.load(std::memory_order_acquire))
    SettleA();
  return RawA<T>();
}
template <class T> T *SDataStream::PtrB() {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileB_ ? fileB_->Data() : nullptr;
  auto &a = Of<T>();
  return a.hasB && !a.B.empty() ? a.B.data() : nullptr;
}
// Readers: a file hands out its values for reading only (several readers may ask at once).
template <class T> const T *SDataStream::PtrA() const {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileA_ ? static_cast<const SStreamFile &>(*fileA_).Data() : nullptr;
  return const_cast<SDataStream *>(this)->PtrA<T>();
}
template <class T> const T *SDataStream::PtrB() const {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileB_ ? static_cast<const SStreamFile &>(*fileB_).Data() : nullptr;
  return const_cast<SDataStream *>(this)->PtrB<T>();
}

template <class T> std::size_t SDataStream::LenA() const {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileA_ ? fileA_->Count() : 0;
  const auto &a = Of<T>();
  return a.hasA ? a.A.size() : 0;
}
template <class T> std::size_t SDataStream::LenB() const {
  if constexpr (std::is_same_v<T, float>)
    if (fileBacked)
      return fileB_ ? fileB_->Count() : 0;
  const auto &a = Of<T>();
  return a.hasB ? a.B.size() : 0;
}

// Calls f with a null pointer of the current element type's C++ type.
template <class F> decltype(auto) SDataStream::Visit(F &&f) const {
  switch (Family()) {
  case 0:
    return f(static_cast<int32_t *>(nullptr));
  case 1:
    return f(static_cast<float *>(nullptr));
  default:
    return f(static_cast<double *>(nullptr));
  }
}
template <class F> decltype(auto) SDataStream::Visit(F &&f) {
  return static_cast<const SDataStream *>(this)->Visit(std::forward<F>(f));
}
