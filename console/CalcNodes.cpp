#include "console/CalcNodes.h"

#include "console/CalcContext.h"
#include "console/ConsoleError.h"
#include "console/ConsoleServer.h"

#include <cmath>

namespace consoleparserspc {

namespace {

void Indent(std::ostream &out, int depth) {
  for (int i = 0; i < depth; ++i) out << "  ";
}

bool IsNumber(const SRValue &v) { return v.Type == vtDouble || v.Type == vtInt || v.Type == vtBool; }

} // namespace

SRValue CNConstant::Evaluate(std::ostream &) { return value; }

void CNConstant::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << value << '\n';
}

SRValue CNVariable::Evaluate(std::ostream &) {
  auto it = context->variables.find(name);
  if (it == context->variables.end()) throw SConsoleError("Unknown variable \"" + name + "\"");
  return it->second;
}

void CNVariable::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << name << '\n';
}

SRValue CNGetObject::Evaluate(std::ostream &out) {
  CNFunctionArguments none;
  return server->ObjectCommand(path, none, out);
}

void CNGetObject::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << path << '\n';
}

CNFunction::~CNFunction() {
  for (auto &a : arguments) delete a.expression;
}

SRValue CNFunction::Evaluate(std::ostream &out) {
  if (!context->IsFunction(name)) throw SConsoleError("Unknown function \"" + name + "\"");
  if (name == "clear")
    context->Clear(out, arguments, argumentsGiven);
  else if (name == "whos")
    context->Whos(out, arguments);
  else if (name == "help")
    context->Help(out, arguments);
  else if (name == "sleep")
    context->Sleep(out, arguments);
  else if (name == "iff")
    context->Iff(out, arguments);
  return SRValue(vtNoValue);
}

void CNFunction::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << name << '\n';
}

CNBinary::~CNBinary() {
  delete left;
  delete right;
}

void CNBinary::DescribeAs(std::ostream &out, int depth, const char *label) {
  Indent(out, depth);
  out << label << '\n';
  left->Describe(out, depth + 1);
  right->Describe(out, depth + 1);
}

SRValue CNPower::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  const SRValue l = left->Evaluate(out);
  if (!IsNumber(l) || !IsNumber(r)) return SRValue(vtError);
  return SRValue(std::pow(l.GetReal(), r.GetReal()));
}

SRValue CNModulo::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  const SRValue l = left->Evaluate(out);
  if (!IsNumber(l) || !IsNumber(r)) return SRValue(vtError);
  return SRValue(std::fmod(l.GetReal(), r.GetReal()));
}

SRValue CNMultiply::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  return left->Evaluate(out) * r;
}

SRValue CNDivide::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  return left->Evaluate(out) / r;
}

SRValue CNAdd::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  return left->Evaluate(out) + r;
}

SRValue CNSubtract::Evaluate(std::ostream &out) {
  const SRValue r = right->Evaluate(out);
  return left->Evaluate(out) - r;
}

SRValue CNLogical::Evaluate(std::ostream &out) {
  if (kind < 0 || kind > 5) return SRValue(vtError);
  const SRValue r = right->Evaluate(out);
  const SRValue l = left->Evaluate(out);
  switch (kind) {
  case 0: return l == r;
  case 1: return l != r;
  case 2: return l > r;
  case 3: return l >= r;
  case 4: return l < r;
  default: return l <= r;
  }
}

void CNLogical::Describe(std::ostream &out, int depth) {
  static const char *const labels[] = {"== equal", "!= not equal", "> greater",
                                       ">= greater or equal", "< less", "<= less or equal"};
  DescribeAs(out, depth, kind >= 0 && kind <= 5 ? labels[kind] : "? compare");
}

CNNegate::~CNNegate() { delete operand; }

SRValue CNNegate::Evaluate(std::ostream &out) {
  const SRValue v = operand->Evaluate(out);
  if (!IsNumber(v)) return SRValue(vtError);
  return SRValue(-v.GetReal());
}

void CNNegate::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << "- negate\n";
  operand->Describe(out, depth + 1);
}

CNSetVariable::~CNSetVariable() { delete expression; }

SRValue CNSetVariable::Evaluate(std::ostream &out) {
  SRValue v = expression->Evaluate(out);
  context->variables[name] = v;
  return v;
}

void CNSetVariable::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << name << '\n';
}

CNSetObject::~CNSetObject() { delete expression; }

SRValue CNSetObject::Evaluate(std::ostream &out) {
  CNFunctionArguments args(1, CNFunctionArgument(expression->Evaluate(out)));
  return server->ObjectCommand(path, args, out);
}

void CNSetObject::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << path << '\n';
}

CNIfElse::~CNIfElse() {
  delete condition;
  delete thenBranch;
  delete elseBranch;
}

SRValue CNIfElse::Evaluate(std::ostream &out) {
  const SRValue c = condition->Evaluate(out);
  if (c.IsError()) return SRValue(vtError);
  bool isTrue = false;
  if (c.Type == vtBool || c.Type == vtInt)
    isTrue = c.IValue != 0;
  else if (c.Type == vtDouble)
    isTrue = std::fabs(c.DValue) > 0.5;
  if (isTrue) return thenBranch->Evaluate(out);
  return elseBranch ? elseBranch->Evaluate(out) : SRValue(vtError);
}

void CNIfElse::Describe(std::ostream &out, int depth) {
  Indent(out, depth);
  out << "if else\n";
  thenBranch->Describe(out, depth + 1);
  if (elseBranch) elseBranch->Describe(out, depth + 1);
}

} // namespace consoleparserspc
