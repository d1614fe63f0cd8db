/*
 * Checks the binary form of a plot trace from both ends: bytes the writer must produce, and what
 * the reader makes of valid and damaged streams. Ramp builds points, Write encodes them behind a
 * 96-byte record, and Body takes that record off, because ReadPlotTrace starts at the header after
 * it. The reader moves the view past what it has read, so tests look at the rest of the view to
 * see how much was used. The malformed cases start from a hand-built Header and use Held to show
 * that a refused read changes nothing.
 */
#include "core/PlotTraceStream.h"

#include "core/ByteCoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace corvane;

namespace {

struct Trace {
  std::vector<double> x, y;
};

// y is i * i - 3 * i, that is 0, -2, -2, 0, 4, 10 and so on: whole numbers that doubles hold
// exactly, so samples can be compared without a tolerance.
Trace Ramp(int n, double x0 = 0, double dx = 1) {
  Trace t;
  for (int i = 0; i < n; ++i) {
    t.x.push_back(x0 + i * dx);
    t.y.push_back(double(i) * i - 3.0 * i);
  }
  return t;
}

// A negative n writes the whole trace; 0 or more writes that many leading points. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Write(const Trace &t, const SCompressionParameters &p, int64_t n = -1) {
  std::string s;
  EXPECT_TRUE(WritePlotTrace(s, p, t.x.data(), t.y.data(), n < 0 ? int64_t(t.y.size()) : n,
                             nullptr));
  return s;
}

// The stream as the reader sees it: the record taken off.
std::string_view Body(const std::string &s) {
  // The view points into s, so s must outlive it; a temporary will do only if the result is copied
  // within the same expression.
  return std::string_view(s).substr(kPlotTraceRecordSize);
}

// The factor sits in bits 16 to 31 and counts only together with the thinning bit, so both are set
// here.
uint32_t ThinBy(uint32_t k) { return ptfThinning | (k << 16); }

} // namespace

TEST(PlotTraceStream, HeaderAndThinnedDoublesByteForByte) {
  Trace t = Ramp(10, 100, 0.5);
  // Bytes 0 to 95 differ from one another, so a shifted or partly copied record would show.
  char record[kPlotTraceRecordSize];
  for (std::size_t i = 0; i < sizeof record; ++i)
    record[i] = char(i);
  std::string s;
  ASSERT_TRUE(WritePlotTrace(s, SCompressionParameters(ThinBy(3)), t.x.data(), t.y.data(), 10,
                             record));
  // record, 0, flags, N, three samples y[0], y[3], y[6], three x values.
  ASSERT_EQ(s.size(), 96u + 16 + 3 * 8 + 3 * 8);
  EXPECT_EQ(std::memcmp(s.data(), record, 96), 0);
  EXPECT_EQ(GetU32(s.data() + 96), 0u);
  EXPECT_EQ(GetU32(s.data() + 100), ThinBy(3));
  // The header holds the count before thinning. The reader divides it by the factor: 10 / 3 gives
  // 3 kept points, and y[9] is dropped because its group is incomplete.
  EXPECT_EQ(GetI64(s.data() + 104), 10);
  for (int i = 0; i < 3; ++i) {
    // The samples begin at 96 + 16 = 112 and the x values after three doubles, at 136.
    EXPECT_EQ(GetDouble(s.data() + 112 + 8 * i), t.y[3 * i]);
    EXPECT_EQ(GetDouble(s.data() + 136 + 8 * i), t.x[3 * i]);
  }

  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  // An empty view shows that the reader used up exactly the bytes the writer made.
  EXPECT_TRUE(in.empty());
  ASSERT_EQ(trace.count, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(trace.y[i], t.y[3 * i]);
    EXPECT_EQ(trace.x[i], t.x[3 * i]);
  }
  // Step and Count report the thinning factor and the count before thinning, while trace.count is
  // the number of points kept.
  EXPECT_EQ(p.Step, 3);
  EXPECT_EQ(p.Count, 10);
  // Plain doubles carry no range, so the limits stay 0.
  EXPECT_FALSE(p.Scaled);
  EXPECT_EQ(p.Minimum, 0.0);
  EXPECT_EQ(p.Maximum, 0.0);
}

