// Base of every transferable object of the experiment model: name, kind, status and item flags.
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>
#include <vector>

// Status bits every model class shares.
constexpr int32_t kStatusItemFailed = 0x2;
constexpr int32_t kStatusValueChanged = 0x10000;

// Item flag values.
constexpr int32_t kItemUnchanged = 0;
constexpr int32_t kItemChanged = 1;
constexpr int32_t kItemFailed = 2;

class SObject {
public:
  static constexpr int kItemCount = 256;

  std::string name;
  int32_t kind = 0; // 0 acquisition variable, 1 swept parameter, 2 decision, 3 axis
  bool pending = false;
  bool live = false;
  int32_t status = 0;
  int32_t itemFlags[kItemCount] = {};

  SObject() = default;
  explicit SObject(const std::string &objectName, int32_t objectKind = 0)
      : name(objectName), kind(objectKind) {}
  SObject(const SObject &) = delete;
  SObject &operator=(const SObject &) = delete;
  virtual ~SObject() = default;

  virtual void Write(SSerialBlock &block, bool changedOnly);
  // Returns the OR of the item results.
  virtual int32_t Read(SSerialBlock &block);
  virtual void ClearChanged();
  virtual void SetAllChanged();
  virtual std::string GetErrorItems();

  // Items 0 and 1 go out always, whatever changedOnly says.
  void WriteItems(std::vector<SSerialBlock> &list, bool changedOnly);
  int32_t ReadItem(const SSerialBlock &item);

  void SetName(const std::string &text);
  const std::string &GetName() const { return name; }

  // Flag helpers for derived classes: a short item marks its flag failed and adds 0x2.
  bool IsFlagged(int id) const { return itemFlags[id] != kItemUnchanged; }
  void Mark(int id) { itemFlags[id] = kItemChanged; }
  // Reads a 4-byte (8-byte) item; false with the item marked failed when it is too short.
  bool TakeInt(const SSerialBlock &item, int32_t &v);
  bool TakeDouble(const SSerialBlock &item, double &v);
  // Appends " id" texts of items in [first, last] whose flag has bit 2.
  void AppendErrorIds(std::string &text, int first, int last) const;
};

// Unpacks a block and returns its items (the block's own tag follows the packed list).
std::vector<SSerialBlock> UnpackItems(SSerialBlock &block);
