#include "core/ValueWithUnit.h"

#include "platform/rtl/Exception.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <locale>
#include <random>
#include <sstream>
#include <utility>
#include <string>


namespace {

struct FormatCase {
  double x;
  const char *unit;
  uint16_t mode;
  int digit;
  bool space;
  const char *text;
};

const FormatCase kFormatCases[] = {
    {0.0123, "s", 256, -6, true, "12.3 ms"},
    {999.9996, "V", 256, -3, true, "1000 V"}, // stays unprefixed, six digits round up
    {1000, "V", 256, -3, true, "1 kV"},
    {0, "V", 256, -3, true, "0 V"},
    {1.5e20, "V", 256, -3, true, "1.5e+20 V"},
    {3e-15, "s", 256, -18, true, "2.99999999999999984e-15 s"}, // below pico: no prefix, |D| digits
    {-0.0025, "A", 256, -6, false, "-2.5mA"},
    {-1.234567e-6, "V", 256, -9, true, "-1.235 uV"},
    {2.5e13, "Hz", 256, 9, true, "25 THz"},
    {999999.7, "Hz", 256, 0, true, "1000 kHz"},
    {-123.456789, "G", 256, -4, true, "-123.4568 G"},
    {12345.678, "Hz", 768, 3, true, "12.3 kHz"}, // digit is the count
    {0.0123, "s", 3, -6, true, "12.3 ms"},       // forced milli
    {0.0123, "s", 2, -6, true, "12300 us"},      // forced micro
    {5, "V", 4, 0, true, "5  V"},                // forced none: the prefix letter is a blank
    {5, "V", 4, 0, false, "5 V"},
    {2.5, "V", 12, -3, false, "2.5 V"}, // an unknown forced index means none
    {123.456, "", 256, -2, true, "123.46"},
    {0, "", 256, -3, false, "0"},
    {3.14159265, "", 512, 0, false, "3.14159"}, // a count of zero means six
    {1e-14, "", 256, -3, false, "1e-14"},
    {1e-14, "", 256, -20, false, "9.9999999999999999882e-15"},
};

struct ParseCase {
  const char *text;
  const char *unit;
  double value;    // when error is null
  int prefix;      // index after reading
  const char *error;
};

const ParseCase kParseCases[] = {
    {"5 ms", "s", 0.005, 3, nullptr},
    {"5ms", "s", 0.005, 3, nullptr},
    {"5 s", "s", 5, 4, nullptr},
    {"5 m", "s", 0.005, 3, nullptr}, // a lone prefix letter
    {"1e-3 m s", "s", 1e-6, 3, nullptr}, // blanks inside the unit are dropped
    {"  -2.5e3 uHz", "Hz", -2.5e-3, 2, nullptr},
    {"+.5 kHz", "Hz", 500, 5, nullptr},
    {"5 Ms", "s", 5e6, 6, nullptr},
    {"7 Ts", "s", 7e12, 8, nullptr},
    {"12.3 ps", "s", 12.3e-12, 0, nullptr},
    {"5 eV", "eV", 5, 4, nullptr},
    {"5E+2 ms", "s", 0.5, 3, nullptr},
    {"1e-5000 s", "s", 0, 4, nullptr}, // an exponent too small underflows to zero
    {"-1e-400 s", "s", 0, 4, nullptr},
    {"3 keV", "eV", 3000, 5, nullptr},
    {"5", "", 5, 4, nullptr},
    {"5 x", "s", 0, 0, "Prefix of the unit is wrong."},
    {"5 Hs", "s", 0, 0, "Prefix of the unit is wrong."},
    {"5 mss", "s", 0, 0, "Unit does not match."},
    {"5 kHz", "s", 0, 0, "Unit does not match."},
    {"5 sm", "s", 0, 0, "Unit does not match."},
    {"5 S", "s", 0, 0, "Prefix of the unit is wrong."}, // units are case-sensitive
    {"5", "s", 0, 0, "Unit does not match."},
    {"5 k", "", 0, 0, "Unit does not match."},
    {"ms", "s", 0, 0, "Digits have to be first."},
    {"", "s", 0, 0, "Digits have to be first."},
    {".", "s", 0, 0, "Digits have to be first."},
    {"-", "", 0, 0, "Digits have to be first."},
    {"5,5 ms", "s", 0, 0, "Unit does not match."}, // a decimal comma is not a number mark
    // Standard extraction takes an 'e' as the start of an exponent, and refuses a number without
    // one or beyond the range of a double.
    {"5e", "s", 0, 0, "Digits have to be first."},
    {"5eV", "eV", 0, 0, "Digits have to be first."},
    {"5e+ s", "s", 0, 0, "Digits have to be first."},
    {"1e400 s", "s", 0, 0, "Digits have to be first."},
    {"1e+5000 s", "s", 0, 0, "Digits have to be first."},
    {"-1e400 s", "s", 0, 0, "Digits have to be first."},
};

void CheckFormatTable() {
  for (const auto &c : kFormatCases)
    EXPECT_EQ(FormatValueWithUnit(c.x, c.unit, c.mode, c.digit, c.space), c.text)
        << "x=" << c.x << " unit=" << c.unit << " mode=" << c.mode << " digit=" << c.digit;
}

// Every case read from its text and from a stream over it: both readers must agree.
void CheckParseTable() {
  using Reader = long double (*)(const char *, const std::string &, int &);
  const std::pair<const char *, Reader> readers[] = {
      {"text", [](const char *text, const std::string &unit, int &prefix) {
         return ParseValueWithUnitPrefix(text, unit, prefix);
       }},
      {"stream", [](const char *text, const std::string &unit, int &prefix) {
         std::istringstream in(text);
         return ParseValueWithUnit(in, unit, prefix);
       }},
  };
  for (const auto &[reader, read] : readers)
    for (const auto &c : kParseCases) {
      int prefix = -1;
      if (c.error) {
        try {
          read(c.text, c.unit, prefix);
          ADD_FAILURE() << reader << ": '" << c.text << "' against '" << c.unit
                        << "' did not raise";
        } catch (const EConvertError &e) {
          EXPECT_STREQ(e.what(), c.error) << reader << ": '" << c.text << "' against '" << c.unit << "'";
        }
      } else {
        long double v = read(c.text, c.unit, prefix);
        EXPECT_DOUBLE_EQ(static_cast<double>(v), c.value) << reader << ": '" << c.text << "'";
        EXPECT_EQ(prefix, c.prefix) << reader << ": '" << c.text << "'";
      }
    }
}

TEST(ValueWithUnit, FormatTable) { CheckFormatTable(); }

TEST(ValueWithUnit, ParseTable) { CheckParseTable(); }

// The number text is printf's "%.*g" (in the C locale), for any magnitude and precision.
TEST(ValueWithUnit, NumberTextIsPrintfGeneralFormat) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> exp10(-30, 30), digits(1, 17);
  for (int i = 0; i < 20000; ++i) {
    double x = mant(rng) * std::pow(10.0, exp10(rng));
    if (i % 50 == 0)
      x = std::round(x); // integers and their trailing zeros
    int p = digits(rng);
    char want[64];
    std::snprintf(want, sizeof want, "%.*g", p, x);
    ASSERT_EQ(FormatValueWithUnit(x, "", fvDigitIsCount, p, false), want) << x << " p=" << p;
  }
}

