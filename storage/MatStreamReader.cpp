#include "storage/MatStreamReader.h"

#include "core/CVException.h"
#include "streams/MatFileCheck.h"

#include <matio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr uint32_t kMatrix = 14;     // miMATRIX
constexpr uint32_t kDouble = 9;      // miDOUBLE
constexpr uint32_t kDoubleClass = 6; // mxDOUBLE_CLASS
constexpr std::size_t kHeader = 128;
constexpr std::size_t kChunk = 1024 * 1024;
constexpr std::size_t kPrefixPiece = 512; // more than a real double array's prefix holds
// The values' memory is sized from the dimensions up to this many values at once; beyond, it
// grows with the bytes that really arrive (a damaged stream can claim billions).
constexpr uint64_t kFirstReserve = uint64_t(1) << 22;

uint32_t U32(const std::string &b, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::size_t Pad8(uint64_t n) { return std::size_t((8 - n % 8) % 8); }

std::size_t ValueBytes(uint32_t type) {
  switch (type) {
  case 1: case 2: return 1;          // miINT8, miUINT8
  case 3: case 4: return 2;          // miINT16, miUINT16
  case 5: case 6: case 7: return 4;  // miINT32, miUINT32, miSINGLE
  case 9: case 12: case 13: return 8; // miDOUBLE, miINT64, miUINT64
  default: return 0;
  }
}

struct STag {
  uint32_t type = 0;
  uint32_t bytes = 0;
  std::size_t data = 0; // where its data starts
  std::size_t end = 0;  // where the next element starts
  bool small = false;   // data inside the tag's second word
};

// The element tag at `at`: 1 read, 0 when the buffer does not hold the tag (or, with `whole`,
// its data) yet, -1 when its data would be larger than `most` bytes.
int ReadTag(const std::string &b, std::size_t at, bool whole, uint64_t most, STag &t) {
  if (b.size() < at + 8)
    return 0;
  const uint32_t first = U32(b, at);
  if (first >> 16) {
    t.small = true;
    t.type = first & 0xffff;
    t.bytes = first >> 16;
    if (t.bytes > 4 || t.bytes > most)
      return -1;
    t.data = at + 4;
    t.end = at + 8;
    return 1;
  }
  t.small = false;
  t.type = first;
  t.bytes = U32(b, at + 4);
  if (t.bytes > most)
    return -1;
  t.data = at + 8;
  t.end = t.data + t.bytes + Pad8(t.bytes);
  return whole && b.size() < t.end ? 0 : 1;
}

template <class T> void Append(const char *p, std::size_t count, std::vector<double> &out) {
  for (std::size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    out.push_back(static_cast<double>(v));
  }
}

// The library's linear reader counts in int; larger arrays go through a full read.
bool ReadWholeDouble(mat_t *mat, const std::string &name, std::size_t n, std::vector<double> &out) {
  Mat_Rewind(mat);
  matvar_t *v = Mat_VarRead(mat, name.c_str());
  const bool ok = v && v->data && v->class_type == MAT_C_DOUBLE && !v->isComplex;
  if (ok) {
    const double *p = static_cast<const double *>(v->data);
    out.assign(p, p + n);
  }
  if (v)
    Mat_VarFree(v);
  return ok;
}

} // namespace

std::string MatFileHeader() {
  std::string s = "MATLAB 5.0 MAT-file, written by Corvane";
  s.resize(116, ' ');
  s.append(8, '\0'); // no subsystem data
  s += '\0';         // version 0x0100 ...
  s += '\x01';
  s += "IM";         // ... and the byte-order mark, as the machine writes 0x4d49
  return s;
}

// Reads the variable's description, then only a real double's values, straight into the
// caller's vector (its memory is kept when it is large enough).
void ReadMatFileVariable(const std::string &path, const std::string &name, SWorkspaceValue &value) {
  value.dims.clear();
  value.elementType = 0;
  value.values.clear();
  // The peer writes the file, but a damaged one can ask the library for gigabytes or keep it
  // busy for seconds: it is walked first, as every MAT file the engine reads.
  std::string problem;
  if (!CheckMatFileLayout(path, problem))
    throw CVException("Variable " + name + " was not read: " + problem + ".");
  mat_t *mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat)
    throw CVException("Variable " + name + " was not read.");
  matvar_t *v = Mat_VarReadInfo(mat, name.c_str());
  if (!v) {
    Mat_Close(mat);
    throw CVException("Variable " + name + " was not found.");
  }
  std::size_t n = 1;
  for (int i = 0; i < v->rank; ++i) {
    value.dims.push_back(v->dims[i]);
    n = v->dims[i] != 0 && n > SIZE_MAX / v->dims[i] ? SIZE_MAX : n * v->dims[i];
  }
  // Every value takes a byte of the file at least: dimensions that claim more (a damaged
  // file) are not believed before the values' memory is sized from them.
  struct stat st {};
  const std::size_t fileSize = ::stat(path.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
  bool ok = true;
  std::string why;
  if (n > 0 && !v->isComplex) {
    switch (v->class_type) {
    case MAT_C_DOUBLE:
      value.elementType = 5;
      if (n > fileSize) {
        ok = false;
        why = ": it claims " + std::to_string(n) + " values in a file of " + std::to_string(fileSize) +
              " bytes";
      } else if (n <= std::size_t(INT32_MAX)) {
        value.values.resize(n);
        ok = Mat_VarReadDataLinear(mat, v, value.values.data(), 0, 1, int(n)) == 0;
      } else {
        ok = ReadWholeDouble(mat, name, n, value.values);
      }
      break;
    case MAT_C_UINT8:
      value.elementType = 17;
      break;
    default:
      break;
    }
  }
  Mat_VarFree(v);
  Mat_Close(mat);
  if (!ok) {
    value.elementType = 0;
    value.values.clear();
    throw CVException("Variable " + name + " was not read" + why + ".");
  }
}

