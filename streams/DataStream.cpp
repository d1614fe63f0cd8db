#include "streams/DataStream.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "streams/DataStreamDetail.h"
#include "platform/win/Windows.h"

#include <cmath>
#include <filesystem>
#include <new>

using namespace datastream_detail;

namespace {
const char *const kSender = "SDataStream";

template <class V> void Release(V &v, bool &has) {
  V().swap(v);
  has = false;
}
} // namespace

SDataStream::SDataStream() = default;

SDataStream::~SDataStream() = default;

int SDataStream::Family() const {
  switch (elementType) {
  case kInt32:
    return 0;
  case kFloat:
  case kFileFloat:
    return 1;
  default:
    return 2;
  }
}

bool SDataStream::HasA() const {
  return Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if constexpr (std::is_same_v<T, float>)
      if (fileBacked)
        return fileA_ != nullptr;
    return Of<T>().hasA;
  });
}

bool SDataStream::HasB() const {
  return Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if constexpr (std::is_same_v<T, float>)
      if (fileBacked)
        return fileB_ != nullptr;
    return Of<T>().hasB;
  });
}

// ---- shape and type ----

void SDataStream::AssignHeader(const SDataHeader &h) {
  WriteGuard g(readLock);
  dims = h.dims;
  rank = h.rank;
  dimAxis = h.dimAxis;
  total = h.total;
  strides = h.strides;
  name = h.name;
  unit = h.unit;
  axes = h.axes;
  traceLength = h.traceLength;
  serial = h.serial;
  randomOrder = h.randomOrder;
  onSignalAxis = h.onSignalAxis;
  transient = h.transient;
}

void SDataStream::SetLayout(uint32_t newTotal, int32_t type) {
  WriteGuard g(readLock);
  if (type == kKeepType)
    type = elementType;
  if (type < kInt32 || type > kFileFloat) {
    GetMailBox()->Post(kSender, 2, "Stream %s: unknown element type %d ignored.", name.c_str(), type);
    type = elementType;
  }
  if (type == elementType && newTotal == capacity)
    return;
  elementType = type;
  total = newTotal;
  FreeArrays();
}

void SDataStream::SetStorageMode(uint32_t mode) {
  WriteGuard g(readLock);
  storageMode = mode;
}

uint32_t SDataStream::GetStorageMode() const {
  ReadGuard g(readLock);
  return storageMode;
}

int32_t SDataStream::GetScans() const {
  ReadGuard g(readLock);
  return scans;
}

uint32_t SDataStream::GetWritePosition() const {
  ReadGuard g(readLock);
  return writePos;
}

void SDataStream::SetScans(int32_t n) {
  WriteGuard g(readLock);
  scans = n;
  changed[2] = 1;
}

void SDataStream::SetDwellTime(double seconds) {
  WriteGuard g(readLock);
  dwellTime = seconds;
  changed[0] = 1;
  status |= kStatusChanged;
}

void SDataStream::SetXUnit(const std::string &u) {
  WriteGuard g(readLock);
  xUnit = u;
  changed[1] = 1;
  status |= kStatusChanged;
}

// ---- arrays and files ----

void SDataStream::ReleaseA(int keepFamily) {
  if (keepFamily < 0)
    aPending_.store(false, std::memory_order_relaxed);
  if (keepFamily != 0)
    Release(ints_.A, ints_.hasA);
  if (keepFamily != 1)
    Release(floats_.A, floats_.hasA);
  if (keepFamily != 2)
    Release(doubles_.A, doubles_.hasA);
}

void SDataStream::ReleaseBC(int keepFamily) {
  if (keepFamily != 0) {
    Release(ints_.B, ints_.hasB);
    Release(ints_.C, ints_.hasC);
  }
  if (keepFamily != 1) {
    Release(floats_.B, floats_.hasB);
    Release(floats_.C, floats_.hasC);
  }
  if (keepFamily != 2) {
    Release(doubles_.B, doubles_.hasB);
    Release(doubles_.C, doubles_.hasC);
  }
}

void SDataStream::CloseFileA() {
  std::lock_guard<TCriticalSection> l(fileLock);
  fileA_.reset();
}

void SDataStream::CloseFileB() {
  std::lock_guard<TCriticalSection> l(fileLock);
  fileB_.reset();
}

std::string SDataStream::FileAPath() const {
  std::lock_guard<TCriticalSection> l(fileLock);
  return fileA_ ? fileA_->Path() : std::string();
}

