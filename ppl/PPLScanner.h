// The pulse language scanner: longest-match tokens with their table entries and locations.
#pragma once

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
class SPPLScanner {
public:
  // The output stream is not used.
  SPPLScanner(SPPLDriver &driver, std::istream *in, std::ostream *out = nullptr);
  SPPLScanner(SPPLContext &context, const std::string *streamName, std::istream *in);

  // Next token code (0 at the end, on every further call too), its value and location.
  int yylex(int *value, SPPLLocation *location);
  // One trace line per accepted rule on the standard error stream.
  void set_debug(bool on) { debug_ = on; }

private:
  int Token(int rule, int code, std::size_t length, int *value, SPPLLocation *location);
  void Advance(std::size_t length, std::size_t newlines, std::size_t afterLastNewline);
  std::size_t NumberLength(std::size_t at, bool *isReal) const;
  int UnitAt(std::size_t at, std::size_t *length) const;

  SPPLContext &context_;
  const std::string *streamName_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  bool debug_ = false;
};

} // namespace pplparserspc
