#include "net/CalibrationLine.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWord(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A name the console reads as one element of an object path.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsLetter(s[0]))
    return false;
  for (char c : s)
    if (!IsWord(c))
      return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The whole text as a finite number.
bool ReadNumber(std::string_view s, double &value) {
  if (!s.empty() && s[0] == '+')
    s.remove_prefix(1);
  if (s.empty() || s[0] == '+')
    return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// The text for a log line: a line end in it must not start a line of its own.
std::string Shown(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (static_cast<unsigned char>(c) < 0x20)
      out += '?';
    else
      out += c;
  }
  return out;
}

} // namespace

bool CalibrationValueLiteral(const std::string &value, std::string &literal) {
  const std::string_view t = Trim(value);
  double number = 0;
  if (ReadNumber(t, number)) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, number);
    literal.assign(text, r.ptr);
    return true;
  }
  if (value.find_first_of("\r\n") != std::string::npos)
    return false;
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
    if (t.substr(1, t.size() - 2).find('\'') != std::string_view::npos)
      return false;
    literal.assign(t);
    return true;
  }
  if (value.find('\'') != std::string::npos)
    return false;
  literal = "'" + value + "'";
  return true;
}

bool CalibrationLine(const std::string &value, const std::string &target, std::string &line,
                     std::string &why) {
  std::string literal;
  if (!CalibrationValueLiteral(value, literal)) {
    why = "the value '" + Shown(value) + "' is not a single literal";
    return false;
  }
  const std::size_t at = target.find('@');
  if (at == std::string::npos) {
    line = "arg = " + literal + ";" + target + ";";
    return true;
  }
  const std::string_view property(target.data(), at);
  const std::string_view device(target.data() + at + 1, target.size() - at - 1);
  if (!IsIdentifier(property) || !IsIdentifier(device)) {
    why = "the target '" + Shown(target) + "' is not a property@device name";
    return false;
  }
  line.clear();
  line.reserve(literal.size() + target.size() + 24);
  line.append("arg = ").append(literal).append(";.spec.");
  line.append(device).append(".").append(property).append(" = arg;");
  return true;
}
