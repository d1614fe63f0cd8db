// A data stream: the values of one measured quantity of an experiment, in one of four element
// types, with the accumulation of scans, the trace buffer of the last trace and, for very
// large float data, temporary files that stand in for memory.
#pragma once
#include "core/SerialBlock.h"
#include "streams/DataHeader.h"
#include "streams/RunRecords.h"
#include "streams/StreamLock.h"
#include "platform/rtl/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SDataTransfer;
class SDataTransferRequest;
class SStreamBuffer;
class SStreamFile;

// Thrown when a stream's arrays or temporary files cannot be had; carries the code 1.
// Deliberately not a CVException, so callers can tell an allocation failure apart.
class SStreamAllocationError : public std::exception {
public:
  explicit SStreamAllocationError(std::string message) : message_(std::move(message)) {}
  int Code() const { return 1; }
  const char *what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

// One line read out of a stream for a client (the fields a data-transfer request carries).
struct SLineRequest {
  int32_t dataKind = 0;    // 2 the current trace, 16 the accumulated sum, else the current scan
  int32_t dimension = 0;   // the dimension the line runs along
  SAxisIndexes indexes{};  // the point the line goes through, per axis slot
  int32_t combination = 0; // 0 one line; 1 sum over the first other dimension; else first minus others
  std::vector<double> values;
};

class SDataStream : public SDataHeader {
public:
  // Element types ("tformat").
  static constexpr int32_t kInt32 = 0;
  static constexpr int32_t kFloat = 1;
  static constexpr int32_t kDouble = 2;
  static constexpr int32_t kFileFloat = 3; // float, kept in temporary files when large
  static constexpr int32_t kKeepType = 4;
  // A kFileFloat stream above this many points lives in temporary files.
  static constexpr uint32_t kFileBackedAbove = 100000;
  // Storage modes.
  static constexpr uint32_t kStoreNone = 0;
  static constexpr uint32_t kStoreRing = 1;
  static constexpr uint32_t kStoreAccumulate = 2;
  // Array kinds of ZeroPoint, ZeroLine and CopyArray1D.
  static constexpr int32_t kKindTrace = 1;   // C
  static constexpr int32_t kKindScan = 2;    // B (A without two-buffer mode)
  static constexpr int32_t kKindSum = 4;     // A
  // Save options.
  static constexpr uint32_t kSaveDoubles = 0x01000000;
  static constexpr uint32_t kSaveNormalized = 0x10000000;
  static constexpr uint32_t kSizeLimit = 50000000;
  // Status bits.
  static constexpr uint32_t kStatusChanged = 1;
  static constexpr uint32_t kStatusError = 2;

  // Guards the temporary files (creation, resizing, zero fill, closing).
  mutable TCriticalSection fileLock;
  int32_t elementType = kDouble;
  uint8_t fileBacked = 0;   // A and B live in temporary files
  uint32_t capacity = 0;    // elements of A and B
  uint32_t traceLen = 0;    // elements of C
  int32_t scans = 0;        // accumulated scans
  int32_t scanIncrement = 1;
  uint32_t storageMode = kStoreAccumulate;
  std::string tempDir;      // folder of the temporary files; empty: the private temp folder
  // Readers take the read side; every operation that changes values or arrays takes the
  // write side, so line read-outs never see a half-written trace.
  mutable SStreamLock readLock;
  uint8_t twoBuffer = 1;    // writes go to B, added to A at the end of a scan
  uint8_t dataValid = 0;    // A holds a finished scan or loaded data
  double dwellTime = 1.0;
  std::string xUnit;
  uint32_t writePos = 0;    // write position in C
  int32_t passes = 0;       // completed passes over C
  uint32_t globalOffset = 0; // first point among all streams of the experiment
  uint32_t alignShift = 0;
  std::array<uint32_t, 4> alignedStrides{};
  uint32_t status = 0;
  std::array<int32_t, 3> changed{}; // per item: 0 clean, 1 changed, 2 failed to read

  SDataStream();
  ~SDataStream() override;
  SDataStream(const SDataStream &) = delete;
  SDataStream &operator=(const SDataStream &) = delete;

