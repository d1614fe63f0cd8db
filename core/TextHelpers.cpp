#include "core/TextHelpers.h"

#include "core/ValueWithUnit.h"
#include "platform/rtl/Exception.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

int SplitString(const std::string &text, std::vector<std::string> &out, int minimum,
                const std::string &separators, const std::string &escape) {
  out.clear();
  int pieces = 0;
  auto fill = [&] {
    while (static_cast<int>(out.size()) < minimum)
      out.emplace_back();
  };
  if (text.empty()) {
    fill();
    return 0;
  }
  if (separators.empty()) {
    out.push_back(text);
    fill();
    return static_cast<int>(out.size());
  }
  const bool hasEscape = !escape.empty() && static_cast<unsigned char>(escape[0]) >= 1 &&
                         static_cast<unsigned char>(escape[0]) <= 127;
  const char esc = hasEscape ? escape[0] : 0;
  std::string w = text;
  std::size_t b = 0; // start of the work text inside w
  for (;;) {
    while (b < w.size() && w[b] == ' ')
      ++b;
    std::size_t cut = w.size();
    for (char s : separators) {
      std::size_t from = b;
      for (;;) {
        std::size_t p = w.find(s, from);
        if (p == std::string::npos || p >= cut)
          break;
        if (hasEscape && p > b && w[p - 1] == esc) {
          w.erase(p - 1, 1);
          --cut;
          from = p; // the character behind the kept separator
          continue;
        }
        cut = p;
        break;
      }
    }
    ++pieces;
    if (cut == w.size()) {
      out.push_back(w.substr(b));
      break;
    }
    out.push_back(w.substr(b, cut - b));
    b = cut + 1;
  }
  fill();
  return pieces;
}

std::string JoinStrings(const std::vector<std::string> &items, const std::string &separator) {
  std::string r;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i)
      r += separator;
    r += items[i];
  }
  return r;
}

int SplitLines(const std::string &text, std::vector<std::string> &out, bool keepEmpty) {
  if (text.empty())
    return 0;
  out.clear();
  ForEachLine(text, keepEmpty, [&out](std::string_view line) { out.emplace_back(line); });
  return static_cast<int>(out.size());
}

std::string JoinLines(const std::vector<std::string> &items) { return JoinStrings(items, "\r\n"); }

std::string ToSingleLine(const std::string &text, bool &changed) {
  changed = false;
  std::string out = text;
  for (char &c : out)
    if (c == '\r' || c == '\n') {
      c = ' ';
      changed = true;
    }
  return out;
}

std::wstring ToWideString(const std::string &s) {
  std::wstring r;
  r.reserve(s.size());
  for (char c : s)
    r += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return r;
}

std::string ToNarrowString(const std::wstring &s) {
  std::string r;
  r.reserve(s.size());
  for (wchar_t c : s)
    r += static_cast<char>(c);
  return r;
}

std::string IntToString(int v) { return std::to_string(v); }
std::string UIntToString(unsigned v) { return std::to_string(v); }

bool ParseBool(const char *text, bool def) {
  if (!text)
    return def;
  for (const char *w : {"TRUE", "1", "YES", "ON"})
    if (std::strstr(text, w))
      return true;
  for (const char *w : {"FALSE", "0", "NO", "OFF"})
    if (std::strstr(text, w))
      return false;
  return def;
}

bool ParseBoolString(const std::string &text, bool def) {
  std::string u(text);
  for (char &c : u)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return ParseBool(u.c_str(), def);
}

int ParseIntValue(const std::string &text, int &prefix) {
  long double v = std::trunc(ParseValueWithUnitPrefix(text, "", prefix));
  if (!(v >= static_cast<long double>(INT_MIN) && v <= static_cast<long double>(INT_MAX)))
    throw EConvertError("Integer out of range.");
  return static_cast<int>(v);
}

void SplitAtSign(const std::string &text, std::string &right, std::string &left) {
  std::size_t at = text.find('@');
  if (at == std::string::npos)
    return;
  left = text.substr(0, at);
  right = text.substr(at + 1);
}

void SplitIndexedName(const std::string &text, std::string &tail, std::string &middle, int &index) {
  std::size_t at = text.find('@');
  if (at == std::string::npos) {
    tail.clear();
    middle.clear();
    index = -1;
    return;
  }
  std::string head = text.substr(0, at);
  long v = std::strtol(head.c_str(), nullptr, 10);
  index = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  std::string rest = text.substr(at + 1);
  std::size_t at2 = rest.find('@');
  if (at2 == std::string::npos) {
    tail.clear();
    middle.clear();
    return;
  }
  middle = rest.substr(0, at2);
  tail = rest.substr(at2 + 1);
}

void SplitFourAtSign(const std::string &text, std::string &p3, std::string &p2, std::string &p1,
                     std::string &p0) {
  std::vector<std::string> pieces;
  SplitString(text, pieces, 4, "@", "");
  p3 = pieces[3];
  p2 = pieces[2];
  p1 = pieces[1];
  p0 = pieces[0];
}

std::string ExtractDotField(std::string &path) {
  std::size_t first = path.find('.');
  if (first == std::string::npos)
    return std::string();
  std::size_t next = path.find('.', first + 1);
  if (next == std::string::npos) {
    std::string field = path.substr(first + 1);
    path.clear();
    return field;
  }
  std::string field = path.substr(first + 1, next - first - 1);
  path.erase(0, next);
  return field;
}

std::string MakeIdentifier(const std::string &text) {
  std::string r(text);
  for (char &c : r) {
    auto u = static_cast<unsigned char>(c);
    bool space = u == ' ' || (u >= '\t' && u <= '\r');
    bool punct = (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
                 (u >= '{' && u <= '~');
    if (space || punct)
      c = 'A';
  }
  return r;
}

std::string RoundTripText(double x) {
  char buf[64];
  for (int precision = 6; precision <= 17; ++precision) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    double back = 0.0;
    std::from_chars(buf, r.ptr, back);
    if (back == x || precision == 17 || !std::isfinite(x))
      return std::string(buf, r.ptr);
  }
  return std::string();
}