// Scaled samples: the extremes map to the ends of the code range and back, a constant trace
// codes to zeros and reads back as the constant, everything else within one code step.
TEST(PlotTraceStream, ScaledSamplesTable) {
  struct Case {
    const char *what;
    uint32_t flags;
    std::vector<double> y;
    // Bytes per code; where several format bits are set, it shows which one wins.
    int width;
    uint32_t top; // code of the maximum
  };
  const std::vector<Case> cases = {
      {"8-bit ramp", ptfUInt8, {-2.0, -1.0, 0.25, 3.0, 7.5}, 1, 255},
      {"16-bit ramp", ptfUInt16, {-2.0, -1.0, 0.25, 3.0, 7.5}, 2, 65535},
      {"8-bit constant", ptfUInt8, {4.25, 4.25, 4.25}, 1, 0},
      {"16-bit constant", ptfUInt16, {-1e-3, -1e-3}, 2, 0},
      {"8-bit wins over 16", ptfUInt8 | ptfUInt16 | ptfFloat, {0.0, 1.0}, 1, 255},
      {"16-bit wins over float", ptfUInt16 | ptfFloat, {0.0, 1.0}, 2, 65535},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The x values are all zero, because just y is of interest here.
    Trace t{std::vector<double>(c.y.size()), c.y};
    std::string s = Write(t, SCompressionParameters(c.flags));
    const std::size_t n = c.y.size();
    // Record, header, minimum and maximum, codes, then x as doubles. The five-point 8-bit ramp
    // takes 96 + 16 + 16 + 5 + 40 = 173 bytes.
    ASSERT_EQ(s.size(), 96 + 16 + 16 + n * c.width + n * 8);
    double lo = c.y[0], hi = c.y[0];
    // A constant trace never has a value above hi, so the index stays 0 and points to a code that
    // must be 0.
    std::size_t at_max = 0;
    for (std::size_t i = 0; i < n; ++i) {
      lo = std::min(lo, c.y[i]);
      if (c.y[i] > hi) {
        hi = c.y[i];
        at_max = i;
      }
    }
    EXPECT_EQ(GetDouble(s.data() + 112), lo);
    EXPECT_EQ(GetDouble(s.data() + 120), hi);
    const char *codes = s.data() + 128;
    auto code = [&](std::size_t i) {
      // The step through uint8_t matters where char is signed: code 255 would otherwise widen to
      // 4294967295.
      return c.width == 1 ? uint32_t(uint8_t(codes[i])) : uint32_t(GetU16(codes + 2 * i));
    };
    EXPECT_EQ(code(at_max), c.top);
    for (std::size_t i = 0; i < n; ++i) {
      if (c.y[i] == lo) {
        EXPECT_EQ(code(i), 0u);
      }
    }

    std::string_view in = Body(s);
    SPlotTraceWithAllocate trace;
    SCompressionParameters p;
    ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
    ASSERT_EQ(trace.count, n);
    EXPECT_TRUE(p.Scaled);
    EXPECT_EQ(p.Minimum, lo);
    EXPECT_EQ(p.Maximum, hi);
    // Codes are cut down, not rounded, so a value reads back at or below the original and less
    // than one step away. In the 8-bit ramp the step is 9.5 / 255; 0.25 lies 60.39 steps above -2,
    // gets code 60 and returns as about 0.235. For a constant trace the step is 0 and the 1e-12
    // leaves room for equality.
    const double step = (hi - lo) / (c.width == 1 ? 255.0 : 65535.0);
    EXPECT_DOUBLE_EQ(trace.y[at_max], hi);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_LE(trace.y[i], c.y[i] + 1e-12);
      EXPECT_GT(trace.y[i], c.y[i] - step - 1e-12);
    }
  }
}

