// Device type description (vendor, model, class, type name): a row of the device type table and
// the base of every device image.
#pragma once
#include "core/RelaxedInt.h"

#include <cstdint>
#include <string>

#include "core/SerialBlock.h"

class SDeviceDescription {
public:
  std::string Vendor;   // item 0
  std::string Model;    // item 1
  std::string Class;    // item 2
  std::string TypeName; // item 3
  SRelaxedInt32 Status = 0; // shared with the device image built on it; several threads set bits
  int32_t DescChanged[4] = {0, 0, 0, 0};

  SDeviceDescription() = default;
  SDeviceDescription(const std::string &vendor, const std::string &model, const std::string &cls,
                     const std::string &typeName)
      : Vendor(vendor), Model(model), Class(cls), TypeName(typeName) {}
  virtual ~SDeviceDescription() = default;

  // Items 0 to 3, always all four, packed into the block.
  void WriteToBlock(SSerialBlock &block) const;
  // Applies items 0 to 3 by code; returns the status word.
  int32_t ReadFromBlock(SSerialBlock &block);
  void ClearDescriptionChanged();

  void AppendDescriptionItems(std::vector<SSerialBlock> &items) const;
  // Applies one of the items 0 to 3; false for any other code.
  bool ReadDescriptionItem(SSerialBlock &item);
  bool SameDescription(const SDeviceDescription &o) const {
    return Vendor == o.Vendor && Model == o.Model && Class == o.Class && TypeName == o.TypeName;
  }
};
