// The tables of one pulse-program compilation: code, data table, identifiers and the pulse
// command table that outlives compilations.
#pragma once

#include "ppl/PPLInstructions.h"
#include "ppl/PPLValues.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pplparserspc {

// Entries of the run-time value stack; code that would need more is refused when compiled.
constexpr int kPPLStackSize = 200;

struct SPPLPulseCommand {
  std::string Name;
  int MaxArguments = 0; // duration included
};

class SPPLContext {
public:
  SPPLContext() = default;

  // Instruction index = position from 0; jumps name such an index.
  std::vector<SCommand> Code;
  int SignalCount = 0;
  int MaxDetectArguments = 0;
  bool Compiled = false;

  // Data address = position from 0.
  const std::vector<SPPLVariable> &Data() const { return data_; }
  SPPLVariable &DataAt(int address) { return data_.at(static_cast<std::size_t>(address)); }
  int DataSize() const { return static_cast<int>(data_.size()); }
  int IdentifierCount() const { return static_cast<int>(identifierEnds_.size()); }
  const std::vector<SPPLPulseCommand> &PulseCommands() const { return pulseCommands_; }
  std::vector<std::string> PulseCommandNames() const;

  // The type word of the declaration being read.
  int DeclarationType = 0;

  // Empties data, code, identifiers and the counters of one compilation; the pulse
  // commands stay.
  void Clear();
  // Reserves code, data and identifier tables for a program of this many bytes of text, so
  // that a long program's tables do not grow by reallocation while it compiles.
  void Reserve(std::size_t textBytes);
  void ClearPulseCommands();
  // False (and a log line) when all 253 command indexes are taken.
  bool AddPulseCommand(const std::string &name, int maxArguments);

  int AddIdentifier(std::string_view name);
  // The name, or "get_identity: wrong ID=<n> is supplied." for a position outside the table.
  std::string get_identity(int id) const;
  // The name; empty for a position outside the table.
  std::string_view IdentifierName(int id) const;

  // First entry with exactly this name, -1 when none.
  int FindVariableByName(std::string_view name) const;
  bool HasVariable(std::string_view name) const { return FindVariableByName(name) >= 0; }
  int FindVariable(int id) const;
  bool IsDefined(int id) const { return FindVariable(id) >= 0; }
  // Position of the pulse command named like identifier id, kPulseUnknown when none.
  int CommandIndex(int id) const;

  int AddNamedVariable(const std::string &name, int typeWord);
  int AddVariable(int id, int typeWord);
  int AddTypedVariable(const std::string &name, int typeWord, double x);
  // A constant whose value is read from its literal text (units to seconds, hertz, degrees).
  int AddConstant(const std::string &name, int typeWord, const std::string &text);
  int NewArray(int count);
  int NewElement(int position, int typeWord);
  int BindArray(int id, int arrayAddress);

  // False for a refused PULSE (unknown command or too many arguments); nothing is appended.
  bool Emit(int opcode, int operand = 0, int count = 0);

  static int ResultType(int leftType, int opcode, int rightType);
  // "vtTime ADD vtInt" for "Incorrect expression %s".
  static std::string ExpressionText(int leftType, int opcode, int rightType);

  void NumberSignals();

  // Run-time stack depth after the code emitted so far, and the deepest it gets. The code is
  // structured, so this follows emission order; jump targets reached with another depth set
  // it explicitly.
  int StackDepth() const { return stackDepth_; }
  int MaxStackDepth() const { return maxStackDepth_; }
  void SetStackDepth(int depth);

private:
  int Append(SPPLVariable &&v);

  std::vector<SPPLVariable> data_;
  struct SNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int, SNameHash, std::equal_to<>> firstByName_; // name -> first data address
  // The identifier table: every entry's name one after the other in one text, and where each
  // ends. One entry per identifier read, so a long program's table stays a few bytes a line.
  std::string identifierText_;
  std::vector<std::size_t> identifierEnds_;
  std::vector<SPPLPulseCommand> pulseCommands_;
  int stackDepth_ = 0;
  int maxStackDepth_ = 0;
};

} // namespace pplparserspc
