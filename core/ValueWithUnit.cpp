/*
 * Turns numbers into text with a unit and a prefix letter, and such text back into numbers.
 * Formatting picks a prefix or is told one, scales the value, derives the number of significant
 * digits and leaves the printing to FormatG. The parsing functions, narrow and wide, end in
 * ParseCore, which reads a number, collects the unit text and compares it with the expected unit;
 * plain texts reach it through STextInput, which imitates a stream. Failures are thrown as
 * EConvertError, and the functions ending in Or turn them into the caller's default.
 */
#include "core/ValueWithUnit.h"

#include "core/TextHelpers.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace unitprefix {
int IndexOfLetter(int c) {
  for (int i = 0; i < 9; ++i)
    if (Letters[i] == c)
      return i;
  return -1;
}
} // namespace unitprefix

using namespace unitprefix;

namespace {

const char *const kDigitsFirst = "Digits have to be first.";
const char *const kUnitMismatch = "Unit does not match.";
const char *const kPrefixWrong = "Prefix of the unit is wrong.";

// Reciprocals used when a prefix is forced (multiplied, not divided).
constexpr double kForcedFactor[9] = {1e12, 1e9, 1e6, 1e3, 1.0, 1e-3, 1e-6, 1e-9, 1e-12};
constexpr long double kScaleL[10] = {1e-12L, 1e-9L, 1e-6L, 1e-3L, 1.0L, 1e3L, 1e6L, 1e9L, 1e12L, 1e20L};

// printf "%.*g" in the C locale; a precision of zero or less means 6.
std::string FormatG(double x, int precision) {
  if (precision <= 0)
    precision = 6;
  // The cap bounds the buffer: FormatValueWithUnit can ask for over 1000 digits when digit is
  // -1000, while a double has fewer than 800 significant decimal digits.
  precision = std::min(precision, 800);
  std::string buf(static_cast<std::size_t>(precision) + 40, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::general, precision);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

} // namespace

int GetPrefixIndex(double x) {
  double a = std::fabs(x);
  // Written as a negated comparison so that NaN, for which both comparisons are false, lands here
  // too.
  if (!(a >= 1e-12) || a >= 1e20)
    return NoneFits;
  int h = 0;
  // Scale rises with the index, so the last hit is the largest fitting one: 0.05 passes 1e-12 to
  // 1e-3 and gives 3, the letter m.
  for (int i = 0; i <= 8; ++i)
    if (Scale[i] <= a)
      h = i;
  return h;
}

int CountIntegerDigits(double x) {
  double a = std::fabs(x);
  if (a < 1e-50)
    return 1;
  double d = std::log10(a) + 1.0;
  if (!std::isfinite(d))
    return 1;
  return static_cast<int>(std::trunc(d));
}

std::string FormatValueWithUnit(double x, const std::string &unit, uint16_t mode, int digit,
                                bool space) {
  // Digits arrive from files and peers; beyond this range they mean nothing and -digit overflows.
  digit = std::clamp(digit, -1000, 1000);
  const std::string sep = space ? " " : "";
  if (unit.empty()) {
    int p;
    if (mode & fvDigitIsCount) {
      p = digit;
    } else {
      int h = GetPrefixIndex(x);
      // Here digit is a decimal position: 1234.5 with digit -3 has 4 integer digits, so 4 + 3 = 7
      // significant digits reach the third decimal.
      p = h == NoneFits ? std::max(4, std::abs(digit)) : std::max(4, CountIntegerDigits(x) - digit);
    }
    return FormatG(x, p);
  }
  if (mode & fvAutoPrefix) {
    int h = GetPrefixIndex(x);
    if (h == NoneFits)
      return FormatG(x, std::max(4, -digit)) + sep + unit;
    if (h == NoPrefix)
      return FormatG(x, std::max(6, CountIntegerDigits(x) - digit)) + sep + unit;
    double y = x / Scale[h];
    // Dividing by the scale shifts the decimal position by the prefix exponent. For 0.0123 with
    // digit -6, h is 3 and y is 12.3; the position becomes -6 + 3 = -3, so p is 2 + 3 = 5 and, as
    // the general format drops trailing zeros, the text is 12.3 and the letter m.
    int p = (mode & fvDigitIsCount) ? digit : std::max(4, CountIntegerDigits(y) - (digit - Exponent[h]));
    return FormatG(y, p) + sep + Letters[h] + unit;
  }
  int k = mode & 0xF;
  if (k > 8)
    k = NoPrefix;
  double y = k == NoPrefix ? x : x * kForcedFactor[k];
  int p = (mode & fvDigitIsCount) ? digit : std::max(4, CountIntegerDigits(y) - (digit - Exponent[k]));
  return FormatG(y, p) + sep + Letters[k] + unit;
}

std::wstring FormatValueWithUnitW(double x, const std::wstring &unit, uint16_t mode, int digit,
                                  bool space) {
  return ToWideString(FormatValueWithUnit(x, ToNarrowString(unit), mode, digit, space));
}

namespace {

template <class C> bool IsSpaceChar(typename std::char_traits<C>::int_type c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A text read like an input string stream of it: the parse below runs on either, and a text
// needs no stream (with its locale and buffers) built for every value.
template <class C> class STextInput {
public:
  using T = std::char_traits<C>;
  STextInput(const C *text, std::size_t size) : p_(text), end_(text + size) {}
  bool good() const { return p_ != end_; }
  bool eof() const { return p_ == end_; }
  typename T::int_type peek() const { return p_ != end_ ? T::to_int_type(*p_) : T::eof(); }
  typename T::int_type get() { return p_ != end_ ? T::to_int_type(*p_++) : T::eof(); }
  // Steps back over the character just taken, so it may only follow a get that returned one.
  void putback(C) { --p_; }
  std::ios::iostate rdstate() const { return std::ios::goodbit; }
  void clear(std::ios::iostate) {}

private:
  const C *p_;
  const C *end_;
};

template <class C, class In> void SkipSpace(In &in) {
  using T = std::char_traits<C>;
  while (in.good()) {
    auto c = in.peek();
    if (T::eq_int_type(c, T::eof()) || !IsSpaceChar<C>(c))
      break;
    in.get();
  }
}

template <class C> bool IsDigit(typename std::char_traits<C>::int_type c) { return c >= '0' && c <= '9'; }

// Reads a number the way standard stream extraction does in the C locale: sign, digits, '.',
// digits, and an 'e' or 'E' with an optional sign and digits. Returns false when no digit was
// found before the exponent or none after an 'e' (so "5e" and "5eV" are no numbers).
template <class C, class In> bool ReadNumberText(In &in, std::string &out) {
  using T = std::char_traits<C>;
  // Once a stream has met its end, another peek would set failbit, so good is asked first.
  auto peek = [&] { return in.good() ? in.peek() : T::eof(); };
  auto take = [&] {
    out += static_cast<char>(in.get());
  };
  auto c = peek();
  if (c == '+' || c == '-')
    take();
  // One flag covers both sides of the point: 5. and .5 are numbers, a lone point or sign is not.
  bool digits = false;
  while (IsDigit<C>(peek())) {
    take();
    digits = true;
  }
  if (peek() == '.') {
    take();
    while (IsDigit<C>(peek())) {
      take();
      digits = true;
    }
  }
  if (!digits)
    return false;
  c = peek();
  if (c == 'e' || c == 'E') {
    take();
    c = peek();
    if (c == '+' || c == '-')
      take();
    bool exponent = false;
    while (IsDigit<C>(peek())) {
      take();
      exponent = true;
    }
    if (!exponent)
      return false;
  }
  if (in.eof())
    in.clear(std::ios::eofbit);
  return true;
}

template <class C, class In>
long double ParseCore(In &in, const std::basic_string<C> &unit, int &prefix) {
  using T = std::char_traits<C>;
  SkipSpace<C>(in);
  std::string num;
  long double value = 0;
  bool ok = ReadNumberText<C>(in, num);
  if (ok) {
    const char *b = num.data(), *e = num.data() + num.size();
    // from_chars takes a minus sign but no plus.
    if (*b == '+')
      ++b;
    // The number is a double, as extraction into a double reads it.
    double number = 0;
    auto r = std::from_chars(b, e, number);
    ok = r.ptr == e && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
    if (r.ec == std::errc::result_out_of_range) {
      // Only an exponent leaves the range. A negative one underflows to zero, which extraction
      // accepts; a number too large for a double is refused.
      std::size_t ex = num.find_first_of("eE");
      // 1e-400 becomes 0 and 1e400 is refused; a minus sign survives as -0.0.
      ok = ex != std::string::npos && ex + 1 < num.size() && num[ex + 1] == '-';
      number = num[0] == '-' ? -0.0 : 0.0;
    }
    value = number;
  }
  if (!ok) {
    // Drops the failure bits but keeps the end mark, so the caller can go on with the stream; the
    // characters already taken are gone.
    in.clear(in.rdstate() & std::ios::eofbit);
    throw EConvertError(kDigitsFirst);
  }

  std::basic_string<C> t;
  SkipSpace<C>(in);
  // Blanks are dropped between the characters too, so k Hz is collected as kHz. A stop character
  // is put back, and a caller reading a list must take a comma itself, since the number reader
  // refuses it.
  while (in.good()) {
    auto c = in.get();
    if (T::eq_int_type(c, T::eof()) || c == 0)
      break;
    if (IsDigit<C>(c) || c == ',' || c == '.' || c == '+' || c == '-') {
      in.putback(static_cast<C>(c));
      break;
    }
    t += static_cast<C>(c);
    SkipSpace<C>(in);
  }
  if (in.eof())
    in.clear(std::ios::eofbit);

  const std::size_t L = unit.size(), N = t.size();
  auto lookup = [&](C letter) {
    // The range test comes before the cast, so negative and non-ASCII characters are refused; only
    // the letter u stands for 1e-6.
    int i = letter > 0 && letter < 128 ? IndexOfLetter(static_cast<int>(letter)) : -1;
    if (i < 0)
      throw EConvertError(kPrefixWrong);
    prefix = i;
    return value * kScaleL[i];
  };
  if (L == 0) {
    if (N != 0)
      throw EConvertError(kUnitMismatch);
    prefix = NoPrefix;
    return value;
  }
  if (N > L + 1)
    throw EConvertError(kUnitMismatch);
  // A bare number relies on the entry prefix: 3 turns 5 into 0.005, -1 demands a unit, and
  // NoneFits is refused because kScaleL ends at index 9.
  if (N == 0) {
    if (prefix == -1)
      throw EConvertError(kUnitMismatch);
    if (prefix < 0 || prefix > 9)
      throw EConvertError(kPrefixWrong);
    return value * kScaleL[prefix];
  }
  // The exact unit is tried before a prefix: for the unit m, 5 m is 5, while 5 mm goes on to the
  // lookup and gives 0.005.
  if (t == unit) {
    prefix = NoPrefix;
    return value;
  }
  if (N == L + 1 && t.compare(1, std::basic_string<C>::npos, unit) == 0)
    return lookup(t[0]);
  // A single letter may be the prefix with the unit left out: 5k for the unit Hz gives 5000.
  if (N == 1)
    return lookup(t[0]);
  throw EConvertError(kUnitMismatch);
}

} // namespace

long double ParseValueWithUnit(std::istream &in, const std::string &unit, int &prefix) {
  return ParseCore(in, unit, prefix);
}

long double ParseValueWithUnitW(std::wistream &in, const std::wstring &unit, int &prefix) {
  return ParseCore(in, unit, prefix);
}

long double ParseValueWithUnitText(const char *text, const std::string &unit) {
  // -1 makes the unit mandatory, unless the expected unit is empty, in which case ParseCore sets
  // the prefix itself.
  int prefix = -1;
  return ParseValueWithUnitPrefix(text, unit, prefix);
}

long double ParseValueWithUnitText(const std::string &text, const std::string &unit) {
  int prefix = -1;
  return ParseValueWithUnitPrefix(text, unit, prefix);
}

long double ParseValueWithUnitTextW(const wchar_t *text, const std::wstring &unit) {
  int prefix = -1;
  return ParseValueWithUnitPrefixW(text, unit, prefix);
}

long double ParseValueWithUnitTextW(const std::wstring &text, const std::wstring &unit) {
  int prefix = -1;
  return ParseValueWithUnitPrefixW(text, unit, prefix);
}

long double ParseValueWithUnitPrefix(const char *text, const std::string &unit, int &prefix) {
  STextInput<char> in(text ? text : "", text ? std::char_traits<char>::length(text) : 0);
  return ParseCore(in, unit, prefix);
}

long double ParseValueWithUnitPrefix(const std::string &text, const std::string &unit, int &prefix) {
  STextInput<char> in(text.data(), text.size());
  return ParseCore(in, unit, prefix);
}

long double ParseValueWithUnitPrefixW(const wchar_t *text, const std::wstring &unit, int &prefix) {
  STextInput<wchar_t> in(text ? text : L"", text ? std::char_traits<wchar_t>::length(text) : 0);
  return ParseCore(in, unit, prefix);
}

long double ParseValueWithUnitPrefixW(const std::wstring &text, const std::wstring &unit, int &prefix) {
  STextInput<wchar_t> in(text.data(), text.size());
  return ParseCore(in, unit, prefix);
}

double ParseValueWithUnitOr(const char *text, const std::string &unit, double def) {
  // A text without a number gives the default; an empty field is the common case (missing
  // pieces of a parameter line), so it is answered without building and unwinding an error.
  const char *p = text;
  // Skips the same six characters as IsSpaceChar, so text judged empty here is text ParseCore
  // would refuse for want of a digit.
  while (p && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
    ++p;
  if (!p || *p == 0)
    return def;
  try {
    return static_cast<double>(ParseValueWithUnitText(text, unit));
  } catch (...) {
    return def;
  }
}

double ParseValueOr(std::string text, const std::string &unit, double def) {
  return ParseValueWithUnitOr(text.c_str(), unit, def);
}

long double ParseStreamValue(std::istream &in, const std::string &unit) {
  int prefix = -1;
  return ParseCore(in, unit, prefix);
}

double ParseStreamValueOr(std::istream &in, const std::string &unit, double def) {
  try {
    return static_cast<double>(ParseStreamValue(in, unit));
  } catch (...) {
    // What was read before the failure stays consumed, so the next read on the stream starts
    // behind it.
    return def;
  }
}
