// The ASCII export, read by numpy.loadtxt: the three layouts, the exact title line, the
// prefix of the X column, and values written exactly (int32 sums beyond 1e6, floats, doubles).
#include "core/ByteCoding.h"
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace savefixture;

namespace {

// An experiment from a small header: the sweep lines, stream names and units, triggers and
// element type; every stream's value i is base + i * step (k the stream's index).
struct SAsciiCase {
  std::string sweep, names = "Y", units = "V";
  int triggers = 1, tformat = 2;
  double base = 0, step = 0.5;
};

void Build(SExperiment &e, const TempDir &dir, const SAsciiCase &c) {
  const std::string header = "[general]\nversion = 1.1\nname = A\ntformat = " + std::to_string(c.tformat) +
                             "\n[sweep]\n" + c.sweep + "\n[streams]\nnames = " + c.names +
                             "\nunits = " + c.units + "\ndwelltime = 1 ns\ntriggers = " +
                             std::to_string(c.triggers) +
                             "\n[params]\nB0 = 2 ns, 4 ns, 6 ns;p;Unknown device\nB1 = 1 V, 2 V;p;Unknown device\n";
  TempDir::Write(dir.File("a.exp"), header);
  ASSERT_TRUE(e.Load(dir.File("a.exp"), false));
  for (std::size_t k = 0; k < e.streams.size(); ++k) {
    SDataStream &s = *e.streams[k];
    std::string bytes;
    for (uint32_t i = 0; i < s.total; ++i)
      corvane::AppendDouble(bytes, c.base + k * 1000 + i * c.step);
    std::istringstream in(bytes);
    ASSERT_TRUE(s.ReadData(in, false));
  }
}

std::string Ascii(SExperiment &e, int options, char sep = ' ') {
  SSaveFormat f = Format(sfAscii);
  f.asciiOptions = options;
  f.separator = sep;
  std::ostringstream out;
  EXPECT_TRUE(e.SaveFormatToStream(16, out, f));
  return out.str();
}

std::vector<std::vector<double>> LoadTxt(const TempDir &dir, const std::string &text, int skip) {
  TempDir::Write(dir.File("a.dat"), text);
  EXPECT_TRUE(RunPython("read_ascii.py", "'" + dir.File("a.dat") + "' " + std::to_string(skip) + " > '" +
                                             dir.File("a.txt") + "'"));
  std::vector<std::vector<double>> rows;
  std::istringstream in(TempDir::Read(dir.File("a.txt")));
  std::string line;
  std::getline(in, line); // shape
  while (std::getline(in, line)) {
    std::istringstream r(line.substr(4));
    rows.emplace_back();
    for (double x; r >> x;)
      rows.back().push_back(x);
  }
  return rows;
}

// The X column keeps six significant digits; the values must be exact.
void ExpectRow(const std::vector<double> &row, const std::vector<double> &want) {
  ASSERT_EQ(row.size(), want.size());
  EXPECT_NEAR(row[0], want[0], std::abs(want[0]) * 1e-6);
  for (std::size_t i = 1; i < row.size(); ++i)
    EXPECT_EQ(row[i], want[i]) << "column " << i;
}

} // namespace

const char *kSingle = "transient = T,4,1,a\nsweep0 = P,1,1";
const char *kTwoOnX = "transient = T,4,1,a,b\nsweep0 = X,3,1,B0\nsweep1 = P,1,1";

TEST(AsciiExport, Layout1OneTraceTitleAndRows) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {kSingle});
  const std::string text = Ascii(e, 3);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "X [s]  Y [V]\n");
  EXPECT_NE(text.find("\n0  0\n1e-09  0.5\n"), std::string::npos);
  const auto rows = LoadTxt(dir, text, 1);
  ASSERT_EQ(rows.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i)
    ExpectRow(rows[i], {i * 1e-9, i * 0.5});
  // Options 2: rows without the title; options 1: the title and rows without the X column.
  EXPECT_EQ(Ascii(e, 2), text.substr(text.find('\n') + 1));
  EXPECT_EQ(Ascii(e, 1), "Y [V]\n0\n0.5\n1\n1.5\n");
  EXPECT_EQ(Ascii(e, 0), "0\n0.5\n1\n1.5\n");
}

TEST(AsciiExport, Layout1TwoTracesAlongASweep) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {kTwoOnX, "Re, Im", "V, mV"});
  const std::string text = Ascii(e, 3, '\t');
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "X [s]\t  Re/0\t  Im/0\t  Re/1\t  Im/1\t  Re/2\t  Im/2\n");
  const auto rows = LoadTxt(dir, text, 1);
  ASSERT_EQ(rows.size(), 4u);
  for (uint32_t m = 0; m < 4; ++m) {
    std::vector<double> want{m * 1e-9};
    for (uint32_t n = 0; n < 3; ++n)
      for (int k = 0; k < 2; ++k)
        want.push_back(k * 1000 + (m + 4 * n) * 0.5);
    ExpectRow(rows[m], want);
  }
}