TEST(PlotTraceStream, FloatSamplesAreWidened) {
  Trace t{{0, 1, 2, 3}, {1.0 / 3.0, -2.5, 1e300, -1e300}};
  std::string s = Write(t, SCompressionParameters(ptfFloat));
  // Float samples take 4 bytes each and still carry the 16-byte range, which is why Scaled is true
  // below.
  ASSERT_EQ(s.size(), 96u + 16 + 16 + 4 * 4 + 4 * 8);
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  // 1/3 has lost precision on its way through float, so the expected value takes the same way;
  // -2.5 fits a float exactly.
  EXPECT_EQ(trace.y[0], double(float(1.0 / 3.0)));
  EXPECT_EQ(trace.y[1], -2.5);
  // Out of float range: infinities, not undefined conversions.
  EXPECT_EQ(trace.y[2], std::numeric_limits<double>::infinity());
  EXPECT_EQ(trace.y[3], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(p.Scaled);
}

TEST(PlotTraceStream, NanSampleQuantisesWithoutFault) {
  Trace t{{0, 1, 2}, {1.0, std::numeric_limits<double>::quiet_NaN(), 3.0}};
  std::string s = Write(t, SCompressionParameters(ptfUInt8));
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  EXPECT_EQ(trace.count, 3u);
  // NaN is left out of the range and gets code 0, so it reads back as the minimum, 1.0.
  EXPECT_EQ(trace.y[1], 1.0);
  EXPECT_EQ(trace.y[2], 3.0);
}

TEST(PlotTraceStream, StartAndStepX) {
  // k = 4, step 0.5 before thinning: the points read back lie 2.0 apart.
  Trace t = Ramp(20, 10.0, 0.5);
  std::string s = Write(t, SCompressionParameters(ThinBy(4) | ptfXStartStep));
  // Start and step take 16 bytes in place of five x values.
  ASSERT_EQ(s.size(), 96u + 16 + 5 * 8 + 16);
  EXPECT_EQ(GetDouble(s.data() + 152), 10.0);
  // The step in the stream is the one before thinning; the reader multiplies it by the factor, 0.5
  // * 4 = 2.0.
  EXPECT_EQ(GetDouble(s.data() + 160), 0.5);
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  ASSERT_EQ(trace.count, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(trace.x[i], 10.0 + 2.0 * i);
    EXPECT_EQ(trace.y[i], t.y[4 * i]);
  }
}

TEST(PlotTraceStream, StartAndStepWithFewerThanTwoPoints) {
  // There is no second x value to take a step from: one point sends step 0, none sends 0, 0.
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    // The trace holds a point even for n = 0, because the writer refuses null arrays and an empty
    // vector may have no data pointer.
    Trace t{{7.0}, {3.0}};
    std::string s = Write(t, SCompressionParameters(ptfXStartStep), n);
    // Start and step are the last 16 bytes of this stream, since no text or further value follows.
    EXPECT_EQ(GetDouble(s.data() + s.size() - 16), n ? 7.0 : 0.0);
    EXPECT_EQ(GetDouble(s.data() + s.size() - 8), 0.0);
    std::string_view in = Body(s);
    SPlotTraceWithAllocate trace;
    SCompressionParameters p;
    ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
    EXPECT_EQ(trace.count, uint32_t(n));
  }
}

TEST(PlotTraceStream, AppendPlacesEveryPointSoTheLastLiesOneStepBeforeTheStart) {
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  Trace first{{0, 1, 2}, {10, 11, 12}};
  std::string s1 = Write(first, SCompressionParameters());
  std::string_view in1 = Body(s1);
  ASSERT_TRUE(ReadPlotTrace(in1, trace, p, false));

  Trace more{{100, 102}, {13, 14}};
  // This stream sends start 100 and step 2 instead of its x values.
  std::string s2 = Write(more, SCompressionParameters(ptfXStartStep));
  std::string_view in2 = Body(s2);
  ASSERT_TRUE(ReadPlotTrace(in2, trace, p, true));
  ASSERT_EQ(trace.count, 5u);
  const double y[] = {10, 11, 12, 13, 14};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(trace.y[i], y[i]);
    // The x values of the points already held are overwritten as well: the five points end up at
    // 90, 92, 94, 96 and 98, and the old 0, 1, 2 are gone.
    EXPECT_DOUBLE_EQ(trace.x[i], 100.0 - 5 * 2.0 + i * 2.0);
  }
  EXPECT_DOUBLE_EQ(trace.x[4], 100.0 - 2.0);
}

