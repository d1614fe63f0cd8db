// Which operand types an operator accepts and what type it gives: the one set of tables
// both the compiler's checks and the run-time operators consult.
#pragma once

namespace pplparserspc {

// Result type code of left <opcode> right (type words; flags are ignored), cvvtError (10)
// for a rejected pair or an opcode that is no operator. Arithmetic (ADD, SUB, MUL, DIV),
// comparisons (LT .. GT) and the logical AND, OR, NOT.
int ResultTypeOf(int leftType, int opcode, int rightType);

} // namespace pplparserspc