std::string SDataStream::FileBPath() const {
  std::lock_guard<TCriticalSection> l(fileLock);
  return fileB_ ? fileB_->Path() : std::string();
}

void SDataStream::CheckFileError(SStreamFile *file, const char *label) {
  if (fileA_ && file && file->Error() != 0) {
    GetMailBox()->Post(kSender, 4, "%s: %i", label, file->Error());
    file->ClearError();
  }
}

void SDataStream::ZeroFile(SStreamFile *file, std::size_t count) {
  if (!file)
    return;
  GetMailBox()->Post(kSender, 4, "Memory preparation started.");
  {
    std::lock_guard<TCriticalSection> l(fileLock);
    CheckFileError(file, "zero_file_float before");
    file->Zero(count);
    GetMailBox()->Post(kSender, 4, "Memory zeroed, flushing.");
    CheckFileError(file, "zero_file_float after");
  }
  GetMailBox()->Post(kSender, 4, "Memory preparation finished.");
}

namespace {
// The folder the temporary files go to: the storage folder the experiment gives, except that
// none, or the system's shared temporary folder, means the process's private one.
std::string TempFolderFor(const std::string &dir) {
  if (dir.empty())
    return GetPrivateTempFolder();
  std::error_code ec;
  const auto shared = std::filesystem::temp_directory_path(ec);
  if (!ec && std::filesystem::equivalent(dir, shared, ec))
    return GetPrivateTempFolder();
  return dir;
}

std::unique_ptr<SStreamFile> OpenOrResize(std::unique_ptr<SStreamFile> file, const std::string &dir,
                                          const char *prefix, std::size_t count) {
  if (!file)
    return SStreamFile::Create(TempFolderFor(dir), prefix, count);
  if (file->Count() != count && !file->Resize(count))
    throw CVException("Can not resize the temporary file " + file->Path());
  return file;
}
} // namespace

void SDataStream::AllocateMemory(bool zeroFill) {
  WriteGuard g(readLock);
  uint32_t newCap = total;
  if (serial) {
    newCap = capacity;
    if (capacity < total)
      newCap = std::max<uint32_t>(512, total > UINT32_MAX / 2 ? UINT32_MAX : 2 * total);
  }
  const int family = Family();
  const char *failure = family == 0 ? "AllocateMemory: Memory allocation failure." : "Memory allocation failure.";
  std::size_t before = 0; // values of A that are kept (and so owe no zero)
  try {
    ReleaseA(family);
    Visit([&](auto *tag) { before = Of<std::remove_pointer_t<decltype(tag)>>().A.size(); });
    if (family != 1) {
      // Only float data live in files: an int32 or double stream left over from a file-backed
      // type must not keep (or zero) the old files in place of its arrays.
      CloseFileA();
      CloseFileB();
      fileBacked = 0;
    }
    if (family == 0) {
      ints_.A.resize(newCap);
      ints_.hasA = true;
    } else if (family == 2) {
      doubles_.A.resize(newCap);
      doubles_.hasA = true;
    } else if (elementType == kFileFloat && newCap > kFileBackedAbove) {
      Release(floats_.A, floats_.hasA);
      std::lock_guard<TCriticalSection> l(fileLock);
      fileA_ = OpenOrResize(std::move(fileA_), tempDir, "temp", newCap);
      fileBacked = 1;
      CheckFileError(fileA_.get(), "fopen");
    } else {
      CloseFileA();
      CloseFileB();
      fileBacked = 0;
      floats_.A.resize(newCap);
      floats_.hasA = true;
    }
  } catch (const std::exception &e) {
    ReleaseA(-1);
    CloseFileA();
    CloseFileB();
    fileBacked = 0;
    capacity = 0;
    dataValid = 0;
    GetMailBox()->Post(kSender, 2, "%s", failure);
    throw SStreamAllocationError(std::string(failure) + " " + e.what());
  }
  capacity = newCap;
  if (fileBacked) {
    aPending_.store(false, std::memory_order_relaxed);
    if (zeroFill)
      ZeroFile(fileA_.get(), capacity);
  } else {
    // New elements read as 0 as ever (kept ones keep their values), but without zeroFill the
    // zeroing waits until someone other than a filling reader (ReadData) touches A.
    if (aPending_.load(std::memory_order_relaxed))
      before = std::min(before, aPendingFrom_);
    aPendingFrom_ = zeroFill ? 0 : before;
    aPending_.store(aPendingFrom_ < newCap, std::memory_order_relaxed);
    if (zeroFill)
      SettleA();
  }
  dataValid = 0;
}

