// TDMS: the encoders' exact bytes, segment offsets beyond 4 GiB, and the export of the fixture
// read back by an independent reader written from the published format (read_tdms.py).
#include "core/ByteCoding.h"
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "storage/TdmsExport.h"
#include "storage/TdmsWriter.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

using namespace savefixture;

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b)
    s += char(c);
  return s;
}

// The reader's lines for the file; fails the test when the reader refuses it.
std::vector<std::string> ReadBack(const TempDir &dir, const std::string &file) {
  const std::string dump = dir.File("dump.txt");
  EXPECT_TRUE(RunPython("read_tdms.py", "'" + file + "' > '" + dump + "'"));
  std::vector<std::string> lines;
  std::istringstream in(TempDir::Read(dump));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The values of a "data" line.
std::vector<double> DataValues(const std::string &line) {
  std::istringstream in(line);
  std::string word;
  for (int i = 0; i < 4; ++i)
    in >> word;
  std::vector<double> v;
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

bool Has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> Starting(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &l : lines)
    if (l.rfind(prefix, 0) == 0)
      out.push_back(l);
  return out;
}

std::string Export(SExperiment &e, const TempDir &dir, const SSaveFormat &f, bool sizeLimit = false) {
  std::ostringstream out;
  EXPECT_TRUE(e.SaveFormatToStream(8, out, f, sizeLimit));
  const std::string file = dir.File("x.tdms");
  TempDir::Write(file, out.str());
  return file;
}

} // namespace

