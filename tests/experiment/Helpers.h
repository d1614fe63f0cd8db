// Small helpers shared by the experiment-model tests: item tags of a written block, packing.
#pragma once
#include "core/SerialBlock.h"

#include <string>
#include <vector>

inline std::vector<int32_t> TagsOf(const SSerialBlock &block) {
  SSerialBlock copy = block;
  std::vector<SSerialBlock> items;
  copy.Unpack(items);
  std::vector<int32_t> tags;
  for (const auto &i : items)
    tags.push_back(i.Tag);
  return tags;
}

inline SSerialBlock Packed(const std::vector<SSerialBlock> &items) {
  SSerialBlock b;
  b.Pack(items);
  return b;
}

// A full write of `obj`, as a byte string, so two objects compare by their items.
template <class T> std::string FullBytes(T &obj) {
  SSerialBlock b;
  obj.Write(b, false);
  return b.Data;
}

// One item with a payload too short for an int or a double.
inline SSerialBlock ShortItem(int32_t tag) { return SSerialBlock(tag, std::string("\x01\x02", 2)); }

#include "core/MailBox.h"

// Collects the engine log while it lives.
class LogCapture : public SMailBox {
public:
  std::vector<SMessage> lines;
  LogCapture() {
    SetPriority(0);
    SetDisplay(true);
    SetMailBox(this);
  }
  ~LogCapture() override { SetMailBox(nullptr); }
  std::string Texts() const {
    std::string all;
    for (const auto &m : lines)
      all += m.Sender + "|" + m.Text + "\n";
    return all;
  }

protected:
  void Deliver(const SMessage &m) override { lines.push_back(m); }
};