void SDataStream::SettleA() const {
  if (!aPending_.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> l(aPendingLock_);
  if (!aPending_.load(std::memory_order_relaxed))
    return;
  auto zero = [&](auto &a) {
    if (aPendingFrom_ < a.size())
      std::fill(a.begin() + std::ptrdiff_t(aPendingFrom_), a.end(), 0);
  };
  auto *self = const_cast<SDataStream *>(this);
  zero(self->ints_.A);
  zero(self->floats_.A);
  zero(self->doubles_.A);
  aPending_.store(false, std::memory_order_release);
}

void SDataStream::FilledA(std::size_t n) {
  if (!aPending_.load(std::memory_order_relaxed))
    return;
  aPendingFrom_ = std::max(aPendingFrom_, n);
  SettleA();
}

void SDataStream::AllocateBuffers(uint32_t length, bool twoBuffers) {
  WriteGuard g(readLock);
  if (length == 0 || transient)
    length = traceLength;
  twoBuffer = twoBuffers ? 1 : 0;
  if (serial) {
    ReleaseBC(-1);
    CloseFileB();
    traceLen = 0;
    return;
  }
  capacity = total;
  const int family = Family();
  ReleaseBC(family);
  if (family != 1 || !fileBacked || !twoBuffer)
    CloseFileB();
  const char *failure = family == 1 ? "AllocateBuffers: Memory allocation failure." : "Memory allocation failure.";
  try {
    Visit([&](auto *tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      auto &a = Of<T>();
      a.C.assign(length, T(0));
      a.hasC = true;
      if (!twoBuffer) {
        Release(a.B, a.hasB);
      } else if (fileBacked) {
        Release(a.B, a.hasB);
        std::lock_guard<TCriticalSection> l(fileLock);
        fileB_ = OpenOrResize(std::move(fileB_), tempDir, "btemp", capacity);
      } else {
        a.B.resize(capacity);
        a.hasB = true;
      }
    });
  } catch (const std::exception &e) {
    ReleaseBC(-1);
    CloseFileB();
    capacity = 0;
    traceLen = 0;
    GetMailBox()->Post(kSender, 2, "%s", failure);
    throw SStreamAllocationError(std::string(failure) + " " + e.what());
  }
  traceLen = length;
}

void SDataStream::FreeArrays() {
  WriteGuard g(readLock);
  ReleaseA(-1);
  Release(ints_.B, ints_.hasB);
  Release(floats_.B, floats_.hasB);
  Release(doubles_.B, doubles_.hasB);
  CloseFileA();
  CloseFileB();
  fileBacked = 0;
  capacity = 0;
  dataValid = 0;
}

void SDataStream::Clear() {
  WriteGuard g(readLock);
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    auto &a = Of<T>();
    std::fill(a.C.begin(), a.C.end(), T(0));
    if (!fileBacked) {
      aPending_.store(false, std::memory_order_relaxed);
      std::fill(a.A.begin(), a.A.end(), T(0));
      if (twoBuffer)
        std::fill(a.B.begin(), a.B.end(), T(0));
    }
  });
  if (fileBacked) {
    ZeroFile(fileA_.get(), total);
    if (twoBuffer)
      ZeroFile(fileB_.get(), total);
  }
  scans = 0;
  writePos = 0;
  passes = 0;
  droppedReported_ = false;
}

// ---- writing ----

void SDataStream::ReportDropped(const char *who, uint64_t dropped, uint32_t n) {
  if (dropped == 0 || droppedReported_)
    return;
  droppedReported_ = true;
  GetMailBox()->Post(kSender, 2,
                     "%s: stream %s: %llu of %u values fall outside its buffers and were dropped "
                     "(reported once per run).",
                     who, name.c_str(), static_cast<unsigned long long>(dropped), n);
}

