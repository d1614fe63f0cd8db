#include "core/ByteCoding.h"
#include "core/SerialBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b)
    s += static_cast<char>(v);
  return s;
}

struct GoldenCase {
  const char *name;
  SSerialBlock item;
  std::string payload;
};

TEST(SerialBlock, ValueEncodingsAreGoldenBytes) {
  const std::vector<GoldenCase> cases = {
      {"int32 1", SSerialBlock(0, int32_t(1)), Bytes({1, 0, 0, 0})},
      {"int32 -2", SSerialBlock(0, int32_t(-2)), Bytes({0xfe, 0xff, 0xff, 0xff})},
      {"uint32", SSerialBlock(0, uint32_t(0x80000001u)), Bytes({1, 0, 0, 0x80})},
      {"double 1.0", SSerialBlock(0, 1.0), Bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
      {"double -2.5", SSerialBlock(0, -2.5), Bytes({0, 0, 0, 0, 0, 0, 0x04, 0xc0})},
      {"extended 1.0", SSerialBlock(0, 1.0L), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0x3f})},
      {"extended -3.0", SSerialBlock(0, -3.0L), Bytes({0, 0, 0, 0, 0, 0, 0, 0xc0, 0x00, 0xc0})},
      {"text", SSerialBlock(0, "ab"), "ab"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.item.Data, c.payload) << c.name;
  }
}

TEST(SerialBlock, PackedListGoldenBytes) {
  SSerialBlock inner(7);
  inner.Pack({SSerialBlock(1, int32_t(5))});
  SSerialBlock outer(0);
  outer.Pack({SSerialBlock(2, "hi"), inner, SSerialBlock(3)});
  // own tag 0, N, item(2,"hi"), item(7, nested list own tag 7), empty item 3
  std::string expect = Bytes({0, 0, 0, 0});
  int n = (8 + 2) + (8 + 20) + 8;
  expect += Bytes({n, 0, 0, 0});
  expect += Bytes({2, 0, 0, 0, 2, 0, 0, 0}) + "hi";
  expect += Bytes({7, 0, 0, 0, 20, 0, 0, 0});
  expect += Bytes({7, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0});
  expect += Bytes({3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(outer.Data, expect);

  std::vector<SSerialBlock> items;
  SSerialBlock back(99);
  back.Data = outer.Data;
  back.Unpack(items);
  EXPECT_EQ(back.Tag, 0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Data, "hi");
  EXPECT_EQ(items[2].Tag, 3);
  EXPECT_TRUE(items[2].Data.empty());
  std::vector<SSerialBlock> nested;
  items[1].Unpack(nested);
  ASSERT_EQ(nested.size(), 1u);
  int32_t v = 0;
  EXPECT_TRUE(nested[0].GetValue(v));
  EXPECT_EQ(v, 5);
}

TEST(SerialBlock, EmptyListIsEightBytes) {
  SSerialBlock b(5);
  b.Pack({});
  EXPECT_EQ(b.Data, Bytes({5, 0, 0, 0, 0, 0, 0, 0}));
  SSerialBlock r(1);
  r.Data = b.Data;
  std::vector<SSerialBlock> items{SSerialBlock(3)};
  r.Unpack(items);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(r.Tag, 5);
}

TEST(SerialBlock, UnpackOfShortOrBrokenPayloads) {
  std::vector<SSerialBlock> items;
  SSerialBlock four(11);
  four.Data = Bytes({9, 0, 0, 0});
  four.Unpack(items);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(four.Tag, 11) << "a payload of 4 bytes leaves the tag alone";

  // An item whose length runs past the end is skipped; the 4 bytes behind its length field
  // are read as the next tag.
  SSerialBlock broken(0);
  broken.Data = Bytes({0, 0, 0, 0, 0, 0, 0, 0});
  broken.Data += Bytes({1, 0, 0, 0, 100, 0, 0, 0});           // tag 1, length 100: too long
  broken.Data += Bytes({2, 0, 0, 0, 1, 0, 0, 0}) + "x";       // read as tag 2, length 1
  broken.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 2);
  EXPECT_EQ(items[0].Data, "x");

  // A zero-length item at the very end is taken.
  SSerialBlock tail(0);
  tail.Pack({SSerialBlock(4, "a"), SSerialBlock(6)});
  tail.Unpack(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Tag, 6);

  // A negative length is never taken.
  SSerialBlock neg(0);
  neg.Data = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0});
  neg.Unpack(items);
  EXPECT_TRUE(items.empty());
}

