// Free information fields recorded with the data (sample and experiment information), their
// definitions from the spectrometer configuration, and their text and transfer forms.
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class SParameterFileLoader;

// Field kinds: bit 0x001 marks a required field, the bits 0xff0 the type.
constexpr int32_t ifRequired = 0x001;
constexpr int32_t ifTypeMask = 0xff0;
constexpr int32_t ifText = 16;
constexpr int32_t ifChoice = 32;      // one text out of the choices
constexpr int32_t ifChoiceIndex = 64; // the index of a choice
constexpr int32_t ifNumber = 128;
constexpr int32_t ifMemo = 256;

class SInfoField {
public:
  static constexpr int kItems = 5;

  std::string name;         // item 0
  int32_t kind = 0;         // item 1
  std::string text;         // item 2
  double number = 0.0;      // item 3
  int32_t choiceIndex = 0;  // item 4
  int32_t status = 0;
  int32_t itemFlags[kItems] = {};

  SInfoField() = default;
  SInfoField(const std::string &fieldName, int32_t fieldKind) : name(fieldName), kind(fieldKind) {}

  int32_t Type() const { return kind & ifTypeMask; }
  bool HoldsText() const { return Type() == ifText || Type() == ifChoice || Type() == ifMemo; }
  // Numbers are written so that they read back to the same double.
  std::string GetText() const;
  void SetFromText(const std::string &value);
  bool IsFilled() const;
  void LoadText(SParameterFileLoader &store, const std::string &section);
  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
  void SetAllChanged();
};

class SInfoFieldOption {
public:
  static constexpr int kItems = 9;

  std::string name;                 // item 0
  int32_t kind = 0;                 // item 1
  std::vector<std::string> choices; // item 2
  std::string text3;                // item 3, carried only
  double value4 = 0.0;              // item 4, carried only
  int32_t value5 = 0;               // item 5, carried only
  double minimum = 0.0;             // item 6
  double maximum = 0.0;             // item 7: upper limit of a number, longest text of a text field
  std::string text8;                // item 8, carried only
  int32_t status = 0;
  int32_t itemFlags[kItems] = {};

  SInfoFieldOption() = default;
  explicit SInfoFieldOption(const std::string &optionName) : name(optionName) {}

  int32_t Type() const { return kind & ifTypeMask; }
  // "kind,value text"; throws EConvertError when the line does not begin with a number.
  void ParseLine(const std::string &line);
  void ParseValueText(const std::string &valueText);
  std::string GetValueText() const;
  std::string GetText() const;
  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
  void SetAllChanged();
};

// An ordered list of fields or definitions with count (0), index (1) and element (2) items.
template <class T> class SInfoList : public std::vector<T> {
public:
  int32_t status = 0;
  int32_t itemFlags[3] = {};

  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
  void SetAllChanged();
};

class SInfoFieldOptions : public SInfoList<SInfoFieldOption> {
public:
  bool Contains(const std::string &name) const;
};

class SInfoFields : public SInfoList<SInfoField> {
public:
  // The text of the first text or memo field of that name; empty when there is none.
  std::string GetTextValue(const std::string &name) const;
  bool AllFilled() const;
  // The header form: an empty line, "[section]", then one entry per field.
  void WriteText(std::ostream &stream, const std::string &section) const;
  // One TDMS string property per field, in list order.
  std::string WriteTdmsProperties() const;
  void ToMap(std::map<std::string, std::string> &map) const;
  void Load(SParameterFileLoader &store, const std::string &section);
  // Rebuilds the list from the definitions, keeping the values of fields that stay.
  void SetFromOptions(const SInfoFieldOptions &options, bool convert);
};
