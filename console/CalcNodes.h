// The concrete nodes of the console's evaluation tree. A node owns its child nodes and, for a
// call, its argument expressions; contexts and servers are only used.
#pragma once
#include "console/CalcNode.h"
#include "console/FunctionArgument.h"

#include <string>

namespace consoleparserspc {

class CalcContext;
class SConsoleServer;

// A literal: numbers are always doubles, texts strings.
class CNConstant : public CalcNode {
public:
  explicit CNConstant(double v) : value(v) {}
  explicit CNConstant(std::string s) : value(std::move(s)) {}
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  SRValue value;
};

// Reads a console variable; an absent one stops the text with "Unknown variable "name"".
class CNVariable : public CalcNode {
public:
  CNVariable(CalcContext *c, std::string n) : context(c), name(std::move(n)) {}
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  CalcContext *context;
  std::string name;
};

// Reads an object path: the object command with no argument.
class CNGetObject : public CalcNode {
public:
  CNGetObject(SConsoleServer *s, std::string p) : server(s), path(std::move(p)) {}
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  SConsoleServer *server;
  std::string path;
};

// A call of a built-in. Always gives no-value: built-ins report through the output.
class CNFunction : public CalcNode {
public:
  // `given`: the call was written with arguments, whether or not any could be bound.
  CNFunction(CalcContext *c, std::string n, CNFunctionArguments args, bool given)
      : context(c), name(std::move(n)), arguments(std::move(args)), argumentsGiven(given) {}
  ~CNFunction() override;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  CalcContext *context;
  std::string name;
  CNFunctionArguments arguments; // owns their expressions
  bool argumentsGiven;
};

// Two operands, evaluated right first, then left.
class CNBinary : public CalcNode {
public:
  CNBinary(CalcNode *l, CalcNode *r) : left(l), right(r) {}
  ~CNBinary() override;
  CNBinary(const CNBinary &) = delete;
  CNBinary &operator=(const CNBinary &) = delete;
  CalcNode *left;
  CalcNode *right;

protected:
  void DescribeAs(std::ostream &out, int depth, const char *label);
};

// The numeric operators below take doubles, integers and booleans by their number; a string,
// an error or a no-value operand gives the error value.
class CNPower : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "^ power"); }
};

class CNModulo : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "% modulo"); }
};

class CNMultiply : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "* multiply"); }
};

class CNDivide : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "/ divide"); }
};

class CNAdd : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "+ add"); }
};

class CNSubtract : public CNBinary {
public:
  using CNBinary::CNBinary;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override { DescribeAs(out, depth, "- subtract"); }
};

// Comparison kinds: 0 ==, 1 !=, 2 >, 3 >=, 4 <, 5 <=.
class CNLogical : public CNBinary {
public:
  CNLogical(CalcNode *l, int k, CalcNode *r) : CNBinary(l, r), kind(k) {}
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  int kind;
};

class CNNegate : public CalcNode {
public:
  explicit CNNegate(CalcNode *o) : operand(o) {}
  ~CNNegate() override;
  CNNegate(const CNNegate &) = delete;
  CNNegate &operator=(const CNNegate &) = delete;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  CalcNode *operand;
};

// name = expression: stores the whole value, creating the variable when absent.
class CNSetVariable : public CalcNode {
public:
  CNSetVariable(CalcNode *e, CalcContext *c, std::string n)
      : context(c), name(std::move(n)), expression(e) {}
  ~CNSetVariable() override;
  CNSetVariable(const CNSetVariable &) = delete;
  CNSetVariable &operator=(const CNSetVariable &) = delete;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  CalcContext *context;
  std::string name;
  CalcNode *expression;
};

// path = expression: the object command with one argument record holding the value.
class CNSetObject : public CalcNode {
public:
  CNSetObject(CalcNode *e, SConsoleServer *s, std::string p)
      : server(s), path(std::move(p)), expression(e) {}
  ~CNSetObject() override;
  CNSetObject(const CNSetObject &) = delete;
  CNSetObject &operator=(const CNSetObject &) = delete;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  SConsoleServer *server;
  std::string path;
  CalcNode *expression;
};

// A condition and one or two branches; the else branch may be null.
class CNIfElse : public CalcNode {
public:
  CNIfElse(CalcNode *c, CalcNode *t, CalcNode *e) : condition(c), thenBranch(t), elseBranch(e) {}
  ~CNIfElse() override;
  CNIfElse(const CNIfElse &) = delete;
  CNIfElse &operator=(const CNIfElse &) = delete;
  SRValue Evaluate(std::ostream &out) override;
  void Describe(std::ostream &out, int depth) override;
  CalcNode *condition;
  CalcNode *thenBranch;
  CalcNode *elseBranch;
};

} // namespace consoleparserspc
