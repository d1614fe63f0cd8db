#include "ppl/PPLCodeGen.h"

#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"

#include <algorithm>

namespace pplparserspc {

SPPLCodeGen::SPPLCodeGen(SPPLDriver &driver) : driver_(driver), context_(driver.Context()) {}

// Every instruction goes through here so that code needing more of the run-time stack than
// it has is refused once, where the stack first overflows.
void SPPLCodeGen::Emit(const SPPLLocation &at, int opcode, int operand, int count) {
  context_.Emit(opcode, operand, count);
  if (!stackReported_ && context_.StackDepth() > kPPLStackSize) {
    stackReported_ = true;
    driver_.error(at, "The program needs more than %d stack entries", kPPLStackSize);
  }
}

// --- declarations ---------------------------------------------------------------------

// program -> declarations . statements
void SPPLCodeGen::EndDeclarations() { context_.NumberSignals(); }

// type_specifier -> INT | BOOL | REAL | TIME | FREQUENCY | PHASE | STRING | SIGNAL
int SPPLCodeGen::DeclarationType(int typeWord) {
  context_.DeclarationType = typeWord;
  return typeWord;
}

// declared_ident -> IDENT
void SPPLCodeGen::Declare(const SPPLLocation &at, int id) {
  if (context_.IsDefined(id)) {
    driver_.error(at, "Redefinition of the variable '%s'", context_.get_identity(id).c_str());
    return;
  }
  context_.AddVariable(id, context_.DeclarationType);
}

// declaration -> type_specifier error
void SPPLCodeGen::DeclarationError(const SPPLLocation &keyword, int typeWord) {
  driver_.error(keyword, "Mistake in arguments declaration (var_type=%d)", typeWord);
}

// declared_ident -> IDENT error
void SPPLCodeGen::DeclaredIdentifierError(const SPPLLocation &at, int id) {
  Declare(at, id);
  driver_.error(at, "Error in external variables declaration");
}

// --- statements -----------------------------------------------------------------------

// statement -> TIMEZERO
void SPPLCodeGen::TimeZero() { context_.Emit(TIME_ZERO); }

// statement -> REFERENCE expression
void SPPLCodeGen::Reference(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != cvvtFreq) {
    driver_.error(keyword, "Non-frequency value %s in REFERENCE command", TypeNameOf(type));
    return;
  }
  context_.Emit(REFERENCE);
}

// statement -> WAIT expression
void SPPLCodeGen::Wait(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != vtTime) {
    driver_.error(keyword, "Non-time value %s in WAIT command", TypeNameOf(type));
    return;
  }
  Emit(keyword, PUSH);
  Emit(keyword, PULSE, kPulseWait, 1);
}

// statement -> DETECT pushed_list (the signals are checked when the program runs)
void SPPLCodeGen::Detect(int count) {
  context_.Emit(PULSE, kPulseDetect, count);
  context_.MaxDetectArguments = std::max(context_.MaxDetectArguments, count);
}

// statement -> IDENT expression . pulse_arguments
void SPPLCodeGen::PulseDuration(const SPPLLocation &command, int type) {
  pulseDepth_ = context_.StackDepth();
  if (TypeOf(type) != vtTime) {
    driver_.error(command, "Non time value in pulse operation");
    return;
  }
  Emit(command, PUSH);
}

// statement -> IDENT expression pulse_arguments
void SPPLCodeGen::Pulse(const SPPLLocation &command, int id, int count) {
  const int index = context_.CommandIndex(id);
  const std::string name = context_.get_identity(id);
  if (index == kPulseUnknown)
    driver_.error(command, "Unknown pulse command  %s", name.c_str());
  else if (!context_.Emit(PULSE, index, count))
    driver_.error(command, "Too many arguments are specified for pulse command %s (%d).", name.c_str(), count);
  // A statement leaves the stack as it found it; where a message dropped an instruction the
  // depth is set as if the code were whole, so later statements are measured right.
  context_.SetStackDepth(pulseDepth_);
}

// statement -> PARALLEL statements END
void SPPLCodeGen::ParallelBegin(const SPPLLocation &at) { Emit(at, PARAL_BEGIN); }
void SPPLCodeGen::ParallelEnd() { context_.Emit(PARAL_END); }

// statement -> PRINT expression
void SPPLCodeGen::Print() { context_.Emit(PRINT); }

// statement -> IDENT '=' expression
void SPPLCodeGen::Assign(const SPPLLocation &, int id, int type) {
  int address = context_.FindVariable(id);
  if (address < 0) address = context_.AddVariable(id, type | vfAssigned);
  context_.Emit(MOVE_ADDR_A, address);
}

// statement -> IDENT '=' '[' pushed_list ']'
void SPPLCodeGen::AssignArray(const SPPLLocation &target, int id, int count) {
  const bool taken = context_.IsDefined(id);
  const int array = context_.NewArray(count);
  for (int i = 0; i < count; ++i) context_.NewElement(i, vtReal);
  // The last value pushed is the last element.
  for (int i = 0; i < count; ++i) {
    context_.Emit(POP);
    context_.Emit(MOVE_ADDR_A, array + count - i);
  }
  if (taken) {
    driver_.error(target, "Array is assigned to previously defined variable.");
    return;
  }
  context_.BindArray(id, array);
}

