#include "core/ColumnsFile.h"

#include "core/TextHelpers.h"
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <fstream>

namespace {

// Like the C library's atof, but always with '.': the leading number of the text, else 0.
double LeadingNumber(const std::string &s) {
  const char *b = s.data(), *e = s.data() + s.size();
  while (b < e && (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n' || *b == '\v' || *b == '\f'))
    ++b;
  if (b < e && *b == '+')
    ++b;
  double v = 0;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() ? v : 0.0;
}

} // namespace

bool ReadColumnsFile(const std::string &fileName, std::vector<std::vector<double>> &columns,
                     int headerLines, const std::string &separators, int minimumColumns) {
  columns.clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    return false;
  std::string line;
  for (int i = 0; i < headerLines && std::getline(in, line); ++i) {
  }
  // One pass: the rows are the non-blank lines, so counting and reading cannot disagree.
  std::vector<std::string> pieces;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (Trim(line).empty())
      continue;
    SplitString(line, pieces, minimumColumns, separators, "");
    if (columns.size() < pieces.size())
      columns.resize(pieces.size(), std::vector<double>(rows, 0.0));
    for (auto &c : columns)
      c.push_back(0.0);
    for (std::size_t k = 0; k < pieces.size(); ++k)
      columns[k][rows] = LeadingNumber(pieces[k]);
    ++rows;
  }
  return !columns.empty();
}
