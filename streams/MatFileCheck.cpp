#include "streams/MatFileCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kMatrix = 14;
constexpr uint32_t kCompressed = 15;
constexpr uint32_t kCellClass = 1, kStructClass = 2, kObjectClass = 3, kCharClass = 4;
constexpr uint32_t kFirstNumericClass = 6, kLastNumericClass = 15; // double .. uint64
constexpr int kMaxDepth = 64;
// A compressed variable is inflated to walk it; a header never comes near this.
constexpr std::size_t kMaxInflated = std::size_t(256) << 20;

// Bytes of the file or of an inflated variable, read by position.
class Source {
public:
  virtual ~Source() = default;
  virtual bool Read(uint64_t at, void *out, std::size_t n) = 0;
  virtual uint64_t Size() const = 0;
};

class FileSource : public Source {
public:
  explicit FileSource(std::FILE *f) : f_(f) {
    if (std::fseek(f_, 0, SEEK_END) == 0) {
      const long end = std::ftell(f_);
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  bool Read(uint64_t at, void *out, std::size_t n) override {
    if (at > size_ || n > size_ - at)
      return false;
    return fseeko(f_, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
  }
  uint64_t Size() const override { return size_; }

private:
  std::FILE *f_;
  uint64_t size_ = 0;
};

class MemorySource : public Source {
public:
  explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  bool Read(uint64_t at, void *out, std::size_t n) override {
    if (at > bytes_.size() || n > bytes_.size() - at)
      return false;
    std::memcpy(out, bytes_.data() + at, n);
    return true;
  }
  uint64_t Size() const override { return bytes_.size(); }

private:
  std::vector<unsigned char> bytes_;
};

struct Tag {
  uint32_t type = 0;
  uint32_t size = 0;
  uint64_t data = 0; // where the element's data start
  uint64_t next = 0; // where the next element starts
};

enum class Verdict { Ok, Refused, Stop };

class Walker {
public:
  Walker(bool swap, std::string &problem) : swap_(swap), problem_(problem) {}

  uint32_t U32(const unsigned char *p) const {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap_ ? __builtin_bswap32(v) : v;
  }

  // The tag at `at`, in its long form or in the small form that packs up to four data bytes
  // into the tag itself. The element is followed by padding to 8 bytes, but for a compressed
  // one when `compressedUnpadded` (the top level of a file).
  bool ReadTag(Source &s, uint64_t at, uint64_t end, Tag &t, bool compressedUnpadded = false) const {
    unsigned char b[8];
    if (at > end || end - at < 8 || !s.Read(at, b, 8))
      return false;
    const uint32_t w = U32(b);
    if (w >> 16) {
      t.type = w & 0xFFFF;
      t.size = w >> 16;
      t.data = at + 4;
      t.next = at + 8;
      return t.size <= 4;
    }
    t.type = w;
    t.size = U32(b + 4);
    t.data = at + 8;
    const bool padded = !(compressedUnpadded && t.type == kCompressed);
    const uint64_t length = padded ? (uint64_t(t.size) + 7) / 8 * 8 : t.size;
    if (length > end - t.data)
      return false;
    t.next = t.data + length;
    return true;
  }

  Verdict Refuse(const char *what, uint64_t entries, uint64_t bytes,
                 const char *noun = "entries") {
    problem_ = std::string(what) + " claims " + std::to_string(entries) + " " + noun + " in " +
               std::to_string(bytes) + " bytes";
    return Verdict::Refused;
  }

  // The content of a matrix element, [at, end).
  Verdict Matrix(Source &s, uint64_t at, uint64_t end, int depth) {
    if (depth > kMaxDepth) {
      problem_ = "structures or cells are nested deeper than " + std::to_string(kMaxDepth);
      return Verdict::Refused;
    }
    Tag flags, dims, name;
    unsigned char b[8];
    if (!ReadTag(s, at, end, flags) || flags.size < 4 || !s.Read(flags.data, b, 4))
      return Verdict::Stop;
    const uint32_t cls = U32(b) & 0xFF;
    const bool dense = cls == kCharClass || (cls >= kFirstNumericClass && cls <= kLastNumericClass);
    if (cls != kCellClass && cls != kStructClass && cls != kObjectClass && !dense)
      return Verdict::Ok;
    if (!ReadTag(s, flags.next, end, dims) || !ReadTag(s, dims.next, end, name))
      return Verdict::Stop;
    // The element count, saturated: anything past the file's size is refused below anyway.
    uint64_t count = 1;
    for (uint32_t k = 0; k + 4 <= dims.size; k += 4) {
      if (!s.Read(dims.data + k, b, 4))
        return Verdict::Stop;
      const int32_t d = static_cast<int32_t>(U32(b));
      if (d <= 0) {
        count = 0;
        break;
      }
      count = count > (UINT64_MAX >> 32) ? UINT64_MAX : count * uint64_t(d);
    }
    uint64_t pos = name.next;
    // Characters and numbers take at least one byte each, whatever type stores them, and the
    // data element must lie inside its array (the library sizes its buffer from its length).
    if (dense) {
      if (count > end - pos)
        return Refuse("an array", count, end - pos, "elements");
      unsigned char t[8];
      if (end - pos < 8 || !s.Read(pos, t, 8) || (U32(t) >> 16) != 0)
        return Verdict::Ok;
      const uint64_t claimed = U32(t + 4);
      if (claimed > end - pos - 8) {
        problem_ = "an array's data claims " + std::to_string(claimed) + " bytes in " +
                   std::to_string(end - pos - 8);
        return Verdict::Refused;
      }
      return Verdict::Ok;
    }
    uint64_t fields = 1;
    const char *what = "a cell array";
    if (cls != kCellClass) {
      what = "a structure";
      Tag className, length, names;
      if (cls == kObjectClass) {
        if (!ReadTag(s, pos, end, className))
          return Verdict::Stop;
        pos = className.next;
      }
      // The library goes on past a structure whose field names are missing or run past it,
      // and a little damage there keeps it busy for seconds: such a structure is refused.
      if (!ReadTag(s, pos, end, length) || length.size < 4 || !s.Read(length.data, b, 4) ||
          !ReadTag(s, length.next, end, names)) {
        problem_ = "a structure's field names do not fit in its " + std::to_string(end - pos) +
                   " bytes";
        return Verdict::Refused;
      }
      const uint32_t nameLength = U32(b);
      fields = nameLength ? names.size / nameLength : 0;
      pos = names.next;
    }
    const uint64_t entries = fields && count > UINT64_MAX / fields ? UINT64_MAX : count * fields;
    if (entries > (end - pos) / 8)
      return Refuse(what, entries, end - pos);
    for (uint64_t i = 0; i < entries; ++i) {
      Tag child;
      if (!ReadTag(s, pos, end, child))
        return Verdict::Stop;
      if (child.type == kMatrix && child.size > 0) {
        const Verdict v = Matrix(s, child.data, child.data + child.size, depth + 1);
        if (v != Verdict::Ok)
          return v;
      }
      pos = child.next;
    }
    return Verdict::Ok;
  }

  // Top-level elements from `at` to the end of the source.
  Verdict Elements(Source &s, uint64_t at, int depth) {
    const uint64_t end = s.Size();
    while (end - at >= 8) {
      Tag t;
      // A compressed element is not padded; the others are.
      if (!ReadTag(s, at, end, t, true))
        return Verdict::Stop;
      Verdict v = Verdict::Ok;
      if (t.type == kMatrix && t.size > 0)
        v = Matrix(s, t.data, t.data + t.size, depth);
      else if (t.type == kCompressed && depth == 0)
        v = Compressed(s, t);
      if (v != Verdict::Ok)
        return v;
      at = t.next;
    }
    return Verdict::Ok;
  }

  Verdict Compressed(Source &s, const Tag &t) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
      return Verdict::Stop;
    std::vector<unsigned char> out;
    std::vector<unsigned char> in(1 << 16);
    unsigned char chunk[1 << 16];
    uint64_t read = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(in.size(), t.size - read));
        if (n == 0 || !s.Read(t.data + read, in.data(), n))
          break;
        read += n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END)
        break;
      out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
      if (out.size() > kMaxInflated) {
        inflateEnd(&z);
        problem_ = "a compressed variable holds more than " +
                   std::to_string(kMaxInflated >> 20) + " MB";
        return Verdict::Refused;
      }
    }
    inflateEnd(&z);
    MemorySource inflated(std::move(out));
    return Elements(inflated, 0, 1);
  }

private:
  bool swap_;
  std::string &problem_;
};

} // namespace

bool CheckMatFileLayout(const std::string &path, std::string &problem) {
  problem.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f)
    return true;
  FileSource file(f.get());
  unsigned char header[128];
  if (!file.Read(0, header, sizeof header))
    return true;
  // The writer stores 'M' 'I' as a 16-bit value: "IM" on disk is a little-endian file.
  // Version 0x0100 is MAT v5; 0x0200 (an HDF5 file) is not walked.
  if (!((header[124] == 0x00 && header[125] == 0x01) || (header[124] == 0x01 && header[125] == 0x00)))
    return true;
  bool swap;
  if (header[126] == 'I' && header[127] == 'M')
    swap = false;
  else if (header[126] == 'M' && header[127] == 'I')
    swap = true;
  else
    return true;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  swap = !swap;
#endif
  Walker walker(swap, problem);
  return walker.Elements(file, sizeof header, 0) != Verdict::Refused;
}
