#include "core/SerialBlock.h"

#include "core/ByteCoding.h"

#include <algorithm>
#include <cstring>

using namespace corvane;

namespace {
// The walk of a packed list shared by every reader: the own tag is stored when present, and
// every item that fits goes to `items` as Item(tag, payload view). An item whose length runs
// past the end is skipped and reading goes on right behind its length field.
template <class Item> void UnpackList(std::string_view data, int32_t &ownTag, std::vector<Item> &items) {
  items.clear();
  const char *base = data.data();
  const std::size_t end = data.size();
  std::size_t p = 0;
  if (p + 4 >= end)
    return;
  ownTag = GetI32(base + p);
  p += 4;
  if (p + 4 >= end)
    return;
  p += 4; // N: the item area's size, not needed to walk it
  // Count the items first so the vector is sized once for large lists.
  std::size_t count = 0;
  for (std::size_t q = p; q + 8 <= end;) {
    int32_t len = GetI32(base + q + 4);
    q += 8;
    if (len >= 0 && static_cast<std::size_t>(len) <= end - q) {
      q += static_cast<std::size_t>(len);
      ++count;
    }
  }
  items.reserve(count);
  while (p < end) {
    if (p + 4 >= end)
      break;
    int32_t tag = GetI32(base + p);
    p += 4;
    if (p + 4 > end)
      break;
    int32_t len = GetI32(base + p);
    p += 4;
    if (len >= 0 && static_cast<std::size_t>(len) <= end - p) {
      items.emplace_back(tag, std::string_view(base + p, static_cast<std::size_t>(len)));
      p += static_cast<std::size_t>(len);
    }
  }
}

// A list head: own tag and the size of the item area.
void AppendHead(std::string &out, int32_t tag, std::size_t size) {
  char head[8];
  PutI32(head, tag);
  PutI32(head + 4, static_cast<int32_t>(size));
  out.append(head, 8);
}

std::size_t ItemArea(const std::vector<SSerialBlock> &items) {
  std::size_t n = 0;
  for (const auto &it : items)
    n += 8 + it.Data.size();
  return n;
}

void AppendItems(std::string &out, const std::vector<SSerialBlock> &items) {
  for (const auto &it : items) {
    AppendHead(out, it.Tag, it.Data.size());
    out.append(it.Data);
  }
}
} // namespace

void SSerialBlock::SetValue(int32_t v) {
  Data.resize(4);
  PutI32(Data.data(), v);
}
void SSerialBlock::SetValue(uint32_t v) {
  Data.resize(4);
  PutU32(Data.data(), v);
}
void SSerialBlock::SetValue(double v) {
  Data.resize(8);
  PutDouble(Data.data(), v);
}
void SSerialBlock::SetValue(long double v) {
  Data.resize(kExtendedSize);
  PutExtended(Data.data(), v);
}

bool SSerialBlock::GetValue(int32_t &v) const {
  if (Data.size() < 4)
    return false;
  v = GetI32(Data.data());
  return true;
}
bool SSerialBlock::GetValue(uint32_t &v) const {
  if (Data.size() < 4)
    return false;
  v = GetU32(Data.data());
  return true;
}
bool SSerialBlock::GetValue(double &v) const {
  if (Data.size() < 8)
    return false;
  v = GetDouble(Data.data());
  return true;
}
bool SSerialBlock::GetValue(long double &v) const {
  if (Data.size() < kExtendedSize)
    return false;
  v = GetExtended(Data.data());
  return true;
}

void SSerialBlock::Pack(const std::vector<SSerialBlock> &items) {
  const std::size_t n = ItemArea(items);
  // Appended into reserved space rather than resized and overwritten: a megabyte payload is
  // then written once, not zeroed first.
  std::string out;
  out.reserve(8 + n);
  AppendHead(out, Tag, n);
  AppendItems(out, items);
  Data = std::move(out);
}