SMatStreamReader::SMatStreamReader(std::string name, SWorkspaceValue &value, std::vector<double> &space)
    : name_(std::move(name)), value_(value), staging_(space) {
  // The chunk, and room for a prefix of a few hundred bytes read with the chunk before it.
  const std::size_t doubles = (kChunk + 1024) / sizeof(double);
  if (staging_.size() < doubles)
    staging_.resize(doubles);
}

SMatStreamReader::SMatStreamReader(std::string name, SWorkspaceValue &value)
    : SMatStreamReader(std::move(name), value, ownSpace_) {}

char *SMatStreamReader::Space(std::size_t &room) {
  room = kChunk;
  return reinterpret_cast<char *>(staging_.data()) + (state_ == State::data ? carry_ : 0);
}

void SMatStreamReader::Commit(std::size_t n) {
  if (n == 0)
    return;
  switch (state_) {
  case State::prefix: TakePrefix(n); break;
  case State::data: TakeData(carry_ + n); break;
  case State::tail: TakeData(n); break;
  case State::raw: raw_.append(reinterpret_cast<const char *>(staging_.data()), n); break;
  }
}

void SMatStreamReader::Feed(const char *data, std::size_t n) {
  while (n > 0) {
    // Whole doubles go from the caller's bytes straight into the value.
    if (state_ == State::data && type_ == kDouble && carry_ == 0 &&
        reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0) {
      const std::size_t whole = std::size_t(std::min<uint64_t>(n, dataLeft_) / sizeof(double));
      if (whole > 0) {
        ConvertValues(data, whole);
        dataLeft_ -= whole * sizeof(double);
        data += whole * sizeof(double);
        n -= whole * sizeof(double);
        if (dataLeft_ == 0)
          state_ = State::tail;
        continue;
      }
    }
    std::size_t room = 0;
    char *to = Space(room);
    std::size_t k = std::min(room, n);
    // The start goes in small pieces until the prefix is understood, and only the rest of a
    // partial double goes through the space: the values after them can go straight.
    if (state_ == State::prefix)
      k = std::min(k, kPrefixPiece);
    else if (state_ == State::data && type_ == kDouble && carry_ > 0)
      k = std::min(k, sizeof(double) - carry_);
    std::memcpy(to, data, k);
    Commit(k);
    data += k;
    n -= k;
  }
}

int SMatStreamReader::ParsePrefix() {
  const std::string &b = prefix_;
  std::size_t at = 0;
  if (b.size() < 4)
    return 0;
  if (U32(b, 0) != kMatrix) {
    // A file header first: its text, then version 0x0100 in the machine's byte order.
    static const char kText[] = "MATLAB 5.0";
    const std::size_t n = std::min(b.size(), sizeof kText - 1);
    if (b.compare(0, n, kText, n) != 0)
      return -1;
    if (b.size() < kHeader)
      return 0;
    if (b.compare(124, 4, std::string("\0\x01IM", 4)) != 0)
      return -1;
    at = kHeader;
  }
  if (b.size() < at + 8)
    return 0;
  if (U32(b, at) != kMatrix)
    return -1;
  const uint64_t matrixEnd = uint64_t(at) + 8 + U32(b, at + 4);
  at += 8;

  STag flags, dims, name, real;
  int r = ReadTag(b, at, true, 8, flags);
  if (r <= 0)
    return r;
  if (flags.small || flags.type != 6 || flags.bytes != 8)
    return -1;
  const uint32_t word = U32(b, flags.data);
  // A real double array: neither complex (0x08) nor logical (0x02).
  if ((word & 0xff) != kDoubleClass || (word & 0x0a00) != 0)
    return -1;

  r = ReadTag(b, flags.end, true, 128, dims);
  if (r <= 0)
    return r;
  if (dims.small || dims.type != 5 || dims.bytes < 8 || dims.bytes % 4 != 0)
    return -1;
  std::vector<std::size_t> sizes;
  uint64_t count = 1;
  for (std::size_t i = 0; i < dims.bytes / 4; ++i) {
    const int32_t d = static_cast<int32_t>(U32(b, dims.data + 4 * i));
    if (d < 0)
      return -1;
    sizes.push_back(std::size_t(d));
    count = d == 0 || count == 0 ? 0 : count * uint64_t(d);
    if (count > (uint64_t(1) << 40))
      return -1;
  }

  r = ReadTag(b, dims.end, true, 63, name);
  if (r <= 0)
    return r;
  if (name.type != 1 || b.compare(name.data, name.bytes, name_) != 0)
    return -1;

  r = ReadTag(b, name.end, false, UINT32_MAX, real);
  if (r <= 0)
    return r;
  const std::size_t size = ValueBytes(real.type);
  if (size == 0 || uint64_t(real.bytes) != count * size || real.end != matrixEnd)
    return -1;

  type_ = real.type;
  size_ = size;
  count_ = count;
  dims_ = std::move(sizes);
  dataLeft_ = real.bytes;
  tailLeft_ = real.end - real.data - real.bytes;
  valuesAt_ = real.data;
  return 1;
}

