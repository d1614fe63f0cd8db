/*
 * Holds the program text of a compilation, runs scanner, code generator and parser over it, and
 * turns locations back into source lines for messages. Both parse functions fill text_ and
 * lineStarts_ and then call Run, which makes the scanner and the code generator reachable through
 * the driver while the parser works. The scanner reads text_ in place and messages cut their
 * source line out of it, so it must not change during a parse.
 */
#include "ppl/PPLDriver.h"

#include "ppl/PPLCodeGen.h"
#include "ppl/PPLContext.h"
#include "ppl/PPLGrammar.hh"
#include "ppl/PPLScanner.h"
#include "platform/rtl/LargeTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace pplparserspc {

SPPLDriver::SPPLDriver(SPPLContext &context) : context_(context) {}

bool SPPLDriver::parse_string(const std::vector<std::string> &lines, const std::string &streamName) {
  text_.clear();
  lineStarts_.clear();
  std::size_t bytes = 0;
  for (const auto &line : lines)
    bytes += line.size() + 1;
  text_.reserve(bytes);
  lineStarts_.reserve(lines.size() + 1);
  // Comes after both reserves because it is given the buffers' addresses; the loop below then
  // fills them without reallocating, as bytes includes the newline added to each line.
  corvane::AdviseLargeTable(text_.data(), text_.capacity());
  corvane::AdviseLargeTable(lineStarts_.data(), lineStarts_.capacity() * sizeof(std::size_t));
  for (const auto &line : lines) {
    lineStarts_.push_back(text_.size());
    text_ += line;
    text_ += '\n';
  }
  // The end entry closes the last line: "ab" and "c" give the entries 0, 3 and 5.
  lineStarts_.push_back(text_.size());
  return Run(streamName);
}

bool SPPLDriver::parse(std::istream &in, const std::string &streamName) {
  // Keep the text for the source lines of messages.
  text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  lineStarts_.clear();
  for (std::size_t at = 0; at < text_.size();) {
    lineStarts_.push_back(at);
    std::size_t nl = text_.find('\n', at);
    at = nl == std::string::npos ? text_.size() : nl + 1;
  }
  lineStarts_.push_back(text_.size());
  return Run(streamName);
}

bool SPPLDriver::Run(const std::string &streamName) {
  streamName_ = streamName;
  errorCount_ = 0;
  context_.Reserve(text_.size());
  SPPLScanner scanner(*this, text_);
  scanner.set_debug(trace_scanning);
  SPPLCodeGen gen(*this);
  SPPLParser parser(*this);
  parser.set_debug_level(trace_parsing ? 1 : 0);
  // Declared after scanner, gen and parser, so it is destroyed before them and clears the driver's
  // pointers even when the parse throws.
  struct SReset {
    SPPLDriver &driver;
    ~SReset() {
      driver.scanner_ = nullptr;
      driver.codeGen_ = nullptr;
    }
  } reset{*this};
  scanner_ = &scanner;
  codeGen_ = &gen;
  return parser.parse() == 0;
}

void SPPLDriver::error(const SPPLLocation &location, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ++errorCount_;
  WriteMessage(location, text);
}

std::string SPPLDriver::LocationText(const SPPLLocation &location) const {
  std::string text = location.begin.filename ? *location.begin.filename : streamName_;
  auto number = [&text](char before, int n) {
    text += before;
    text += std::to_string(n);
  };
  number(':', location.begin.line);
  number('.', location.begin.column);
  const int e = location.end.column == 0 ? 0 : location.end.column - 1;
  if (location.begin.line < location.end.line) {
    number('-', location.end.line);
    number('.', e);
  } else if (location.begin.column < e) {
    number('-', e);
  }
  return text;
}

std::string SPPLDriver::SourceLine(int line) const {
  const std::size_t index = static_cast<std::size_t>(line - 1);
  // Needs a line of at least 1, which WriteMessage ensures. A location after the final newline
  // meets the end entry and gives an empty source line.
  if (index + 1 >= lineStarts_.size()) return std::string();
  std::string text = text_.substr(lineStarts_[index], lineStarts_[index + 1] - lineStarts_[index]);
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

void SPPLDriver::WriteMessage(const SPPLLocation &location, const std::string &message) {
  const int line = std::max(1, location.begin.line);
  const std::string source = SourceLine(line);
  const int length = static_cast<int>(source.size());
  const int before = std::max(0, location.begin.column - 1);
  // A location that ends on a later line can have the smaller end column; the clamp keeps a
  // negative count from becoming a huge size below. Columns 3 to 5 of a 10-character line give 2
  // dots, 3 carets and 5 dots.
  const int marked = std::max(0, location.end.column - location.begin.column + 1);
  const int after = std::max(0, length - before - marked);
  const std::string head = std::to_string(line) + ": ";
  messages_ << LocationText(location) << ": " << message << '\n';
  messages_ << head << source << '\n';
  messages_ << head << std::string(static_cast<std::size_t>(before), '.')
            << std::string(static_cast<std::size_t>(marked), '^')
            << std::string(static_cast<std::size_t>(after), '.') << '\n';
}

} // namespace pplparserspc
