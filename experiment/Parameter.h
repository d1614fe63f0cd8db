// Swept parameter: an experiment variable that takes one value per point of its axis, written
// by the user as a list, a start with a step, a range or a logarithmic range.
#pragma once
#include "experiment/Variable.h"

#include <istream>
#include <string>

class SParameter : public SVariable {
public:
  bool loadedFromFile = false; // item 80
  bool inRange = false;        // item 81
  int prefixIndex = -1;        // SI prefix carried from one number of a value text to the next
  double minimum = 0.0;
  double maximum = 0.0;

  explicit SParameter(const std::string &parameterName = std::string());

  void Write(SSerialBlock &block, bool changedOnly) override;
  int32_t Read(SSerialBlock &block) override;
  void ClearChanged() override;
  void SetAllChanged() override;
  void SetText(const std::string &text) override;
  std::string GetDefinitionText() override;
  void CopyFrom(const SVariable &other) override;
  void SetSize(int32_t points) override;
  void SetValueText(const std::string &text) override;
  std::string GetText(int32_t maxLength) override;
  void Compile() override;
  bool IsValid() override;
  double GetValue(int32_t point) override;

  // Takes the value of `point` as the current one; only the engine's live copy does.
  void SetIndex(int32_t point);
  bool IsCompiledAndBound() const { return compiled && IsBound(); }
  void BeginRead() const { lock.BeginRead(); }
  void EndRead() const { lock.EndRead(); }
  void BeginWrite() { lock.BeginWrite(); }
  void EndWrite() { lock.EndWrite(); }
  std::string GetDisplayText(int32_t maxLength) const;
  void GetRange(double &rangeMinimum, double &rangeMaximum) const;
  void RoundValues(double step);
  int32_t GetSize() const;

  // Readers of a value text; they throw EConvertError.
  double ParseNumber(std::istream &in, std::string &echo);
  int ParseList(std::istream &in, std::string &echo);
  double ParseSINumber(std::istream &in);

  void WriteItems(std::vector<SSerialBlock> &list, bool changedOnly);
  int32_t ReadItem(const SSerialBlock &item);

private:
  void CompileText(); // the grammar; runs under the write lock
  std::string Format(double v) const;
};
