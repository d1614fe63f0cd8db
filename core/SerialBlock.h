// Tagged items: the transfer form of every model object, their packed list form and the list helpers.
//
// Packed list (all integers little-endian int32):
//   offset 0  own tag (the tag of the item that holds the list; 0 for a message)
//   offset 4  N = sum over the items of (8 + payload length)
//   offset 8  items in order: tag (4), length L (4), L payload bytes
// An empty list packs to 8 bytes. Values inside an item carry no type mark:
// int32 4 bytes, double 8 bytes, extended real 10 bytes (x87 layout), text = its bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SSerialView;

class SSerialBlock {
public:
  int32_t Tag = 0;
  std::string Data; // the payload; text items are read and written here directly

  SSerialBlock() = default;
  explicit SSerialBlock(int32_t tag) : Tag(tag) {}
  SSerialBlock(int32_t tag, const char *text) : Tag(tag), Data(text ? text : "") {}
  SSerialBlock(int32_t tag, const std::string &text) : Tag(tag), Data(text) {}
  SSerialBlock(int32_t tag, std::string &&text) : Tag(tag), Data(std::move(text)) {}
  SSerialBlock(int32_t tag, std::string_view bytes) : Tag(tag), Data(bytes) {}
  SSerialBlock(int32_t tag, int32_t v) : Tag(tag) { SetValue(v); }
  SSerialBlock(int32_t tag, uint32_t v) : Tag(tag) { SetValue(v); }
  SSerialBlock(int32_t tag, double v) : Tag(tag) { SetValue(v); }
  SSerialBlock(int32_t tag, long double v) : Tag(tag) { SetValue(v); }
  virtual ~SSerialBlock() = default;
  SSerialBlock(const SSerialBlock &) = default;
  SSerialBlock(SSerialBlock &&) noexcept = default;
  SSerialBlock &operator=(const SSerialBlock &) = default;
  SSerialBlock &operator=(SSerialBlock &&) noexcept = default;

  // Replace the payload with the value's 4, 8 or 10 bytes.
  void SetValue(int32_t v);
  void SetValue(uint32_t v);
  void SetValue(double v);
  void SetValue(long double v);

  // False (value untouched) when the payload is shorter than the value; a longer payload is
  // accepted and its first bytes are read.
  bool GetValue(int32_t &v) const;
  bool GetValue(uint32_t &v) const;
  bool GetValue(double &v) const;
  bool GetValue(long double &v) const;

  // Replace the payload with the packed form of the items; own tag = this item's tag.
  void Pack(const std::vector<SSerialBlock> &items);
  void PackOne(const SSerialBlock &item);
  // Empty `items`, then read the packed payload: the own tag becomes this item's tag (when
  // present) and every item that fits is appended. An item whose length runs past the end is
  // skipped and reading goes on right behind its length field.
  void Unpack(std::vector<SSerialBlock> &items);
  // The same walk, the items left as views into this item's payload: nothing is copied, and
  // the views stay valid while the payload is neither changed nor freed.
  void Unpack(std::vector<SSerialView> &items);
  // Replace the payload with a list whose item i (tag tags[i]) is the packed list lists[i],
  // its own tag tags[i]: the bytes of Pack of each list and then Pack of those items, each
  // payload byte written once. Only as many lists as there are tags are packed.
  void PackNested(const std::vector<int32_t> &tags,
                  const std::vector<std::vector<SSerialBlock>> &lists);
};

// An item read out of a packed list without copying it: its tag and its payload in the list's
// bytes. Nested lists read through views are copied once, at the level that keeps them.
class SSerialView {
public:
  int32_t Tag = 0;
  std::string_view Data;

  SSerialView() = default;
  SSerialView(int32_t tag, std::string_view data) : Tag(tag), Data(data) {}

  // As SSerialBlock::Unpack: the own tag becomes this view's tag when present.
  void Unpack(std::vector<SSerialView> &items);
  void Unpack(std::vector<SSerialBlock> &items);
  SSerialBlock ToBlock() const { return SSerialBlock(Tag, std::string(Data)); }
};

// A packed list written straight into one buffer: items appended in order and nested lists
// opened and closed in place (their lengths filled in when they close), so a deep list is
// written once instead of once per level. The bytes are those of Pack at every level.
class SSerialWriter {
public:
  // Begins the list in `out` with that own tag; `out` is emptied, its capacity kept.
  SSerialWriter(std::string &out, int32_t ownTag);
  SSerialWriter(const SSerialWriter &) = delete;
  SSerialWriter &operator=(const SSerialWriter &) = delete;

