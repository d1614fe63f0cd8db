// The MAT v5 export, read by SciPy and by GNU Octave: variables in order, texts, the "Streams"
// structure array with column-major data, a second export to the same name, reading back
// through our MAT store.
#include "experiment/Experiment.h"
#include "storage/MatExport.h"
#include "storage/SaveFormat.h"
#include "streams/MatioWrapper.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace savefixture;

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::vector<std::string> ScipyRead(const TempDir &dir, const std::string &file) {
  EXPECT_TRUE(RunPython("read_mat.py", "'" + file + "' > '" + dir.File("scipy.txt") + "'"));
  return Lines(TempDir::Read(dir.File("scipy.txt")));
}

std::vector<std::string> OctaveRead(const TempDir &dir, const std::string &file) {
  EXPECT_TRUE(RunScript("octave-cli --no-gui --quiet", "read_mat.m", "'" + file + "' > '" +
                                                                     dir.File("octave.txt") + "' 2>&1"))
      << TempDir::Read(dir.File("octave.txt"));
  return Lines(TempDir::Read(dir.File("octave.txt")));
}

bool Has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines)
    s += l + "\n";
  return s;
}

const char *kVariables = "variables general text sweep acquisition parameters decision program presetup "
                         "postsetup eachpoint scope pack warmup DeviceSettings Streams sample_info exp_info";

class MatExport : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Load(e, dir));
    ASSERT_EQ(e.streams[0]->rank, 2u);
    file = dir.File("x.mat");
  }
  TempDir dir;
  SExperiment e;
  std::string file;
};

} // namespace

TEST_F(MatExport, ScipyReadsEveryVariableInOrder) {
  ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
  const auto lines = ScipyRead(dir, file);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kVariables);
  for (const std::string l :
       {"text general.version '1.1'", "text general.demon '1.2.3'", "text general.name 'Fixture'",
        "text general.dconfig 'simulated.cfg'", "text general.normalized 'false'",
        "text general.starttime 'Tue Nov 14 22:13:20 2023\\n'", "text general.totaltime '1h 2min 5s'",
        "text general.tformat '2'", "text general.stream_axis '256'", "text general.no_auto_save '0'",
        "text text ''", "text sweep.transient 'T,8,1,a,b'", "text sweep.sweep0 'X,3,1,B0,L1,L2,L3,D'",
        "text acquisition.a ';a;Unknown device'", "text parameters.B0 '3400 G, 3410 G, 3420 G;p;Unknown device'",
        "text program 'pulse 10ns\\ndetect a\\n'", "text eachpoint.Wait '5 ms;Unknown device'",
        "text scope.dfScopeBaselineOpt '1'", "text pack.PackAxis '2'", "text warmup.WarmUpTime '1.5 s'",
        "device A.Gain '10'", "device A.Offset '2 mV'", "device B.Mode 'fast'", "streams (1, 2)",
        "stream 0 name 'Re'", "stream 1 unit 'mV'", "stream 0 dwelltime '2e-06'", "stream 0 triggers '1'",
        "stream 1 scans '4'", "text sample_info.Notes 'first line\\n\\nthird line'",
        "text exp_info.Purpose 'calibration'"})
    EXPECT_TRUE(Has(lines, l)) << l << "\n" << Joined(lines);
  // The long value is one text, never in pieces.
  EXPECT_TRUE(Has(lines, "text parameters.L3 '" + LongText(2042 - kEntryTail) + ";p;Unknown device'"));
  // data[i, j] == flat[i + D0 j]: column-major order gives the flat order back.
  for (int k = 0; k < 2; ++k) {
    const std::string head = "data " + std::to_string(k) + " float32 (8, 3) ";
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(it, lines.end()) << head << "\n" << Joined(lines);
    std::istringstream in(it->substr(head.size()));
    std::vector<double> values, want;
    for (double x; in >> x;)
      values.push_back(x);
    for (uint32_t i = 0; i < kPoints * kSweep; ++i)
      want.push_back(Value(k, i));
    EXPECT_EQ(values, want);
  }
}

TEST_F(MatExport, OctaveReadsTheFileAndItsFieldNames) {
  e.AddDeviceSettings("A", "A Scale", "3");
  e.sampleInfo[0].name = "No Responce";
  ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
  const auto lines = OctaveRead(dir, file);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kVariables) << Joined(lines);
  for (const char *l : {"general.tformat 2", "general.name Fixture", "general.starttime Tue Nov 14 22:13:20 2023",
                        "streams 1x2", "data 0 single 8x3 -3", "data 1 single 8x3 2397"})
    EXPECT_TRUE(Has(lines, l)) << l << "\n" << Joined(lines);
  // Octave keeps field names that are not identifiers as they are.
  EXPECT_TRUE(Has(lines, "fields A [A Scale] [Gain] [Offset] [Scale]")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "fields sample_info [No Responce] [Notes]")) << Joined(lines);
}