// The caller holds the write side of readLock.
template <class T>
void SDataStream::StoreReal(SStreamDest &dest, const double *values, uint32_t n, bool accumulate) {
  const char *who = std::is_same_v<T, float> ? "SetFloatData" : "SetDoubleData";
  if (serial) {
    GetMailBox()->Post(kSender, 2, "Serial is not working");
    return;
  }
  if (!values || n == 0)
    return;
  auto &arr = Of<T>();
  const double scale = dest.scale;
  const uint64_t L = arr.hasC ? std::min<uint64_t>(traceLen, arr.C.size()) : 0;
  T *C = L ? arr.C.data() : nullptr;
  if (storageMode == kStoreRing) {
    if (!C) {
      ReportDropped(who, n, n);
      return;
    }
    uint64_t w = writePos;
    for (uint32_t i = 0; i < n; ++i, ++w)
      C[w % L] = static_cast<T>(values[i] * scale);
    if (passes == 0 && w + 1 >= L)
      passes = 1;
    writePos = static_cast<uint32_t>(w % L);
    return;
  }
  const int64_t t = dest.traceOffset;
  uint64_t dropped = 0;
  const Fit fc(t, n, L);
  dropped += fc.Dropped(n);
  for (uint32_t i = fc.lo; i < fc.hi; ++i)
    C[t + i] = static_cast<T>(values[i] * scale);
  if (accumulate) {
    writePos = static_cast<uint32_t>(std::clamp<int64_t>(t + n, 0, static_cast<int64_t>(traceLen)));
    const int64_t p = dest.offset;
    bool stored = false;
    if constexpr (std::is_same_v<T, float>) {
      SStreamFile *file = !fileBacked ? nullptr : twoBuffer ? fileB_.get() : fileA_.get();
      const Fit fresh(p, n, file ? file->Count() : 0);
      if (fresh.lo < fresh.hi && file->ZeroFrom(std::size_t(p + fresh.lo))) {
        // Where the file still reads as zero the sum is the scaled value itself, and it is
        // stored without touching the mapped pages.
        float *out = file->StoreFresh(std::size_t(p + fresh.lo), fresh.hi - fresh.lo);
        for (uint32_t i = fresh.lo; i < fresh.hi; ++i)
          out[i - fresh.lo] = static_cast<float>(0.0 + values[i] * scale);
        dropped += fresh.Dropped(n);
        stored = true;
      }
    }
    if (!stored) {
      T *dst = twoBuffer ? PtrB<T>() : PtrA<T>();
      const uint64_t len = dst ? (twoBuffer ? LenB<T>() : LenA<T>()) : 0;
      const Fit ft(p, n, len);
      dropped += ft.Dropped(n);
      for (uint32_t i = ft.lo; i < ft.hi; ++i)
        dst[p + i] = static_cast<T>(static_cast<double>(dst[p + i]) + values[i] * scale);
    }
  }
  if (dropped)
    ReportDropped(who, dropped, n);
}

void SDataStream::SetDoubleData(SStreamDest &dest, const double *values, uint32_t n, bool accumulate) {
  WriteGuard g(readLock);
  if (storageMode == kStoreNone)
    return;
  if (elementType == kFloat || elementType == kFileFloat)
    return StoreReal<float>(dest, values, n, accumulate);
  if (elementType != kDouble)
    throw CVException("SetDoubleData: Incompatible data format");
  StoreReal<double>(dest, values, n, accumulate);
}

void SDataStream::SetFloatData(SStreamDest &dest, const double *values, uint32_t n, bool accumulate) {
  WriteGuard g(readLock);
  if (storageMode == kStoreNone)
    return;
  if (elementType != kFloat && elementType != kFileFloat)
    throw CVException("SetFloatData: Incompatible data format");
  StoreReal<float>(dest, values, n, accumulate);
}

void SDataStream::SetIntData(SStreamDest &dest, const int32_t *values, uint32_t n) {
  WriteGuard g(readLock);
  if (storageMode == kStoreNone)
    return;
  if (elementType != kInt32)
    throw CVException("SetIntData: Incompatible data format");
  if (serial) {
    GetMailBox()->Post(kSender, 2, "Serial is not working");
    return;
  }
  if (!values && n)
    return;
  int64_t t = dest.traceOffset;
  if (storageMode != kStoreAccumulate) {
    t = writePos;
    dest.traceOffset = static_cast<int32_t>(writePos);
  }
  // A ring keeps counting; an accumulating trace position stays inside the trace.
  const int64_t top = storageMode == kStoreAccumulate ? int64_t(traceLen) : int64_t(UINT32_MAX);
  writePos = static_cast<uint32_t>(std::clamp<int64_t>(t + n, 0, top));
  if (n == traceLen)
    ++passes;
  if (storageMode != kStoreAccumulate)
    passes = traceLen ? static_cast<int32_t>(writePos / traceLen) : 0;
  // Only the sign of the weight enters (phase-cycling weights are +1 and -1); a zero weight
  // contributes nothing rather than a negated trace.
  const int s = dest.scale > 0 ? 1 : dest.scale < 0 ? -1 : 0;
  const uint64_t L = ints_.hasC ? std::min<uint64_t>(traceLen, ints_.C.size()) : 0;
  int32_t *C = L ? ints_.C.data() : nullptr;
  if (storageMode == kStoreRing) {
    if (!C) {
      ReportDropped("SetIntData", n, n);
      return;
    }
    for (uint32_t i = 0; i < n; ++i)
      C[(static_cast<uint64_t>(t) + i) % L] = WrapMulSign(values[i], s);
    return;
  }
  uint64_t dropped = 0;
  const Fit fc(t, n, L);
  dropped += fc.Dropped(n);
  for (uint32_t i = fc.lo; i < fc.hi; ++i)
    C[t + i] = WrapMulSign(values[i], s);
  int32_t *dst = twoBuffer ? PtrB<int32_t>() : PtrA<int32_t>();
  const uint64_t len = dst ? (twoBuffer ? LenB<int32_t>() : LenA<int32_t>()) : 0;
  const int64_t p = dest.offset;
  const Fit ft(p, n, len);
  dropped += ft.Dropped(n);
  for (uint32_t i = ft.lo; i < ft.hi; ++i)
    dst[p + i] = WrapAdd(dst[p + i], WrapMulSign(values[i], s));
  ReportDropped("SetIntData", dropped, n);
}