TEST(PlotTraceStream, AppendWithXArrayFillsOnlyTheNewPoints) {
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  Trace a{{1, 2}, {5, 6}}, b{{3, 4, 5}, {7, 8, 9}};
  // Both streams are written before the reads below fill p with what they decode.
  std::string s1 = Write(a, p), s2 = Write(b, p);
  std::string_view in1 = Body(s1), in2 = Body(s2);
  // Appending to an empty trace is allowed and simply fills it.
  ASSERT_TRUE(ReadPlotTrace(in1, trace, p, true));
  ASSERT_TRUE(ReadPlotTrace(in2, trace, p, true));
  ASSERT_EQ(trace.count, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(trace.x[i], 1.0 + i);
    EXPECT_EQ(trace.y[i], 5.0 + i);
  }
  EXPECT_TRUE(in2.empty());
}

TEST(PlotTraceStream, ReplaceShrinksTheTrace) {
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  Trace big = Ramp(50), small = Ramp(4);
  std::string s1 = Write(big, p), s2 = Write(small, p);
  std::string_view in1 = Body(s1), in2 = Body(s2);
  ASSERT_TRUE(ReadPlotTrace(in1, trace, p, false));
  // Replacing sets the count to that of the new trace; none of the 50 earlier points may remain in
  // use.
  ASSERT_TRUE(ReadPlotTrace(in2, trace, p, false));
  EXPECT_EQ(trace.count, 4u);
  EXPECT_EQ(trace.y[3], small.y[3]);
}

