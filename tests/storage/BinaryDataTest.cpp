// The ".d01" binary data file, read by an independent numpy reader (read_d01.py) from its
// layout: shape records, values, the float flag and the normalise bit; golden sizes.
#include "core/ByteCoding.h"
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace savefixture;

namespace {

std::vector<std::string> NumpyRead(const TempDir &dir, const std::string &bytes) {
  TempDir::Write(dir.File("x.d01"), bytes);
  EXPECT_TRUE(RunPython("read_d01.py", "'" + dir.File("x.d01") + "' > '" + dir.File("d01.txt") + "'"));
  std::vector<std::string> lines;
  std::istringstream in(TempDir::Read(dir.File("d01.txt")));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::vector<double> Numbers(const std::string &line) {
  std::istringstream in(line.substr(line.find(' ') + 1));
  std::vector<double> v;
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

// A stream of the given shape and type whose accumulated values are `values` (A filled
// through the loader's read).
std::unique_ptr<SDataStream> Stream(std::vector<uint32_t> dims, int32_t type, const std::vector<double> &values,
                                    int32_t scans = 0) {
  SDataHeader h;
  h.rank = uint32_t(dims.size());
  h.total = 1;
  for (std::size_t d = 0; d < dims.size(); ++d) {
    h.dims[d] = dims[d];
    h.total *= dims[d];
  }
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  s->SetLayout(h.total, type);
  s->AllocateMemory(true);
  std::string bytes;
  for (uint32_t i = 0; i < h.total; ++i)
    corvane::AppendDouble(bytes, i < values.size() ? values[i] : 0.0);
  std::istringstream in(bytes);
  EXPECT_TRUE(s->ReadData(in, false));
  s->SetScans(scans);
  return s;
}

std::string Save(SExperiment &e, uint32_t flags, bool sizeLimit = false, bool expectOk = true) {
  std::ostringstream out;
  EXPECT_EQ(e.SaveFormatToStream(2, out, Format(flags), sizeLimit), expectOk);
  return out.str();
}

} // namespace

TEST(BinaryData, FixtureReadsBackWithNumpy) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  for (uint32_t flags : {0u, uint32_t(sfDoubles)}) {
    SCOPED_TRACE(flags);
    const auto lines = NumpyRead(dir, Save(e, flags));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], flags ? "streams 2 float 0" : "streams 2 float 1");
    EXPECT_EQ(lines[1], "shape 2 8 3 1 1 24");
    EXPECT_EQ(lines[3], "shape 2 8 3 1 1 24");
    for (int k = 0; k < 2; ++k) {
      std::vector<double> want;
      for (uint32_t i = 0; i < kPoints * kSweep; ++i)
        want.push_back(Value(k, i));
      EXPECT_EQ(Numbers(lines[std::size_t(2 + 2 * k)]), want);
    }
  }
}

TEST(BinaryData, GoldenSizesAndShapeRecords) {
  TempDir dir;
  SExperiment e;
  const std::string empty = Save(e, 0);
  EXPECT_EQ(empty, std::string("\0\0\0\0\1\0\0\0", 8));
  e.streams.push_back(Stream({1024}, SDataStream::kFloat, {}));
  e.streams.push_back(Stream({16}, SDataStream::kFloat, {}));
  EXPECT_EQ(Save(e, 0).size(), 4216u);
  e.streams.clear();
  e.streams.push_back(Stream({100, 8}, SDataStream::kDouble, {}));
  const std::string b = Save(e, 0);
  const uint32_t record[6] = {2, 100, 8, 1, 1, 800};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(corvane::GetU32(b.data() + 8 + 4 * i), record[i]) << i;
  EXPECT_EQ(NumpyRead(dir, b)[1], "shape 2 100 8 1 1 800");
}

TEST(BinaryData, NormaliseAndDoubleBits) {
  TempDir dir;
  SExperiment e;
  e.streams.push_back(Stream({3}, SDataStream::kDouble, {4, 8, 12}, 4));
  e.streams.push_back(Stream({3}, SDataStream::kDouble, {4, 8, 12}, 0));
  e.streams.push_back(Stream({2}, SDataStream::kInt32, {2000000001, -7}, 2));
  auto lines = NumpyRead(dir, Save(e, sfNormalized));
  EXPECT_EQ(Numbers(lines[2]), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Numbers(lines[4]), (std::vector<double>{4, 8, 12})) << "0 scans: the raw values";
  EXPECT_EQ(Numbers(lines[6]), (std::vector<double>{float(2000000001 / 2.0), -3.5}));
  lines = NumpyRead(dir, Save(e, sfNormalized | sfDoubles));
  EXPECT_EQ(lines[0], "streams 3 float 0");
  EXPECT_EQ(Numbers(lines[6]), (std::vector<double>{1000000000.5, -3.5})) << "int32 divided in double";
  lines = NumpyRead(dir, Save(e, sfDoubles));
  EXPECT_EQ(Numbers(lines[6]), (std::vector<double>{2000000001, -7}));
}

TEST(BinaryData, StreamsWithoutValuesFailTheFile) {
  SExperiment e;
  e.streams.push_back(Stream({3}, SDataStream::kDouble, {1, 2, 3}));
  e.streams.push_back(std::make_unique<SDataStream>());
  e.streams.back()->rank = 1;
  e.streams.back()->dims = {5, 1, 1, 1};
  e.streams.back()->SetLayout(5, SDataStream::kFloat);
  e.streams.back()->name = "empty";
  SaveLog log;
  Save(e, 0, false, false);
  EXPECT_NE(log.Texts().find("SExperiment|2|Data file: stream \"empty\" has no values to write."), std::string::npos)
      << log.Texts();
}

TEST(BinaryData, OverTheSizeLimitFailsOnlyWhenTheLimitIsAsked) {
  SExperiment e;
  e.streams.push_back(Stream({3}, SDataStream::kDouble, {1, 2, 3}));
  e.streams.back()->capacity = SDataStream::kSizeLimit + 1; // stands for a stream that large
  EXPECT_EQ(Save(e, 0).size(), 8u + 24 + 12);
  SaveLog log;
  Save(e, 0, true, false);
  EXPECT_NE(log.Texts().find("has no values to write (over the size limit)."), std::string::npos) << log.Texts();
}
