// The console scanner's base: the input text, the read position, and the trace switch. The
// rules that decide what a token is live in the derived Scanner.
#pragma once
#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace consoleparserspc {

class ConsoleFlexLexer {
public:
  // Reads the whole stream (a null stream is the standard input). A read error throws
  // SConsoleError("input in flex scanner failed"), exhausted memory SConsoleError("out of
  // dynamic memory in yy_get_next_buffer()"); neither ends the process.
  explicit ConsoleFlexLexer(std::istream *in, std::ostream *out = nullptr);
  // Scans a text that outlives the scanner, without copying it.
  explicit ConsoleFlexLexer(std::string_view text) : text_(text) {}
  virtual ~ConsoleFlexLexer() = default;
  ConsoleFlexLexer(const ConsoleFlexLexer &) = delete;
  ConsoleFlexLexer &operator=(const ConsoleFlexLexer &) = delete;

  // One trace line per matched rule on the standard error stream.
  void set_debug(bool on) { debug_ = on; }
  bool debug() const { return debug_; }

  // The token operation without a value slot is not used: it says so and gives end of input.
  virtual int yylex();

protected:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The byte `offset` places ahead of the read position; NUL past the end.
  unsigned char Peek(std::size_t offset = 0) const {
    return pos_ + offset < text_.size() ? static_cast<unsigned char>(text_[pos_ + offset]) : 0;
  }
  std::string_view Lexeme(std::size_t length) const { return text_.substr(pos_, length); }
  void Advance(std::size_t length) { pos_ += length; }
  void Trace(int rule, std::size_t length) const;

  std::string owned_; // the stream's text, when the scanner was given a stream
  std::string_view text_;
  std::size_t pos_ = 0;
  std::ostream *out_ = nullptr; // unused: no rule echoes
  bool debug_ = false;
};

} // namespace consoleparserspc
