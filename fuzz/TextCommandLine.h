// A console text command of the fuzz targets: "path|argument|argument..." (at most seven
// arguments). An argument is absent when empty, a text when it begins with '"', an integer or a
// number when it reads as one, a truth value for "true" and "false", a text otherwise.
#pragma once
#include "console/FunctionArgument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_support {

inline consoleparserspc::CNFunctionArgument Argument(const std::string &text) {
  using consoleparserspc::CNFunctionArgument;
  using consoleparserspc::SRValue;
  if (text.empty())
    return CNFunctionArgument();
  if (text[0] == '"')
    return CNFunctionArgument(SRValue(text.substr(1)));
  if (text == "true" || text == "false")
    return CNFunctionArgument(SRValue(text == "true"));
  char *end = nullptr;
  const long long i = std::strtoll(text.c_str(), &end, 10);
  if (*end == '\0' && i >= INT32_MIN && i <= INT32_MAX)
    return CNFunctionArgument(SRValue(static_cast<int32_t>(i)));
  const double d = std::strtod(text.c_str(), &end);
  if (*end == '\0')
    return CNFunctionArgument(SRValue(d));
  return CNFunctionArgument(SRValue(text));
}

// The path of the line; its arguments go into args.
inline std::string SplitCommand(const std::string &line, consoleparserspc::CNFunctionArguments &args) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos || fields.size() >= 8)
      break;
    start = bar + 1;
  }
  args.clear();
  for (std::size_t k = 1; k < fields.size(); ++k)
    args.push_back(Argument(fields[k]));
  return fields[0];
}

} // namespace fuzz_support
