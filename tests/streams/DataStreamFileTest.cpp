// A file-backed stream must behave exactly like the in-memory float stream of the same shape.
#include "StreamTestSupport.h"

#include "core/ByteCoding.h"
#include "core/CVException.h"
#include "streams/StreamBuffer.h"
#include "streams/StreamFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <random>
#include <sstream>

using namespace streamtest;

namespace {

constexpr uint32_t kX = 11;   // points per trace
constexpr uint32_t kY = 9091; // 11 x 9091 = 100001 points: one above the in-memory limit

struct Pair {
  std::unique_ptr<SDataStream> file, memory;
};

Pair MakePair(const TempFolder &dir, bool twoBuffer, uint32_t mode) {
  Pair p{MakeStream(SDataStream::kFileFloat, kX, kY, twoBuffer, kX, dir.Path()),
         MakeStream(SDataStream::kFloat, kX, kY, twoBuffer, kX)};
  p.file->SetStorageMode(mode);
  p.memory->SetStorageMode(mode);
  return p;
}

// Drives both streams through one seeded sequence of writes, scan ends and rejections.
// In order, the lines are written first to last (as a first pass does), else at random.
void Drive(Pair &p, uint32_t seed, bool inOrder = false) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> line(0, kY - 1);
  std::uniform_real_distribution<double> value(-1000, 1000);
  const double scales[] = {1.0, -1.0, 0.5, 0.0};
  double trace[kX + 3];
  for (int step = 0; step < 3000; ++step) {
    const uint32_t y = inOrder ? uint32_t(step) % kY : line(rng);
    for (auto &v : trace)
      v = value(rng);
    SStreamDest d;
    d.offset = int32_t(y * kX);
    d.traceOffset = 0;
    d.scale = scales[rng() % 4];
    const uint32_t n = rng() % 50 == 0 ? kX + 3 : kX; // now and then more than fits
    const bool accumulate = rng() % 8 != 0;
    SStreamDest d2 = d;
    p.file->SetDoubleData(d, trace, n, accumulate);
    p.memory->SetDoubleData(d2, trace, n, accumulate);
    switch (rng() % 400) {
    case 0:
    case 1:
      p.file->EndScan(true);
      p.memory->EndScan(true);
      break;
    case 2:
      p.file->EndScan(false);
      p.memory->EndScan(false);
      break;
    case 3: {
      const SAxisIndexes at{int32_t(rng() % kX), int32_t(line(rng)), 0, 0};
      const int32_t kind = rng() % 2 ? SDataStream::kKindScan : SDataStream::kKindSum;
      p.file->ZeroPoint(kind, at);
      p.memory->ZeroPoint(kind, at);
      p.file->ZeroLine(kind, 0, at);
      p.memory->ZeroLine(kind, 0, at);
      break;
    }
    default:
      break;
    }
  }
  p.file->EndScan(true);
  p.memory->EndScan(true);
}

void ExpectSameReadOuts(const Pair &p, const char *what) {
  std::mt19937 rng(7);
  for (int32_t dataKind : {2, 16, 0}) {
    for (int32_t combination : {0, 1, 2}) {
      for (int32_t dim : {0, 1}) {
        for (bool normalise : {false, true}) {
          for (int k = 0; k < 4; ++k) {
            const SAxisIndexes at{int32_t(rng() % kX), int32_t(rng() % kY), 0, 0};
            ASSERT_EQ(Line(*p.file, dataKind, dim, at, combination, normalise),
                      Line(*p.memory, dataKind, dim, at, combination, normalise))
                << what << ": kind " << dataKind << ", combination " << combination << ", dimension "
                << dim << ", normalise " << normalise;
          }
        }
      }
    }
  }
  for (uint32_t options : {0u, uint32_t(SDataStream::kSaveDoubles | SDataStream::kSaveNormalized)}) {
    std::ostringstream a, b;
    ASSERT_TRUE(p.file->WriteData(a, options, false));
    ASSERT_TRUE(p.memory->WriteData(b, options, false));
    ASSERT_TRUE(a.str() == b.str()) << what << ": data file payload, options " << options;
    std::vector<float> fa, fb;
    p.file->ToFloatVector(fa, options);
    p.memory->ToFloatVector(fb, options);
    ASSERT_TRUE(fa == fb) << what;
  }
  SStreamBuffer ba, bb;
  ASSERT_TRUE(p.file->CopyToStreamBuffer(ba, 5 * kX, 100 * kX));
  ASSERT_TRUE(p.memory->CopyToStreamBuffer(bb, 5 * kX, 100 * kX));
  EXPECT_EQ(std::string(ba.data, ba.size), std::string(bb.data, bb.size)) << what;
  ba.Release();
  bb.Release();
  EXPECT_EQ(p.file->scans, p.memory->scans) << what;
  EXPECT_EQ(p.file->passes, p.memory->passes) << what;
  EXPECT_EQ(p.file->writePos, p.memory->writePos) << what;
}

} // namespace

