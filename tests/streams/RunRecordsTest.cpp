#include "streams/DataHeader.h"
#include "streams/RunRecords.h"
#include "streams/StreamBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(RunRecords, DefaultRunSettingsAskForOneShotOfOnePoint) {
  SRunSettings r;
  EXPECT_EQ(r.points, 1);
  EXPECT_EQ(r.shots, 1);
  EXPECT_EQ(r.sequencesPerShot, 1);
  EXPECT_EQ(r.multiplier, 1);
  EXPECT_EQ(r.dataFormat, 2);
  EXPECT_EQ(r.acquisition, 0);
  EXPECT_EQ(r.traceKind, 0);
}

TEST(RunRecords, DataIndexStartsEmptyAndAddsDestinations) {
  SDataIndex di;
  EXPECT_TRUE(di.destinations.empty());
  EXPECT_EQ(di.reserved, 1);
  EXPECT_EQ(di.subCount, 0);
  SStreamDest &d = di.AddDestination(3, -1.0, 7, 9);
  EXPECT_EQ(d.target, 3);
  EXPECT_EQ(d.scale, -1.0);
  EXPECT_EQ(d.code0, 7);
  EXPECT_EQ(d.code1, 9);
  EXPECT_EQ(d.offset, 0);
  EXPECT_EQ(d.traceOffset, 0);
  di.AddDestination(1000, 1.0);
  ASSERT_EQ(di.destinations.size(), 2u);
  EXPECT_EQ(di.destinations[1].code0, 0);
}

TEST(RunRecords, DetectStartsUnbound) {
  SDetect d;
  EXPECT_LT(d.variableIndex, 0);
  EXPECT_EQ(d.variable, nullptr);
}

TEST(RunRecords, AssignRecordsWhatDiffers) {
  struct Case {
    const char *what;
    void (*change)(SSingleAcquisition &);
    uint32_t mask;
  } cases[] = {
      {"equal", [](SSingleAcquisition &) {}, 0},
      {"trace count only", [](SSingleAcquisition &a) { a.traceCount = 5; }, 0},
      {"step", [](SSingleAcquisition &a) { a.xStep = 2e-9; }, SSingleAcquisition::kChangedStep},
      {"unit", [](SSingleAcquisition &a) { a.unitText = "V"; }, SSingleAcquisition::kChangedUnit},
      {"mode", [](SSingleAcquisition &a) { a.mode = 3; }, SSingleAcquisition::kChangedMode},
      {"lower", [](SSingleAcquisition &a) { a.lowerBound = -0.1; }, SSingleAcquisition::kChangedBounds},
      {"upper", [](SSingleAcquisition &a) { a.upperBound = 1.1; }, SSingleAcquisition::kChangedBounds},
      {"step and unit",
       [](SSingleAcquisition &a) {
         a.xStep = 3;
         a.unitText = "a.u.";
       },
       SSingleAcquisition::kChangedStep | SSingleAcquisition::kChangedUnit},
  };
  for (const auto &c : cases) {
    SSingleAcquisition mine, other;
    mine.changeMask = 0xFFFF;
    c.change(other);
    mine.Assign(other);
    EXPECT_EQ(mine.changeMask, c.mask) << c.what;
    EXPECT_EQ(mine.xStep, other.xStep) << c.what;
    EXPECT_EQ(mine.unitText, other.unitText) << c.what;
    EXPECT_EQ(mine.lowerBound, other.lowerBound) << c.what;
    EXPECT_EQ(mine.upperBound, other.upperBound) << c.what;
  }
}

TEST(StreamBuffer, FileIdStartsUnassigned) {
  SFileID id;
  EXPECT_EQ(id.index, -1);
  EXPECT_TRUE(id.rootFolder.empty() && id.directory.empty() && id.nameTemplate.empty());
}

TEST(StreamBuffer, ConstructorsFillTheirFields) {
  SFileID id;
  id.directory = "/data/run";
  id.index = 4;
  SStreamBuffer chunk(id, "o1", 1024, 2e-9, SStreamBuffer::kToFile | SStreamBuffer::kDuringScan);
  EXPECT_EQ(chunk.directory, "/data/run");
  EXPECT_EQ(chunk.index, 4);
  EXPECT_EQ(chunk.name, "o1");
  EXPECT_EQ(chunk.serialIndex, 1024);
  EXPECT_EQ(chunk.data, nullptr);
  EXPECT_EQ(chunk.size, 0);
  EXPECT_TRUE(chunk.IsChunk());

  SStreamBuffer event(77, 5, 1.0, SStreamBuffer::kStageOpened | SStreamBuffer::kToDataServer);
  EXPECT_EQ(event.tag, 77);
  EXPECT_EQ(event.index, -1);
  EXPECT_FALSE(event.IsChunk());
  EXPECT_EQ(event.data, nullptr);

  SStreamBuffer sized(16);
  ASSERT_NE(sized.data, nullptr);
  EXPECT_EQ(sized.size, 16);
  EXPECT_EQ(sized.flags, 0u);
  sized.Release();
}

TEST(StreamBuffer, CopiesShareTheBlockAndAllocateReplacesIt) {
  // Under the sanitizer build a leaked or doubly freed block fails this test.
  SStreamBuffer a(8);
  std::memcpy(a.data, "abcdefgh", 8);
  {
    SStreamBuffer copy = a;
    EXPECT_EQ(copy.data, a.data);
  }
  EXPECT_EQ(std::memcmp(a.data, "abcdefgh", 8), 0) << "destroying a copy leaves the block alone";
  a.Allocate(32);
  EXPECT_EQ(a.size, 32);
  a.Allocate(0);
  EXPECT_NE(a.data, nullptr);
  EXPECT_EQ(a.size, 0);
  EXPECT_THROW(a.Allocate(-1), std::exception);
  EXPECT_EQ(a.data, nullptr);
  a.Release();
}

TEST(DataHeader, MatchesComparesRankTotalAndUsedDims) {
  SDataHeader a;
  a.rank = 2;
  a.dims = {100, 8, 1, 1};
  a.total = 800;
  SDataHeader b = a;
  b.dims[2] = 5; // beyond the rank: not compared
  EXPECT_TRUE(a.Matches(b));
  b.dims[1] = 4;
  b.dims[0] = 200;
  EXPECT_FALSE(a.Matches(b)) << "same total, other shape";
  SDataHeader c = a;
  c.rank = 1;
  EXPECT_FALSE(a.Matches(c));
}

TEST(DataHeader, OffsetsFollowTheStrides) {
  SDataHeader h;
  h.rank = 2;
  h.dims = {1024, 10, 1, 1};
  h.dimAxis = {0, 1, 0, 0};
  h.strides = {1, 1024, 0, 0};
  h.total = 10240;
  EXPECT_EQ(h.Offset({5, 3, 0, 0}), 5 + 3 * 1024);
  EXPECT_EQ(h.Offset({5, 3, 9, -1}), 5 + 3 * 1024) << "slots that do not vary do not count";
  EXPECT_EQ(h.Offset({-1, 0, 0, 0}), -1);
  EXPECT_EQ(h.OffsetOfDimensions({2, 4, 0, 0}), 2 + 4 * 1024);

  SVariable *v = reinterpret_cast<SVariable *>(0x10);
  h.axes = {{nullptr, nullptr, 0}, {v, nullptr, 1}};
  EXPECT_EQ(h.GetDimensionObject(1), v);
  EXPECT_EQ(h.GetDimensionObject(0), nullptr);
  EXPECT_EQ(h.GetDimensionObject(3), nullptr);
}
