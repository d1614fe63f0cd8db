// Loading ".d01" data: files written by an independent numpy script load with equal values;
// foreign, short or malformed files are refused before a sample is read.
#include "core/ByteCoding.h"
#include "streams/DataStream.h"
#include "experiment/ExperimentLoad.h"
#include "tests/core/TempDir.h"
#include "tests/experiment/SavedExperimentFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using expload::LoadD01;
using expload::LoadD01File;
using expload::SD01Status;

namespace {

struct Shape {
  uint32_t rank;
  std::array<uint32_t, 4> dims;
};

std::unique_ptr<SDataStream> MakeStream(const Shape &sh, int32_t type = SDataStream::kDouble,
                                        bool allocate = true) {
  SDataHeader h;
  h.rank = sh.rank;
  h.dims = sh.dims;
  h.total = 1;
  for (uint32_t i = 0; i < sh.rank; ++i)
    h.total *= sh.dims[i];
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  s->SetLayout(h.total, type);
  if (allocate)
    s->AllocateMemory(true);
  return s;
}

void RunD01Writer(const std::string &out, int flag, const std::string &shapes) {
  RunInteropScript("write_d01.py", "'" + out + "' " + std::to_string(flag) + " " + shapes);
}

std::vector<SDataStream *> Ptrs(const std::vector<std::unique_ptr<SDataStream>> &v) {
  std::vector<SDataStream *> p;
  for (auto &s : v)
    p.push_back(s.get());
  return p;
}

// A file built here for the malformed cases: header fields as given, then `values` doubles.
std::string D01Bytes(int32_t count, int32_t flag, const std::vector<std::array<int32_t, 6>> &recs,
                     std::size_t values) {
  std::string b;
  corvane::AppendI32(b, count);
  corvane::AppendI32(b, flag);
  for (const auto &r : recs)
    for (int32_t x : r)
      corvane::AppendI32(b, x);
  for (std::size_t i = 0; i < values; ++i)
    corvane::AppendDouble(b, 42.0);
  return b;
}

} // namespace

TEST(ExperimentLoadData, NumpyWrittenFilesLoadWithEqualValues) {
  TempDir dir;
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag ? "float32" : "float64");
    const std::string path = dir.File("pair" + std::to_string(flag) + ".d01");
    RunD01Writer(path, flag, "2:64x3 1:100");
    std::vector<std::unique_ptr<SDataStream>> streams;
    streams.push_back(MakeStream({2, {64, 3, 1, 1}}));
    streams.push_back(MakeStream({1, {100, 1, 1, 1}}));
    ASSERT_EQ(LoadD01File(path, Ptrs(streams)), SD01Status::Loaded);
    for (int k = 0; k < 2; ++k) {
      const auto v = StreamValues(*streams[k]);
      ASSERT_EQ(v.size(), streams[k]->total);
      for (uint32_t i = 0; i < v.size(); ++i) {
        const double want = flag ? double(float(WrittenValue(k, i))) : WrittenValue(k, i);
        ASSERT_EQ(v[i], want) << "stream " << k << " point " << i;
      }
    }
  }
}

TEST(ExperimentLoadData, FloatFileIntoIntAndFloatStreams) {
  TempDir dir;
  const std::string path = dir.File("f.d01");
  RunD01Writer(path, 1, "1:8");
  for (int32_t type : {SDataStream::kFloat, SDataStream::kInt32}) {
    std::vector<std::unique_ptr<SDataStream>> streams;
    streams.push_back(MakeStream({1, {8, 1, 1, 1}}, type));
    ASSERT_EQ(LoadD01File(path, Ptrs(streams)), SD01Status::Loaded);
    const auto v = StreamValues(*streams[0]);
    EXPECT_EQ(v[3], type == SDataStream::kInt32 ? std::trunc(float(WrittenValue(0, 3))) : double(float(WrittenValue(0, 3))));
  }
}

TEST(ExperimentLoadData, MismatchedSecondHeaderReadsNoSamples) {
  TempDir dir;
  const std::string path = dir.File("m.d01");
  RunD01Writer(path, 0, "1:16 1:32");
  std::vector<std::unique_ptr<SDataStream>> streams;
  streams.push_back(MakeStream({1, {16, 1, 1, 1}}));
  streams.push_back(MakeStream({1, {31, 1, 1, 1}}));
  EXPECT_EQ(LoadD01File(path, Ptrs(streams)), SD01Status::Mismatch);
  for (double v : StreamValues(*streams[0]))
    ASSERT_EQ(v, 0.0);
  EXPECT_FALSE(streams[0]->dataValid);
}

TEST(ExperimentLoadData, TruncatedFileIsRefusedBeforeReading) {
  TempDir dir;
  const std::string path = dir.File("t.d01");
  RunD01Writer(path, 0, "1:16 1:32");
  const std::string full = TempDir::Read(path);
  for (std::size_t cut : {full.size() - 1, full.size() - 8 * 32, std::size_t(8 + 24 + 3), std::size_t(5)}) {
    SCOPED_TRACE(cut);
    TempDir::Write(path, full.substr(0, cut));
    std::vector<std::unique_ptr<SDataStream>> streams;
    streams.push_back(MakeStream({1, {16, 1, 1, 1}}));
    streams.push_back(MakeStream({1, {32, 1, 1, 1}}));
    EXPECT_EQ(LoadD01File(path, Ptrs(streams)), SD01Status::Truncated);
    for (double v : StreamValues(*streams[0]))
      ASSERT_EQ(v, 0.0);
  }
}

