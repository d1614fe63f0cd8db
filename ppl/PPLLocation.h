// Source locations of the pulse language: stream name, begin and end line and column.
#pragma once

#include <ostream>
#include <string>

namespace pplparserspc {

struct SPPLPosition {
  const std::string *filename = nullptr; // shared by every location of one compilation
  int line = 1;
  int column = 1;
};

// The end column is the column of the last character.
struct SPPLLocation {
  SPPLPosition begin;
  SPPLPosition end;
};

inline std::ostream &operator<<(std::ostream &os, const SPPLLocation &loc) {
  return os << loc.begin.line << '.' << loc.begin.column << '-' << loc.end.line << '.' << loc.end.column;
}

} // namespace pplparserspc
