#include "core/CVException.h"
#include "model/PropImage.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {
SPropImage Writable(const std::string &unit) {
  SPropImage p;
  p.AccessFlags = SPropImage::afRead | SPropImage::afWrite;
  p.SetUnit(unit);
  return p;
}

std::string ParseError(SPropImage &p, const std::vector<std::string> &pieces, std::size_t start) {
  try {
    p.ParseLimits(pieces, start);
  } catch (const CVException &e) {
    return e.what();
  }
  return "";
}
} // namespace

TEST(PropImageText, ParseLimitsReadsThePieces) {
  SPropImage p = Writable("s");
  // name, unit, group, type, then increment, resolution, digit, minimum, maximum
  std::vector<std::string> pieces = {"Time", "s", "General", "0", "1 us", "10 ns", "-9",
                                     "0 s", "5 ms"};
  EXPECT_EQ(ParseError(p, pieces, 4), "");
  EXPECT_DOUBLE_EQ(p.Increment, 1e-6);
  EXPECT_DOUBLE_EQ(p.Resolution, 1e-8);
  EXPECT_EQ(p.SignificantDigit, -9);
  EXPECT_EQ(p.LimitMinimum, 0.0);
  EXPECT_DOUBLE_EQ(p.LimitMaximum, 5e-3);
  EXPECT_DOUBLE_EQ(p.Maximum, 5e-3); // the current range is clipped, never widened
  EXPECT_EQ(p.Value, 0.0);
}

TEST(PropImageText, ParseLimitsMessages) {
  struct Case {
    std::vector<std::string> pieces;
    const char *message;
  } cases[] = {
      {{"1 s", "1 ms"},
       "Significant digit is not specified.Minimum is not specified.Maximum is not specified."},
      {{"1 s", "1 ms", "-3", "0 s"}, "Maximum is not specified."},
      {{}, "Significant digit is not specified.Minimum is not specified.Maximum is not "
           "specified.Resolution is not specified.Increment is not specified."},
  };
  for (const auto &c : cases) {
    SPropImage p = Writable("s");
    EXPECT_EQ(ParseError(p, c.pieces, 0), c.message);
  }
  // The values that could be read are applied before the error is raised.
  SPropImage p = Writable("s");
  ParseError(p, {"1 s", "1 ms"}, 0);
  EXPECT_EQ(p.SignificantDigit, -6);
  EXPECT_EQ(p.LimitMinimum, -1e298);
  EXPECT_EQ(p.LimitMaximum, 1e298);
  EXPECT_EQ(p.Increment, 1.0);
  EXPECT_DOUBLE_EQ(p.Resolution, 1e-3);
}

TEST(PropImageText, ParseLimitsDefaultsAndReadOnly) {
  SPropImage p = Writable("V");
  // Unreadable texts fall back to their defaults; a bare number needs the unit.
  EXPECT_EQ(ParseError(p, {"junk", "2", "x", "-5 V", "5 V"}, 0), "");
  EXPECT_DOUBLE_EQ(p.Increment, 0.1); // 1 % of the range
  EXPECT_EQ(p.Resolution, 0.0);
  EXPECT_EQ(p.SignificantDigit, -6);

  SPropImage ro;
  ro.SetUnit("V");
  EXPECT_EQ(ParseError(ro, {}, 0), "");
  EXPECT_EQ(ro.LimitMaximum, 1.0);
  std::vector<std::string> texts;
  ro.FormatLimits(texts, 0);
  EXPECT_TRUE(texts.empty());
}

TEST(PropImageText, ParseLimitsOfAList) {
  SPropImage p = Writable("");
  p.AddListItem("old", "");
  p.Value = 0;
  EXPECT_EQ(ParseError(p, {"Mode", "", "G", "1", "Off", "On", "Auto"}, 4), "");
  EXPECT_EQ(p.ListTexts, (std::vector<std::string>{"Off", "On", "Auto"}));
  EXPECT_EQ(p.LimitMaximum, 2.0);
  EXPECT_EQ(p.Maximum, 2.0);
  EXPECT_EQ(p.TypeFlags, SPropImage::tfList);
}

TEST(PropImageText, FormatParseRoundTrip) {
  struct Case {
    const char *unit;
    double increment, resolution;
    int digit;
    double minimum, maximum;
  } cases[] = {
      {"s", 1e-6, 1e-9, -9, 0, 0.005},
      {"Hz", 1e3, 1, 0, 9.2e9, 9.8e9},
      {"G", 0.01, 0.001, -3, -50, 15000},
      {"", 1, 1, 0, -100, 100},
  };
  for (const auto &c : cases) {
    SPropImage a = Writable(c.unit);
    a.SetRange(c.minimum, c.maximum, true);
    a.SetSteps(c.increment, c.resolution, c.digit);
    std::vector<std::string> texts = {"name", "unit", "group", "type"};
    a.FormatLimits(texts, 4);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[6], std::to_string(c.digit));
    SPropImage b = Writable(c.unit);
    EXPECT_EQ(ParseError(b, texts, 4), "") << c.unit;
    EXPECT_DOUBLE_EQ(b.Increment, a.Increment) << c.unit << " " << texts[4];
    EXPECT_DOUBLE_EQ(b.Resolution, a.Resolution) << c.unit << " " << texts[5];
    EXPECT_EQ(b.SignificantDigit, a.SignificantDigit);
    EXPECT_DOUBLE_EQ(b.LimitMinimum, a.Minimum) << texts[7];
    EXPECT_DOUBLE_EQ(b.LimitMaximum, a.Maximum) << texts[8];
  }
}

TEST(PropImageText, FormatLimitsTexts) {
  SPropImage a = Writable("s");
  a.SetRange(0, 0.005, true);
  a.SetSteps(1e-6, 1e-9, -9);
  std::vector<std::string> texts;
  a.FormatLimits(texts, 0);
  EXPECT_EQ(texts, (std::vector<std::string>{"1 us", "1 ns", "-9", "0 s", "5 ms"}));
  // The decimal mark does not follow the process locale.
  ScopedCommaLocale comma;
  if (!comma.Active())
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  a.SetSteps(1.5e-6, 1e-9, -9);
  a.FormatLimits(texts, 0);
  EXPECT_EQ(texts[0], "1.5 us");
  SPropImage b = Writable("s");
  b.ParseLimits(texts, 0);
  EXPECT_DOUBLE_EQ(b.Increment, 1.5e-6);
}

TEST(PropImageText, RawValueText) {
  SPropImage p;
  p.SetUnit("V");
  p.SetSteps(1, 0, -3);
  p.SetRange(-10, 10, true);
  p.Value = 0.0123;
  EXPECT_EQ(p.GetRawValueText(), "12.3 mV");
  SPropImage l;
  l.AddListItem("a", "");
  l.AddListItem("b", "");
  l.Value = 1.9;
  EXPECT_EQ(l.GetRawValueText(), "1");
}
