#include "ppl/PPLTypeRules.h"

#include "ppl/PPLInstructions.h"
#include "ppl/PPLValues.h"

namespace pplparserspc {
namespace {

bool IsNumber(int t) { return t == vtReal || t == vtInt; }
// Quantities that scale by a plain number.
bool IsScaled(int t) { return t == vtTime || t == cvvtFreq || t == cvvtPhase || t == cvvtSignal; }

int NumberResult(int l, int r) { return (l == vtInt && r == vtInt) ? vtInt : vtReal; }

// ADD and SUB: numbers mix, quantities only with themselves, a signal takes a number.
int AddType(int l, int r) {
  if (IsNumber(l) && IsNumber(r)) return NumberResult(l, r);
  if (l == r && (l == vtTime || l == cvvtFreq || l == cvvtPhase)) return l;
  if ((IsNumber(l) && r == cvvtSignal) || (l == cvvtSignal && IsNumber(r))) return cvvtSignal;
  return cvvtError;
}

int MulType(int l, int r) {
  if (IsNumber(l) && IsNumber(r)) return NumberResult(l, r);
  if (IsNumber(l) && IsScaled(r)) return r;
  if (IsScaled(l) && IsNumber(r)) return l;
  return cvvtError;
}

// A number divided by a quantity is rejected; time / time is a plain ratio.
int DivType(int l, int r) {
  if (IsNumber(l) && IsNumber(r)) return NumberResult(l, r);
  if (IsScaled(l) && IsNumber(r)) return l;
  if (l == vtTime && r == vtTime) return vtReal;
  return cvvtError;
}

int CompareType(int l, int r) {
  if (IsNumber(l) && IsNumber(r)) return vtBool;
  if (l == r && (l == vtTime || l == cvvtFreq || l == cvvtPhase)) return vtBool;
  return cvvtError;
}

} // namespace

int ResultTypeOf(int leftType, int opcode, int rightType) {
  const int l = TypeOf(leftType);
  const int r = TypeOf(rightType);
  switch (opcode) {
  case ADD:
  case SUB:
    return AddType(l, r);
  case MUL:
    return MulType(l, r);
  case DIV:
    return DivType(l, r);
  case LT:
  case LE:
  case EQ:
  case NE:
  case GE:
  case GT:
    return CompareType(l, r);
  case AND:
  case OR:
  case NOT:
    return (l == vtBool && r == vtBool) ? vtBool : cvvtError;
  default:
    return cvvtError;
  }
}

} // namespace pplparserspc