  // ---- shape and type ----
  // Copies the shape, name, unit, bindings, trace length and flag bytes (not streamAxis,
  // streamBlock).
  void AssignHeader(const SDataHeader &header);
  // Type kKeepType keeps the type. Nothing happens when the type is unchanged and newTotal
  // equals capacity; else type and total are stored and the arrays freed.
  void SetLayout(uint32_t newTotal, int32_t type);
  void SetElementType(int32_t type) { SetLayout(total, type); }
  void SetStorageMode(uint32_t mode);
  uint32_t GetStorageMode() const;
  int32_t GetScans() const;
  // The write position in C, under the read side (the run writes it point by point).
  uint32_t GetWritePosition() const;
  void SetScans(int32_t n);
  void SetDwellTime(double seconds);
  void SetXUnit(const std::string &u);
  void SetStoragePath(const std::string &folder) { tempDir = folder; }

  // Sizes A (and the temporary file of a large kFileFloat stream) for the element type.
  // Throws SStreamAllocationError when the memory or file cannot be had.
  void AllocateMemory(bool zeroFill);
  // Sizes B and C after AllocateMemory; 0 (or a transient stream) takes traceLength.
  void AllocateBuffers(uint32_t traceLength, bool twoBuffers);
  void FreeArrays();
  // Zeroes A, B, C and the files; scans, writePos and passes become 0.
  void Clear();

  // ---- writing (trace processing) ----
  // The destination gives the point offset into A/B, the scale and the trace offset into C.
  // Values that would land outside a buffer are dropped and reported once per run.
  void SetDoubleData(SStreamDest &dest, const double *values, uint32_t n, bool accumulate);
  void SetFloatData(SStreamDest &dest, const double *values, uint32_t n, bool accumulate);
  // Only the sign of the scale counts: +1 above 0, -1 below; a zero (or NaN) weight adds
  // nothing. The destination's trace offset is in-out.
  void SetIntData(SStreamDest &dest, const int32_t *values, uint32_t n);
  // End of a scan; accumulate false throws the current scan away.
  void EndScan(bool accumulate);
  void ZeroPoint(int32_t kind, const SAxisIndexes &idx);
  void ZeroLine(int32_t kind, int32_t dimension, const SAxisIndexes &idx);

  // ---- reading ----
  uint32_t PointsAlong(int32_t d) const;
  // Points of the trace buffer that hold data of this pass; all but the last once a pass
  // completed (or for transient and serial streams).
  uint32_t ValidTracePoints() const;
  uint32_t TracePointCount() const;
  bool HasData() const;
  bool IsAllocated() const;
  SVariable *GetBindingObject(int32_t dimension) const;
  // The binding of the request's dimension (its Axis): the variable a sent line is labelled with.
  SVariable *GetBindingObject(const SDataTransferRequest &request) const;
  // One line along dimension d through idx; addMode 0 store, +1 add, -1 subtract.
  void CopyArray1D(int32_t kind, double *out, uint32_t count, int32_t d, const SAxisIndexes &idx,
                   bool normalise, int addMode) const;
  void GetLine(SLineRequest &request, bool normalise) const;
  // The same for a client's kept request: Kind is the data kind, Axis the dimension,
  // Position the point and SliceOptions[0] the combination; Data and Count receive the line.
  void GetLine(SDataTransfer &request, bool normalise) const;
  void ExtractForTransfer(SDataTransfer &request, bool normalise) const { GetLine(request, normalise); }
  // Float copy of count points from start (of B in two-buffer mode, else A). False, and the
  // buffer untouched, when the range is outside the stream or the array does not exist.
  bool CopyToStreamBuffer(SStreamBuffer &buffer, uint32_t start, uint32_t count) const;
  // The stream's values in a ".d01" file. False when nothing was written (no array, or over
  // the size limit with sizeLimit set) or the output failed.
  bool WriteData(std::ostream &out, uint32_t options, bool sizeLimit) const;
  // Whether WriteData has values to write: the accumulated array exists and, with sizeLimit,
  // the stream is not over the size limit.
  bool HasSaveData(bool sizeLimit) const;
  // Reads total values (floats with floatFlag, else doubles) into A. False when A is not
  // allocated or the input ends early (what was read stays, dataValid is not set).
  bool ReadData(std::istream &in, bool floatFlag);
  void ToFloatVector(std::vector<float> &out, uint32_t options) const;
  // A[index] as text in the shortest form that reads back to the same value of the element
  // type (int32 exact, float as float, double as double), "." decimal mark; normalised, the
  // quotient as a double. Nothing when the array or the index does not exist.
  void WriteValue(std::ostream &out, uint32_t index, bool normalise) const;
  void AlignToReference(const std::array<uint32_t, 4> &refDims, uint32_t refCount);