// Texts: the length in decimal digits, a ':' only for texts that begin with a digit or ':'.
TEST(PlotTraceStream, TextsTable) {
  struct Case {
    std::string text, field;
  };
  // Longer than the 255 characters a text may have, so the writer has to cut it.
  const std::string longText(300, 'a');
  const std::vector<Case> cases = {
      {"hello", "5hello"},
      {"2nd trace", "9:2nd trace"},
      {"7", "1:7"},
      {":x", "2::x"},
      {"mT", "2mT"},
      {longText, "255" + longText.substr(0, 255)},
  };
  Trace t{{0}, {1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    SCompressionParameters w;
    w.FirstText = c.text;
    w.SecondText = c.text;
    std::string s = Write(t, w);
    EXPECT_EQ(GetU32(s.data() + 100), uint32_t(ptfFirstText | ptfSecondText));
    // One sample and one x value take 16 bytes after the header, and the two texts follow
    // directly. The ':' keeps the length apart from the text: "92nd trace" would read as a length
    // of 92.
    EXPECT_EQ(s.substr(96 + 16 + 16), c.field + c.field);
    std::string_view in = Body(s);
    SPlotTraceWithAllocate trace;
    SCompressionParameters r;
    ASSERT_TRUE(ReadPlotTrace(in, trace, r, false));
    EXPECT_EQ(r.FirstText, c.text.substr(0, 255));
    EXPECT_EQ(r.SecondText, c.text.substr(0, 255));
    EXPECT_TRUE(in.empty());
  }
}

TEST(PlotTraceStream, TextsWithoutALeadingDigitKeepThePlainForm) {
  // Only a text that begins with a digit or ':' gets the ':' after its length: without one the
  // stream is byte for byte the plain layout, built here by hand.
  Trace t{{0.5, 1.5}, {-2, 3}};
  SCompressionParameters w(ptfExtraValue);
  w.FirstText = "hello";
  w.SecondText = "mT";
  w.ExtraValue = 7;
  // The zero bytes stand for the record, which is zero when none is given, and for the first four
  // bytes of the header.
  std::string expected(96 + 16 + 4 * 8, '\0');
  PutU32(expected.data() + 100, ptfFirstText | ptfSecondText | ptfExtraValue);
  PutI64(expected.data() + 104, 2);
  PutDouble(expected.data() + 112, -2);
  PutDouble(expected.data() + 120, 3);
  PutDouble(expected.data() + 128, 0.5);
  PutDouble(expected.data() + 136, 1.5);
  expected += "5hello2mT";
  // The extra value follows the texts without padding, here at offset 153. Its place is worked out
  // from the end after resizing, because growing a string may move its data.
  expected.resize(expected.size() + 8);
  PutDouble(expected.data() + expected.size() - 8, 7);
  EXPECT_EQ(Write(t, w), expected);
}

TEST(PlotTraceStream, TextFlagsFollowTheTexts) {
  // A caller's 0x20 without a text is dropped; a second text alone sets only 0x40.
  Trace t{{0}, {1}};
  SCompressionParameters w(ptfFirstText);
  w.SecondText = "name";
  std::string s = Write(t, w);
  // The writer derives both text bits from the texts themselves and ignores what the caller set
  // for them.
  EXPECT_EQ(GetU32(s.data() + 100), uint32_t(ptfSecondText));
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters r;
  // Preset to show that the reader leaves a text alone when the stream does not carry it.
  r.FirstText = "kept";
  ASSERT_TRUE(ReadPlotTrace(in, trace, r, false));
  EXPECT_EQ(r.FirstText, "kept");
  EXPECT_EQ(r.SecondText, "name");
}

TEST(PlotTraceStream, FurtherValuesAndExtraValueFollowTheTexts) {
  Trace t = Ramp(3);
  SCompressionParameters w(ptfFurtherValues | ptfExtraValue | ptfXStartStep);
  w.FirstText = "s";
  w.FurtherValues[0] = -1.5;
  w.FurtherValues[1] = 2.5;
  w.ExtraValue = 42;
  std::string s = Write(t, w);
  // The stream ends with the two further values and then the extra value, three doubles in all, so
  // they can be found from the end.
  EXPECT_EQ(GetDouble(s.data() + s.size() - 24), -1.5);
  EXPECT_EQ(GetDouble(s.data() + s.size() - 16), 2.5);
  EXPECT_EQ(GetDouble(s.data() + s.size() - 8), 42.0);
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters r;
  ASSERT_TRUE(ReadPlotTrace(in, trace, r, false));
  EXPECT_EQ(r.FirstText, "s");
  EXPECT_EQ(r.FurtherValues[0], -1.5);
  EXPECT_EQ(r.FurtherValues[1], 2.5);
  EXPECT_EQ(r.ExtraValue, 42.0);
  // The reader returns the flags as sent, including the text bit the writer added.
  EXPECT_EQ(r.Format, w.Format | ptfFirstText);
}

TEST(PlotTraceStream, LargeThinningFactorsAgreeOnBothEnds) {
  // Bits 16-31 are one unsigned factor for the writer and the reader alike.
  Trace t = Ramp(70000);
  // 40000 does not fit a signed 16-bit number and would turn negative there. 70000 / 40000 keeps
  // one point.
  std::string s = Write(t, SCompressionParameters(ThinBy(40000)));
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  EXPECT_EQ(p.Step, 40000);
  ASSERT_EQ(trace.count, 1u);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(PlotTraceStep(ptfThinning), 1);        // factor 0 counts as 1
  EXPECT_EQ(PlotTraceStep(0xFFFF0000u), 1);         // bit 0x1 clear: no thinning
  EXPECT_EQ(PlotTraceStep(0xFFFF0001u), 65535);
}

TEST(PlotTraceStream, ScaledTraceWithoutKeptSamplesCarriesNoRange) {
  Trace t = Ramp(2);
  SCompressionParameters w(ThinBy(3) | ptfUInt8);
  w.FirstText = "t";
  std::string s = Write(t, w);
  // Two points thinned by 3 leave no sample, so the range is left out despite the 8-bit flag. The
  // reader must know this too, or it would take the two text bytes "1t" for part of a range.
  EXPECT_EQ(s.size(), 96u + 16 + 2);
  std::string_view in = Body(s);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, trace, p, false));
  EXPECT_EQ(trace.count, 0u);
  EXPECT_EQ(p.FirstText, "t");
  EXPECT_TRUE(in.empty());
}

