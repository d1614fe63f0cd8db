// Fixed-width little-endian encoding of the binary formats, and the 80-bit extended real.
// Every binary format (items, frames, data files) reads and writes through these helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvane {

inline void PutU32(char *p, uint32_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
  p[2] = static_cast<char>(v >> 16);
  p[3] = static_cast<char>(v >> 24);
}
inline void PutI32(char *p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }
inline void PutU16(char *p, uint16_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
}
inline void PutU64(char *p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void PutI64(char *p, int64_t v) { PutU64(p, static_cast<uint64_t>(v)); }
inline void PutDouble(char *p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  PutU64(p, u);
}
inline void PutFloat(char *p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  PutU32(p, u);
}

inline uint32_t GetU32(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline int32_t GetI32(const char *p) { return static_cast<int32_t>(GetU32(p)); }
inline uint16_t GetU16(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint64_t GetU64(const char *p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }
inline int64_t GetI64(const char *p) { return static_cast<int64_t>(GetU64(p)); }
inline double GetDouble(const char *p) {
  uint64_t u = GetU64(p);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
inline float GetFloat(const char *p) {
  uint32_t u = GetU32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// Appending forms, for building byte strings.
inline void AppendI32(std::string &s, int32_t v) {
  char b[4];
  PutI32(b, v);
  s.append(b, 4);
}
inline void AppendDouble(std::string &s, double v) {
  char b[8];
  PutDouble(b, v);
  s.append(b, 8);
}

// The 10-byte x87 extended real: 64-bit significand with explicit integer bit (bytes 0-7),
// then 15-bit biased exponent and the sign in bit 15 (bytes 8-9). Independent of the
// compiler's long double.
constexpr std::size_t kExtendedSize = 10;
void PutExtended(char *p, long double v);
long double GetExtended(const char *p);

} // namespace corvane
