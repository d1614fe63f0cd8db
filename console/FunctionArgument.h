// One argument of a console call or object command: the parsed expression (when there is one)
// and the value it evaluated to, or the value an assignment hands to an object command.
#pragma once
#include "console/RValue.h"

#include <ostream>
#include <vector>

namespace consoleparserspc {

class CalcNode;

class CNFunctionArgument {
public:
  // Not owned: the call node that holds the list owns the expressions, copies share them.
  CalcNode *expression = nullptr;
  SRValue value; // vtNoValue for an absent argument

  CNFunctionArgument() = default;
  explicit CNFunctionArgument(const SRValue &v) : value(v) {}

  // With an expression: evaluates it into `value` and tells whether it has a value; without
  // one: `value` becomes vtNoValue and the result is false.
  bool Evaluate(std::ostream &out);
  // Evaluates the expression (when there is one) into `value`; true when the value's tag is
  // `tag`.
  bool EvaluateAs(std::ostream &out, int tag);
  double GetReal() const { return value.GetReal(); }
};

using CNFunctionArguments = std::vector<CNFunctionArgument>;

} // namespace consoleparserspc
