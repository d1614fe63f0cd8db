// The compiled form of an experiment's pulse program: its variables, signal and pulse names
// and the stack-machine code, with the listing lines the compiler logs.
#pragma once
#include "ppl/PPLContext.h"

#include <string>
#include <vector>

class SAxis;

class SVirtMashineProgram {
public:
  std::vector<pplparserspc::SPPLVariable> Variables; // the data table; entry 0 is "triggers"
  std::vector<std::string> SignalNames;              // filled by FillAxis
  std::vector<std::string> PulseNames;               // indexed by a PULSE operand
  std::vector<pplparserspc::SCommand> Code;
  int MaxDetectArguments = 0;
  bool Compiled = false;

  void Clear();
  // Replaces everything with the result of one compilation, successful or not.
  void Assign(const pplparserspc::SPPLContext &context);
  // Index of the signal name that the text names after its leading non-letters, or -1.
  int FindName(const char *text) const;
  // One parameter variable targeting "Program" per external program variable.
  void AddVariablesToAxis(SAxis &axis, int deviceIndex) const;
  // The axis' variables and the signal names become the program's signal variables.
  void FillAxis(SAxis &axis);
  std::string FormatVariable(int index) const;
  std::string FormatCommand(int index, const pplparserspc::SCommand &command) const;
  bool IsEmpty() const { return Code.empty(); }
};