void SSerialBlock::PackOne(const SSerialBlock &item) {
  std::string out;
  out.resize(16 + item.Data.size());
  PutI32(out.data(), Tag);
  PutI32(out.data() + 4, static_cast<int32_t>(8 + item.Data.size()));
  PutI32(out.data() + 8, item.Tag);
  PutI32(out.data() + 12, static_cast<int32_t>(item.Data.size()));
  if (!item.Data.empty())
    std::memcpy(out.data() + 16, item.Data.data(), item.Data.size());
  Data = std::move(out);
}

void SSerialBlock::Unpack(std::vector<SSerialBlock> &items) {
  // The views point into Data, which the items copy before anything changes it.
  UnpackList(std::string_view(Data), Tag, items);
}

void SSerialBlock::Unpack(std::vector<SSerialView> &items) {
  UnpackList(std::string_view(Data), Tag, items);
}

void SSerialView::Unpack(std::vector<SSerialView> &items) { UnpackList(Data, Tag, items); }

void SSerialView::Unpack(std::vector<SSerialBlock> &items) { UnpackList(Data, Tag, items); }

void SSerialBlock::PackNested(const std::vector<int32_t> &tags,
                              const std::vector<std::vector<SSerialBlock>> &lists) {
  const std::size_t count = std::min(tags.size(), lists.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i)
    n += 8 + 8 + ItemArea(lists[i]);
  std::string out;
  out.reserve(8 + n);
  SSerialWriter w(out, Tag);
  for (std::size_t i = 0; i < count; ++i) {
    w.Open(tags[i]);
    for (const auto &item : lists[i])
      w.Add(item);
    w.Close();
  }
  w.Finish();
  Data = std::move(out);
}

SSerialWriter::SSerialWriter(std::string &out, int32_t ownTag) : out_(out) {
  out_.clear();
  open_.push_back(0);
  AppendHead(out_, ownTag, 0);
}

void SSerialWriter::Add(int32_t tag, std::string_view payload) {
  AppendHead(out_, tag, payload.size());
  out_.append(payload);
}

void SSerialWriter::Add(int32_t tag, int32_t v) {
  char value[4];
  PutI32(value, v);
  Add(tag, std::string_view(value, sizeof value));
}

void SSerialWriter::Add(int32_t tag, double v) {
  char value[8];
  PutDouble(value, v);
  Add(tag, std::string_view(value, sizeof value));
}

void SSerialWriter::Open(int32_t tag) {
  // The item's head, then the list's own head; both lengths are known at the close.
  open_.push_back(out_.size());
  AppendHead(out_, tag, 0);
  AppendHead(out_, tag, 0);
}

void SSerialWriter::Close() {
  if (open_.size() <= 1)
    return; // the list itself closes in Finish
  const std::size_t at = open_.back();
  open_.pop_back();
  const std::size_t payload = out_.size() - at - 8;
  PutI32(out_.data() + at + 4, static_cast<int32_t>(payload));
  PutI32(out_.data() + at + 12, static_cast<int32_t>(payload - 8));
}

void SSerialWriter::Finish() {
  while (open_.size() > 1)
    Close();
  if (!open_.empty()) {
    PutI32(out_.data() + 4, static_cast<int32_t>(out_.size() - 8));
    open_.clear();
  }
}

void SerializeStringList(SSerialBlock &block, const std::vector<std::string> &strings) {
  std::vector<SSerialBlock> items;
  items.reserve(strings.size() + 1);
  items.emplace_back(-1, static_cast<int32_t>(strings.size()));
  for (std::size_t i = 0; i < strings.size(); ++i)
    items.emplace_back(static_cast<int32_t>(i), strings[i]);
  block.Pack(items);
}