TEST_F(MatExport, RankOneStreamsAreColumnsAndNormalisedValuesDivide) {
  e.streams[1]->rank = 1;
  e.streams[1]->dims = {kPoints * kSweep, 1, 1, 1};
  ASSERT_TRUE(MatExportExperiment(e, file, Format(sfNormalized)));
  const auto lines = ScipyRead(dir, file);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string &l) { return l.rfind("data 1 float32 (24, 1) 24.25 ", 0) == 0; }))
      << "97 / 4 first\n" << Joined(lines);
  EXPECT_TRUE(Has(lines, "text general.normalized 'true'"));
}

TEST_F(MatExport, SecondExportToTheSameNameHoldsOnlyTheSecond) {
  ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
  e.name = "Second";
  e.ClearDeviceSettings();
  e.streams.pop_back();
  ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
  const auto lines = ScipyRead(dir, file);
  EXPECT_TRUE(Has(lines, "text general.name 'Second'"));
  EXPECT_TRUE(Has(lines, "streams (1, 1)"));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("device ", 0) == 0; }));
}

TEST_F(MatExport, ReadsBackThroughTheStore) {
  // Blank lines inside the program are the program's own: they come back.
  e.programText = {"pulse 10ns", "", "", "detect a"};
  ASSERT_TRUE(e.SaveAll2File(dir.File("x"), Format(sfMat), false));
  SMatioWrapper mat(file, SMatioWrapper::Mode::ReadOnly);
  EXPECT_EQ(mat.ReadString("general", "name", "-"), "Fixture");
  EXPECT_EQ(mat.ReadString("", "program", "-"), "pulse 10ns\n\n\ndetect a\n");
  std::vector<std::string> program;
  mat.ReadSectionLines("program", program);
  EXPECT_EQ(program, (std::vector<std::string>{"pulse 10ns", "", "", "detect a"}));
  EXPECT_EQ(mat.ReadString("Streams", "name", "-"), "Re");
  EXPECT_EQ(mat.ReadString("Streams", "data", "-"), "-") << "a number array is no text";
  EXPECT_FALSE(mat.ValueExists("", "general"));
  EXPECT_FALSE(mat.ValueExists("params", "B0"));
  EXPECT_TRUE(mat.ValueExists("parameters", "B0"));
  // And the loader takes the MAT header like a text one.
  SExperiment back;
  PrepareForLoad(back);
  ASSERT_TRUE(back.Load(file, false));
  EXPECT_EQ(back.name, "Fixture");
  EXPECT_EQ(back.programText, e.programText);
  ASSERT_EQ(back.streams.size(), 2u);
}

// The values of a stream in the export: the current scan (B) while no scan has completed,
// the accumulated sum (A) from the first completed scan on.
TEST_F(MatExport, TheCurrentScanIsExportedOnlyBeforeTheFirstCompletedScan) {
  SDataStream &s = *e.streams[0];
  ASSERT_TRUE(s.twoBuffer);
  s.AllocateBuffers(0, true);
  std::vector<double> scan(kPoints * kSweep);
  for (uint32_t i = 0; i < scan.size(); ++i)
    scan[i] = 1000.0 + i;
  for (uint32_t j = 0; j < kSweep; ++j) {
    SStreamDest d;
    d.offset = int32_t(j * kPoints);
    s.SetDoubleData(d, scan.data() + j * kPoints, kPoints, true);
  }
  const struct {
    int32_t scans;
    bool current;
  } cases[] = {{0, true}, {1, false}, {3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scans);
    s.SetScans(c.scans);
    ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
    const auto lines = ScipyRead(dir, file);
    const std::string head = "data 0 float32 (8, 3) ";
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(it, lines.end()) << Joined(lines);
    std::istringstream in(it->substr(head.size()));
    std::vector<double> values, want;
    for (double x; in >> x;)
      values.push_back(x);
    for (uint32_t i = 0; i < kPoints * kSweep; ++i)
      want.push_back(c.current ? scan[i] : Value(0, i));
    EXPECT_EQ(values, want);
  }
}

TEST(MatExportEmpty, AnExperimentWithoutStreamsOrSettings) {
  TempDir dir;
  SExperiment e;
  const std::string file = dir.File("empty.mat");
  ASSERT_TRUE(MatExportExperiment(e, file, Format(0)));
  const auto lines = ScipyRead(dir, file);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kVariables);
  EXPECT_TRUE(Has(lines, "streams (1, 0)")) << Joined(lines);
}