TEST(DataStreamFile, SameReadOutsAsMemoryForEveryMode) {
  TempFolder dir;
  const struct {
    const char *what;
    bool twoBuffer;
    uint32_t mode;
  } cases[] = {
      {"two buffers, accumulate", true, SDataStream::kStoreAccumulate},
      {"one buffer, accumulate", false, SDataStream::kStoreAccumulate},
      {"ring", true, SDataStream::kStoreRing},
  };
  uint32_t seed = 1;
  for (const auto &c : cases) {
    Pair p = MakePair(dir, c.twoBuffer, c.mode);
    ASSERT_TRUE(p.file->fileBacked);
    ASSERT_FALSE(p.memory->fileBacked);
    Drive(p, seed++);
    ExpectSameReadOuts(p, c.what);
    // A new run starts from zero in both.
    p.file->Clear();
    p.memory->Clear();
    Drive(p, seed++);
    ExpectSameReadOuts(p, c.what);
    // Lines in order: the file's values are first gathered and written in pieces.
    p.file->Clear();
    p.memory->Clear();
    Drive(p, seed++, true);
    ExpectSameReadOuts(p, c.what);
  }
}

TEST(DataStreamFile, DataSurvivesAResizeOfTheFile) {
  TempFolder dir;
  auto s = MakeStream(SDataStream::kFileFloat, 1000, 200, false, 1000, dir.Path());
  ASSERT_TRUE(s->fileBacked);
  const std::string path = s->FileAPath();
  std::vector<double> trace(1000, 2.5);
  SStreamDest d;
  d.offset = 199 * 1000;
  s->SetDoubleData(d, trace.data(), 1000, true);
  s->EndScan(true);
  // A serial-style regrowth keeps the file and its content.
  s->total = 300000;
  s->AllocateMemory(false);
  EXPECT_EQ(s->FileAPath(), path);
  EXPECT_EQ(s->capacity, 300000u);
  s->dataValid = 1;
  EXPECT_EQ(Line(*s, 16, 0, {0, 199, 0, 0}), std::vector<double>(1000, 2.5));
  // Dropping to the in-memory size closes and deletes the file.
  s->total = 1000;
  s->AllocateMemory(true);
  EXPECT_FALSE(s->fileBacked);
  EXPECT_TRUE(dir.Files().empty());
}

TEST(DataStreamFile, WrittenValuesAreInTheFile) {
  TempFolder dir;
  auto s = MakeStream(SDataStream::kFileFloat, 1000, 150, false, 1000, dir.Path());
  ASSERT_TRUE(s->fileBacked);
  std::vector<double> trace(1000);
  for (int i = 0; i < 1000; ++i)
    trace[i] = i * 0.5;
  SStreamDest d;
  d.offset = 42 * 1000;
  s->SetDoubleData(d, trace.data(), 1000, true);
  s->SetDoubleData(d, trace.data(), 1000, true);

  std::ifstream in(s->FileAPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 150000u * 4) << "the file holds the whole stream";
  for (int i : {0, 1, 999})
    EXPECT_EQ(corvane::GetFloat(bytes.data() + 4 * (42 * 1000 + i)), float(2 * i * 0.5));
  EXPECT_EQ(corvane::GetFloat(bytes.data() + 4 * (41 * 1000 + 999)), 0.0f);
}

