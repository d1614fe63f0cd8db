// The driver of one pulse-program compilation: runs scanner and parser over the program
// text and writes every message as three lines (location and text, source line, marker).
#pragma once

#include "ppl/PPLLocation.h"

#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace pplparserspc {

class SPPLCodeGen;
class SPPLContext;
class SPPLScanner;

class SPPLDriver {
public:
  explicit SPPLDriver(SPPLContext &context);

  bool trace_scanning = false;
  bool trace_parsing = false;

  // Joins the lines (each ended by "\n") and parses them; true when the parser accepted the
  // whole text (semantic errors are counted in ErrorCount()).
  bool parse_string(const std::vector<std::string> &lines, const std::string &streamName);
  bool parse(std::istream &in, const std::string &streamName);

  // A semantic error: formatted (at most 2047 characters), counted and written.
  void error(const SPPLLocation &location, const char *format, ...) __attribute__((format(printf, 3, 4)));
  // Writes the three message lines without counting; syntax errors come here directly.
  void WriteMessage(const SPPLLocation &location, const std::string &message);
  // "stream input:3.5-6"
  std::string LocationText(const SPPLLocation &location) const;

  SPPLContext &Context() { return context_; }
  const std::string &StreamName() const { return streamName_; }
  SPPLScanner *Scanner() { return scanner_; }
  // The code generator of the running parse (the grammar's actions).
  SPPLCodeGen &CodeGen() { return *codeGen_; }
  int ErrorCount() const { return errorCount_; }
  std::stringstream &MessageStream() { return messages_; }
  std::string Messages() const { return messages_.str(); }
  const std::string &ProgramText() const { return text_; }

private:
  bool Run(const std::string &streamName);
  std::string SourceLine(int line) const;

  std::string streamName_;
  std::string text_;
  std::vector<std::size_t> lineStarts_; // one per line, then the end of the text
  std::stringstream messages_;
  int errorCount_ = 0;
  SPPLScanner *scanner_ = nullptr; // set while parsing
  SPPLCodeGen *codeGen_ = nullptr; // set while parsing
  SPPLContext &context_;
};

} // namespace pplparserspc
