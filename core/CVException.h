// The exception the system's own operations throw when they cannot go on.
#pragma once
#include "platform/rtl/Exception.h"

#include <string>

class CVException : public Exception {
public:
  explicit CVException(const char *msg) : Exception(msg) {}
  explicit CVException(const std::string &msg) : Exception(msg) {}
};
