// The texts console evaluation stops with ("Unknown variable "x"" ...): caught by the console
// execution, which prints them and runs no further statement.
#pragma once
#include <exception>
#include <string>

namespace consoleparserspc {

class SConsoleError : public std::exception {
public:
  explicit SConsoleError(std::string text) : text_(std::move(text)) {}
  const char *what() const noexcept override { return text_.c_str(); }
  const std::string &Text() const { return text_; }

private:
  std::string text_;
};

} // namespace consoleparserspc