TEST(TdmsWriter, EncoderBytes) {
  EXPECT_EQ(TdmsString(""), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(TdmsRawDataIndex(-1, 9, 1, 77), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TdmsRawDataIndex(20, 9, 1, 0x100000002LL),
            Bytes({20, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(TdmsObjectHeader("/", 9), Bytes({1, 0, 0, 0, '/', 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}));
  EXPECT_EQ(TdmsLeadIn(14, 4713, 1, 2).substr(0, 12), Bytes({'T', 'D', 'S', 'm', 14, 0, 0, 0, 0x69, 0x12, 0, 0}));
  EXPECT_EQ(TdmsInt32Property("a", -2), Bytes({1, 0, 0, 0, 'a', 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TdmsUInt32Property("a", 7).substr(5, 4), Bytes({7, 0, 0, 0}));
  EXPECT_EQ(TdmsDoubleProperty("a", 1.0).substr(5), Bytes({0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(TdmsStringProperty("k", "vv"), Bytes({1, 0, 0, 0, 'k', 0x20, 0, 0, 0, 2, 0, 0, 0, 'v', 'v'}));
}

TEST(TdmsWriter, TimeStampsCountFrom1904) {
  UseUtc();
  std::tm epoch{};
  ASSERT_TRUE(gmtime_r(&(const std::time_t &)std::time_t(0), &epoch));
  const std::string p = TdmsTimeProperty("t", epoch);
  ASSERT_EQ(p.size(), 5u + 4 + 16);
  EXPECT_EQ(corvane::GetU32(p.data() + 5), 0x44u);
  EXPECT_EQ(corvane::GetU64(p.data() + 9), 0u) << "no fraction";
  EXPECT_EQ(corvane::GetI64(p.data() + 17), 2082844800);
  EXPECT_EQ(corvane::GetI64(TdmsTimeStampProperty("t", 0).data() + 17), 0);
}

TEST(TdmsWriter, PathsDoubleApostrophes) {
  EXPECT_EQ(TdmsGroupPath("axis"), "/'axis'");
  EXPECT_EQ(TdmsChannelPath("streams", "it's"), "/'streams'/'it''s'");
  EXPECT_EQ(TdmsQuotedName("''"), "''''''");
}

TEST(TdmsWriter, SegmentOffsetsBeyondFourGiB) {
  TempDir dir;
  const std::string file = dir.File("big.tdms");
  std::fstream out(file, std::ios::out | std::ios::in | std::ios::binary | std::ios::trunc);
  const int64_t start = (int64_t(5) << 30) + 3; // a sparse file: nothing is written before
  out.seekp(start);
  STdmsSegment segment(out, tdms::kTocMetaNewList);
  const std::string meta = TdmsUInt32(1) + TdmsObjectHeader("/", 0);
  out.write(meta.data(), std::streamsize(meta.size()));
  ASSERT_TRUE(segment.Finish());
  EXPECT_EQ(int64_t(out.tellp()), start + 28 + int64_t(meta.size())) << "positioned at the end";
  out.seekg(start);
  char lead[28];
  ASSERT_TRUE(out.read(lead, 28));
  EXPECT_EQ(std::string(lead, 4), "TDSm");
  EXPECT_EQ(corvane::GetU64(lead + 12), meta.size()) << "next segment: the length minus 28";
  EXPECT_EQ(corvane::GetU64(lead + 20), meta.size()) << "no raw data: the same offset";
}

TEST(TdmsExport, FixtureReadsBackWithTheIndependentReader) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  const std::string file = Export(e, dir, Format(0));
  const auto lines = ReadBack(dir, file);
  const auto segments = Starting(lines, "segment ");
  ASSERT_EQ(segments.size(), 4u) << TempDir::Read(dir.File("dump.txt"));
  EXPECT_EQ(segments[0].substr(0, 20), "segment 0 at 0 toc 6");
  EXPECT_NE(segments[0].find("version 4713"), std::string::npos);
  EXPECT_NE(segments[0].find("objects 14"), std::string::npos) << "12 and the two streams";
  EXPECT_NE(segments[1].find(" toc 10 "), std::string::npos);
  EXPECT_NE(segments[1].find("objects 2"), std::string::npos);
  EXPECT_NE(segments[2].find("objects 3"), std::string::npos) << "devices, A, B";
  EXPECT_NE(segments[3].find("objects 3"), std::string::npos);
  EXPECT_EQ(lines.back(), "end 4 " + std::to_string(TempDir::Read(file).size()));

  for (const std::string &l : std::vector<std::string>{"property origin string 'CORVANE'", "property demon string '1.2.3'",
                        "property name string 'Fixture'", "property normalized string 'false'",
                        "property tformat i32 2", "property stream_axis i32 256",
                        "object /'axis' raw none properties 5", "property transient string 'T,8,1,a,b'",
                        "property sweep1 string 'P,1,1'", "property PackAxis i32 2",
                        "object /'aquisition' raw none properties 2", "object /'params' raw none properties 4",
                        "object /'decision' raw none properties 1",
                        "object /'streams'/'Im' raw none properties 8", "property unit string 'mV'",
                        "property scans u32 4", "property dims u32 2", "property dim1 u32 8",
                        "property dim2 u32 3", "property dim3 u32 1",
                        "property program string 'pulse 10ns\\ndetect a'",
                        "object /'eachpoint' raw none properties 1",
                        "property dfScopeBaselineOpt i32 1", "property State i32 1",
                        "property Time string '1.5 s'",
                        "object /'streams'/'Re' raw single,1,24 properties 1",
                        "property dwelltime double 2e-06", "object /'devices' raw none properties 0",
                        "property starttime time 0:" + std::to_string(int64_t(kStart) + 2082844800),
                        "property finishtime time 0:" + std::to_string(int64_t(kFinish) + 2082844800),
                        "property totaltime string '1h 2min 5s'",
                        "object /'sample_info' raw none properties 2",
                        "property Notes string 'first line\\n\\nthird line'",
                        "object /'exp_info' raw none properties 2"})
    EXPECT_TRUE(Has(lines, l)) << l;
  EXPECT_EQ(Starting(lines, "object /'devices'/"),
            (std::vector<std::string>{"object /'devices'/'A' raw none properties 3",
                                      "object /'devices'/'B' raw none properties 1"}));
  const auto data = Starting(lines, "data ");
  ASSERT_EQ(data.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(data[std::size_t(k)].rfind(std::string("data /'streams'/'") + (k ? "Im" : "Re") + "' single 24 ", 0), 0u);
    std::vector<double> want;
    for (uint32_t i = 0; i < kPoints * kSweep; ++i)
      want.push_back(Value(k, i));
    EXPECT_EQ(DataValues(data[std::size_t(k)]), want);
  }
}

TEST(TdmsExport, DoublesNormalisedAndApostrophesRoundTrip) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.streams[0]->name = "it's";
  SSaveFormat f = Format(sfDoubles | sfNormalized);
  const auto lines = ReadBack(dir, Export(e, dir, f));
  EXPECT_TRUE(Has(lines, "object /'streams'/'it''s' raw double,1,24 properties 1"));
  EXPECT_TRUE(Has(lines, "property scans u32 1")) << "normalised data count one scan";
  EXPECT_FALSE(Has(lines, "property scans u32 3"));
  const auto data = Starting(lines, "data /'streams'/'it''s' double 24 ");
  ASSERT_EQ(data.size(), 1u);
  const auto values = DataValues(data[0]);
  ASSERT_EQ(values.size(), 24u);
  for (uint32_t i = 0; i < 24; ++i)
    EXPECT_EQ(values[i], Value(0, i) / 3) << "divided in double precision, written as double";
}

TEST(TdmsExport, StreamsWithoutValuesAreAnnouncedWithoutRawData) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.streams[0]->FreeArrays();
  SaveLog log;
  const auto lines = ReadBack(dir, Export(e, dir, Format(0)));
  EXPECT_TRUE(Has(lines, "object /'streams'/'Re' raw none properties 1"));
  EXPECT_TRUE(Has(lines, "object /'streams'/'Im' raw single,1,24 properties 1"));
  EXPECT_EQ(Starting(lines, "data ").size(), 1u);
  EXPECT_NE(log.Texts().find("SExperiment|1|TDMS export: stream \"Re\" is written without its values (no data)."),
            std::string::npos)
      << log.Texts();
}

TEST(TdmsExport, StreamsOverTheSizeLimitAreAnnouncedWithoutRawData) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.streams[1]->capacity = SDataStream::kSizeLimit + 1; // stands for a stream that large
  SaveLog log;
  auto lines = ReadBack(dir, Export(e, dir, Format(0), true));
  EXPECT_TRUE(Has(lines, "object /'streams'/'Im' raw none properties 1"));
  EXPECT_NE(log.Texts().find("\"Im\" is written without its values (over the size limit)"), std::string::npos);
  lines = ReadBack(dir, Export(e, dir, Format(0), false));
  EXPECT_TRUE(Has(lines, "object /'streams'/'Im' raw single,1,24 properties 1"));
}

TEST(TdmsExport, EveryDeviceSettingSurvivesAReaderThatKeepsTheLastListingOfAnObject) {
  TempDir dir;
  SExperiment e;
  Load(e, dir);
  // 40 settings of 7 devices, interleaved as a configuration lists them; one name repeats.
  e.ClearDeviceSettings();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string device = "Dev" + std::to_string(i % 7), key = "Key" + std::to_string(i);
    e.AddDeviceSettings(device, key, "v" + std::to_string(i));
    expected.push_back("kept /'devices'/'" + device + "' " + key + " string 'v" + std::to_string(i) + "'");
  }
  e.AddDeviceSettings("Dev3", "Key3", "later");
  expected[3] = "kept /'devices'/'Dev3' Key3 string 'later'";
  std::ostringstream out;
  ASSERT_TRUE(TdmsExportExperiment(e, out, Format(0), true, false));
  TempDir::Write(dir.File("devices.tdms"), out.str());
  const std::string dump = dir.File("dump.txt");
  ASSERT_TRUE(RunPython("read_tdms.py", "'" + dir.File("devices.tdms") + "' --last-listing > '" + dump + "'"));
  std::vector<std::string> lines;
  std::istringstream in(TempDir::Read(dump));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  const auto kept = Starting(lines, "kept /'devices'/'");
  EXPECT_EQ(kept.size(), 40u) << TempDir::Read(dump);
  for (const std::string &line : expected)
    EXPECT_TRUE(Has(kept, line)) << line;
  EXPECT_EQ(Starting(lines, "object /'devices'/").size(), 7u) << "one object per device";
}

TEST(TdmsExport, SkippedOrAcquiringStreamsGiveThreeSegments) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.SetDataState(2);
  e.ClearDeviceSettings();
  std::ostringstream out;
  EXPECT_TRUE(TdmsExportExperiment(e, out, Format(0), false, false));
  TempDir::Write(dir.File("three.tdms"), out.str());
  auto lines = ReadBack(dir, dir.File("three.tdms"));
  EXPECT_EQ(Starting(lines, "segment ").size(), 3u);
  EXPECT_TRUE(Has(lines, "object /'devices' raw none properties 0"));
  e.SetDataState(0);
  std::ostringstream skipped;
  EXPECT_TRUE(TdmsExportExperiment(e, skipped, Format(0), true, false));
  EXPECT_EQ(skipped.str(), out.str());
}
