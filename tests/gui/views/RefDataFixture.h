// Helpers of the reference data tests: the isotope fixture and the reference scripts' output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace refdatatest {

// One line of tests/gui/views/data/isotopes.tsv, the numbers also as written.
struct SIsotopeSource {
  int Z = 0, A = 0;
  std::string Abundance, Spin, Moment, Quadrupole, Source;
};

inline std::vector<SIsotopeSource> ReadIsotopeFixture() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/gui/views/data/isotopes.tsv");
  std::vector<SIsotopeSource> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t'))
      f.push_back(cell);
    if (f.size() != 7) {
      ADD_FAILURE() << "bad fixture line: " << line;
      continue;
    }
    rows.push_back({std::stoi(f[0]), std::stoi(f[1]), f[2], f[3], f[4], f[5], f[6]});
  }
  return rows;
}

// The standard output of a script in tests/interop/ run by the system's Python; fails the test
// when it does not end well.
inline std::string RunReferenceScript(const std::string &scriptAndArgs) {
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/" + scriptAndArgs;
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) {
    ADD_FAILURE() << "cannot run " << cmd;
    return {};
  }
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, got);
  EXPECT_EQ(pclose(f), 0) << cmd << "\n" << out;
  return out;
}

// One line of refdata_calculators.py: the item, the result marker pressed before selecting it
// (-1 none; on the voltage page 2 and 3 are 0 and 1 with "Vp-p"), the quantity typed into, the
// typed value, then A, B, C, D as they show and, for the harmonics, n x f and f / n per row.
struct SCalculatorCase {
  std::string Line;
  int Item = 0, Marker = -1, Edited = 0;
  double Typed = 0;
  std::vector<double> Expected;
};

inline std::vector<SCalculatorCase> ReadCalculatorCases() {
  std::istringstream out(RunReferenceScript("refdata_calculators.py"));
  std::vector<SCalculatorCase> cases;
  std::string line;
  while (std::getline(out, line)) {
    SCalculatorCase c;
    c.Line = line;
    std::istringstream in(line);
    in >> c.Item >> c.Marker >> c.Edited >> c.Typed;
    for (double v; in >> v;)
      c.Expected.push_back(v);
    if (c.Expected.size() < 4) {
      ADD_FAILURE() << "bad script line: " << line;
      continue;
    }
    cases.push_back(c);
  }
  return cases;
}

} // namespace refdatatest
