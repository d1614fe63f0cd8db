/*
 * Checks the two byte forms of a transfer request, a fixed 96-byte record and a packed block of
 * tagged items, and what survives copying, assigning and clearing. Most tests start from Fill,
 * which gives the fields distinct values, so that a swapped or skipped field shows up in a
 * comparison. The forms carry different parts of the request, so each round trip also checks what
 * stays at its default. The last tests cover the value buffer that SDataTransfer adds, and a plot
 * trace that begins with the record.
 */
#include "streams/DataTransfer.h"

#include "core/ByteCoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Filled in place: a copy would not carry the change mask, header and reserved words.
void Fill(SDataTransferRequest &r) {
  // Four different bytes make the byte order visible: the record must begin 01 02 03 04, low byte
  // first.
  r.RequestId = 0x04030201;
  r.Kind = SDataTransferRequest::kindPlugin;
  r.Index = 7;
  r.UserWord = -2;
  r.ChangeMask = 0x10;
  for (int i = 0; i < 8; ++i)
    r.HeaderWords[i] = 0x20 + i;
  for (int i = 0; i < 12; ++i)
    r.Reserved[i] = 0x40 + i;
  r.Axis = 2;
  const int32_t pos[4] = {3, -1, 0x12345678, 9};
  const int32_t slice[4] = {1, 0, 0, -7};
  std::memcpy(r.Position, pos, sizeof pos);
  std::memcpy(r.SliceOptions, slice, sizeof slice);
  r.Text = "sweep";
}

// Unpacks a copy, so the caller can still hand the same const block to ReadFromBlock afterwards.
std::vector<SSerialBlock> ItemsOf(const SSerialBlock &b) {
  SSerialBlock copy = b;
  std::vector<SSerialBlock> items;
  copy.Unpack(items);
  return items;
}

} // namespace

TEST(DataTransferRequest, ConstructionDefaults) {
  // Three different arguments pin their order: RequestId, Kind, Index.
  SDataTransferRequest r(5, 8, 3);
  EXPECT_EQ(r.RequestId, 5);
  EXPECT_EQ(r.Kind, 8);
  EXPECT_EQ(r.Index, 3);
  EXPECT_EQ(r.UserWord, 0);
  EXPECT_EQ(r.ChangeMask, 0u);
  EXPECT_EQ(r.Axis, 0);
  EXPECT_EQ(r.Text, "");
  EXPECT_TRUE(r.Fresh);
  SDataTransferRequest d;
  EXPECT_EQ(d.RequestId, 0);
  EXPECT_TRUE(d.Fresh);
}

