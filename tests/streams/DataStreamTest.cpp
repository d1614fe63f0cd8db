/*
 * Drives SDataStream through its public calls and compares what comes back with values worked out
 * by hand. A typical test builds a stream with MakeStream, writes through a SStreamDest with
 * SetDoubleData or SetIntData, finishes the scan with EndScan and reads back with Line. Line's
 * second argument picks the source: 2 is the trace buffer, 0 the scan in progress and 16 the
 * finished sum, which reads as zeros until a scan has been ended with true or data has been
 * loaded. Later tests cover temporary files, item blocks, binary and text output, and arrays
 * allocated without zero fill.
 */
#include "StreamTestSupport.h"

#include "core/ByteCoding.h"
#include "core/CVException.h"
#include "streams/StreamBuffer.h"
#include "streams/DataTransfer.h"
#include "platform/win/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace streamtest;

namespace {
// The two offsets are independent: offset indexes the whole array, so line y of a stream with nx
// points per line starts at y * nx, while traceOffset indexes the trace buffer alone.
SStreamDest Dest(int32_t offset, int32_t traceOffset, double scale = 1.0) {
  SStreamDest d;
  d.offset = offset;
  d.traceOffset = traceOffset;
  d.scale = scale;
  return d;
}
} // namespace

// In ring mode the position comes from the stream's own writePos, so the same destination can be
// passed again and again. With 10 slots, passes turns 1 once 9 values are in, one before the
// buffer is full, and the tenth value brings writePos back to 0.
TEST(DataStream, RingModeDoubleStreamPassesAfterNineAndWrapsAfterTen) {
  auto s = MakeStream(SDataStream::kDouble, 10, 1, false, 10);
  s->SetStorageMode(SDataStream::kStoreRing);
  SStreamDest d = Dest(0, 0);
  for (int i = 1; i <= 10; ++i) {
    const double v = i;
    s->SetDoubleData(d, &v, 1, true);
    EXPECT_EQ(s->passes, i >= 9 ? 1 : 0) << "after " << i << " values";
    EXPECT_EQ(s->writePos, uint32_t(i % 10)) << "after " << i << " values";
  }
  // writePos is 0 again, so 11 and 12 replace the values 1 and 2 in the first two slots and the
  // other eight stay.
  const double more[] = {11, 12};
  s->SetDoubleData(d, more, 2, true);
  EXPECT_EQ(Line(*s, 2), (std::vector<double>{11, 12, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Unlike the double stream, the integer stream lets writePos run on past the buffer length: 5, 10,
// 15, 20, 25. passes is that position divided by the 10 slots, rounded down: 0, 1, 1, 2, 2.
TEST(DataStream, RingModeIntStreamKeepsGrowingAndReportsPasses) {
  auto s = MakeStream(SDataStream::kInt32, 10, 1, false, 10);
  s->SetStorageMode(SDataStream::kStoreRing);
  // The 99 lies outside the 10-point buffer on purpose: ring mode ignores the incoming trace
  // offset and overwrites it with the position it used.
  SStreamDest d = Dest(0, 99);
  const int32_t v[5] = {1, 2, 3, 4, 5};
  for (int k = 1; k <= 5; ++k) {
    s->SetIntData(d, v, 5);
    EXPECT_EQ(d.traceOffset, int32_t(5 * (k - 1))) << "the trace offset reports where the values went";
    EXPECT_EQ(s->writePos, uint32_t(5 * k));
    EXPECT_EQ(s->passes, int32_t(5 * k / 10));
  }
  // The slot is the running position modulo 10, so the fifth write, at 20, lands on slots 0 to 4
  // again with equal values.
  EXPECT_EQ(Line(*s, 2), (std::vector<double>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

// Two traces, {1,2,3} and {2,4,6}, go to the same line. The array must hold their sum {3,6,9},
// while the trace buffer is overwritten and holds only the second one.
TEST(DataStream, AccumulateModeSumsIntoTheArrayAndKeepsTheLastTrace) {
  for (int32_t type : {SDataStream::kInt32, SDataStream::kFloat, SDataStream::kDouble}) {
    auto s = MakeStream(type, 3, 2, false, 3);
    SStreamDest d = Dest(3, 0); // the second line
    for (int k = 1; k <= 2; ++k) {
      if (type == SDataStream::kInt32) {
        const int32_t v[3] = {1 * k, 2 * k, 3 * k};
        s->SetIntData(d, v, 3);
      } else {
        const double v[3] = {1.0 * k, 2.0 * k, 3.0 * k};
        s->SetDoubleData(d, v, 3, true);
      }
    }
    // Without this call kind 16 would still read as zeros. Two traces written before one EndScan
    // count as one scan.
    s->EndScan(true);
    EXPECT_EQ(s->scans, 1) << type;
    EXPECT_EQ(Line(*s, 16, 0, {0, 1, 0, 0}), (std::vector<double>{3, 6, 9})) << type;
    EXPECT_EQ(Line(*s, 16, 0, {0, 0, 0, 0}), (std::vector<double>{0, 0, 0})) << type;
    EXPECT_EQ(Line(*s, 2), (std::vector<double>{2, 4, 6})) << type;
    // In accumulate mode the position is the end of the last trace, 0 + 3, and does not add up
    // over the writes.
    EXPECT_EQ(s->writePos, 3u) << type;
  }
}

// With the accumulate argument false, the values reach the trace buffer but not the array.
// EndScan(true) is still called, so the zeros of kind 16 show an empty sum and not one hidden for
// lack of a finished scan.
TEST(DataStream, AccumulateWithoutTheFlagOnlyShowsTheTrace) {
  auto s = MakeStream(SDataStream::kDouble, 3, 1, false, 3);
  SStreamDest d = Dest(0, 0);
  const double v[3] = {7, 8, 9};
  s->SetDoubleData(d, v, 3, false);
  s->EndScan(true);
  EXPECT_EQ(Line(*s, 2), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(Line(*s, 16), (std::vector<double>{0, 0, 0}));
}

// With two buffers, writes go to B, the scan in progress, and EndScan(true) adds B to A, the
// finished sum. EndScan(false) drops B. Both ways leave B zeroed, otherwise the next scan would
// start on top of old values.
TEST(DataStream, TwoBufferScansAddUpAndADiscardedScanLeavesTheSumAlone) {
  for (int32_t type : {SDataStream::kInt32, SDataStream::kFloat, SDataStream::kDouble}) {
    auto s = MakeStream(type, 4, 1, true, 4);
    SStreamDest d = Dest(0, 0);
    auto write = [&](double base) {
      if (type == SDataStream::kInt32) {
        const int32_t v[4] = {int32_t(base), int32_t(base + 1), int32_t(base + 2), int32_t(base + 3)};
        s->SetIntData(d, v, 4);
      } else {
        const double v[4] = {base, base + 1, base + 2, base + 3};
        s->SetDoubleData(d, v, 4, true);
      }
    };
    write(1);
    EXPECT_EQ(Line(*s, 0), (std::vector<double>{1, 2, 3, 4})) << "the current scan, type " << type;
    EXPECT_EQ(Line(*s, 16), (std::vector<double>{0, 0, 0, 0})) << "no finished scan yet";
    s->EndScan(true);
    EXPECT_EQ(s->scans, 1);
    EXPECT_EQ(Line(*s, 0), (std::vector<double>{0, 0, 0, 0})) << "B zeroed";

    // Uses values unlike those of the first scan, so any leak of the discarded scan into A would
    // show as 11, 13, 15, 17 instead of 1 to 4.
    write(10);
    s->EndScan(false);
    EXPECT_EQ(s->scans, 1) << "a discarded scan does not count, type " << type;
    EXPECT_EQ(Line(*s, 16), (std::vector<double>{1, 2, 3, 4})) << "A unchanged, type " << type;
    EXPECT_EQ(Line(*s, 0), (std::vector<double>{0, 0, 0, 0})) << "B zeroed, type " << type;

    write(1);
    s->EndScan(true);
    EXPECT_EQ(s->scans, 2);
    // Two kept scans of {1,2,3,4} give {2,4,6,8}, divided by scans = 2. Had the discarded scan
    // been counted, the divisor would be 3.
    EXPECT_EQ(Line(*s, 16, 0, {}, 0, true), (std::vector<double>{1, 2, 3, 4})) << "normalised";
  }
}

// Integer data is added, subtracted or ignored, never multiplied: 2.5 and 1e-9 both act as +1. NaN
// is neither above nor below zero, so it acts as 0, like both signed zeros.
TEST(DataStream, IntegerPathTakesOnlyTheSignOfTheScale) {
  const struct {
    double scale;
    int32_t factor;
  } cases[] = {{1.0, 1}, {2.5, 1}, {1e-9, 1}, {1e9, 1}, {-1.0, -1}, {-0.5, -1}, {-3.0, -1},
               {0.0, 0}, {-0.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto &c : cases) {
    auto s = MakeStream(SDataStream::kInt32, 3, 1, false, 3);
    SStreamDest d = Dest(0, 0, c.scale);
    const int32_t v[3] = {5, -7, 100};
    s->SetIntData(d, v, 3);
    s->SetIntData(d, v, 3);
    s->EndScan(true);
    // With factor 0, the expected -14 * f is -0.0, which compares equal to the 0 read from the
    // stream.
    const double f = c.factor;
    EXPECT_EQ(Line(*s, 16), (std::vector<double>{10 * f, -14 * f, 200 * f})) << "scale " << c.scale;
    EXPECT_EQ(Line(*s, 2), (std::vector<double>{5 * f, -7 * f, 100 * f})) << "scale " << c.scale;
  }
}

// Negating the smallest int32 gives the same value back in 32-bit wrapping arithmetic, and adding
// it twice gives -2^32, which wraps to 0. A saturating sum would read back as the minimum instead.
TEST(DataStream, IntegerSumsWrapInsteadOfOverflowing) {
  auto s = MakeStream(SDataStream::kInt32, 1, 1, false, 1);
  SStreamDest d = Dest(0, 0, -1.0);
  const int32_t v[1] = {std::numeric_limits<int32_t>::min()};
  s->SetIntData(d, v, 1); // -INT_MIN wraps to INT_MIN
  s->SetIntData(d, v, 1);
  s->EndScan(true);
  EXPECT_EQ(Line(*s, 16), (std::vector<double>{0}));
}

// The first write adds {4,-8} * 0.5 = {2,-4}. The second has weight 0 and must leave that sum as
// it is.
TEST(DataStream, DoubleScaleMultipliesAndZeroWeightAddsNothing) {
  auto s = MakeStream(SDataStream::kDouble, 2, 1, false, 2);
  SStreamDest d = Dest(0, 0, 0.5);
  const double v[2] = {4, -8};
  s->SetDoubleData(d, v, 2, true);
  d.scale = 0.0;
  s->SetDoubleData(d, v, 2, true);
  s->EndScan(true);
  EXPECT_EQ(Line(*s, 16), (std::vector<double>{2, -4}));
}

// Integer writes need an integer stream and double writes a floating one. SetFloatData is stricter
// than SetDoubleData: a double stream refuses it, although a float stream accepts doubles through
// SetDoubleData.
TEST(DataStream, WrongElementFamilyThrowsAndStoresNothing) {
  auto d32 = MakeStream(SDataStream::kDouble, 2, 1, false, 2);
  auto i32 = MakeStream(SDataStream::kInt32, 2, 1, false, 2);
  auto f32 = MakeStream(SDataStream::kFloat, 2, 1, false, 2);
  SStreamDest d = Dest(0, 0);
  const int32_t iv[2] = {1, 2};
  const double dv[2] = {1, 2};
  EXPECT_THROW(d32->SetIntData(d, iv, 2), CVException);
  EXPECT_THROW(i32->SetDoubleData(d, dv, 2, true), CVException);
  EXPECT_THROW(d32->SetFloatData(d, dv, 2, true), CVException);
  EXPECT_NO_THROW(f32->SetDoubleData(d, dv, 2, true)) << "float streams take doubles";
  // The same mismatched call threw above. With storage off it returns quietly, so the mode takes
  // precedence over the element type check.
  d32->SetStorageMode(SDataStream::kStoreNone);
  EXPECT_NO_THROW(d32->SetIntData(d, iv, 2)) << "storage mode 0 ignores every write";
}

// A serial stream reserves twice its total, with a floor of 512: 100 points give 512, not 200, and
// 1000 give 2000. A total of 1500 still fits in 2000, so nothing is reallocated.
TEST(DataStream, SerialStreamGrowsAndDoesNotStore) {
  LogCapture log;
  SDataStream s;
  s.serial = 1;
  s.total = 100;
  s.SetElementType(SDataStream::kDouble);
  s.AllocateMemory(false);
  EXPECT_EQ(s.capacity, 512u) << "at least 512";
  s.total = 1000;
  s.AllocateMemory(false);
  EXPECT_EQ(s.capacity, 2000u) << "twice what it must hold";
  s.total = 1500;
  s.AllocateMemory(false);
  EXPECT_EQ(s.capacity, 2000u) << "capacity only grows";
  s.AllocateBuffers(10, true);
  SStreamDest d = Dest(0, 0);
  const double v = 1;
  s.SetDoubleData(d, &v, 1, true);
  EXPECT_EQ(log.Count("Serial is not working"), 1);
  // The reported length follows total and not the larger capacity, so reserved but unused points
  // stay hidden from readers.
  EXPECT_EQ(s.PointsAlong(0), 1500u);
  EXPECT_EQ(s.ValidTracePoints(), 0u) << "no trace buffer, no points";
}

// Each write has 6 values for a 10-point array and a 4-point trace buffer. At offset 7 only slots
// 7 to 9 exist, and at -3 only slots 0 to 2 are reached, so slots 3 to 6 stay 0. The trace writes
// at 2 and at -2 together fill all four trace slots.
TEST(DataStream, OutOfRangeWritesAreClampedAndReportedOnce) {
  LogCapture log;
  for (int32_t type : {SDataStream::kInt32, SDataStream::kFloat, SDataStream::kDouble}) {
    auto s = MakeStream(type, 10, 1, false, 4);
    const struct {
      int32_t offset, traceOffset;
    } dests[] = {{7, 2}, {-3, -2}, {1000000, 1000000}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    // The offsets at the int32 limits check that the bounds are worked out without 32-bit
    // overflow: INT32_MAX + 6 would wrap to a negative end and could pass a naive range test.
    for (const auto &c : dests) {
      SStreamDest d = Dest(c.offset, c.traceOffset);
      const int32_t iv[6] = {1, 1, 1, 1, 1, 1};
      const double dv[6] = {1, 1, 1, 1, 1, 1};
      if (type == SDataStream::kInt32)
        s->SetIntData(d, iv, 6);
      else
        s->SetDoubleData(d, dv, 6, true);
    }
    s->EndScan(true);
    // Only the in-range parts of the first two writes land.
    EXPECT_EQ(Line(*s, 16), (std::vector<double>{1, 1, 1, 0, 0, 0, 0, 1, 1, 1})) << type;
    EXPECT_EQ(Line(*s, 2), (std::vector<double>{1, 1, 1, 1})) << type;
    EXPECT_LE(s->writePos, 4u);
  }
  // Three streams with five bad writes each log three lines, not fifteen, so a misplaced run can
  // not flood the log.
  EXPECT_EQ(log.Count("fall outside its buffers"), 3) << "one report per stream and run";
}

TEST(DataStream, RingWriteWithoutTraceBufferIsDropped) {
  LogCapture log;
  auto s = MakeStream(SDataStream::kDouble, 4, 1, false, 4);
  s->AllocateBuffers(0, false);
  // Asking for 0 points falls back to the length in the header, so the header's length must be 0
  // as well before the stream is left without trace slots.
  s->traceLength = 0;
  s->AllocateBuffers(0, false); // a trace length of 0
  // Ring mode wraps its position at the trace length, so a length of 0 has to be caught before any
  // wrapping. The write is dropped, reported, and writePos stays 0.
  s->SetStorageMode(SDataStream::kStoreRing);
  SStreamDest d = Dest(0, 0);
  const double v[3] = {1, 2, 3};
  s->SetDoubleData(d, v, 3, true);
  EXPECT_EQ(s->writePos, 0u);
  EXPECT_EQ(log.Count("fall outside its buffers"), 1);
}

// The combination argument says what happens to the first dimension other than the one read: 0
// takes the requested index, 1 sums over it, 2 takes index 0 minus all the others. For the first
// column, 1 + 11 + 21 = 33 and 1 - 11 - 21 = -31, whatever index was asked for.
TEST(DataStream, GetLineCombinesTheFirstOtherDimension) {
  auto s = MakeStream(SDataStream::kDouble, 2, 3, false, 2);
  for (int y = 0; y < 3; ++y) {
    SStreamDest d = Dest(2 * y, 0);
    const double v[2] = {double(1 + y * 10), double(2 + y * 10)}; // lines {1,2} {11,12} {21,22}
    s->SetDoubleData(d, v, 2, true);
  }
  s->EndScan(true);
  EXPECT_EQ(Line(*s, 16, 0, {0, 2, 0, 0}, 0), (std::vector<double>{21, 22}));
  EXPECT_EQ(Line(*s, 16, 0, {0, 2, 0, 0}, 1), (std::vector<double>{33, 36})) << "sum of the three";
  EXPECT_EQ(Line(*s, 16, 0, {0, 2, 0, 0}, 2), (std::vector<double>{-31, -32})) << "first minus others";
  EXPECT_EQ(Line(*s, 16, 1, {1, 0, 0, 0}, 0), (std::vector<double>{2, 12, 22})) << "along X";
  // Reading along the lines with combination 1 sums each line over its two points: 1 + 2, 11 + 12
  // and 21 + 22.
  EXPECT_EQ(Line(*s, 16, 1, {0, 0, 0, 0}, 1), (std::vector<double>{3, 23, 43})) << "summed over signal";
  // The stream has two dimensions, so index 2 is one past the last and yields the single value at
  // the origin. Higher or negative dimensions give an empty line, whereas a bad position in a real
  // dimension gives zeros at full length.
  EXPECT_EQ(Line(*s, 16, 2), (std::vector<double>{1})) << "the dimension at the rank has one point";
  EXPECT_TRUE(Line(*s, 16, 3).empty());
  EXPECT_TRUE(Line(*s, 16, 4).empty()) << "no fifth dimension";
  EXPECT_TRUE(Line(*s, 16, -1).empty());
  EXPECT_EQ(Line(*s, 16, 0, {0, 3, 0, 0}), (std::vector<double>{0, 0})) << "a line outside gives zeros";
  EXPECT_EQ(Line(*s, 16, 0, {0, -1, 0, 0}), (std::vector<double>{0, 0}));
}

// Normalising divides by the scan count, so a count of 0 must leave the sums raw instead of
// dividing by zero. With 4 scans, {4,8,12} becomes {1,2,3}.
TEST(DataStream, CopyArray1DNormalisesOnlyWithScans) {
  auto s = MakeStream(SDataStream::kDouble, 3, 1, false, 3);
  SStreamDest d = Dest(0, 0);
  const double v[3] = {4, 8, 12};
  s->SetDoubleData(d, v, 3, true);
  s->EndScan(true);
  s->SetScans(0);
  EXPECT_EQ(Line(*s, 16, 0, {}, 0, true), (std::vector<double>{4, 8, 12})) << "0 scans: raw sums";
  s->SetScans(4);
  EXPECT_EQ(Line(*s, 16, 0, {}, 0, true), (std::vector<double>{1, 2, 3}));
  // This stream has one buffer, so the scan kind reads the same array as kind 16, yet it stays
  // undivided even with normalise set.
  EXPECT_EQ(Line(*s, 0, 0, {}, 0, true), (std::vector<double>{4, 8, 12})) << "the scan kind is never divided";
}

// EndScan is left out on purpose. The values are already in A, but kind 16 hides them until a scan
// is finished.
TEST(DataStream, AccumulatedLineIsHiddenUntilAScanFinishes) {
  auto s = MakeStream(SDataStream::kDouble, 2, 1, false, 2);
  SStreamDest d = Dest(0, 0);
  const double v[2] = {1, 2};
  s->SetDoubleData(d, v, 2, true);
  EXPECT_EQ(Line(*s, 16), (std::vector<double>{0, 0}));
  EXPECT_EQ(Line(*s, 0), (std::vector<double>{1, 2})) << "without two buffers the scan kind reads A";
}

// No EndScan is called, because it would move B into A and zero it, while kKindScan works on B
// here. Each zeroing call touches one kind only: the trace still holds 2 and 3 after the array
// changes.
TEST(DataStream, ZeroPointAndZeroLineRejectData) {
  auto s = MakeStream(SDataStream::kDouble, 3, 2, true, 3);
  for (int y = 0; y < 2; ++y) {
    SStreamDest d = Dest(3 * y, 0);
    const double v[3] = {1, 2, 3};
    s->SetDoubleData(d, v, 3, true);
  }
  // Position {1,1} is array index 1 * 3 + 1 = 4, the middle point of the second line.
  s->ZeroPoint(SDataStream::kKindScan, {1, 1, 0, 0});
  EXPECT_EQ(Line(*s, 0, 0, {0, 1, 0, 0}), (std::vector<double>{1, 0, 3}));
  s->ZeroLine(SDataStream::kKindScan, 0, {0, 0, 0, 0});
  EXPECT_EQ(Line(*s, 0, 0, {0, 0, 0, 0}), (std::vector<double>{0, 0, 0}));
  // The index along the line's own dimension counts too: from {1,1} a line of 3 points would cover
  // indexes 4 to 6, but the last one is 5. The whole request is dropped, not clipped.
  s->ZeroLine(SDataStream::kKindScan, 0, {1, 1, 0, 0}); // would run past the end: nothing
  EXPECT_EQ(Line(*s, 0, 0, {0, 1, 0, 0}), (std::vector<double>{1, 0, 3}));
  s->ZeroPoint(SDataStream::kKindScan, {0, 5, 0, 0}); // outside: nothing
  s->ZeroPoint(SDataStream::kKindTrace, {});
  EXPECT_EQ(Line(*s, 2), (std::vector<double>{0, 2, 3}));
  s->ZeroLine(SDataStream::kKindTrace, 0, {});
  EXPECT_EQ(Line(*s, 2), (std::vector<double>{0, 0, 0}));
}

// A stream of exactly 100000 points stays in memory and one more point moves it to disk. Two
// buffers mean two files, one for A and one for B.
TEST(DataStream, FileBackedAboveOneHundredThousandPoints) {
  LogCapture log;
  TempFolder dir;
  auto small = MakeStream(SDataStream::kFileFloat, 100000, 1, true, 100000, dir.Path());
  EXPECT_FALSE(small->fileBacked);
  EXPECT_TRUE(dir.Files().empty());
  {
    auto big = MakeStream(SDataStream::kFileFloat, 100001, 1, true, 100001, dir.Path());
    EXPECT_TRUE(big->fileBacked);
    EXPECT_TRUE(big->HasData());
    auto files = dir.Files();
    ASSERT_EQ(files.size(), 2u);
    int temp = 0, btemp = 0;
    for (const auto &f : files) {
      // rfind with position 0 is a starts-with test, so a name beginning with btemp is not also
      // counted as temp.
      temp += f.rfind("temp", 0) == 0;
      btemp += f.rfind("btemp", 0) == 0;
      EXPECT_EQ(f.substr(f.size() - 4), ".tmp");
      struct stat st {};
      ASSERT_EQ(stat((dir.Path() + "/" + f).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "private to the user";
    }
    EXPECT_EQ(temp, 1);
    EXPECT_EQ(btemp, 1);
    EXPECT_NE(big->FileAPath(), big->FileBPath());
    // The run's preparation zeroes file A and file B, each announced in the log.
    EXPECT_EQ(log.Count("SDataStream: Memory preparation started."), 2);
    EXPECT_EQ(log.Count("SDataStream: Memory zeroed, flushing."), 2);
    EXPECT_EQ(log.Count("SDataStream: Memory preparation finished."), 2);
  }
  EXPECT_TRUE(dir.Files().empty()) << "closing deletes the files";
}

// An empty folder and the shared temporary folder, with or without a trailing slash, must all lead
// to the private folder, so the comparison can not be a plain match of the two strings.
TEST(DataStream, FileBackedWithoutFolderUsesThePrivateTempFolder) {
  const std::string shared = std::filesystem::temp_directory_path().string();
  for (const std::string &folder : {std::string(), shared, shared + "/"}) {
    auto s = MakeStream(SDataStream::kFileFloat, 200000, 1, true, 10, folder);
    ASSERT_TRUE(s->fileBacked);
    EXPECT_EQ(s->FileAPath().rfind(GetPrivateTempFolder() + "/temp", 0), 0u) << "folder '" << folder << "'";
    EXPECT_EQ(s->FileBPath().rfind(GetPrivateTempFolder() + "/btemp", 0), 0u) << "folder '" << folder << "'";
  }
}

// Both streams stay alive in one folder, so their four files exist at the same time and each needs
// its own name.
TEST(DataStream, TemporaryFilesNeverReuseAnExistingName) {
  TempFolder dir;
  auto a = MakeStream(SDataStream::kFileFloat, 200000, 1, true, 10, dir.Path());
  auto b = MakeStream(SDataStream::kFileFloat, 200000, 1, true, 10, dir.Path());
  const std::set<std::string> paths{a->FileAPath(), a->FileBPath(), b->FileAPath(), b->FileBPath()};
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(dir.Files().size(), 4u);
}

TEST(DataStream, ReallocatingAsDoublesDropsTheFiles) {
  TempFolder dir;
  auto s = MakeStream(SDataStream::kFileFloat, 200000, 1, true, 10, dir.Path());
  ASSERT_TRUE(s->fileBacked);
  // SetElementType would free the arrays on a change of type. Setting the field directly skips
  // that, so AllocateMemory itself has to notice that the files no longer suit the type.
  s->elementType = SDataStream::kDouble; // the type changed behind the arrays' back
  s->AllocateMemory(false);
  s->AllocateBuffers(10, true);
  EXPECT_FALSE(s->fileBacked);
  EXPECT_TRUE(dir.Files().empty()) << "both files closed and deleted";
  // The 10 values fill the end of the array, 199990 to 199999, so the last point reads 10 only if
  // the new memory covers the full size.
  SStreamDest d = Dest(199990, 0);
  const double v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  s->SetDoubleData(d, v, 10, true);
  s->EndScan(true);
  EXPECT_EQ(Line(*s, 16).at(199999), 10.0);
  EXPECT_EQ(Line(*s, 0).at(199999), 0.0) << "the end of the scan zeroes B";
  s->Clear();
  EXPECT_EQ(Line(*s, 16).at(199999), 0.0) << "Clear zeroes A";
}

// A file that can not be created surfaces as the stream's own allocation error with code 1. The
// stream must be left unallocated, with capacity 0, so that later calls do not take it for usable.
TEST(DataStream, FileBackedInAMissingFolderFailsAsAllocation) {
  LogCapture log;
  SDataStream s;
  s.total = 200000;
  s.tempDir = "/nonexistent-folder-for-streams";
  s.SetElementType(SDataStream::kFileFloat);
  try {
    s.AllocateMemory(false);
    FAIL() << "no exception";
  } catch (const SStreamAllocationError &e) {
    EXPECT_EQ(e.Code(), 1);
  }
  EXPECT_EQ(s.capacity, 0u);
  EXPECT_FALSE(s.HasData());
  EXPECT_EQ(log.Count("Memory allocation failure."), 1);
}

// Arrays survive a layout call that changes nothing. A new element type frees them, since the
// stored bytes would be read with the wrong width, and the caller must then allocate again before
// writing.
TEST(DataStream, SetLayoutFreesOnlyOnChange) {
  auto s = MakeStream(SDataStream::kDouble, 8, 1, false, 8);
  EXPECT_TRUE(s->IsAllocated());
  s->SetLayout(8, SDataStream::kKeepType);
  EXPECT_TRUE(s->IsAllocated()) << "same type and size";
  s->SetElementType(SDataStream::kInt32);
  EXPECT_FALSE(s->IsAllocated());
  EXPECT_EQ(s->capacity, 0u);
  EXPECT_EQ(s->elementType, SDataStream::kInt32);
}

// Before the first pass is complete, only the 4 points written count. Afterwards the whole buffer
// does: TracePointCount gives 10 and ValidTracePoints one less, 9.
TEST(DataStream, TraceCountsFollowPassesAndTransients) {
  auto s = MakeStream(SDataStream::kDouble, 10, 1, false, 10);
  SStreamDest d = Dest(0, 0);
  const double v[4] = {1, 2, 3, 4};
  s->SetDoubleData(d, v, 4, true);
  EXPECT_EQ(s->ValidTracePoints(), 4u);
  EXPECT_EQ(s->TracePointCount(), 4u);
  EXPECT_EQ(Line(*s, 2).size(), 4u);
  s->EndScan(true);
  EXPECT_EQ(s->ValidTracePoints(), 9u);
  EXPECT_EQ(s->TracePointCount(), 10u);
  s->transient = 1;
  // Resetting passes leaves the transient flag as the only reason for the full count.
  s->passes = 0;
  EXPECT_EQ(s->ValidTracePoints(), 9u);
}

// A whole write carries the items whatever their state, a changed-only write just those set since
// ClearChanged. Without that call, the earlier setters would still mark their items as changed.
TEST(DataStream, ItemsRoundTripWholeAndChangedOnly) {
  SDataStream a;
  a.SetDwellTime(2e-9);
  a.SetXUnit("s");
  a.SetScans(12);
  SSerialBlock block(5);
  a.Write(block, false);
  SDataStream b;
  EXPECT_EQ(b.Read(block), 0u);
  EXPECT_EQ(b.dwellTime, 2e-9);
  EXPECT_EQ(b.xUnit, "s");
  EXPECT_EQ(b.scans, 12);

  a.ClearChanged();
  SSerialBlock none;
  a.Write(none, true);
  std::vector<SSerialBlock> items;
  none.Unpack(items);
  EXPECT_TRUE(items.empty()) << "nothing changed";
  a.SetXUnit("Hz");
  SSerialBlock one;
  a.Write(one, true);
  one.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 1);
  EXPECT_EQ(items[0].Data, "Hz");
}

// A bad item sets the error bit and a 2 in its changed slot, and leaves the stored value alone.
// Items after it are not read, which the trailing unit "later" shows by never arriving. Three
// bytes are too few for a double, two too few for an int32.
TEST(DataStream, MalformedItemsAreRefused) {
  const struct {
    const char *what;
    SSerialBlock item;
    int flagged;
  } cases[] = {
      {"short dwell time", SSerialBlock(0, std::string("abc")), 0},
      {"short scan count", SSerialBlock(2, std::string("ab")), 2},
      {"negative scan count", SSerialBlock(2, int32_t(-5)), 2},
      {"scan count of -1", SSerialBlock(2, int32_t(-1)), 2},
  };
  for (const auto &c : cases) {
    SDataStream s;
    s.scans = 3;
    s.dwellTime = 1.5;
    SSerialBlock block;
    block.Pack({c.item, SSerialBlock(1, "later")});
    EXPECT_EQ(s.Read(block) & SDataStream::kStatusError, SDataStream::kStatusError) << c.what;
    EXPECT_EQ(s.changed[c.flagged], 2) << c.what;
    EXPECT_EQ(s.scans, 3) << c.what;
    EXPECT_EQ(s.dwellTime, 1.5) << c.what;
    EXPECT_EQ(s.xUnit, "") << c.what << ": reading stops at the bad item";
  }
  SDataStream s;
  SSerialBlock block;
  // An unknown tag, unlike a malformed item, does not stop the reading: the scan count behind it
  // still arrives.
  block.Pack({SSerialBlock(99, int32_t(1)), SSerialBlock(2, int32_t(7))});
  EXPECT_EQ(s.Read(block), 0u) << "unknown items are skipped";
  EXPECT_EQ(s.scans, 7);
  // No scan yet is a count like any other.
  block.Pack({SSerialBlock(2, int32_t(0)), SSerialBlock(1, "after")});
  EXPECT_EQ(s.Read(block), 0u);
  EXPECT_EQ(s.scans, 0);
  EXPECT_EQ(s.xUnit, "after");
}

// Two option bits act independently: kSaveDoubles picks 8-byte over 4-byte values, and
// kSaveNormalized divides by the scan count. With 4 scans the last value, 12, is written as 3, or
// as 12 without that bit.
TEST(DataStream, WriteDataGivesTheFileBytes) {
  auto s = MakeStream(SDataStream::kDouble, 3, 1, false, 3);
  SStreamDest d = Dest(0, 0);
  const double v[3] = {4, 8, 12};
  s->SetDoubleData(d, v, 3, true);
  s->EndScan(true);
  s->SetScans(4);
  std::ostringstream floats, doubles, raw;
  ASSERT_TRUE(s->WriteData(floats, SDataStream::kSaveNormalized, false));
  ASSERT_EQ(floats.str().size(), 12u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(corvane::GetFloat(floats.str().data() + 4 * i), float(i + 1));
  ASSERT_TRUE(s->WriteData(doubles, SDataStream::kSaveNormalized | SDataStream::kSaveDoubles, false));
  ASSERT_EQ(doubles.str().size(), 24u);
  EXPECT_EQ(corvane::GetDouble(doubles.str().data() + 16), 3.0);
  ASSERT_TRUE(s->WriteData(raw, SDataStream::kSaveDoubles, false));
  EXPECT_EQ(corvane::GetDouble(raw.str().data() + 16), 12.0) << "without the normalise bit";

  auto i32 = MakeStream(SDataStream::kInt32, 2, 1, true, 2);
  SStreamDest di = Dest(0, 0);
  // 16777217 is 2^24 + 1, the first whole number a float can not hold, so a conversion passing
  // through float would come out as 16777216.
  const int32_t iv[2] = {16777217, -3};
  i32->SetIntData(di, iv, 2);
  std::ostringstream ints;
  // No scan has been finished, so A is still all zeros and the values can only come from B.
  ASSERT_TRUE(i32->WriteData(ints, SDataStream::kSaveDoubles, false)) << "B before the first scan";
  EXPECT_EQ(corvane::GetDouble(ints.str().data()), 16777217.0) << "int32 converts exactly";
  EXPECT_EQ(corvane::GetDouble(ints.str().data() + 8), -3.0);

  // Same width as stored (float as float, double as double), longer than one block, and a
  // shape grown past the array: the values as they are, then zeros up to the announced total.
  for (int32_t type : {SDataStream::kFloat, SDataStream::kDouble}) {
    const uint32_t n = 10000;
    auto w = MakeStream(type, n, 1, false, n);
    // The values are multiples of 0.25 between -7 and 2492.75, which a float holds exactly, so the
    // same expected numbers serve both element types.
    std::vector<double> values(n);
    for (uint32_t i = 0; i < n; ++i)
      values[i] = i * 0.25 - 7;
    SStreamDest dw = Dest(0, 0);
    w->SetDoubleData(dw, values.data(), n, true);
    w->EndScan(true);
    // Raising total without reallocating makes the stream announce 5 points more than its array
    // holds. They must come out as zeros and not as a read past the array.
    w->total = n + 5;
    const bool asDouble = type == SDataStream::kDouble;
    std::ostringstream same;
    ASSERT_TRUE(w->WriteData(same, asDouble ? SDataStream::kSaveDoubles : 0, false));
    const std::size_t width = asDouble ? 8 : 4;
    ASSERT_EQ(same.str().size(), (n + 5) * width);
    for (uint32_t i : {0u, 8191u, 8192u, n - 1})
      EXPECT_EQ(asDouble ? corvane::GetDouble(same.str().data() + 8 * i)
                         : double(corvane::GetFloat(same.str().data() + 4 * i)),
                values[i]);
    for (uint32_t i = n; i < n + 5; ++i)
      EXPECT_EQ(asDouble ? corvane::GetDouble(same.str().data() + 8 * i)
                         : double(corvane::GetFloat(same.str().data() + 4 * i)),
                0.0);
  }

  // A stream without arrays reports failure and writes no bytes, so the caller is not left with
  // half a payload.
  SDataStream none;
  std::ostringstream empty;
  EXPECT_FALSE(none.WriteData(empty, 0, false));
  EXPECT_TRUE(empty.str().empty());
}

// The input is converted to the stream's element type. For int32, -2.75 is cut towards zero to -2,
// and 3e9, above the largest int32, stops at 2147483647. Loaded data can be read as kind 16
// without EndScan.
TEST(DataStream, ReadDataLoadsAndRefusesShortInput) {
  std::string bytes(4 * 4, '\0');
  const float v[4] = {1.5f, -2.75f, 3e9f, 4.0f};
  for (int i = 0; i < 4; ++i)
    corvane::PutFloat(bytes.data() + 4 * i, v[i]);
  auto f = MakeStream(SDataStream::kFloat, 4, 1, false, 4);
  std::istringstream in(bytes);
  ASSERT_TRUE(f->ReadData(in, true));
  EXPECT_EQ(Line(*f, 16), (std::vector<double>{1.5, -2.75, 3e9, 4.0}));

  auto i32 = MakeStream(SDataStream::kInt32, 4, 1, false, 4);
  std::istringstream in2(bytes);
  ASSERT_TRUE(i32->ReadData(in2, true));
  EXPECT_EQ(Line(*i32, 16), (std::vector<double>{1, -2, 2147483647, 4})) << "truncated, saturated";

  auto shortOne = MakeStream(SDataStream::kFloat, 4, 1, false, 4);
  // 10 of the 16 bytes hold two whole floats and half of a third. The load fails and dataValid
  // stays unset, so the partial values do not pass for a result.
  std::istringstream in3(bytes.substr(0, 10));
  EXPECT_FALSE(shortOne->ReadData(in3, true));
  EXPECT_FALSE(shortOne->dataValid);

  SDataStream unallocated;
  unallocated.total = 4;
  std::istringstream in4(bytes);
  EXPECT_FALSE(unallocated.ReadData(in4, true));
}

namespace {
// A double stream of n points allocated without zero fill, its array not yet touched.
std::unique_ptr<SDataStream> UnfilledStream(uint32_t n, uint8_t serial = 0) {
  // Sets up only the main array. A test that needs the trace or the second buffer must call
  // AllocateBuffers itself.
  SDataHeader h;
  h.rank = 1;
  h.dims = {n, 1, 1, 1};
  h.strides = {1, 0, 0, 0};
  h.total = n;
  h.serial = serial;
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  s->SetLayout(n, SDataStream::kDouble);
  s->AllocateMemory(false);
  return s;
}
// Encodes n ascending doubles as a loader's input: Doubles(100, 1.0) holds 1 to 100 in 800 bytes.
std::string Doubles(uint32_t n, double first) {
  std::string b(std::size_t(n) * 8, '\0');
  for (uint32_t i = 0; i < n; ++i)
    corvane::PutDouble(b.data() + 8 * i, first + i);
  return b;
}
// Options 0 means no normalising, so the raw array contents are compared whatever the scan count.
std::vector<float> Values(const SDataStream &s) {
  std::vector<float> v;
  s.ToFloatVector(v, 0);
  return v;
}
} // namespace

// Allocating without zero fill leaves the memory to a loader that overwrites it; every other
// use still sees zeros where nothing was written (the sanitizer build fills new memory with
// garbage, so a missed zero shows).
TEST(DataStream, UnfilledArraysReadAsZeroWhereNothingWasLoaded) {
  constexpr uint32_t n = 512;
  EXPECT_EQ(Values(*UnfilledStream(n)), std::vector<float>(n, 0.0f)) << "fresh array";

  // Only 100 of 512 values arrive. ReadData returns false, yet the points from 100 on must be
  // cleared, because no earlier step has filled them.
  auto partial = UnfilledStream(n);
  std::istringstream in(Doubles(100, 1.0));
  EXPECT_FALSE(partial->ReadData(in, false));
  std::vector<float> want(n, 0.0f);
  for (uint32_t i = 0; i < 100; ++i)
    want[i] = float(1.0 + i);
  EXPECT_EQ(Values(*partial), want) << "a short read keeps what came and zeroes the rest";

  auto full = UnfilledStream(n);
  std::istringstream in2(Doubles(n, 5.0));
  ASSERT_TRUE(full->ReadData(in2, false));
  EXPECT_EQ(Values(*full)[n - 1], float(5.0 + n - 1));
  // A fully loaded array never needed the zero fill, so Clear must not take it for still empty and
  // skip its work.
  full->Clear();
  EXPECT_EQ(Values(*full), std::vector<float>(n, 0.0f));

  // A serial stream keeps its values when it grows; the new part is zero.
  auto serial = UnfilledStream(100, 1);
  std::istringstream in3(Doubles(100, 1.0));
  ASSERT_TRUE(serial->ReadData(in3, false));
  // Growing moves the values to a larger array that is again not filled, so the first 100 must be
  // copied and the rest zeroed.
  serial->total = 1000;
  serial->AllocateMemory(false);
  std::vector<float> grown(1000, 0.0f);
  for (uint32_t i = 0; i < 100; ++i)
    grown[i] = float(1.0 + i);
  EXPECT_EQ(Values(*serial), grown);

  // Accumulating into a fresh two-buffer stream adds to zeros.
  auto acc = UnfilledStream(n);
  acc->AllocateBuffers(n, true);
  acc->SetStorageMode(SDataStream::kStoreAccumulate);
  std::vector<double> trace(n, 2.0);
  SStreamDest d = Dest(0, 0);
  acc->SetDoubleData(d, trace.data(), n, true);
  acc->EndScan(true);
  EXPECT_EQ(Line(*acc, 16), std::vector<double>(n, 2.0));
}

// Values are written with the fewest digits that read back to the same number in their own type.
// As a float, 123456.789 is stored as 123456.7890625, and 123456.79 is enough to identify it.
TEST(DataStream, ValuesAsTextReadBackExactlyInTheirElementType) {
  auto f = MakeStream(SDataStream::kFloat, 2, 1, false, 2);
  auto i32 = MakeStream(SDataStream::kInt32, 1, 1, false, 1);
  SStreamDest d = Dest(0, 0);
  const double fv[2] = {0.1, 123456.789};
  f->SetDoubleData(d, fv, 2, true);
  const int32_t iv = 1234567891;
  i32->SetIntData(d, &iv, 1);
  auto text = [](const SDataStream &s, uint32_t i, bool norm) {
    std::ostringstream o;
    s.WriteValue(o, i, norm);
    return o.str();
  };
  EXPECT_EQ(text(*f, 0, false), "0.1") << "the float's own digits, not 0.100000001";
  EXPECT_EQ(text(*f, 1, false), "123456.79") << "every digit the float needs";
  EXPECT_EQ(text(*i32, 0, false), "1234567891") << "accumulated sums stay exact";
  i32->SetScans(2);
  // 1234567891 / 2 ends in .5, so the division must be done in double: integer division would lose
  // the half and a float could not hold the digits.
  EXPECT_EQ(text(*i32, 0, true), "617283945.5");
  EXPECT_EQ(text(*i32, 0, false), "1234567891") << "divided only when asked";
  EXPECT_EQ(text(*i32, 5, false), "") << "outside the stream";
  auto dbl = MakeStream(SDataStream::kDouble, 3, 1, false, 3);
  // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs 17 digits to read back
  // exactly.
  const double sv[3] = {0.000123456789, -5.5, 0.1 + 0.2};
  dbl->SetDoubleData(d, sv, 3, true);
  EXPECT_EQ(text(*dbl, 0, false), "0.000123456789");
  EXPECT_EQ(text(*dbl, 1, false), "-5.5");
  EXPECT_EQ(text(*dbl, 2, false), "0.30000000000000004");
}

// The buffer gets raw 4-byte floats even though the scan count is 2, while ToFloatVector divides
// when asked: {1,2,3,4} / 2.
TEST(DataStream, CopyToStreamBufferAndFloatVector) {
  auto s = MakeStream(SDataStream::kDouble, 4, 1, false, 4);
  SStreamDest d = Dest(0, 0);
  const double v[4] = {1, 2, 3, 4};
  s->SetDoubleData(d, v, 4, true);
  s->EndScan(true);
  s->SetScans(2);
  SStreamBuffer buf;
  // Start 1 and count 3 select the values 2, 3 and 4, which is 12 bytes. Start 2 with the same
  // count would end at 5, past the 4 points, and is refused as a whole.
  ASSERT_TRUE(s->CopyToStreamBuffer(buf, 1, 3));
  ASSERT_EQ(buf.size, 12);
  EXPECT_EQ(corvane::GetFloat(buf.data), 2.0f);
  EXPECT_EQ(corvane::GetFloat(buf.data + 8), 4.0f);
  // Released before the refused copy, so that the null pointer checked afterwards shows that
  // nothing new was allocated.
  buf.Release();
  EXPECT_FALSE(s->CopyToStreamBuffer(buf, 2, 3)) << "past the end";
  EXPECT_EQ(buf.data, nullptr);

  std::vector<float> out;
  s->ToFloatVector(out, SDataStream::kSaveNormalized);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 1, 1.5f, 2}));
}

// Looks for the position where the stream's dimensions {10,5} appear within the reference
// {1024,10,5}. They start at index 1, so the strides move up one place, with 0 for the extra
// leading dimension.
TEST(DataStream, AlignToReferenceFindsTheShift) {
  SDataStream s;
  s.dims = {10, 5, 1, 1};
  s.strides = {1, 10, 0, 0};
  s.AlignToReference({1024, 10, 5, 1}, 3);
  EXPECT_EQ(s.alignShift, 1u);
  EXPECT_EQ(s.alignedStrides, (std::array<uint32_t, 4>{0, 1, 10, 0}));
  // With no match the shift is 3, the number of reference dimensions passed in. Stride 1 moves to
  // the last place and stride 10 falls off the end of the four entries.
  s.AlignToReference({7, 7, 7, 7}, 3);
  EXPECT_EQ(s.alignShift, 3u) << "no match: the reference count";
  EXPECT_EQ(s.alignedStrides, (std::array<uint32_t, 4>{0, 0, 0, 1}));
}

// The same request object is filled again by each call. Axis 1 with Position[0] = 1 reads the
// second point of all three lines; SliceOptions[0] = 1 sums over that dimension instead, as
// combination 1 does for Line.
TEST(DataStream, KeptRequestReceivesTheLine) {
  auto s = MakeStream(SDataStream::kDouble, 2, 3, false, 2);
  for (int y = 0; y < 3; ++y) {
    SStreamDest d = Dest(2 * y, 0);
    const double v[2] = {double(1 + y * 10), double(2 + y * 10)};
    s->SetDoubleData(d, v, 2, true);
  }
  s->EndScan(true);
  SDataTransfer t;
  t.Kind = SDataTransferRequest::kindArray;
  t.Axis = 1;
  t.Position[0] = 1;
  s->ExtractForTransfer(t, false);
  ASSERT_EQ(t.Count, 3);
  EXPECT_EQ(std::vector<double>(t.Data.get(), t.Data.get() + 3), (std::vector<double>{2, 12, 22}));
  t.SliceOptions[0] = 1;
  s->GetLine(t, false);
  EXPECT_EQ(std::vector<double>(t.Data.get(), t.Data.get() + 3), (std::vector<double>{3, 23, 43}));
  // Count is reset to 0 for an axis that does not exist, otherwise the 3 values of the previous
  // call would look like a fresh answer.
  t.Axis = 4;
  s->GetLine(t, false);
  EXPECT_EQ(t.Count, 0) << "no such dimension: nothing to send";
}

// An asked length wins unless it is 0 or the stream is transient, in which case the 8 points set
// up by MakeStream apply. The main array keeps its 8 * 2 = 16 points in each case.
TEST(DataStream, TraceBufferLengthComesFromTheRunOrTheHeader) {
  const struct {
    uint32_t asked;
    uint8_t transient;
    uint32_t expected;
  } cases[] = {{16, 0, 16}, {0, 0, 8}, {16, 1, 8}};
  for (const auto &c : cases) {
    auto s = MakeStream(SDataStream::kDouble, 8, 2, true, 8);
    s->transient = c.transient;
    s->AllocateBuffers(c.asked, true);
    EXPECT_EQ(s->traceLen, c.expected) << c.asked << "/" << int(c.transient);
    EXPECT_EQ(s->capacity, 16u);
  }
}