// statement -> IF expression . statements ELSE statements END
int SPPLCodeGen::IfCondition(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != vtBool) driver_.error(keyword, "Non boolean value in if statement.");
  context_.Emit(JZ, 0);
  return static_cast<int>(context_.Code.size()) - 1;
}

// statement -> IF expression statements . ELSE statements END
int SPPLCodeGen::IfThenEnd() {
  context_.Emit(JP, 0);
  return static_cast<int>(context_.Code.size()) - 1;
}

// statement -> IF expression statements ELSE . statements END
void SPPLCodeGen::IfElse(int jz) {
  context_.Code[static_cast<std::size_t>(jz)].Operand = static_cast<int>(context_.Code.size());
}

void SPPLCodeGen::IfEnd(int jp) {
  context_.Code[static_cast<std::size_t>(jp)].Operand = static_cast<int>(context_.Code.size());
}

// statement -> REPEAT expression . statements END
// L: PUSH, JZ E, body, POP, DEC, JP L, E: POP. The count rides on the stack during the body.
int SPPLCodeGen::RepeatBegin(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != vtInt) driver_.error(keyword, "Non integer value in repeat statement");
  const int loop = static_cast<int>(context_.Code.size());
  Emit(keyword, PUSH);
  context_.Emit(JZ, 0);
  return loop;
}

void SPPLCodeGen::RepeatEnd(int loop) {
  context_.Emit(POP);
  context_.Emit(DEC);
  context_.Emit(JP, loop);
  context_.Code[static_cast<std::size_t>(loop) + 1].Operand = static_cast<int>(context_.Code.size());
  // E is reached from the JZ, with the count still pushed.
  context_.SetStackDepth(context_.StackDepth() + 1);
  context_.Emit(POP);
}

// statement -> HREPEAT expression statements END (the sequence repeats the body)
void SPPLCodeGen::HRepeatBegin(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != vtInt) driver_.error(keyword, "Non integer value in repeat statement");
  Emit(keyword, REP_START);
}

void SPPLCodeGen::HRepeatEnd() { context_.Emit(REP_END); }

// --- expressions ----------------------------------------------------------------------

void SPPLCodeGen::Push(const SPPLLocation &at) { Emit(at, PUSH); }

// primary -> IDENT
int SPPLCodeGen::Value(const SPPLLocation &at, int id) {
  const int address = context_.FindVariable(id);
  if (address < 0) {
    driver_.error(at, "Undefined rvalue");
    return cvvtUnknown;
  }
  context_.Emit(MOVE_A_ADDR, address);
  return context_.Data()[static_cast<std::size_t>(address)].TypeWord;
}

// primary -> literal
int SPPLCodeGen::Literal(int address) {
  context_.Emit(MOVE_A_ADDR, address);
  return context_.Data()[static_cast<std::size_t>(address)].TypeWord;
}

// primary -> ROUND '(' expression ')'
int SPPLCodeGen::Round(const SPPLLocation &keyword, int type) {
  if (TypeOf(type) != vtReal) driver_.error(keyword, "ROUND function requires real argument");
  context_.Emit(ROUND);
  return vtInt;
}

// postfix -> IDENT '(' expression ')'. Elements have no static type.
int SPPLCodeGen::ArrayElement(const SPPLLocation &at, int id, int indexType) {
  const int address = context_.FindVariable(id);
  if (address < 0) {
    driver_.error(at, "Undefined array");
  } else {
    if (context_.Data()[static_cast<std::size_t>(address)].Type() != cvvtArrayPtr)
      driver_.error(at, "Variable is used as array.");
    if (TypeOf(indexType) != vtInt) driver_.error(at, "Non integer value in array reference");
  }
  Emit(at, PUSH);
  context_.Emit(MOVE_AX_AX, address);
  return cvvtUnknown;
}

// unary -> '-' unary
int SPPLCodeGen::Negate(const SPPLLocation &sign, int type) {
  if (TypeOf(type) == vtBool) driver_.error(sign, "Sign inversion could not be applied to logical values");
  context_.Emit(NEG);
  return type;
}

// unary -> '!' unary
int SPPLCodeGen::Not(const SPPLLocation &sign, int type) {
  if (TypeOf(type) != vtBool) driver_.error(sign, "Logical inversion could not be applied to non logical values");
  context_.Emit(NOT);
  return type;
}

// expression -> sum relop sum; sum -> sum addop product; product -> product mulop unary
int SPPLCodeGen::Binary(const SPPLLocation &left, int leftType, int opcode, int rightType) {
  const int result = context_.ResultType(leftType, opcode, rightType);
  if (result == cvvtError) {
    driver_.error(left, "Incorrect expression %s",
                  SPPLContext::ExpressionText(leftType, opcode, rightType).c_str());
    // The pushed left operand stays on the stack only because the operation was dropped.
    context_.SetStackDepth(context_.StackDepth() - 1);
    return cvvtError;
  }
  context_.Emit(opcode);
  return result;
}

} // namespace pplparserspc
