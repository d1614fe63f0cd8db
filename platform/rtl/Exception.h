// Base exception of the run-time library stand-in, and its conversion error.
#pragma once
#include <stdexcept>
#include <string>

// The platform's exception: carries a message text.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string &msg) : std::runtime_error(msg) {}
  explicit Exception(const char *msg) : std::runtime_error(msg ? msg : "") {}
  std::string Message() const { return what(); }
};

// Thrown by text-to-number conversions.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};
