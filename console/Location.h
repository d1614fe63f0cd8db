// Source positions of console text: the stream name, line and column of a token's first
// character and of the point just after its last one.
#pragma once
#include <ostream>
#include <string>

namespace consoleparserspc {

class position {
public:
  const std::string *filename = nullptr; // the driver's stream name; may be null
  unsigned line = 1;
  unsigned column = 1;

  position() = default;
  explicit position(const std::string *name, unsigned l = 1, unsigned c = 1)
      : filename(name), line(l), column(c) {}

  void initialize(const std::string *name = nullptr, unsigned l = 1, unsigned c = 1) {
    filename = name;
    line = l;
    column = c;
  }
  // A negative count never takes the column (or line) below 1.
  void columns(int count = 1) { column = Add(column, count); }
  void lines(int count = 1) {
    if (count) {
      column = 1;
      line = Add(line, count);
    }
  }

private:
  static unsigned Add(unsigned value, int count) {
    if (count < 0 && static_cast<unsigned>(-static_cast<long>(count)) >= value) return 1;
    return static_cast<unsigned>(static_cast<long>(value) + count);
  }
};

class location {
public:
  position begin;
  position end;

  location() = default;
  explicit location(const std::string *name, unsigned l = 1, unsigned c = 1)
      : begin(name, l, c), end(name, l, c) {}

  void initialize(const std::string *name = nullptr, unsigned l = 1, unsigned c = 1) {
    begin.initialize(name, l, c);
    end = begin;
  }
  // The next token starts where the last one ended.
  void step() { begin = end; }
  void columns(int count = 1) { end.columns(count); }
  void lines(int count = 1) { end.lines(count); }
};

inline std::ostream &operator<<(std::ostream &os, const position &p) {
  if (p.filename) os << *p.filename << ':';
  return os << p.line << '.' << p.column;
}

// "input:1.5" for one column or an empty span, "input:1.5-7" within a line, "input:1.5-2.3"
// across lines: the end printed is the last column inside the span.
inline std::ostream &operator<<(std::ostream &os, const location &loc) {
  const unsigned endColumn = loc.end.column > 0 ? loc.end.column - 1 : 0;
  os << loc.begin;
  if (loc.end.filename && (!loc.begin.filename || *loc.begin.filename != *loc.end.filename))
    os << '-' << *loc.end.filename << ':' << loc.end.line << '.' << endColumn;
  else if (loc.begin.line < loc.end.line)
    os << '-' << loc.end.line << '.' << endColumn;
  else if (loc.begin.column < endColumn)
    os << '-' << endColumn;
  return os;
}

} // namespace consoleparserspc