TEST(DataTransferRequest, RecordIsTheFirst24WordsFieldByField) {
  SDataTransferRequest r;
  Fill(r);
  // Sixteen bytes hold RequestId, UserWord (-2 as fe ff ff ff), Kind (256 as 00 01 00 00) and
  // ChangeMask; 32 bytes of header words and 48 of reserved words follow, 96 in total. The
  // explicit lengths are needed because a plain literal would end at its first zero byte.
  const std::string expected =
      std::string("\x01\x02\x03\x04" "\xfe\xff\xff\xff" "\x00\x01\x00\x00" "\x10\x00\x00\x00", 16) +
      std::string("\x20\0\0\0\x21\0\0\0\x22\0\0\0\x23\0\0\0\x24\0\0\0\x25\0\0\0\x26\0\0\0\x27\0\0\0",
                  32) +
      std::string("\x40\0\0\0\x41\0\0\0\x42\0\0\0\x43\0\0\0\x44\0\0\0\x45\0\0\0"
                  "\x46\0\0\0\x47\0\0\0\x48\0\0\0\x49\0\0\0\x4a\0\0\0\x4b\0\0\0",
                  48);
  ASSERT_EQ(expected.size(), SDataTransferRequest::kRecordSize);
  EXPECT_EQ(r.Record(), expected);

  SDataTransferRequest back;
  EXPECT_TRUE(back.ReadRecord(expected.data(), expected.size()));
  EXPECT_EQ(back.RequestId, r.RequestId);
  EXPECT_EQ(back.UserWord, -2);
  EXPECT_EQ(back.Kind, 256);
  EXPECT_EQ(back.ChangeMask, 0x10u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(back.HeaderWords[i], 0x20 + i);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(back.Reserved[i], 0x40 + i);
  // The record holds nothing of the rest of the request.
  EXPECT_EQ(back.Index, 0);
  EXPECT_EQ(back.Text, "");

  SDataTransferRequest untouched(9, 1, 1);
  // One byte short of a record is refused, and the request keeps the values it had.
  EXPECT_FALSE(untouched.ReadRecord(expected.data(), 95));
  EXPECT_EQ(untouched.RequestId, 9);
}

TEST(DataTransferRequest, ItemsRoundTripWithTheIdentityBit) {
  SDataTransferRequest r;
  Fill(r);
  SSerialBlock item(9);
  r.WriteToBlock(item);

  auto items = ItemsOf(item);
  // Tag 2 is Kind, 3 Index, 4 Axis, 5 Position, 6 SliceOptions and 7 Text. Changing a tag would
  // break blocks that were already written.
  ASSERT_EQ(items.size(), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(items[i].Tag, i);
  EXPECT_EQ(items[5].Data.size(), 16u);
  // The arrays travel as four 4-byte integers, so byte 8 starts Position[2] and byte 12 starts
  // SliceOptions[3].
  EXPECT_EQ(GetI32(items[5].Data.data() + 8), 0x12345678);
  EXPECT_EQ(GetI32(items[6].Data.data() + 12), -7);
  EXPECT_EQ(items[7].Data, "sweep");

  SDataTransferRequest back;
  // A new request is already fresh, so the flag is lowered first to show that reading raises it.
  back.Fresh = false;
  EXPECT_EQ(back.ReadFromBlock(item), 0x10u);
  EXPECT_TRUE(back.Fresh);
  EXPECT_EQ(back.RequestId, r.RequestId);
  EXPECT_EQ(back.UserWord, r.UserWord);
  EXPECT_EQ(back.Kind, r.Kind);
  EXPECT_EQ(back.Index, r.Index);
  EXPECT_EQ(back.Axis, r.Axis);
  EXPECT_EQ(std::memcmp(back.Position, r.Position, sizeof r.Position), 0);
  EXPECT_EQ(std::memcmp(back.SliceOptions, r.SliceOptions, sizeof r.SliceOptions), 0);
  EXPECT_EQ(back.Text, "sweep");
  // Change mask and header words travel in the record, not in the items.
  EXPECT_EQ(back.HeaderWords[0], 0);
}

TEST(DataTransferRequest, ReadOnlyAddsBits) {
  // Items 2 and 3 alone change no identity: the word stays 0.
  SDataTransferRequest r;
  SSerialBlock item;
  // Tag 12 belongs to no field; it is passed over without setting the failure bit.
  item.Pack({SSerialBlock(2, int32_t(8)), SSerialBlock(3, int32_t(4)), SSerialBlock(12, "x")});
  EXPECT_EQ(r.ReadFromBlock(item), 0u);
  EXPECT_EQ(r.Kind, 8);
  EXPECT_EQ(r.Index, 4);

  // Each of items 0, 1 and 7 on its own sets 0x10; an earlier bit is kept.
  for (int tag : {0, 1, 7}) {
    SCOPED_TRACE(tag);
    SDataTransferRequest q;
    // The new bit is or-ed in: 0x1 | 0x10 gives 0x11, where overwriting the mask would give 0x10.
    q.ChangeMask = 0x1;
    SSerialBlock one;
    one.Pack({tag == 7 ? SSerialBlock(7, "") : SSerialBlock(tag, int32_t(3))});
    EXPECT_EQ(q.ReadFromBlock(one), 0x11u);
  }
}

TEST(DataTransferRequest, ShortItemsLeaveTheirFields) {
  SDataTransferRequest r, before;
  Fill(r);
  Fill(before);
  SSerialBlock item;
  // Sizes must match exactly: 2 and 3 bytes are too few for an integer, and 15 and 17 lie on
  // either side of the 16 an array needs. The valid item 4 comes last, so it is reached after four
  // rejected ones.
  item.Pack({SSerialBlock(0, std::string("\x01\x02", 2)), SSerialBlock(3, std::string("abc")),
             SSerialBlock(5, std::string(15, '\x01')), SSerialBlock(6, std::string(17, '\x01')),
             SSerialBlock(4, int32_t(11))});
  // Fill left 0x10 in the mask, and since reading keeps earlier bits, the result below would
  // contain it even if no identity item had been accepted.
  r.ChangeMask = 0;
  const uint32_t mask = r.ReadFromBlock(item);
  EXPECT_EQ(mask, SDataTransferRequest::kFailedItem); // no identity field was taken
  EXPECT_EQ(r.RequestId, before.RequestId);
  EXPECT_EQ(r.Index, before.Index);
  EXPECT_EQ(std::memcmp(r.Position, before.Position, sizeof r.Position), 0);
  EXPECT_EQ(std::memcmp(r.SliceOptions, before.SliceOptions, sizeof r.SliceOptions), 0);
  EXPECT_EQ(r.Axis, 11); // reading goes on past a short item
}

TEST(DataTransferRequest, ClearAndCopy) {
  SDataTransferRequest r;
  Fill(r);
  // Nonzero push state in the source makes the zeros expected in the copy meaningful.
  r.ChangeMask = 0x12;
  r.HeaderWords[3] = 5;
  r.Fresh = false;

  SDataTransferRequest c(r);
  EXPECT_TRUE(c.Fresh);
  EXPECT_EQ(c.RequestId, r.RequestId);
  EXPECT_EQ(c.Text, "sweep");
  EXPECT_EQ(c.Position[2], 0x12345678);
  EXPECT_EQ(c.SliceOptions[3], -7);
  EXPECT_EQ(c.ChangeMask, 0u);
  EXPECT_EQ(c.HeaderWords[3], 0);

  SDataTransferRequest a(1, 1, 1);
  // Differs from the source's 0x12, so the check below tells a kept mask from a copied or a reset
  // one.
  a.ChangeMask = 0x4;
  a.Fresh = false;
  a = r;
  EXPECT_TRUE(a.Fresh);
  EXPECT_EQ(a.Index, r.Index);
  EXPECT_EQ(a.ChangeMask, 0x4u); // assignment copies the request, not the push state

  r.Clear();
  EXPECT_EQ(r.ChangeMask, 0u);
  for (int w : r.HeaderWords)
    EXPECT_EQ(w, 0);
  EXPECT_EQ(r.Reserved[0], 0x40); // only the change mask and header words
  EXPECT_EQ(r.RequestId, 0x04030201);
}

TEST(DataTransfer, AllocateAndCopy) {
  SDataTransfer t;
  EXPECT_EQ(t.Count, 0);
  EXPECT_EQ(t.Data, nullptr);
  // Zero values is a success with a null Data, so callers must judge failure by the return value
  // and not by the pointer.
  EXPECT_TRUE(t.Allocate(0));
  EXPECT_EQ(t.Count, 0);
  EXPECT_EQ(t.Data, nullptr);
  EXPECT_TRUE(t.Allocate(1000));
  EXPECT_EQ(t.Count, 1000);
  ASSERT_NE(t.Data, nullptr);
  // Touches the last element, so the buffer has to cover the full count.
  t.Data[999] = 1.0;
  // A failed call also drops the earlier 1000 values, leaving Count and Data consistent with each
  // other.
  EXPECT_FALSE(t.Allocate(-3));
  EXPECT_EQ(t.Count, 0);
  EXPECT_EQ(t.Data, nullptr);

  t.RequestId = 12;
  t.Text = "null bridge";
  t.State = 2;
  t.Allocate(5);
  t.Fresh = false;
  SDataTransfer c(t);
  EXPECT_EQ(c.RequestId, 12);
  EXPECT_EQ(c.Text, "null bridge");
  EXPECT_TRUE(c.Fresh);
  EXPECT_EQ(c.Count, 0); // a copy starts without values
  EXPECT_EQ(c.Data, nullptr);
  EXPECT_EQ(c.State, 0u);

  // Through the virtual copy, as a list of kept requests refreshes an entry.
  SDataTransfer target;
  target.Allocate(3);
  SDataTransferRequest &base = target;
  // Assign takes over the request fields but leaves the buffer alone: target keeps its own count
  // of 3 and does not take the 5 of t.
  static_cast<SDataTransfer &>(base).Assign(t);
  EXPECT_EQ(target.RequestId, 12);
  EXPECT_EQ(target.Count, 3); // its values stay
}

TEST(DataTransfer, TraceLeadsWithTheRequestRecord) {
  SDataTransferRequest r;
  Fill(r);
  std::vector<double> x = {0, 1, 2}, y = {5, 6, 7};
  std::string s;
  ASSERT_TRUE(WritePlotTrace(s, SCompressionParameters(ptfXStartStep), x.data(), y.data(), 3, r));
  EXPECT_EQ(s.substr(0, 96), r.Record());

  SDataTransferRequest routed;
  // Input longer than a record is accepted; the leading 96 bytes are read and the trace behind
  // them is ignored.
  ASSERT_TRUE(routed.ReadRecord(s.data(), s.size()));
  EXPECT_EQ(routed.RequestId, r.RequestId);
  // ReadPlotTrace expects the trace itself, so the record has to be cut off first. The view points
  // into s, which must stay alive and unchanged while it is read.
  std::string_view rest = std::string_view(s).substr(SDataTransferRequest::kRecordSize);
  SPlotTraceWithAllocate trace;
  SCompressionParameters p;
  ASSERT_TRUE(ReadPlotTrace(rest, trace, p, false));
  EXPECT_EQ(trace.count, 3u);
  EXPECT_EQ(trace.y[2], 7.0);
  EXPECT_EQ(trace.x[2], 2.0);
}
