// The stack-machine instruction set: opcode numbers, names, listing texts and one-line
// meanings in one table, and the instruction record SCommand.
//
// The machine has one register A and a stack of values. A binary operation takes the stack
// top as its left operand and A as its right one, leaves the result in A and pops the top.
#pragma once

#include <string>

namespace pplparserspc {

enum SPPLOpcode : int {
  NOP = 0,          // nothing
  INC = 1,          // A = 1 + A
  DEC = 2,          // A = -1 + A (REPEAT loop counter)
  ADD = 3,          // A = top + A; pop
  SUB = 4,          // A = top - A; pop
  MUL = 5,          // A = top * A; pop
  DIV = 6,          // A = top / A; pop
  PRINT = 7,        // log A's description
  NEG = 8,          // A = -A
  AND = 9,          // A = top & A (bools); pop
  OR = 10,          // A = top | A (bools); pop
  LT = 11,          // A = top < A; pop
  LE = 12,          // A = top <= A; pop
  EQ = 13,          // A = top == A; pop
  NE = 14,          // A = top != A; pop
  GE = 15,          // A = top >= A; pop
  GT = 16,          // A = top > A; pop
  NOT = 17,         // A = !A (bools)
  MOVE_A_VAL = 18,  // A = int operand
  MOVE_A_ADDR = 19, // A = data[operand]
  MOVE_ADDR_A = 20, // data[operand] = A (typed store)
  MOVE_AX_AX = 21,  // A = element (top - 1) of the array at data[operand]; pop
  PUSH = 22,        // push A
  POP = 23,         // A = top; pop
  JZ = 24,          // jump to operand when A is not true (an int only when positive, so a
                    // REPEAT count of 0 or below makes no passes)
  JNZ = 25,         // jump to operand when A is true
  JP = 26,          // jump to operand
  PARAL_BEGIN = 27, // push the sequence time
  PARAL_END = 28,   // sequence time = top; pop
  PULSE = 29,       // pulse command operand (253 DETECT, 254 WAIT) on count stack entries
  REP_START = 30,   // hardware repeat of A passes begins
  REP_END = 31,     // hardware repeat ends
  TIME_ZERO = 32,   // mark time zero
  REFERENCE = 33,   // reference frequency = A
  ROUND = 34,       // A = int, truncated toward zero (stored programs rely on it)
};

constexpr int kLastOpcode = ROUND;

// Pulse-command operands with a fixed meaning; real commands are 0 .. 252.
constexpr int kPulseDetect = 253;
constexpr int kPulseWait = 254;
constexpr int kPulseUnknown = 255;
constexpr int kMaxPulseCommands = 253;

// One instruction. Operand and count are 0 where the instruction has none; only PULSE has a
// count (stack entries holding its arguments, the first one deepest).
struct SCommand {
  int Code = NOP;
  int Operand = 0;
  int Count = 0;

  SCommand() = default;
  SCommand(int code, int operand, int count) : Code(code), Operand(operand), Count(count) {}
  bool operator==(const SCommand &) const = default;
};

// Opcode name ("MOVE_A_ADDR"); PULSE for 29 and for every code outside 0 .. 34.
const char *OpcodeName(int code);
const char *OpcodeName(const SCommand &command);
// The listing pattern ("mov ax, [%s]"); null outside 0 .. 34.
const char *OpcodeListing(int code);
// Whether the instruction's operand is a data address, resp. an instruction index.
inline bool TakesAddress(int code) { return code >= MOVE_A_ADDR && code <= MOVE_AX_AX; }
inline bool TakesJumpTarget(int code) { return code >= JZ && code <= JP; }

} // namespace pplparserspc