TEST(DataStreamFile, NumpyReadsTheDataPayload) {
  TempFolder dir;
  constexpr uint32_t nx = 7, ny = 5, scans = 3;
  auto s = MakeStream(SDataStream::kDouble, nx, ny, true, nx);
  for (uint32_t k = 0; k < scans; ++k) {
    for (uint32_t j = 0; j < ny; ++j) {
      std::vector<double> line(nx);
      for (uint32_t i = 0; i < nx; ++i)
        line[i] = double((i + 1) * (j + 1));
      SStreamDest d;
      d.offset = int32_t(j * nx);
      s->SetDoubleData(d, line.data(), nx, true);
    }
    s->EndScan(true);
  }
  for (const auto &[dtype, options] :
       {std::pair<const char *, uint32_t>{"f4", SDataStream::kSaveNormalized},
        {"f8", SDataStream::kSaveNormalized | SDataStream::kSaveDoubles}}) {
    const std::string path = dir.Path() + "/payload_" + dtype + ".bin";
    {
      std::ofstream out(path, std::ios::binary);
      ASSERT_TRUE(s->WriteData(out, options, false));
    }
    std::ostringstream cmdText;
    cmdText << CORVANE_PYTHON << ' ' << CORVANE_SOURCE_DIR << "/tests/interop/stream_payload.py " << path
            << ' ' << dtype << ' ' << nx << ' ' << ny << ' ' << scans;
    const std::string cmd = cmdText.str();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
}

// The file skips zeroing only while nobody was handed its values since it was made or zeroed
// whole: every other Zero must really clear what was written.
TEST(DataStreamFile, ZeroClearsWhatWasWrittenAndOnlyThat) {
  TempFolder dir;
  auto f = SStreamFile::Create(dir.Path(), "t", 4096);
  const float *view = static_cast<const SStreamFile &>(*f).Data();
  EXPECT_EQ(view[0], 0.0f);
  f->Zero(4096); // fresh: nothing to clear
  EXPECT_EQ(view[4095], 0.0f);
  f->Data()[10] = 1.5f;
  f->Data()[3000] = 2.5f;
  f->Zero(100); // a part only: the file stays written beyond it
  EXPECT_EQ(view[10], 0.0f);
  EXPECT_EQ(view[3000], 2.5f);
  f->Zero(4096);
  EXPECT_EQ(view[3000], 0.0f);
  // Written, then grown: the kept values are still owed a zero, the new ones read as 0.
  f->Data()[7] = 3.0f;
  ASSERT_TRUE(f->Resize(8192));
  view = static_cast<const SStreamFile &>(*f).Data();
  EXPECT_EQ(view[7], 3.0f);
  EXPECT_EQ(view[8000], 0.0f);
  f->Zero(8192);
  EXPECT_EQ(view[7], 0.0f);
}

// Values stored where the file reads as zero are gathered: readers, the file, a later write
// through the mapping, a zeroing and a resize all see them as if written in place.
TEST(DataStreamFile, GatheredValuesCountAsWritten) {
  TempFolder dir;
  auto f = SStreamFile::Create(dir.Path(), "t", 300000);
  const SStreamFile &reader = *f;
  ASSERT_TRUE(f->ZeroFrom(0));
  auto store = [&](std::size_t at, std::size_t n, float v) {
    ASSERT_TRUE(f->ZeroFrom(at)) << at;
    float *out = f->StoreFresh(at, n);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = v;
  };
  store(100, 50, 1.5f);
  store(150, 50, 2.5f);    // right after: gathered with the first
  store(1000, 10, 3.5f);   // past a gap, which stays zero
  EXPECT_FALSE(f->ZeroFrom(500)) << "behind what was stored";
  EXPECT_EQ(reader.Data()[99], 0.0f);
  EXPECT_EQ(reader.Data()[100], 1.5f);
  EXPECT_EQ(reader.Data()[199], 2.5f);
  EXPECT_EQ(reader.Data()[500], 0.0f);
  EXPECT_EQ(reader.Data()[1009], 3.5f);
  store(20000, 280000, 4.5f); // longer than one gathering piece
  {
    std::ifstream in(f->Path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 300000u * 4);
    EXPECT_EQ(corvane::GetFloat(bytes.data() + 4 * 1005), 3.5f) << "read out, so in the file";
  }
  f->Data()[150] += 1.0f; // through the mapping: adds to the gathered value
  EXPECT_EQ(reader.Data()[150], 3.5f);
  EXPECT_EQ(reader.Data()[299999], 4.5f);
  EXPECT_EQ(reader.Data()[20000], 4.5f);
  f->Zero(300000);
  for (std::size_t i : {100u, 150u, 1009u, 20000u, 299999u})
    EXPECT_EQ(reader.Data()[i], 0.0f) << i;
  ASSERT_TRUE(f->ZeroFrom(0)) << "zeroed whole: known zero again";
  store(10, 5, 6.5f);
  ASSERT_TRUE(f->Resize(20)); // shrinking keeps the gathered values that still fit
  EXPECT_EQ(reader.Data()[14], 6.5f);
  ASSERT_TRUE(f->Resize(300000));
  EXPECT_EQ(reader.Data()[14], 6.5f);
  EXPECT_EQ(reader.Data()[20], 0.0f);
}

// Shrunk then grown: the values cut off must not come back, the kept ones stay.
TEST(DataStreamFile, ATailCutOffReadsAsZeroWhenGrownAgain) {
  TempFolder dir;
  auto f = SStreamFile::Create(dir.Path(), "t", 300000);
  for (std::size_t i = 0; i < 300000; i += 997)
    f->Data()[i] = float(i + 1);
  ASSERT_TRUE(f->Resize(1000));
  ASSERT_TRUE(f->Resize(300001));
  const float *view = static_cast<const SStreamFile &>(*f).Data();
  EXPECT_EQ(view[997], 998.0f);
  for (std::size_t i = 1000; i < 300001; ++i)
    ASSERT_EQ(view[i], 0.0f) << i;
  struct stat st {};
  ASSERT_EQ(::stat(f->Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(300001 * sizeof(float)));
}

// Blocks that can not be reserved fail the creation or the resize, never a later write into
// the mapping; a failed grow leaves the file as it was. The file-size limit stands in for a
// full disk.
TEST(DataStreamFile, AReservationThatFailsIsReportedAndChangesNothing) {
  TempFolder dir;
  auto f = SStreamFile::Create(dir.Path(), "t", 1000);
  f->Data()[999] = 4.5f;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    SStreamFile::Create(dir.Path(), "big", 1 << 20); // 4 MiB
  } catch (const CVException &x) {
    threw = std::string(x.what()).find("Can not reserve the temporary file") != std::string::npos;
  }
  const bool grew = f->Resize(1 << 20);
  const int err = f->Error();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_FALSE(grew);
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(f->Count(), 1000u);
  EXPECT_EQ(static_cast<const SStreamFile &>(*f).Data()[999], 4.5f);
  struct stat st {};
  ASSERT_EQ(::stat(f->Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(1000 * sizeof(float)));
}
