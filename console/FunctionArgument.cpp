#include "console/FunctionArgument.h"

#include "console/CalcNode.h"

namespace consoleparserspc {

bool CNFunctionArgument::Evaluate(std::ostream &out) {
  if (!expression) {
    value = SRValue(vtNoValue);
    return false;
  }
  value = expression->Evaluate(out);
  return value.HasValue();
}

bool CNFunctionArgument::EvaluateAs(std::ostream &out, int tag) {
  if (expression)
    value = expression->Evaluate(out);
  return static_cast<int>(value.Type) == tag;
}

} // namespace consoleparserspc