TEST(ValueWithUnit, PrefixIndexAndIntegerDigits) {
  struct {
    double x;
    int index;
  } idx[] = {{0, 10},     {1e-13, 10}, {1e-12, 0}, {-5e-7, 1}, {2e-6, 2}, {1, 4},    {999.9, 4},
             {1000, 5},   {-2e9, 7},   {1e19, 8},  {1e20, 10}, {NAN, 10}, {INFINITY, 10}};
  for (auto &c : idx)
    EXPECT_EQ(GetPrefixIndex(c.x), c.index) << c.x;
  struct {
    double x;
    int n;
  } digits[] = {{123.4, 3}, {0.5, 0}, {0.05, 0}, {0.005, -1}, {1e-60, 1}, {-1000, 4}, {NAN, 1},
                {INFINITY, 1}};
  for (auto &c : digits)
    EXPECT_EQ(CountIntegerDigits(c.x), c.n) << c.x;
}

TEST(ValueWithUnit, CallerPrefixAppliesToBareNumbers) {
  int prefix = 3;
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseValueWithUnitPrefix("5", "s", prefix)), 5e-3);
  EXPECT_EQ(prefix, 3);
  prefix = 9;
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseValueWithUnitPrefix("2", "s", prefix)), 2e20);
  prefix = 10;
  EXPECT_THROW(ParseValueWithUnitPrefix("2", "s", prefix), EConvertError);
  prefix = 3; // a unit in the text wins over the caller's prefix
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseValueWithUnitPrefix("2 us", "s", prefix)), 2e-6);
  EXPECT_EQ(prefix, 2);
}

