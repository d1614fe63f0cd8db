// Parses one console text into statement trees in the calculation context; evaluates nothing.
#pragma once
#include "console/ConsoleTokens.h"
#include "console/Location.h"

#include <cstddef>
#include <istream>
#include <memory>
#include <sstream>
#include <string>

namespace consoleparserspc {

class CalcContext;
class Parser;
class Scanner;
class SConsoleServer;

class SConsoleDriver {
public:
  // The deepest tree one statement may build; a deeper one fails the parse with "expression
  // nested too deeply", so no evaluation or destruction recurses further.
  static constexpr int kMaxTreeDepth = 1000;

  SConsoleDriver(CalcContext &context, SConsoleServer *server);
  ~SConsoleDriver();
  SConsoleDriver(const SConsoleDriver &) = delete;
  SConsoleDriver &operator=(const SConsoleDriver &) = delete;

  // True when the whole input parsed. Every complete statement is appended to the context's
  // statements, also those before a syntax error.
  bool parse_stream(std::istream &in, const std::string &name);
  bool parse_string(const std::string &text, const std::string &name);
  // Empties messageStream, so the driver can serve the next execution as a new one would.
  void Reset();
  // "input:1.5-7: message" and a line end into messageStream.
  void error(const location &loc, const std::string &message);
  // The parser's token source: the scanner's next token, or the error token (after the
  // nesting message) once the parser's stack holds `stackSize` entries beyond
  // kMaxParserStack.
  int Lex(SConsoleSymbol *value, location *loc, std::size_t stackSize);
  // Room for any text within kMaxTreeDepth: a tree level takes at most a few stack entries.
  static constexpr std::size_t kMaxParserStack = 8 * kMaxTreeDepth;

  bool traceScanner = false;
  bool traceParser = false;
  std::string streamName;
  std::stringstream messageStream;
  SConsoleServer *server;
  Scanner *scanner = nullptr; // the token source of the running parse
  CalcContext *context;

private:
  bool Run(Scanner &source);

  // Made by the first parse and kept: its stack's room is reserved once.
  std::unique_ptr<Parser> parser_;
};

} // namespace consoleparserspc