  void Add(int32_t tag, std::string_view payload);
  void Add(int32_t tag, const std::string &payload) { Add(tag, std::string_view(payload)); }
  void Add(int32_t tag, const char *payload) { Add(tag, std::string_view(payload ? payload : "")); }
  void Add(int32_t tag, int32_t v);
  void Add(int32_t tag, double v);
  void Add(const SSerialBlock &item) { Add(item.Tag, std::string_view(item.Data)); }
  // Opens an item holding a packed list whose own tag is the item's tag, as an item packed
  // with Pack would hold; the items added until its Close are its items.
  void Open(int32_t tag);
  void Close();
  // Closes whatever is still open and then the list itself.
  void Finish();

private:
  std::string &out_;
  std::vector<std::size_t> open_; // where each open list's head starts
};

// Record of three strings carried by the key/value list helpers (configuration keys, aliases).
// Classes with more fields derive from it; a read resets the other fields to a new record's.
struct SKeyValueRecord {
  std::string Key, Value, Description;
  virtual ~SKeyValueRecord() = default;
};

// Lists of values inside one item: count item -1, then element i under tag i.
void SerializeStringList(SSerialBlock &block, const std::vector<std::string> &strings);
void SerializeDoubleVector(SSerialBlock &block, const std::vector<double> &values);
void SerializeIntVector(SSerialBlock &block, const std::vector<int32_t> &values);
template <class R> void SerializeKeyValueList(SSerialBlock &block, const std::vector<R> &records);

bool DeserializeStringList(SSerialBlock &block, std::vector<std::string> &strings);
template <class R> bool DeserializeKeyValueList(SSerialBlock &block, std::vector<R> &records);
// False when an element item holds fewer than 8 (4) bytes; reading stops there.
// With resize false only elements of the vector's current size are refreshed.
bool DeserializeDoubleVector(SSerialBlock &block, std::vector<double> &values, bool resize);
bool DeserializeIntVector(SSerialBlock &block, std::vector<int32_t> &values, bool resize);

// Lookup helpers: unpack the block, take the first item of each tag; true only when exactly
// as many items were taken as asked for (so a duplicated tag fails).
bool FindIntItem(SSerialBlock &block, int32_t tag, int32_t &value);
bool FindIntAndBlockItems(SSerialBlock &block, int32_t tag1, int32_t &value, int32_t tag2,
                          SSerialBlock &item);
bool FindIntAndStringItems(SSerialBlock &block, int32_t tag1, int32_t &value, int32_t tag2,
                           std::string &text);
bool FindTwoStringItems(SSerialBlock &block, int32_t tag1, std::string &text1, int32_t tag2,
                        std::string &text2);
bool FindTwoStringAndBlockItems(SSerialBlock &block, int32_t tag1, std::string &text1,
                                int32_t tag2, std::string &text2, int32_t tag3, SSerialBlock &item);

// ---- templates ----

namespace serialblock_detail {
// A count or element index from a list may not ask for more elements than the payload could
// describe, plus a small allowance for lists that send only some of their elements.
inline std::size_t GrowthLimit(const SSerialBlock &block) { return block.Data.size() + 65536; }

// Shared walk of the list rules: count item resizes (once seen, later tags beyond the size are
// ignored), other negative tags are ignored, tag i beyond the size grows the vector.
// `store` returns false to stop reading.
template <class V, class Store> bool WalkList(SSerialBlock &block, V &vec, Store store) {
  const std::size_t limit = GrowthLimit(block);
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  bool counted = false;
  for (const auto &it : items) {
    if (it.Tag == -1) {
      int32_t n;
      if (it.GetValue(n)) {
        std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (want > limit)
          return false;
        vec.resize(want);
        counted = true;
      }
      continue;
    }
    if (it.Tag < 0)
      continue;
    auto i = static_cast<std::size_t>(it.Tag);
    if (i >= vec.size()) {
      if (counted || i >= limit)
        continue;
      vec.resize(i + 1);
    }
    if (!store(vec[i], it))
      return false;
  }
  return true;
}
} // namespace serialblock_detail

template <class R> void SerializeKeyValueList(SSerialBlock &block, const std::vector<R> &records) {
  std::vector<SSerialBlock> items;
  items.reserve(records.size() + 1);
  items.emplace_back(-1, static_cast<int32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SSerialBlock rec(static_cast<int32_t>(i));
    rec.Pack({SSerialBlock(0, records[i].Key), SSerialBlock(1, records[i].Value),
              SSerialBlock(2, records[i].Description)});
    items.push_back(std::move(rec));
  }
  block.Pack(items);
}

template <class R> bool DeserializeKeyValueList(SSerialBlock &block, std::vector<R> &records) {
  return serialblock_detail::WalkList(block, records, [](R &r, const SSerialBlock &it) {
    r = R();
    SSerialView record(it.Tag, it.Data);
    std::vector<SSerialView> fields;
    record.Unpack(fields);
    for (const auto &f : fields) {
      if (f.Tag == 0)
        r.Key = f.Data;
      else if (f.Tag == 1)
        r.Value = f.Data;
      else if (f.Tag == 2)
        r.Description = f.Data;
    }
    return true;
  });
}