// Random packed lists, well formed or not: lists of lists of random items, then cut, with
// lengths spoilt or random bytes spliced in, so the odd paths of the walk are taken too.
std::string RandomPayload(std::mt19937 &random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<SSerialBlock> outer;
  for (int i = pick(6); i > 0; --i) {
    std::vector<SSerialBlock> inner;
    for (int k = pick(5); k > 0; --k)
      inner.emplace_back(pick(200) - 100, std::string(static_cast<std::size_t>(pick(40)),
                                                      static_cast<char>(pick(256))));
    SSerialBlock list(pick(50));
    list.Pack(inner);
    outer.push_back(pick(4) ? list : SSerialBlock(pick(9), std::string(pick(12), 'x')));
  }
  SSerialBlock top(pick(1000));
  top.Pack(outer);
  std::string d = top.Data;
  switch (pick(4)) {
  case 0: d.resize(static_cast<std::size_t>(pick(static_cast<int>(d.size()) + 1))); break;
  case 1:
    if (d.size() > 12)
      d[8 + static_cast<std::size_t>(pick(static_cast<int>(d.size()) - 8))] =
          static_cast<char>(pick(256));
    break;
  case 2: d.insert(static_cast<std::size_t>(pick(static_cast<int>(d.size()) + 1)), 3, '\x7f'); break;
  default: break;
  }
  return d;
}

void ExpectSameItems(const std::vector<SSerialBlock> &copies, const std::vector<SSerialView> &views) {
  ASSERT_EQ(copies.size(), views.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].Tag, views[i].Tag);
    EXPECT_EQ(copies[i].Data, std::string(views[i].Data));
  }
}

TEST(SerialView, UnpackMatchesTheCopyingUnpackOnRandomLists) {
  std::mt19937 random(17);
  for (int round = 0; round < 2000; ++round) {
    const std::string payload = RandomPayload(random);
    SSerialBlock copying(-5, payload), viewing(-5, payload);
    std::vector<SSerialBlock> copies;
    std::vector<SSerialView> views;
    copying.Unpack(copies);
    viewing.Unpack(views);
    ASSERT_EQ(copying.Tag, viewing.Tag);
    ExpectSameItems(copies, views);
    // The second level: a copy of a copy against a view of a view, and a view's copies.
    for (std::size_t i = 0; i < copies.size(); ++i) {
      std::vector<SSerialBlock> inner, innerFromView;
      std::vector<SSerialView> innerViews;
      SSerialView view = views[i], other = views[i];
      copies[i].Unpack(inner);
      view.Unpack(innerViews);
      other.Unpack(innerFromView);
      EXPECT_EQ(copies[i].Tag, view.Tag);
      EXPECT_EQ(copies[i].Tag, other.Tag);
      ExpectSameItems(inner, innerViews);
      ExpectSameItems(innerFromView, innerViews);
    }
  }
}

TEST(SerialBlock, PackNestedIsTheTwoLevelPackByteForByte) {
  std::mt19937 random(23);
  for (int round = 0; round < 500; ++round) {
    const int lists = static_cast<int>(random() % 6);
    std::vector<int32_t> tags;
    std::vector<std::vector<SSerialBlock>> fields;
    std::vector<SSerialBlock> top;
    for (int s = 0; s < lists; ++s) {
      tags.push_back(static_cast<int32_t>(random() % 100) - 50);
      fields.emplace_back();
      for (int k = static_cast<int>(random() % 5); k > 0; --k)
        fields.back().emplace_back(static_cast<int32_t>(random() % 9),
                                   std::string(random() % 30, static_cast<char>(random())));
      SSerialBlock item(tags.back());
      item.Pack(fields.back());
      top.push_back(item);
    }
    SSerialBlock twoLevels(7), nested(7);
    twoLevels.Pack(top);
    nested.PackNested(tags, fields);
    ASSERT_EQ(nested.Data, twoLevels.Data) << "round " << round;
  }
}

// A random tree of items: leaves of random bytes, ints or doubles, and nested lists. Packs
// it level by level into `packed` and writes it into `writer` in the same pass.
void RandomTree(std::mt19937 &random, int depth, SSerialWriter &writer, SSerialBlock &packed) {
  std::vector<SSerialBlock> items;
  for (int n = static_cast<int>(random() % 5); n > 0; --n) {
    const int32_t tag = static_cast<int32_t>(random() % 40) - 20;
    switch (depth > 0 ? random() % 4 : random() % 3) {
    case 0: {
      const std::string bytes(random() % 20, static_cast<char>(random()));
      writer.Add(tag, bytes);
      items.emplace_back(tag, bytes);
      break;
    }
    case 1: {
      const int32_t v = static_cast<int32_t>(random());
      writer.Add(tag, v);
      items.emplace_back(tag, v);
      break;
    }
    case 2: {
      const double v = static_cast<double>(random()) / 7.0;
      writer.Add(tag, v);
      items.emplace_back(tag, v);
      break;
    }
    default: {
      SSerialBlock nested(tag);
      writer.Open(tag);
      RandomTree(random, depth - 1, writer, nested);
      writer.Close();
      items.push_back(std::move(nested));
      break;
    }
    }
  }
  packed.Pack(items);
}

