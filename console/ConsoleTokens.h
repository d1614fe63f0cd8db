// What the console scanner hands the parser: the token codes above the single characters and
// the value slot of a token (and of every grammar symbol).
#pragma once
#include <string>

namespace consoleparserspc {

class CalcNode;

// Single characters use their byte value 1..255 and the end of input 0; the parser maps every
// code it does not know (the bytes 0x80..0xFF, NUL) to its undefined terminal.
enum ConsoleTokenCode : int {
  kTokenEndOfFile = 0,
  kTokenUndefined = 268, // a NUL byte: never the end of the text
  kTokenEndOfLine = 258,
  kTokenGreaterEqual = 259,
  kTokenLessEqual = 260,
  kTokenEqual = 261,
  kTokenNotEqual = 262,
  kTokenInteger = 263,
  kTokenDouble = 264,
  kTokenString = 265,
  kTokenVar = 266,
  kTokenObject = 267,
};

// The value slot. The scanner fills `number` (integer and double tokens; an integer token
// carries its digit run's value, exact up to 2^53, so long runs do not wrap) or `text`
// (string, var and object tokens, owned by the slot until an action takes it). The parser's
// nonterminals carry an owned node, which knows the depth of its tree. Each symbol uses one
// member: one word keeps the parser's stack moves cheap.
union SConsoleSymbol {
  double number = 0.0;
  std::string *text;
  CalcNode *node;
};

} // namespace consoleparserspc
