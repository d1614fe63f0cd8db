#include "core/HexText.h"

std::string BytesToHex(const char *bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(count * 3 + count / 4 + 2);
  for (std::size_t i = 0; i < count; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    s += digits[b >> 4];
    s += digits[b & 15];
    if (i % 4 == 3)
      s += '|';
    else
      s += ' ';
  }
  if (count % 4 != 0)
    s += '|';
  return s;
}

std::string BytesToHex(const std::string &bytes) { return BytesToHex(bytes.data(), bytes.size()); }
