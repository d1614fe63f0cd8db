// A reader of the frames the main window sends, written from the wire layout alone (22-byte
// header "BE", type, error, length, handle, tag; then an item list: list tag, size, items of
// tag, length, bytes), so that tests do not check our writer with our own reader.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct SDecodedItem {
  int32_t Tag = 0;
  std::string Bytes;
  int32_t Int() const {
    int32_t v = 0;
    if (Bytes.size() == 4)
      std::memcpy(&v, Bytes.data(), 4);
    return v;
  }
};

struct SDecodedFrame {
  int32_t Type = -1, Error = 0, Handle = 0, Tag = 0;
  std::string Payload;
  // The items of the payload's list; empty when the payload is no item list.
  std::vector<SDecodedItem> Items;
  bool IsList = false;
  const SDecodedItem *Find(int32_t tag) const {
    for (const SDecodedItem &i : Items)
      if (i.Tag == tag)
        return &i;
    return nullptr;
  }
};

inline int32_t DecodeI32(const std::string &s, std::size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k)
    v = (v << 8) | uint8_t(s[at + std::size_t(k)]);
  return int32_t(v);
}

// The items of a list, or nothing when the bytes are not exactly one list.
inline std::optional<std::vector<SDecodedItem>> DecodeItemList(const std::string &s) {
  if (s.size() < 8)
    return std::nullopt;
  const int32_t size = DecodeI32(s, 4);
  if (size < 0 || std::size_t(size) + 8 != s.size())
    return std::nullopt;
  std::vector<SDecodedItem> items;
  std::size_t at = 8;
  while (at < s.size()) {
    if (s.size() - at < 8)
      return std::nullopt;
    SDecodedItem item;
    item.Tag = DecodeI32(s, at);
    const int32_t length = DecodeI32(s, at + 4);
    if (length < 0 || std::size_t(length) > s.size() - at - 8)
      return std::nullopt;
    item.Bytes = s.substr(at + 8, std::size_t(length));
    items.push_back(std::move(item));
    at += 8 + std::size_t(length);
  }
  return items;
}

inline std::optional<SDecodedFrame> DecodeFrame(const std::string &frame) {
  if (frame.size() < 22 || frame[0] != 'B' || frame[1] != 'E')
    return std::nullopt;
  SDecodedFrame f;
  f.Type = DecodeI32(frame, 2);
  f.Error = DecodeI32(frame, 6);
  const int32_t length = DecodeI32(frame, 10);
  f.Handle = DecodeI32(frame, 14);
  f.Tag = DecodeI32(frame, 18);
  if (length < 0 || std::size_t(length) != frame.size() - 22)
    return std::nullopt;
  f.Payload = frame.substr(22);
  if (auto items = DecodeItemList(f.Payload)) {
    f.Items = std::move(*items);
    f.IsList = true;
  }
  return f;
}

// The items of a nested list item; none when the item is missing or holds no list.
inline std::vector<SDecodedItem> NestedItems(const SDecodedItem *item) {
  if (!item)
    return {};
  auto list = DecodeItemList(item->Bytes);
  return list ? *list : std::vector<SDecodedItem>{};
}
inline const SDecodedItem *ItemIn(const std::vector<SDecodedItem> &items, int32_t tag) {
  for (const SDecodedItem &i : items)
    if (i.Tag == tag)
      return &i;
  return nullptr;
}
