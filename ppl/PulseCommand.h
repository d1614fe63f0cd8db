// A pulse command of the pulse configuration: the name pulse programs call, its patterns in
// argument order and an optional shadow command expanded with it; its ".cfp" section, transfer
// items and text commands.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "core/SerialBlock.h"
#include "ppl/Pattern.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class SParameterFileLoader;

class SPulseCommand {
public:
  static constexpr int kItemCount = 8;

  std::string Name;
  std::vector<SPattern> Patterns;
  std::string Shadow; // another command expanded before this one; empty or unknown: none
  int32_t ChangedMask = cmChanged;
  int32_t ChangeFlags[kItemCount] = {};

  SPulseCommand();
  explicit SPulseCommand(const std::string &name);
  virtual ~SPulseCommand() = default;
  SPulseCommand(const SPulseCommand &) = default;
  SPulseCommand(SPulseCommand &&) = default;
  SPulseCommand &operator=(const SPulseCommand &) = default;
  SPulseCommand &operator=(SPulseCommand &&) = default;

  const std::string &GetName() const { return Name; }
  // The most arguments a call takes: one state per pattern and the length.
  int ArgumentCount() const { return static_cast<int>(Patterns.size()) + 1; }

  void Read(const std::string &filePath, const std::string &patternFolder,
            const std::string &section);
  void Read(SParameterFileLoader &store, const std::string &patternFolder,
            const std::string &section);
  void Write(SParameterFileLoader &store, int digit) const;

  SPattern *FindPattern(const std::string &name);
  int PatternIndex(const std::string &name) const;
  SPattern *GetPattern(int index);
  // None (logged) when a pattern of that name exists.
  SPattern *AddPattern(const std::string &name);
  bool DeletePattern(const std::string &name);
  SPropImage *GetShapeParameter(int pattern, int parameter);
  // The largest channel length over all patterns; 0 without channels.
  long double Duration() const;

  void ResetShapeStates();
  int32_t AllocateShapeState(int pattern);
  SPulseEventShape *GetShape(int pattern, int32_t state, int32_t pair);
  void SetShapeValue(int pattern, int parameter, int32_t state, double value);

  void WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const;
  int32_t ReadSerialBlock(SSerialBlock &block);
  void ClearChanged();

  virtual consoleparserspc::SRValue DoCommand(std::string path,
                                              consoleparserspc::CNFunctionArguments &args,
                                              std::ostream &out);

private:
  // A nested pattern's result, as the configuration takes a command's.
  void Propagate(int32_t word);
};
