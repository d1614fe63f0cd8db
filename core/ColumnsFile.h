// Reader of text files of numeric columns (user pattern data).
#pragma once
#include <string>
#include <vector>

// Empties `columns` (one vector per column), skips `headerLines`, then reads every line that is
// not blank as one row: the line is cut with SplitString at `separators` (filled up to
// `minimumColumns` pieces) and piece k goes to column k. Every column has one value per row;
// a row with fewer pieces leaves 0 in the missing columns, a piece that is not a number reads
// as 0. Blank lines are skipped. True when at least one column was read; false when the file
// cannot be opened.
bool ReadColumnsFile(const std::string &fileName, std::vector<std::vector<double>> &columns,
                     int headerLines, const std::string &separators, int minimumColumns);