TEST(SerialWriter, WritesTheBytesOfPackAtEveryLevel) {
  std::mt19937 random(31);
  std::string out = "left over from an earlier message";
  for (int round = 0; round < 1000; ++round) {
    SSerialBlock packed(static_cast<int32_t>(round));
    SSerialWriter writer(out, packed.Tag);
    RandomTree(random, 3, writer, packed);
    writer.Finish();
    ASSERT_EQ(out, packed.Data) << "round " << round;
  }
  // Lists still open at the end are closed by Finish.
  SSerialWriter writer(out, 1);
  writer.Open(2);
  writer.Open(3);
  writer.Add(4, int32_t(5));
  writer.Finish();
  SSerialBlock inner(3), middle(2), top(1);
  inner.Pack({SSerialBlock(4, int32_t(5))});
  middle.Pack({inner});
  top.Pack({middle});
  EXPECT_EQ(out, top.Data);
}

TEST(SerialBlock, GetValueNeedsEnoughBytes) {
  SSerialBlock eight(0, 2.0);
  int32_t i = 42;
  EXPECT_TRUE(eight.GetValue(i));
  EXPECT_EQ(i, 0) << "the first 4 bytes of 2.0";
  SSerialBlock four(0, int32_t(3));
  double d = 7.5;
  EXPECT_FALSE(four.GetValue(d));
  EXPECT_EQ(d, 7.5);
  long double ld = 1;
  EXPECT_FALSE(eight.GetValue(ld));
}

TEST(ExtendedReal, RoundTripsBitExactly) {
  const long double values[] = {1e-9L, 1e-6L, 1000.0L, 0.0L, -0.0L, 1.0L, -1.0L,
                                std::numeric_limits<long double>::max(),
                                std::numeric_limits<long double>::min(),
                                std::numeric_limits<long double>::denorm_min(),
                                std::numeric_limits<long double>::infinity(),
                                -std::numeric_limits<long double>::infinity()};
  for (long double v : values) {
    char b[10];
    corvane::PutExtended(b, v);
    long double back = corvane::GetExtended(b);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    EXPECT_TRUE(back == v) << static_cast<double>(v);
    // On x86 the layout is the machine's own: compare with its bytes.
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(std::memcmp(b, &v, 10), 0) << static_cast<double>(v);
#endif
  }
  char b[10];
  corvane::PutExtended(b, std::numeric_limits<long double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(corvane::GetExtended(b)));
}

TEST(ListHelpers, StringListCountRules) {
  // count 2, items 0, 1, 5: two elements
  SSerialBlock b(0);
  b.Pack({SSerialBlock(-1, int32_t(2)), SSerialBlock(0, "a"), SSerialBlock(1, "b"),
          SSerialBlock(5, "f")});
  std::vector<std::string> s;
  EXPECT_TRUE(DeserializeStringList(b, s));
  EXPECT_EQ(s, (std::vector<std::string>{"a", "b"}));
  // without a count: six elements, 2..4 empty
  SSerialBlock c(0);
  c.Pack({SSerialBlock(0, "a"), SSerialBlock(1, "b"), SSerialBlock(-5, "ignored"),
          SSerialBlock(5, "f")});
  s.clear();
  EXPECT_TRUE(DeserializeStringList(c, s));
  EXPECT_EQ(s, (std::vector<std::string>{"a", "b", "", "", "", "f"}));
}