TEST(PlotTraceStream, TracesBackToBackReadInTurn) {
  Trace a = Ramp(4), b = Ramp(6);
  std::string s;
  ASSERT_TRUE(WritePlotTrace(s, SCompressionParameters(ptfUInt16), a.x.data(), a.y.data(), 4,
                             nullptr));
  // Marks where the second trace begins: the writer appends to the string and does not clear it.
  const std::size_t firstSize = s.size();
  ASSERT_TRUE(WritePlotTrace(s, SCompressionParameters(), b.x.data(), b.y.data(), 6, nullptr));
  std::string_view in = std::string_view(s).substr(96);
  SPlotTraceWithAllocate t1, t2;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(in, t1, p, false));
  // The first read must stop exactly at the record of the second trace.
  ASSERT_EQ(in.size(), s.size() - firstSize);
  // The reader does not skip records, so the caller removes the 96 bytes before each read.
  in.remove_prefix(96);
  ASSERT_TRUE(ReadPlotTrace(in, t2, p, false));
  EXPECT_EQ(t1.count, 4u);
  EXPECT_EQ(t2.count, 6u);
  EXPECT_EQ(t2.y[5], b.y[5]);
}

TEST(PlotTraceStream, WriterNeedsBothArrays) {
  std::vector<double> v(4, 1.0);
  std::string s = "keep";
  EXPECT_FALSE(WritePlotTrace(s, SCompressionParameters(), nullptr, v.data(), 4, nullptr));
  EXPECT_FALSE(WritePlotTrace(s, SCompressionParameters(), v.data(), nullptr, 4, nullptr));
  EXPECT_FALSE(WritePlotTrace(s, SCompressionParameters(), v.data(), v.data(), -1, nullptr));
  // One check covers the three refused calls, since anything they had added would still be in the
  // string.
  EXPECT_EQ(s, "keep");
}

// ---- refused input ----

namespace {

// Builds the 16 bytes that come after the record: four zero bytes, the flags, then the 64-bit
// count. The reader can take the result directly, without Body.
std::string Header(uint32_t flags, int64_t n) {
  std::string s(16, '\0');
  PutU32(s.data() + 4, flags);
  PutI64(s.data() + 8, n);
  return s;
}

// A trace of 3 points, its arrays marked so that a change would show.
struct Held {
  SPlotTraceWithAllocate trace;
  SCompressionParameters params;
  // The texts and the count are set to values that none of the damaged streams contain, so a
  // partly finished read would show.
  Held() {
    trace.Allocate(3);
    for (int i = 0; i < 3; ++i)
      trace.x[i] = trace.y[i] = 100 + i;
    params.FirstText = "before";
    params.Count = 77;
  }
  void ExpectUnchanged() const {
    // The count is asserted first, so the loop does not read points the trace no longer has.
    ASSERT_EQ(trace.count, 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(trace.x[i], 100 + i);
      EXPECT_EQ(trace.y[i], 100 + i);
    }
    EXPECT_EQ(params.FirstText, "before");
    EXPECT_EQ(params.Count, 77);
  }
};

} // namespace