TEST(ValueWithUnit, StreamReadsValueByValue) {
  std::istringstream in("2.5 kHz, 3 kHz");
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseStreamValue(in, "Hz")), 2500);
  EXPECT_EQ(in.peek(), ',');
  in.get();
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseStreamValue(in, "Hz")), 3000);
  EXPECT_DOUBLE_EQ(ParseStreamValueOr(in, "Hz", -1), -1); // nothing left
}

TEST(ValueWithUnit, OrWrappersReturnTheDefault) {
  EXPECT_DOUBLE_EQ(ParseValueWithUnitOr(nullptr, "s", 7), 7);
  EXPECT_DOUBLE_EQ(ParseValueWithUnitOr("12.3 ms", "s", 7), 0.0123);
  EXPECT_DOUBLE_EQ(ParseValueOr("12.3", "s", 7), 7);
  EXPECT_DOUBLE_EQ(ParseValueOr("1e999 s", "s", 7), 7); // too large for a double: refused
  EXPECT_DOUBLE_EQ(ParseValueOr("1e-999 s", "s", 7), 0);
  EXPECT_THROW(ParseValueWithUnitText(static_cast<const char *>(nullptr), "s"), EConvertError);
}

TEST(ValueWithUnit, WideForms) {
  EXPECT_EQ(FormatValueWithUnitW(0.0123, L"s", 256, -6, true), L"12.3 ms");
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseValueWithUnitTextW(L"250 mV", L"V")), 0.25);
  int prefix = -1;
  EXPECT_THROW(ParseValueWithUnitPrefixW(L"250 \u00b5V", L"V", prefix), EConvertError);
  std::wistringstream in(L"1 ms,2 ms");
  EXPECT_DOUBLE_EQ(static_cast<double>(ParseValueWithUnitW(in, L"s", prefix)), 1e-3);
  EXPECT_EQ(in.get(), L',');
}

// A process locale with a decimal comma must change neither the text written nor what is read.
using CommaLocale = CommaLocaleTest;

TEST_F(CommaLocale, SameTextsAndValues) {
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  CheckFormatTable();
  CheckParseTable();
}

} // namespace

TEST(ValueWithUnit, ExtremeDigitsFromOutsideAreSafe) {
  // Digits come from files and peers: the extremes must format like the nearest sane digit.
  for (int d : {INT_MIN, INT_MIN + 1, -5000, 5000, INT_MAX}) {
    int sane = d < 0 ? -1000 : 1000;
    EXPECT_EQ(FormatValueWithUnit(12.5, "s", 256, d, true), FormatValueWithUnit(12.5, "s", 256, sane, true)) << d;
    EXPECT_EQ(FormatValueWithUnit(1e30, "", 0, d, false), FormatValueWithUnit(1e30, "", 0, sane, false)) << d;
  }
}