  // ---- transfer items: 0 dwellTime, 1 xUnit, 2 scans ----
  void Write(SSerialBlock &block, bool changedOnly) const;
  uint32_t Read(SSerialBlock &block);
  void ClearChanged();

  // Paths of the temporary files ("" when not open); for diagnostics and tests.
  std::string FileAPath() const;
  std::string FileBPath() const;

private:
  // Resizing with this allocator leaves new elements uninitialised: A is filled by the caller
  // (a file read) or zeroed lazily, see SettleA.
  template <class T> struct UninitAllocator : std::allocator<T> {
    template <class U> struct rebind {
      using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U> UninitAllocator(const UninitAllocator<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args) {
      ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
  };
  template <class T> struct Arrays {
    std::vector<T, UninitAllocator<T>> A;
    std::vector<T> B, C;
    bool hasA = false, hasB = false, hasC = false;
  };
  template <class T> Arrays<T> &Of();
  template <class T> const Arrays<T> &Of() const;
  template <class T> T *PtrA();
  template <class T> T *RawA(); // A without settling its owed zeros: for a caller that fills it
  template <class T> T *PtrB();
  template <class T> const T *PtrA() const;
  template <class T> const T *PtrB() const;
  template <class T> std::size_t LenA() const;
  template <class T> std::size_t LenB() const;
  template <class F> decltype(auto) Visit(F &&f) const;
  template <class F> decltype(auto) Visit(F &&f);

  int Family() const; // 0 int32, 1 float, 2 double
  // Zeroes the part of A that AllocateMemory(false) left uninitialised, once, before anyone
  // sees it; safe under the read side of readLock.
  void SettleA() const;
  // The first n values of A were written by a caller of RawA: the rest gets its zeros now.
  void FilledA(std::size_t n);
  uint32_t ValidTracePointsUnlocked() const;
  uint32_t TracePointCountUnlocked() const;
  bool HasA() const;
  bool HasB() const;
  template <class T> void StoreReal(SStreamDest &dest, const double *values, uint32_t n, bool accumulate);
  void ReleaseA(int keepFamily);
  void ReleaseBC(int keepFamily);
  void CloseFileA();
  void CloseFileB();
  void ZeroFile(SStreamFile *file, std::size_t count);
  void CheckFileError(SStreamFile *file, const char *label);
  void ReportDropped(const char *who, uint64_t dropped, uint32_t n);
  uint32_t LineLength(int32_t dataKind, int32_t dimension) const;
  void FillLine(int32_t dataKind, int32_t dimension, const SAxisIndexes &idx, int32_t combination,
                double *out, uint32_t n, bool normalise) const;
  void CopyArray1DUnlocked(int32_t kind, double *out, uint32_t count, int32_t d,
                           const SAxisIndexes &idx, bool normalise, int addMode) const;

  Arrays<int32_t> ints_;
  Arrays<float> floats_;
  Arrays<double> doubles_;
  std::unique_ptr<SStreamFile> fileA_, fileB_;
  bool droppedReported_ = false; // one report of out-of-range writes per run
  // A owes zeros from aPendingFrom_ to its end while aPending_ is set (AllocateMemory(false)
  // leaves new memory untouched, so a load that fills every value pays no zero pass).
  mutable std::atomic<bool> aPending_{false};
  mutable std::mutex aPendingLock_;
  std::size_t aPendingFrom_ = 0;
};
