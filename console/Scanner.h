// The console scanner: longest-match tokens of console text with their spans.
#pragma once
#include "console/ConsoleFlexLexer.h"
#include "console/ConsoleTokens.h"
#include "console/Location.h"

namespace consoleparserspc {

// Created for one parse. Blanks are space, tab and carriage return; a line feed is a token;
// only ASCII letters make names; every byte no rule names is returned as itself.
class Scanner : public ConsoleFlexLexer {
public:
  explicit Scanner(std::istream *in, std::ostream *out = nullptr) : ConsoleFlexLexer(in, out) {}
  explicit Scanner(std::string_view text) : ConsoleFlexLexer(text) {}

  // The next token's code (0 at the end of input, on every later call too); fills `value`
  // for numbers, strings, names and object paths, and moves `location` over the token.
  int yylex(SConsoleSymbol *value, location *loc);
  using ConsoleFlexLexer::yylex;

private:
  // The length of a number at the read position (a digit or ".digit"); `real` tells whether
  // it has a fraction or an exponent.
  std::size_t NumberLength(bool *real) const;
  // The length of a name's run of letters, digits and underscores starting at `from`.
  std::size_t WordLength(std::size_t from) const;
};

} // namespace consoleparserspc