void SDataStream::EndScan(bool accumulate) {
  if (serial)
    return;
  WriteGuard g(readLock);
  ++passes;
  if (storageMode == kStoreAccumulate && accumulate) {
    if (twoBuffer) {
      Visit([&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        T *a = PtrA<T>();
        T *b = PtrB<T>();
        if (!a || !b)
          return;
        const std::size_t n = std::min(LenA<T>(), LenB<T>());
        auto add = [](T x, T y) {
          if constexpr (std::is_same_v<T, int32_t>)
            return WrapAdd(x, y);
          else
            return static_cast<T>(x + y);
        };
        if (fileBacked) {
          for (std::size_t i = 0; i < n; ++i)
            a[i] = add(a[i], b[i]);
        } else {
          // The scan's buffer is emptied in the same pass that adds it in.
          for (std::size_t i = 0; i < n; ++i) {
            a[i] = add(a[i], b[i]);
            b[i] = T(0);
          }
          std::fill(b + n, b + LenB<T>(), T(0));
        }
      });
      if (fileBacked)
        ZeroFile(fileB_.get(), total);
    }
    SetScans(scans + scanIncrement);
  } else if (twoBuffer) {
    if (fileBacked)
      ZeroFile(fileB_.get(), total);
    else
      Visit([&](auto *tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        auto &b = Of<T>().B;
        std::fill(b.begin(), b.end(), T(0));
      });
  }
  dataValid = 1;
}

void SDataStream::ZeroPoint(int32_t kind, const SAxisIndexes &idx) {
  WriteGuard g(readLock);
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if (kind == kKindTrace) {
      auto &c = Of<T>().C;
      if (!c.empty())
        c[0] = T(0);
      return;
    }
    if (kind != kKindScan && kind != kKindSum)
      return;
    T *dst = kind == kKindScan ? PtrB<T>() : PtrA<T>();
    const std::size_t len = kind == kKindScan ? LenB<T>() : LenA<T>();
    const int64_t off = Offset(idx);
    if (dst && off >= 0 && off < int64_t(total) && uint64_t(off) < len)
      dst[off] = T(0);
  });
}

void SDataStream::ZeroLine(int32_t kind, int32_t d, const SAxisIndexes &idx) {
  if (d < 0 || d >= int32_t(kMaxRank) || uint32_t(d) > rank)
    return;
  WriteGuard g(readLock);
  const uint32_t n = dims[d];
  if (n == 0)
    return;
  Visit([&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    if (kind == kKindTrace) {
      auto &c = Of<T>().C;
      if (n - 1 < traceLength && n <= c.size())
        std::fill(c.begin(), c.begin() + n, T(0));
      return;
    }
    if (kind != kKindScan && kind != kKindSum)
      return;
    T *dst = kind == kKindScan ? PtrB<T>() : PtrA<T>();
    const uint64_t len = std::min<uint64_t>(total, kind == kKindScan ? LenB<T>() : LenA<T>());
    const int64_t off = Offset(idx);
    const uint64_t stride = DimensionStride(uint32_t(d));
    if (!dst || off < 0 || uint64_t(off) + (n - 1) * stride >= len)
      return;
    for (uint32_t i = 0; i < n; ++i)
      dst[off + i * stride] = T(0);
  });
}
