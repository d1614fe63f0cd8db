// Acquisition schemes: how acquired input channels become output streams, their transfer
// items and their configuration section.
#pragma once
#include "core/SerialBlock.h"
#include "model/PropImage.h"

#include <cstdint>
#include <string>
#include <vector>

class SParameterFileLoader;

// One input of a scheme: two texts and two numbers whose meaning the acquisition engine gives.
class SAcquisitionChannel {
public:
  std::string FirstText;
  std::string SecondText;
  int32_t FirstNumber = -1;
  int32_t SecondNumber = -1;
  int32_t Status = 0;
  int32_t Changed[4] = {};

  // All four items, every time.
  void WriteToBlock(SSerialBlock &item) const;
  // Does not reset the status; stops at a short number item (flag 2, bit 0x2).
  int32_t ReadFromBlock(SSerialBlock &item);
};

class SAcquisitionScheme {
public:
  enum : int32_t {
    asName = 0,
    asType = 1,
    asDescription = 2,
    asInputs = 3,
    asInputSize = 4,
    asOption = 5,
    asOutputs = 6,
    asParameter = 7,
    asParameterName = 8,
    asItemCount = 10
  };
  static constexpr const char *kSectionPrefix = "ACQSCHEME";

  std::string Name;
  std::string TypeName;
  int32_t Type = 0;
  std::string Description;
  int32_t InputSize = 1;
  int32_t Option = 0;
  std::vector<SPropImage> Parameters;
  std::vector<SAcquisitionChannel> Inputs;
  std::vector<std::string> Outputs;
  int32_t Status = 0;
  int32_t Changed[asItemCount] = {};

  SAcquisitionScheme(); // type 3

  // Sets type name, description, inputs, outputs and box-car parameters from the type table.
  void SetType(int32_t type);
  // Also makes every point parameter range over 1..size.
  void SetInputSize(int32_t size);
  int InputCount() const { return static_cast<int>(Inputs.size()); }
  const std::string &GetDescription() const { return Description; }
  std::string GetInputText(std::size_t index) const;
  void SetInputText(std::size_t index, const std::string &text);
  std::string GetOutputsText() const;
  void SetOutputsText(const std::string &text);
  SPropImage *FindParameter(const std::string &name);

  void WriteToBlock(SSerialBlock &item, bool changedOnly) const;
  int32_t ReadFromBlock(SSerialBlock &item);
  void MarkAllChanged();
  void ClearChanged();

  // Section "ACQSCHEME" + name.
  void WriteSection(SParameterFileLoader &file) const;
  void ReadSection(SParameterFileLoader &file, const std::string &name);
};

class SAcquisitionSchemes {
public:
  enum : int32_t { alPosition = 1, alName = 2, alAppend = 3, alSchemes = 4, alItemCount = 6 };

  std::vector<SAcquisitionScheme> Schemes;
  int32_t Status = 0;
  int32_t Changed[alItemCount] = {};

  virtual ~SAcquisitionSchemes() = default;
  virtual void WriteToBlock(SSerialBlock &item, bool changedOnly) const;
  virtual int32_t ReadFromBlock(SSerialBlock &item);
  virtual void MarkAllChanged();
  virtual void ClearChanged();

  std::size_t size() const { return Schemes.size(); }
  bool empty() const { return Schemes.empty(); }
  void resize(std::size_t n) { Schemes.resize(n); }
  void clear() { Schemes.clear(); }
  SAcquisitionScheme &operator[](std::size_t i) { return Schemes[i]; }
  const SAcquisitionScheme &operator[](std::size_t i) const { return Schemes[i]; }
  SAcquisitionScheme *Find(const std::string &name);
};
