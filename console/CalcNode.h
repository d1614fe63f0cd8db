// The base of the console's evaluation tree: each statement parses into nodes that evaluate to
// an SRValue and can describe themselves.
#pragma once
#include "console/RValue.h"

#include <ostream>

namespace consoleparserspc {

class CalcNode {
public:
  // Set by the parser on a statement root whose statement did not end with ";".
  bool printResult = false;
  // Set by the parser: the levels of the tree below and including this node, which bound how
  // deep its evaluation and destruction recurse.
  int depth = 1;

  virtual ~CalcNode() = default;
  // `out` is the running console's output, handed down to children, built-ins and object
  // commands.
  virtual SRValue Evaluate(std::ostream &out) = 0;
  // A textual dump of the subtree, two blanks of indent per depth level.
  virtual void Describe(std::ostream &out, int depth) = 0;
};

} // namespace consoleparserspc
