// Code generation and type checks for the grammar's rules: each method is the action of one
// construct, emits its instructions into the context and reports through the driver.
#pragma once

#include "ppl/PPLLocation.h"

namespace pplparserspc {

class SPPLContext;
class SPPLDriver;

class SPPLCodeGen {
public:
  explicit SPPLCodeGen(SPPLDriver &driver);

  // Declarations.
  void EndDeclarations();
  int DeclarationType(int typeWord);
  void Declare(const SPPLLocation &at, int id);
  void DeclarationError(const SPPLLocation &keyword, int typeWord);
  void DeclaredIdentifierError(const SPPLLocation &at, int id);

  // Statements.
  void TimeZero();
  void Reference(const SPPLLocation &keyword, int type);
  void Wait(const SPPLLocation &keyword, int type);
  void Detect(int count);
  void PulseDuration(const SPPLLocation &command, int type);
  void Pulse(const SPPLLocation &command, int id, int count);
  void ParallelBegin(const SPPLLocation &at);
  void ParallelEnd();
  void Print();
  void Assign(const SPPLLocation &target, int id, int type);
  void AssignArray(const SPPLLocation &target, int id, int count);
  int IfCondition(const SPPLLocation &keyword, int type); // index of the JZ
  int IfThenEnd();                                        // index of the JP
  void IfElse(int jz);
  void IfEnd(int jp);
  int RepeatBegin(const SPPLLocation &keyword, int type); // index of the loop's PUSH
  void RepeatEnd(int loop);
  void HRepeatBegin(const SPPLLocation &keyword, int type);
  void HRepeatEnd();

  // Expressions; each returns the type word of the value left in A.
  void Push(const SPPLLocation &at);
  int Value(const SPPLLocation &at, int id);
  int Literal(int address);
  int Round(const SPPLLocation &keyword, int type);
  int ArrayElement(const SPPLLocation &at, int id, int indexType);
  int Negate(const SPPLLocation &sign, int type);
  int Not(const SPPLLocation &sign, int type);
  int Binary(const SPPLLocation &left, int leftType, int opcode, int rightType);

private:
  void Emit(const SPPLLocation &at, int opcode, int operand = 0, int count = 0);

  SPPLDriver &driver_;
  SPPLContext &context_;
  bool stackReported_ = false;
  int pulseDepth_ = 0; // stack depth before the pulse statement being compiled
};

} // namespace pplparserspc