void SMatStreamReader::TakePrefix(std::size_t n) {
  // The stream stays in prefix_ until its start is understood.
  prefix_.append(reinterpret_cast<const char *>(staging_.data()), n);
  const int r = ParsePrefix();
  if (r == 0)
    return;
  if (r < 0) {
    raw_ = std::move(prefix_);
    prefix_.clear();
    state_ = State::raw;
    return;
  }
  value_.dims = dims_;
  value_.elementType = 0;
  value_.values.clear();
  value_.values.reserve(std::size_t(std::min(count_, kFirstReserve)));
  // What arrived beyond the prefix is the first of the values; the prefix is at most a few
  // hundred bytes, so it fits the space with the last chunk.
  const std::size_t excess = prefix_.size() - valuesAt_;
  std::memcpy(staging_.data(), prefix_.data() + valuesAt_, excess);
  prefix_.resize(valuesAt_);
  state_ = State::data;
  carry_ = 0;
  TakeData(excess);
}

void SMatStreamReader::ConvertValues(const char *p, std::size_t count) {
  std::vector<double> &out = value_.values;
  switch (type_) {
  case kDouble: {
    // The values start at the staging space's start or at a caller's byte aligned for doubles.
    const double *d = reinterpret_cast<const double *>(p);
    out.insert(out.end(), d, d + count);
    break;
  }
  case 1: Append<int8_t>(p, count, out); break;
  case 2: Append<uint8_t>(p, count, out); break;
  case 3: Append<int16_t>(p, count, out); break;
  case 4: Append<uint16_t>(p, count, out); break;
  case 5: Append<int32_t>(p, count, out); break;
  case 6: Append<uint32_t>(p, count, out); break;
  case 7: Append<float>(p, count, out); break;
  case 12: Append<int64_t>(p, count, out); break;
  case 13: Append<uint64_t>(p, count, out); break;
  default: break;
  }
}

void SMatStreamReader::TakeData(std::size_t avail) {
  const char *base = reinterpret_cast<const char *>(staging_.data());
  std::size_t used = 0;
  if (state_ == State::data) {
    const uint64_t take = std::min<uint64_t>(avail, dataLeft_);
    const std::size_t whole = std::size_t(take / size_ * size_);
    ConvertValues(base, whole / size_);
    if (type_ != kDouble)
      rawValues_.append(base, whole);
    dataLeft_ -= whole;
    used = whole;
    if (dataLeft_ > 0) {
      // A partial value waits at the start of the space for the rest of its bytes.
      carry_ = avail - used;
      std::memmove(staging_.data(), base + used, carry_);
      return;
    }
    carry_ = 0;
    state_ = State::tail;
  }
  const std::size_t rest = avail - used;
  if (rest > tailLeft_) {
    GiveUp(base + used, rest); // bytes after the variable
    return;
  }
  tail_.append(base + used, rest);
  tailLeft_ -= rest;
}

void SMatStreamReader::GiveUp(const char *extra, std::size_t n) {
  std::string raw = std::move(prefix_);
  if (type_ == kDouble)
    raw.append(reinterpret_cast<const char *>(value_.values.data()), value_.values.size() * sizeof(double));
  else
    raw += rawValues_;
  if (state_ == State::data)
    raw.append(reinterpret_cast<const char *>(staging_.data()), carry_);
  raw += tail_;
  if (n)
    raw.append(extra, n);
  raw_ = std::move(raw);
  prefix_.clear();
  rawValues_.clear();
  tail_.clear();
  carry_ = 0;
  state_ = State::raw;
}

bool SMatStreamReader::Finish() {
  if (state_ == State::tail && tailLeft_ == 0) {
    value_.elementType = count_ > 0 ? 5 : 0;
    return true;
  }
  if (state_ == State::prefix) {
    raw_ = std::move(prefix_);
    prefix_.clear();
    state_ = State::raw;
  } else if (state_ != State::raw) {
    GiveUp(nullptr, 0);
  }
  value_.dims.clear();
  value_.elementType = 0;
  value_.values.clear();
  return false;
}

std::string SMatStreamReader::FileImage() const {
  if (raw_.size() >= 4 && U32(raw_, 0) == kMatrix)
    return MatFileHeader() + raw_;
  return raw_;
}