TEST(ExperimentLoadData, MalformedHeadersAreRefused) {
  using R = std::array<int32_t, 6>;
  const R good{2, 4, 2, 1, 1, 8};
  struct Case {
    const char *what;
    std::string bytes;
    SD01Status want;
  } cases[] = {
      {"count above streams", D01Bytes(2, 0, {good, good}, 16), SD01Status::Mismatch},
      {"negative count", D01Bytes(-1, 0, {}, 0), SD01Status::Mismatch},
      {"huge count", D01Bytes(0x7fffffff, 0, {good}, 8), SD01Status::Mismatch},
      {"float flag 7", D01Bytes(1, 7, {good}, 8), SD01Status::Mismatch},
      {"rank differs", D01Bytes(1, 0, {R{1, 8, 1, 1, 1, 8}}, 8), SD01Status::Mismatch},
      {"dimension differs", D01Bytes(1, 0, {R{2, 2, 4, 1, 1, 8}}, 8), SD01Status::Mismatch},
      {"total differs", D01Bytes(1, 0, {R{2, 4, 2, 1, 1, 9}}, 9), SD01Status::Mismatch},
      {"negative total", D01Bytes(1, 0, {R{2, 4, 2, 1, 1, -8}}, 8), SD01Status::Mismatch},
      {"rank above four", D01Bytes(1, 0, {R{9, 4, 2, 1, 1, 8}}, 8), SD01Status::Mismatch},
      {"unused dims are not compared", D01Bytes(1, 0, {R{2, 4, 2, 77, -5, 8}}, 8), SD01Status::Loaded},
      {"empty file", std::string(), SD01Status::Truncated},
      {"values missing", D01Bytes(1, 0, {good}, 7), SD01Status::Truncated},
      {"trailing bytes are tolerated", D01Bytes(1, 0, {good}, 9), SD01Status::Loaded},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto s = MakeStream({2, {4, 2, 1, 1}});
    std::istringstream in(c.bytes);
    EXPECT_EQ(LoadD01(in, {s.get()}), c.want);
    EXPECT_EQ(bool(s->dataValid), c.want == SD01Status::Loaded);
  }
}

TEST(ExperimentLoadData, MissingFileAndWarnings) {
  TempDir dir;
  auto s = MakeStream({1, {4, 1, 1, 1}});
  EXPECT_EQ(LoadD01File(dir.File("none.d01"), {s.get()}), SD01Status::Missing);
  EXPECT_STREQ(expload::D01Warning(SD01Status::Missing), "Experiment load error. D01 file does not exist.");
  EXPECT_STREQ(expload::D01Warning(SD01Status::Mismatch),
               "Experiment load error. Header file does not correspond to binary data.");
}

TEST(ExperimentLoadData, UnallocatedStreamIsAReadError) {
  auto s = MakeStream({1, {4, 1, 1, 1}}, SDataStream::kDouble, false);
  std::istringstream in(D01Bytes(1, 0, {{1, 4, 1, 1, 1, 4}}, 4));
  EXPECT_EQ(LoadD01(in, {s.get()}), SD01Status::ReadError);
}

namespace {

// A stream that cannot tell its length, as a pipe: the values run out while being read.
class UnseekableBuf : public std::stringbuf {
public:
  explicit UnseekableBuf(const std::string &s) : std::stringbuf(s, std::ios::in) {}

protected:
  pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return pos_type(off_type(-1)); }
  pos_type seekpos(pos_type, std::ios::openmode) override { return pos_type(off_type(-1)); }
};

} // namespace

TEST(ExperimentLoadData, AFileThatEndsInsideTheSecondStreamLoadsNothing) {
  const std::array<int32_t, 6> rec{1, 4, 1, 1, 1, 4};
  UnseekableBuf buf(D01Bytes(2, 0, {rec, rec}, 6));
  std::istream in(&buf);
  auto a = MakeStream({1, {4, 1, 1, 1}}), b = MakeStream({1, {4, 1, 1, 1}});
  EXPECT_EQ(LoadD01(in, {a.get(), b.get()}), SD01Status::Truncated);
  EXPECT_FALSE(a->dataValid) << "the first stream was read, but the file did not load";
  EXPECT_FALSE(b->dataValid);
}

TEST(ExperimentLoadData, AnUnallocatedSecondStreamIsFoundBeforeReading) {
  const std::array<int32_t, 6> rec{1, 4, 1, 1, 1, 4};
  std::istringstream in(D01Bytes(2, 0, {rec, rec}, 8));
  auto a = MakeStream({1, {4, 1, 1, 1}});
  auto b = MakeStream({1, {4, 1, 1, 1}}, SDataStream::kDouble, false);
  EXPECT_EQ(LoadD01(in, {a.get(), b.get()}), SD01Status::ReadError);
  EXPECT_FALSE(a->dataValid);
  for (double v : StreamValues(*a))
    ASSERT_EQ(v, 0.0);
}
