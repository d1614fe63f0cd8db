/*
 * Maps opcode numbers to their names and listing patterns through one table indexed by the number.
 * Codes outside the table never reach it: Known guards both lookups, and each falls back in its
 * own way, to the name PULSE or to a null pattern.
 */
#include "ppl/PPLInstructions.h"

namespace pplparserspc {
namespace {

// Listing is a pattern for the text replacement in InstructionText, which does not use it as a
// printf format.
struct SOpcodeInfo {
  const char *Name;
  const char *Listing;
};

// Indexed by opcode; the order is the numbering of SPPLOpcode.
constexpr SOpcodeInfo kOpcodes[] = {
    {"NOP", "nop"},
    {"INC", "inc ax"},
    {"DEC", "dec ax"},
    {"ADD", "add ax, stack; pop stack"},
    {"SUB", "sub ax, stack; pop stack"},
    {"MUL", "mul ax, stack; pop stack"},
    {"DIV", "div ax, stack; pop stack"},
    {"PRINT", "PRINT ax"},
    {"NEG", "inv ax"},
    {"AND", "and ax, stack; pop stack"},
    {"OR", "or ax, stack; pop stack"},
    {"LT", "lt ax, stack; pop stack"},
    {"LE", "le ax, stack; pop stack"},
    {"EQ", "eq ax, stack; pop stack"},
    {"NE", "ne ax, stack; pop stack"},
    {"GE", "ge ax, stack; pop stack"},
    {"GT", "gt ax, stack; pop stack"},
    {"NOT", "not ax"},
    {"MOVE_A_VAL", "mov ax, %d"},
    {"MOVE_A_ADDR", "mov ax, [%s]"},
    {"MOVE_ADDR_A", "mov [%s], ax"},
    {"MOVE_AX_AX", "mov ax, [[%s]+stack]; pop stack"},
    {"PUSH", "push ax"},
    {"POP", "pop  ax"},
    {"JZ", "jz %i"},
    {"JNZ", "jnz %i"},
    {"JP", "jp %i"},
    {"PARAL_BEGIN", "parallel begin"},
    {"PARAL_END", "end of parallell"},
    {"PULSE", "PULSE"},
    {"REP_START", "HREP start"},
    {"REP_END", "HREP end"},
    {"TIME_ZERO", "time zero"},
    {"REFERENCE", "reference %s"},
    {"ROUND", "round ax"},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(sizeof(kOpcodes) / sizeof(kOpcodes[0]) == kLastOpcode + 1);

bool Known(int code) { return code >= 0 && code <= kLastOpcode; }

} // namespace

const char *OpcodeName(int code) { return Known(code) ? kOpcodes[code].Name : "PULSE"; }

const char *OpcodeName(const SCommand &command) { return OpcodeName(command.Code); }

// Callers must test for null; InstructionText turns it into "unknown".
const char *OpcodeListing(int code) { return Known(code) ? kOpcodes[code].Listing : nullptr; }

} // namespace pplparserspc