namespace {
template <class T> void SerializeNumbers(SSerialBlock &block, const std::vector<T> &values) {
  std::vector<SSerialBlock> items;
  items.reserve(values.size() + 1);
  items.emplace_back(-1, static_cast<int32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
    items.emplace_back(static_cast<int32_t>(i), values[i]);
  block.Pack(items);
}
} // namespace

void SerializeDoubleVector(SSerialBlock &block, const std::vector<double> &values) {
  SerializeNumbers(block, values);
}

void SerializeIntVector(SSerialBlock &block, const std::vector<int32_t> &values) {
  SerializeNumbers(block, values);
}

bool DeserializeStringList(SSerialBlock &block, std::vector<std::string> &strings) {
  return serialblock_detail::WalkList(block, strings, [](std::string &s, const SSerialBlock &it) {
    s = it.Data;
    return true;
  });
}

namespace {
template <class T>
bool DeserializeNumbers(SSerialBlock &block, std::vector<T> &values, bool resize) {
  if (resize)
    return serialblock_detail::WalkList(block, values,
                                        [](T &v, const SSerialBlock &it) { return it.GetValue(v); });
  if (values.empty())
    return true;
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &it : items) {
    if (it.Tag < 0 || static_cast<std::size_t>(it.Tag) >= values.size())
      continue;
    if (!it.GetValue(values[static_cast<std::size_t>(it.Tag)]))
      return false;
  }
  return true;
}
} // namespace

bool DeserializeDoubleVector(SSerialBlock &block, std::vector<double> &values, bool resize) {
  return DeserializeNumbers(block, values, resize);
}

bool DeserializeIntVector(SSerialBlock &block, std::vector<int32_t> &values, bool resize) {
  return DeserializeNumbers(block, values, resize);
}

namespace {
// One wanted item of a lookup: its tag and how to take it (false: give up at once).
struct Want {
  int32_t tag;
  bool taken = false;
  int32_t *i = nullptr;
  std::string *s = nullptr;
  SSerialBlock *b = nullptr;
};

bool FindItems(SSerialBlock &block, std::vector<Want> wants) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::size_t taken = 0;
  for (const auto &it : items) {
    for (auto &w : wants) {
      if (w.tag != it.Tag)
        continue;
      if (w.taken) {
        ++taken; // a second item of the same tag makes the count overshoot: the lookup fails
        break;
      }
      w.taken = true;
      if (w.i) {
        if (!it.GetValue(*w.i))
          return false;
      } else if (w.s) {
        *w.s = it.Data;
      } else if (w.b) {
        *w.b = it;
      }
      ++taken;
      break;
    }
  }
  return taken == wants.size();
}
} // namespace

bool FindIntItem(SSerialBlock &block, int32_t tag, int32_t &value) {
  Want w{tag};
  w.i = &value;
  return FindItems(block, {w});
}

bool FindIntAndBlockItems(SSerialBlock &block, int32_t tag1, int32_t &value, int32_t tag2,
                          SSerialBlock &item) {
  Want a{tag1}, b{tag2};
  a.i = &value;
  b.b = &item;
  return FindItems(block, {a, b});
}

bool FindIntAndStringItems(SSerialBlock &block, int32_t tag1, int32_t &value, int32_t tag2,
                           std::string &text) {
  Want a{tag1}, b{tag2};
  a.i = &value;
  b.s = &text;
  return FindItems(block, {a, b});
}

bool FindTwoStringItems(SSerialBlock &block, int32_t tag1, std::string &text1, int32_t tag2,
                        std::string &text2) {
  Want a{tag1}, b{tag2};
  a.s = &text1;
  b.s = &text2;
  return FindItems(block, {a, b});
}

bool FindTwoStringAndBlockItems(SSerialBlock &block, int32_t tag1, std::string &text1,
                                int32_t tag2, std::string &text2, int32_t tag3,
                                SSerialBlock &item) {
  Want a{tag1}, b{tag2}, c{tag3};
  a.s = &text1;
  b.s = &text2;
  c.b = &item;
  return FindItems(block, {a, b, c});
}
