// User device controls: small controls bound to one device property each, kept in two lists of
// the spectrometer configuration ("ScopeWindow" and "UserControls").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/SerialBlock.h"

class SParameterFileLoader;

class SCustomControl {
public:
  int32_t Kind = 0; // 0 value control, 1 action button, 2 slider
  std::string Device;
  std::string Property;
  std::string Label;
  double Value = 0.0;   // kind 1
  double Maximum = 0.0; // kind 2
  double Minimum = 0.0; // kind 2
  int32_t Steps = 2;    // kind 2
  int32_t Changed = 0;  // 1 changed, bit 2 a read error
  int32_t Flags[8] = {};

  SCustomControl() { MarkAllChanged(); }

  void WriteToBlock(SSerialBlock &block, bool changedOnly) const;
  int32_t ReadFromBlock(SSerialBlock &block);
  void MarkAllChanged();
  void ClearChanged();

  // "0,label,property@device", "1,...,property@device, value",
  // "2,...,property@device, minimum, maximum, steps".
  std::string ToText() const;
  void FromText(const std::string &line);
  bool SameContent(const SCustomControl &o) const;
};

class SCustomControls {
public:
  std::vector<SCustomControl> Controls;
  int32_t Changed = 0;
  int32_t Flags[4] = {};

  virtual ~SCustomControls() = default;
  virtual void WriteToBlock(SSerialBlock &block, bool changedOnly) const;
  virtual int32_t ReadFromBlock(SSerialBlock &block);
  virtual void MarkAllChanged();
  virtual void ClearChanged();

  void LoadFromIni(SParameterFileLoader &file, const std::string &section,
                   const std::string &prefix);
  void SaveToIni(SParameterFileLoader &file, const std::string &section,
                 const std::string &prefix) const;
  void Resize(std::size_t count) { Controls.resize(count); }
  SCustomControl &At(std::size_t index);
  std::size_t Size() const { return Controls.size(); }
};