TEST(AsciiExport, PointStreamsAlongTheSweepGetLinesOfTheirOwn) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {"transient = T,2,1,a\nsweep0 = X,3,1,B0,c\nsweep1 = P,1,1"});
  ASSERT_EQ(e.streams.size(), 2u);
  EXPECT_EQ(Ascii(e, 2), "0 1000 1000.5 1001 \n"
                         "0  0  1  2\n"
                         "1e-09  0.5  1.5  2.5\n");
}

// A point stream along the second sweep (alignShift 2) has no place in the lines: it is left
// out, and the file is what it would be without it.
TEST(AsciiExport, PointStreamsOfTheOuterSweepAreLeftOut) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {"transient = T,2,1,a\nsweep0 = X,3,1,B0\nsweep1 = Y,2,1,B1,c\nsweep2 = P,1,1"});
  ASSERT_EQ(e.streams.size(), 2u);
  const std::string text = Ascii(e, 3);
  EXPECT_EQ(e.streams[1]->alignShift, 2u);
  EXPECT_EQ(text, "X [s]   Y/0   Y/1   Y/2\n"
                  "0  0  1  2\n"
                  "1e-09  0.5  1.5  2.5\n"
                  "0  3  4  5\n"
                  "1e-09  3.5  4.5  5.5\n");
  EXPECT_EQ(text.find("1000"), std::string::npos) << "no value of the point stream";
}

TEST(AsciiExport, Layout2SeveralTracesAlongTheSignal) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {"transient = T,4,1,a\nsweep0 = X,3,1,B0\nsweep1 = P,1,1", "Y", "V", 2});
  const std::string text = Ascii(e, 3);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "X [s]  Y0/0  Y1/0  Y0/1  Y1/1  Y0/2  Y1/2\n");
  const auto rows = LoadTxt(dir, text, 1);
  ASSERT_EQ(rows.size(), 4u);
  const uint32_t L = 4, D0 = 8;
  for (uint32_t r = 0; r < L; ++r) {
    std::vector<double> want{r * 1e-9};
    for (uint32_t n = 0; n < 3; ++n)
      for (uint32_t q = 0; q < 2; ++q)
        want.push_back((q * L + r + D0 * n) * 0.5);
    ExpectRow(rows[r], want);
  }
}

TEST(AsciiExport, Layout3SinglePointTracesWithThePrefixOfX) {
  TempDir dir;
  SExperiment e;
  Build(e, dir, {"transient = F,4,1,a\nsweep0 = X,3,1,B0\nsweep1 = P,1,1", "Y", "V", 2});
  const std::string text = Ascii(e, 3);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "X [ns]   Y0[V] Y1[V]\n") << "X from 2e-9 s is in ns";
  EXPECT_EQ(text.substr(text.find('\n') + 1, 3), "2  ") << "2, not 2e-09";
  const auto rows = LoadTxt(dir, text, 1);
  ASSERT_EQ(rows.size(), 3u);
  for (uint32_t n = 0; n < 3; ++n) {
    std::vector<double> want{2.0 * (n + 1)};
    for (uint32_t m = 0; m < 8; ++m)
      want.push_back((m + 8 * n) * 0.5);
    ExpectRow(rows[n], want);
  }
}

TEST(AsciiExport, ValuesAreExactInTheirElementType) {
  TempDir dir;
  const struct {
    int tformat;
    double base, step;
  } cases[] = {{0, 1234567, 1000.0}, {1, 0.1, 0.3}, {2, 0.1, 0.2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tformat);
    SExperiment e;
    Build(e, dir, {kSingle, "Y", "V", 1, c.tformat, c.base, c.step});
    const auto rows = LoadTxt(dir, Ascii(e, 2), 0);
    ASSERT_EQ(rows.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
      const double v = c.base + i * c.step;
      if (c.tformat == 1)
        EXPECT_EQ(float(rows[i][1]), float(v)) << "the float's shortest text reads back to it";
      else
        EXPECT_EQ(rows[i][1], v) << i;
    }
  }
  SExperiment e;
  Build(e, dir, {kSingle, "Y", "V", 1, 0, 2000000000, 1});
  EXPECT_NE(Ascii(e, 0).find("2000000003\n"), std::string::npos) << "int32 sums stay exact";
}

TEST(AsciiExport, NoTraceStreamsWriteNothing) {
  SExperiment e;
  EXPECT_EQ(Ascii(e, 3), "");
}