TEST(PlotTraceStreamMalformed, RefusedWithTraceAndStreamUntouched) {
  struct Case {
    const char *what;
    std::string bytes;
    const char *error;
  };
  // Zero points, so the text field starts right after the header and the cases below need to add
  // just its bytes.
  const std::string oneText = Header(ptfFirstText, 0);
  // Several streams stop one byte short of what they announce: 200 8-bit samples need 16 + 200 +
  // 1600 bytes and get 1815, and two double points need 32 and get 31. The 20-digit length is
  // larger than a 64-bit number can hold and must still be refused as too long. "10:abc" has a
  // valid length but three of its ten characters.
  const std::vector<Case> cases = {
      {"empty", "", "Stream is zero-length."},
      {"one byte", std::string(1, '\0'), "Stream is zero-length."},
      {"short header", std::string(15, '\0'), "Stream is zero-length."},
      {"header alone, points missing", Header(0, 1), "Plot trace announces more points than it holds."},
      {"negative count", Header(0, -5), "Plot trace has a negative point count."},
      {"huge count", Header(0, std::numeric_limits<int64_t>::max()),
       "Plot trace has more points than a trace can hold."},
      {"count beyond the bytes", Header(0, 1000000) + std::string(64, '\0'),
       "Plot trace announces more points than it holds."},
      {"8-bit count beyond the bytes", Header(ptfUInt8, 200) + std::string(16 + 199 + 200 * 8, 'a'),
       "Plot trace announces more points than it holds."},
      {"x array cut off", Header(0, 2) + std::string(16 + 15, '\0'),
       "Plot trace announces more points than it holds."},
      {"range cut off", Header(ptfUInt16, 1) + std::string(15, '\0'), "Plot trace is truncated."},
      {"text of 256", oneText + "256" + std::string(256, 'x'),
       "Plot trace text is longer than 255 characters."},
      {"text of many digits", oneText + "99999999999999999999x",
       "Plot trace text is longer than 255 characters."},
      {"text without length", oneText + "abc", "Plot trace text has no length."},
      {"text cut off", oneText + "10:abc", "Plot trace is truncated."},
      {"text missing", oneText, "Plot trace is truncated."},
      {"further values cut off", Header(ptfFurtherValues, 0) + std::string(15, '\0'),
       "Plot trace is truncated."},
      {"extra value cut off", Header(ptfExtraValue | ptfXStartStep, 0) + std::string(16 + 7, '\0'),
       "Plot trace is truncated."},
  };
  // Appending works on the arrays already held, so the refusals are checked in that mode as well.
  for (bool append : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (append ? " (append)" : ""));
      // A fresh trace for each case, so one failure cannot spoil the next.
      Held h;
      std::string_view in = c.bytes;
      std::string error;
      EXPECT_FALSE(ReadPlotTrace(in, h.trace, h.params, append, &error));
      EXPECT_EQ(error, c.error);
      // The view must not have moved, so the caller still stands at the start of the refused
      // trace.
      EXPECT_EQ(in.size(), c.bytes.size());
      h.ExpectUnchanged();
    }
  }
}

TEST(PlotTraceStreamMalformed, EveryCutOfAValidStreamIsRefused) {
  Trace t = Ramp(9);
  // The flags announce every optional part, so whichever part a cut falls in, bytes are missing.
  // The body is 16 header, 16 range, 8 code, 32 x, 5 + 5 text, 16 further and 8 extra bytes: 106
  // in all.
  SCompressionParameters w(ThinBy(2) | ptfUInt16 | ptfFurtherValues | ptfExtraValue);
  w.FirstText = "1st";
  w.SecondText = "name";
  // Copied into a string, because the view from Body points into a temporary that ends with this
  // statement.
  std::string body(Body(Write(t, w)));
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    Held h;
    std::string_view in(body.data(), cut);
    EXPECT_FALSE(ReadPlotTrace(in, h.trace, h.params, false));
    h.ExpectUnchanged();
  }
  std::string_view whole = body;
  Held h;
  // The uncut body is accepted, which shows that the refusals above come from the cuts alone.
  EXPECT_TRUE(ReadPlotTrace(whole, h.trace, h.params, false));
}

TEST(PlotTraceStreamMalformed, AppendBeyondTheTraceLimitIsRefused) {
  // 2^32 - 2 points already held cannot take three more; the check comes before any sizing.
  SPlotTraceWithAllocate trace;
  // Only the count is set and no arrays exist, so the refusal must come before any point is
  // touched. In 32 bits the sum 4294967294 + 3 would wrap round to 1 and look small enough.
  trace.count = std::numeric_limits<uint32_t>::max() - 1;
  // Range, three codes and three x values are complete, so the limit is the one reason left to
  // refuse.
  std::string bytes = Header(ptfUInt8, 3) + std::string(16 + 3 + 24, '\0');
  std::string_view in = bytes;
  std::string error;
  SCompressionParameters p;
  EXPECT_FALSE(ReadPlotTrace(in, trace, p, true, &error));
  EXPECT_EQ(error, "Plot trace has more points than a trace can hold.");
  trace.count = 0; // it owns no arrays
}
