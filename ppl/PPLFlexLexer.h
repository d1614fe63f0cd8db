// The scanner base: the input buffer, the read position with its line and column counters,
// and the step that accepts one match. The rules that decide what a match is live in the
// derived scanner.
#pragma once

#include "ppl/PPLLocation.h"

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace pplparserspc {

class PPLFlexLexer {
public:
  // Reads the whole stream; a null stream is an empty input.
  explicit PPLFlexLexer(std::istream *in);
  // Scans a text that outlives the scanner, without copying it.
  explicit PPLFlexLexer(std::string_view text) : text_(text) {}
  virtual ~PPLFlexLexer() = default;
  PPLFlexLexer(const PPLFlexLexer &) = delete;
  PPLFlexLexer &operator=(const PPLFlexLexer &) = delete;

  // One trace line per accepted rule on the standard error stream.
  void set_debug(bool on) { debug_ = on; }
  bool debug() const { return debug_; }

protected:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The character `offset` places ahead of the read position, NUL past the end.
  char Peek(std::size_t offset = 0) const {
    return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0';
  }
  // The input from the read position on.
  std::string_view Rest() const { return text_.substr(pos_); }

  // Consumes the next `length` characters as the match of `rule` and gives its location:
  // both lines are the line after the newlines inside the match, the columns run from the
  // column counter over `length` characters. After a newline the column counter restarts
  // at 1. Returns the matched text (valid while the scanner lives).
  std::string_view Accept(int rule, std::size_t length, const std::string *streamName, SPPLLocation *location);
  // Accept for a one-character match without a newline and without a token.
  void SkipBlank(int rule) {
    if (debug_) {
      SPPLLocation unused;
      Accept(rule, 1, nullptr, &unused);
      return;
    }
    ++pos_;
    ++column_;
  }
  // The location of the end of the input.
  SPPLLocation EndLocation(const std::string *streamName) const;

private:
  std::string buffer_;    // the stream's text when read from a stream
  std::string_view text_; // what is scanned
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  bool debug_ = false;
};

} // namespace pplparserspc