TEST(ListHelpers, RoundTrips) {
  SSerialBlock b(3);
  SerializeStringList(b, {"x", "", "zz"});
  std::vector<std::string> s;
  DeserializeStringList(b, s);
  EXPECT_EQ(s, (std::vector<std::string>{"x", "", "zz"}));

  SerializeDoubleVector(b, {1.5, -2.0});
  std::vector<double> d;
  EXPECT_TRUE(DeserializeDoubleVector(b, d, true));
  EXPECT_EQ(d, (std::vector<double>{1.5, -2.0}));

  struct Rec : SKeyValueRecord {
    int extra = 0;
  };
  std::vector<Rec> recs(2);
  recs[0].Key = "k";
  recs[0].Value = "v";
  recs[0].Description = "d";
  recs[1].Key = "k2";
  SerializeKeyValueList(b, recs);
  std::vector<Rec> back(1);
  back[0].extra = 9;
  EXPECT_TRUE(DeserializeKeyValueList(b, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Key, "k");
  EXPECT_EQ(back[0].Value, "v");
  EXPECT_EQ(back[0].Description, "d");
  EXPECT_EQ(back[0].extra, 0) << "other fields reset to a new record's";
  EXPECT_EQ(back[1].Key, "k2");
}

TEST(ListHelpers, NumberVectorsWithoutResize) {
  SSerialBlock b(0);
  SerializeDoubleVector(b, {1, 2, 3});
  std::vector<double> empty;
  EXPECT_TRUE(DeserializeDoubleVector(b, empty, false));
  EXPECT_TRUE(empty.empty());
  std::vector<double> two{9, 9};
  EXPECT_TRUE(DeserializeDoubleVector(b, two, false));
  EXPECT_EQ(two, (std::vector<double>{1, 2}));

  // a short element stops reading with false
  SSerialBlock s(0);
  s.Pack({SSerialBlock(-1, int32_t(2)), SSerialBlock(0, 4.0), SSerialBlock(1, int32_t(1))});
  std::vector<double> d;
  EXPECT_FALSE(DeserializeDoubleVector(s, d, true));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], 4.0);

  // The same without resize: the elements before the short one are refreshed, none after it.
  SSerialBlock t(0);
  t.Pack({SSerialBlock(0, 4.0), SSerialBlock(1, int32_t(1)), SSerialBlock(2, 6.0)});
  std::vector<double> three{9, 9, 9};
  EXPECT_FALSE(DeserializeDoubleVector(t, three, false));
  EXPECT_EQ(three, (std::vector<double>{4, 9, 9}));
  SSerialBlock ti(0);
  ti.Pack({SSerialBlock(0, int32_t(5)), SSerialBlock(1, std::string("ab")), SSerialBlock(2, int32_t(6))});
  std::vector<int32_t> threeInts{9, 9, 9};
  EXPECT_FALSE(DeserializeIntVector(ti, threeInts, false));
  EXPECT_EQ(threeInts, (std::vector<int32_t>{5, 9, 9}));

  SSerialBlock iv(0);
  SerializeIntVector(iv, {7, -8});
  std::vector<int32_t> ints;
  EXPECT_TRUE(DeserializeIntVector(iv, ints, true));
  EXPECT_EQ(ints, (std::vector<int32_t>{7, -8}));
}

TEST(ListHelpers, HugeCountsAreRefused) {
  SSerialBlock b(0);
  b.Pack({SSerialBlock(-1, int32_t(0x7fffffff)), SSerialBlock(0, "a")});
  std::vector<std::string> s;
  EXPECT_FALSE(DeserializeStringList(b, s));
  EXPECT_TRUE(s.empty());
  SSerialBlock t(0);
  t.Pack({SSerialBlock(0x7ffffff0, "far")});
  EXPECT_TRUE(DeserializeStringList(t, s));
  EXPECT_TRUE(s.empty()) << "an element index far beyond the payload is ignored";
}

TEST(Lookup, FindsItemsAndFailsOnDuplicates) {
  SSerialBlock b(0);
  SSerialBlock nested(4);
  nested.Pack({SSerialBlock(0, "n")});
  b.Pack({SSerialBlock(1, int32_t(17)), SSerialBlock(2, "two"), SSerialBlock(3, "three"), nested});
  int32_t i = 0;
  std::string s1, s2;
  SSerialBlock item;
  EXPECT_TRUE(FindIntItem(b, 1, i));
  EXPECT_EQ(i, 17);
  EXPECT_TRUE(FindIntAndStringItems(b, 1, i, 2, s1));
  EXPECT_EQ(s1, "two");
  EXPECT_TRUE(FindTwoStringItems(b, 2, s1, 3, s2));
  EXPECT_EQ(s2, "three");
  EXPECT_TRUE(FindIntAndBlockItems(b, 1, i, 4, item));
  EXPECT_EQ(item.Tag, 4);
  EXPECT_EQ(item.Data, nested.Data);
  EXPECT_TRUE(FindTwoStringAndBlockItems(b, 2, s1, 3, s2, 4, item));
  EXPECT_FALSE(FindIntItem(b, 9, i));

  SSerialBlock dup(0);
  dup.Pack({SSerialBlock(1, int32_t(1)), SSerialBlock(1, int32_t(2))});
  EXPECT_FALSE(FindIntItem(dup, 1, i));
  SSerialBlock shortInt(0);
  shortInt.Pack({SSerialBlock(1, "ab")});
  EXPECT_FALSE(FindIntItem(shortInt, 1, i));
}

} // namespace
