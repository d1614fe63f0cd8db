// The built-in tables of the reference data window: the elements, the isotopes with their
// nuclear data, the layout of the drawn periodic table, and what the isotope page shows of them
// (row texts, the "Show All" order, the hit test). No GUI toolkit here: the window only shows
// what these functions give.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SElementData {
  int32_t Number = 0; // atomic number, index + 1
  const char *Symbol = "";
  const char *Name = "";      // lower case, the table's own spellings
  int32_t Group = 0;          // colour class: 1 alkali and alkaline earth, 2 transition, 3 main, 4 La-Lu, 5 Ac-Lr
  int32_t Isotopes[5] = {};   // one-based indexes into IsotopeTable, 0 = empty slot
};

struct SIsotopeData {
  int32_t Z = 0;
  int32_t A = 0;
  float Abundance = 0;  // natural abundance in percent, 0 when not found in nature
  float Spin = 0;       // nuclear spin I
  float Gn = 0;         // nuclear g-factor: moment in nuclear magnetons / I
  float Quadrupole = 0; // electric quadrupole moment in barn
};

inline constexpr int kElementCount = 110;
inline constexpr int kIsotopeCount = 154;
inline constexpr int kLayoutRows = 9;
inline constexpr int kLayoutColumns = 18;
inline constexpr int CellWidth = 25;
inline constexpr int CellHeight = 25;

// Indexed by atomic number - 1.
const std::array<SElementData, kElementCount> &ElementTable();
// Sorted by Z, then by mass number.
const std::array<SIsotopeData, kIsotopeCount> &IsotopeTable();
// The atomic number shown in each cell of the drawn table, 0 for an empty cell.
extern const int32_t PeriodicLayout[kLayoutRows][kLayoutColumns];

namespace refdata {

// The nuclear magneton over Planck's constant, Hz/T.
inline constexpr double kMuNOverH = 7622593.7298905;

// The element index (Z - 1) under a point of the drawn table; -1 for an empty cell or outside.
int HitTestPeriodicTable(int x, int y);
// How many isotopes the element has (its leading non-zero slots).
int IsotopeCount(int element);
// The caption while an element is shown: "Spectroscopic Data [1: hydrogen]".
std::string ElementCaption(int element);

// |Gn| x B x muN/h in Hz, B in tesla.
double LarmorFrequency(const SIsotopeData &iso, double tesla);
// The six cells of the isotope grid for isotope j (zero-based) at a field in tesla.
std::array<std::string, 6> IsotopeRowTexts(int j, double tesla);
// The same in parts: the cells that do not depend on the field (column 3 empty), and the
// Larmor frequency's text.
const std::array<std::string, 6> &FixedIsotopeCells(int j);
std::string LarmorText(int j, double tesla);
// The grid's header row.
const std::array<std::string, 6> &IsotopeHeader();
// The rows of "Show All": table order, or with sortLarmor ascending |Gn|, equal ones kept in
// table order.
const std::vector<int> &ShowAllOrder(bool sortLarmor);
// The field edit's value in tesla (gauss when the "G" unit is chosen).
inline double FieldInTesla(double value, bool gauss) { return gauss ? value * 0.0001 : value; }

} // namespace refdata
