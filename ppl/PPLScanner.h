// The pulse language scanner: longest-match tokens with their table entries and locations.
#pragma once

#include "ppl/PPLFlexLexer.h"
#include "ppl/PPLLocation.h"
#include "ppl/PPLTokens.h"

#include <istream>
#include <ostream>
#include <string>

namespace pplparserspc {

class SPPLContext;
class SPPLDriver;

// Identifiers go into the context's identifier table and literals into its data table; the
// token value is the table position. A scanner reads its whole input once and serves one
// compilation.
class SPPLScanner : public PPLFlexLexer {
public:
  // The output stream is not used.
  SPPLScanner(SPPLDriver &driver, std::istream *in, std::ostream *out = nullptr);
  SPPLScanner(SPPLContext &context, const std::string *streamName, std::istream *in);
  // Over the driver's program text, which outlives the scanner.
  SPPLScanner(SPPLDriver &driver, std::string_view text);

  // Next token code (0 at the end, on every further call too), its value and location.
  int yylex(int *value, SPPLLocation *location);

private:
  // Accepts a match of `length` characters; a code below 0 is a rule without a token.
  int Token(int rule, int code, std::size_t length, int *value, SPPLLocation *location);
  // Length of the integer or real at the read position (which holds a digit).
  std::size_t NumberLength(bool *isReal) const;
  // The unit right after a number of `at` characters: its token code and length, 0 when none.
  int UnitAt(std::size_t at, std::size_t *length) const;

  SPPLContext &context_;
  const std::string *streamName_;
};

} // namespace pplparserspc
