// Numbers read out of what a program or an interop reader printed, for the tests that compare
// the values of saved files.
#pragma once
#include <sstream>
#include <string>
#include <vector>

// Every number of the text, up to the first word that is not one.
inline std::vector<double> Numbers(const std::string &text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

// The values after the first `skipWords` words of the first line that starts with `prefix`.
inline std::vector<double> LineValues(const std::string &text, const std::string &prefix, int skipWords) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    std::istringstream words(line);
    std::string w;
    for (int i = 0; i < skipWords; ++i)
      words >> w;
    std::vector<double> v;
    for (double x; words >> x;)
      v.push_back(x);
    return v;
  }
  return {};
}
