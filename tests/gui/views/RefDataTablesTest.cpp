// The reference data window's tables and isotope page, without a form: the tables against the
// hand-written fixture and against periodictable and scipy, the grid's texts and row orders.
#include "gui/views/RefDataTables.h"

#include "RefDataFixture.h"
#include "core/ValueWithUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace refdata;
using refdatatest::ReadIsotopeFixture;
using refdatatest::RunReferenceScript;

namespace {
// The 10^-n of the last digit a number is written with.
double LastDigit(const std::string &text) {
  const size_t dot = text.find('.');
  return dot == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(text.size() - dot - 1));
}
int IsotopeIndex(int z, int a) {
  for (int j = 0; j < kIsotopeCount; ++j)
    if (IsotopeTable()[static_cast<size_t>(j)].Z == z && IsotopeTable()[static_cast<size_t>(j)].A == a)
      return j;
  return -1;
}
} // namespace

TEST(RefData, ElementsKeepTheTableNamesSymbolsAndColourGroups) {
  const auto &el = ElementTable();
  std::map<int, int> perGroup;
  std::set<std::string> symbols;
  for (int i = 0; i < kElementCount; ++i) {
    EXPECT_EQ(el[static_cast<size_t>(i)].Number, i + 1);
    symbols.insert(el[static_cast<size_t>(i)].Symbol);
    ++perGroup[el[static_cast<size_t>(i)].Group];
  }
  EXPECT_EQ(symbols.size(), 110u);
  EXPECT_EQ(perGroup, (std::map<int, int>{{1, 13}, {2, 36}, {3, 31}, {4, 15}, {5, 15}}));
  struct Case {
    int z;
    const char *symbol, *name;
    int group;
  };
  for (const Case &c : {Case{1, "H", "hydrogen", 1}, Case{2, "He", "helium", 3}, Case{13, "Al", "aluminum", 3},
                        Case{30, "Zn", "zinc", 2}, Case{55, "Cs", "caesium", 1}, Case{57, "La", "lanthanium", 4},
                        Case{59, "Pr", "praesodymium", 4}, Case{81, "Tl", "thalium", 3},
                        Case{86, "Rn", "radon", 3}, Case{99, "Es", "einstenium", 5},
                        Case{104, "Rf", "rutherfordium", 2}, Case{110, "Ds", "darmstadtium", 2}}) {
    const SElementData &e = el[static_cast<size_t>(c.z - 1)];
    EXPECT_STREQ(e.Symbol, c.symbol);
    EXPECT_STREQ(e.Name, c.name);
    EXPECT_EQ(e.Group, c.group) << c.symbol;
  }
}

TEST(RefData, LayoutPlacesEveryElementOnceInNineRowsOfEighteen) {
  std::map<int, int> seen;
  for (int r = 0; r < kLayoutRows; ++r)
    for (int c = 0; c < kLayoutColumns; ++c)
      if (PeriodicLayout[r][c] != 0)
        ++seen[PeriodicLayout[r][c]];
  EXPECT_EQ(seen.size(), 110u);
  for (const auto &[z, n] : seen) {
    EXPECT_GE(z, 1);
    EXPECT_LE(z, 110);
    EXPECT_EQ(n, 1) << z;
  }
  EXPECT_EQ(PeriodicLayout[0][0], 1);
  EXPECT_EQ(PeriodicLayout[0][17], 2);
  EXPECT_EQ(PeriodicLayout[1][12], 5);
  EXPECT_EQ(PeriodicLayout[5][2], 0);
  EXPECT_EQ(PeriodicLayout[5][3], 72);
  EXPECT_EQ(PeriodicLayout[6][9], 110);
  EXPECT_EQ(PeriodicLayout[6][10], 0);
  EXPECT_EQ(PeriodicLayout[7][2], 57);
  EXPECT_EQ(PeriodicLayout[8][16], 103);
  for (int r : {7, 8})
    for (int c : {0, 1, 17})
      EXPECT_EQ(PeriodicLayout[r][c], 0);
}

TEST(RefData, HitTestFindsTheElementUnderThePoint) {
  struct Case {
    int x, y, element;
  } cases[] = {
      {5, 5, 0},                  // H
      {17 * 25 + 3, 3, 1},        // He
      {24, 24, 0},                // the last pixel of H's cell
      {25, 0, -1},                // the empty cell beside H
      {2 * 25 + 1, 5 * 25 + 1, -1}, // the lanthanide placeholder
      {17 * 25 + 2, 5 * 25 + 2, 85}, // Rn
      {16 * 25, 8 * 25 + 24, 102},   // Lr
      {449, 225, -1},             // row 9 does not exist
      {450, 0, -1},               // right of the table
      {-1, 5, -1},                // left of it
      {5, -1, -1},                // above it
  };
  for (const Case &c : cases)
    EXPECT_EQ(HitTestPeriodicTable(c.x, c.y), c.element) << c.x << "," << c.y;
  EXPECT_EQ(ElementCaption(0), "Spectroscopic Data [1: hydrogen]");
  EXPECT_EQ(ElementCaption(85), "Spectroscopic Data [86: radon]");
}

TEST(Isotope, EveryRecordAgreesWithItsSourceLine) {
  const auto rows = ReadIsotopeFixture();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kIsotopeCount));
  for (int j = 0; j < kIsotopeCount; ++j) {
    const SIsotopeData &iso = IsotopeTable()[static_cast<size_t>(j)];
    const auto &src = rows[static_cast<size_t>(j)];
    SCOPED_TRACE(std::to_string(src.Z) + " " + std::to_string(src.A) + " (" + src.Source + ")");
    EXPECT_EQ(iso.Z, src.Z);
    EXPECT_EQ(iso.A, src.A);
    EXPECT_EQ(iso.Spin, std::stof(src.Spin));
    EXPECT_EQ(iso.Quadrupole, std::stof(src.Quadrupole));
    EXPECT_EQ(iso.Abundance, std::stof(src.Abundance));
    const double spin = std::stod(src.Spin);
    if (spin == 0) {
      EXPECT_EQ(iso.Gn, 0.0f);
      continue;
    }
    // Gn is the moment over the spin, to the moment's last written digit.
    const double gn = std::stod(src.Moment) / spin;
    EXPECT_NEAR(iso.Gn, gn, LastDigit(src.Moment) / spin + 1e-6 * std::fabs(gn));
  }
}

TEST(Isotope, TableHoldsTheListedIsotopesOfEightySevenElements) {
  const auto &el = ElementTable();
  std::vector<int> owner(kIsotopeCount, 0);
  int with = 0, without = 0;
  for (int i = 0; i < kElementCount; ++i) {
    const int n = IsotopeCount(i);
    (n > 0 ? with : without)++;
    int lastA = 0;
    for (int k = 0; k < 5; ++k) {
      const int slot = el[static_cast<size_t>(i)].Isotopes[k];
      if (k >= n) {
        EXPECT_EQ(slot, 0) << "slots are filled from the first";
        continue;
      }
      ASSERT_GE(slot, 1);
      ASSERT_LE(slot, kIsotopeCount);
      const SIsotopeData &iso = IsotopeTable()[static_cast<size_t>(slot - 1)];
      EXPECT_EQ(iso.Z, i + 1);
      EXPECT_GT(iso.A, lastA) << el[static_cast<size_t>(i)].Symbol;
      lastA = iso.A;
      ++owner[static_cast<size_t>(slot - 1)];
    }
  }
  EXPECT_EQ(with, 87);
  EXPECT_EQ(without, 23);
  for (int j = 0; j < kIsotopeCount; ++j)
    EXPECT_EQ(owner[static_cast<size_t>(j)], 1) << "isotope " << j;
  EXPECT_EQ(IsotopeCount(62), 5); // europium: 151, 152, 153, 154, 155
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(IsotopeTable()[static_cast<size_t>(el[62].Isotopes[k] - 1)].A, 151 + k);
  for (int z : {85, 86, 87, 88, 91, 93, 103, 104, 110})
    EXPECT_EQ(IsotopeCount(z - 1), 0) << z;
  int zeros = 0;
  for (const SIsotopeData &iso : IsotopeTable())
    zeros += iso.Abundance == 0;
  EXPECT_EQ(zeros, 35); // 34 not found in nature, and 3He
}

TEST(Isotope, TheWindowsLongStandingRowsStayAsGiven) {
  struct Row {
    int z, a;
    float abundance, spin, gn, q;
  } rows[] = {
      {1, 1, 99.989f, 0.5f, 5.585691f, 0},      {1, 2, 0.012f, 1, 0.857438f, 0.00286f},
      {1, 3, 0, 0.5f, 5.95792f, 0},             {2, 3, 0, 0.5f, -4.255248f, 0},
      {6, 13, 1.07f, 0.5f, 1.40482f, 0},        {7, 14, 99.632f, 1, 0.403761f, 0.0193f},
      {8, 17, 0.038f, 2.5f, -0.757516f, -0.02578f}, {15, 31, 100, 0.5f, 2.2632f, 0},
      {25, 55, 100, 2.5f, 1.3819f, 0.33f},      {29, 63, 69.17f, 1.5f, 1.484f, -0.211f},
      {58, 140, 88.45f, 0, 0, 0},               {71, 176, 2.59f, 7, 0.452f, 4.97f},
      // The compilation's moment -0.38 over spin 3.5: the old -1.09 showed ten times the frequency.
      {92, 235, 0.72f, 3.5f, -0.108571f, 5.5f},
  };
  for (const Row &r : rows) {
    const int j = IsotopeIndex(r.z, r.a);
    ASSERT_GE(j, 0);
    const SIsotopeData &iso = IsotopeTable()[static_cast<size_t>(j)];
    EXPECT_EQ(iso.Abundance, r.abundance) << r.z << " " << r.a;
    EXPECT_EQ(iso.Spin, r.spin);
    EXPECT_EQ(iso.Gn, r.gn);
    EXPECT_EQ(iso.Quadrupole, r.q);
  }
}

TEST(Isotope, AbundancesAreThoseOfPeriodictable) {
  std::istringstream in(RunReferenceScript("refdata_reference.py " + std::string(CORVANE_SOURCE_DIR) +
                                           "/tests/gui/views/data/isotopes.tsv"));
  std::set<std::pair<int, int>> differing;
  int count = 0;
  std::string word;
  while (in >> word && word != "muN/h") {
    const int z = std::stoi(word);
    int a;
    double ab;
    in >> a >> ab;
    const int j = IsotopeIndex(z, a);
    ASSERT_GE(j, 0);
    ++count;
    if (IsotopeTable()[static_cast<size_t>(j)].Abundance != static_cast<float>(ab))
      differing.insert({z, a});
  }
  EXPECT_EQ(count, kIsotopeCount);
  // 1H and 2H are rounded in the long-standing rows, and 3He keeps its 0.
  EXPECT_EQ(differing, (std::set<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 3}}));
}

TEST(Isotope, LarmorTextsAgreeWithScipysNuclearMagneton) {
  const std::string out = RunReferenceScript("refdata_reference.py " + std::string(CORVANE_SOURCE_DIR) +
                                             "/tests/gui/views/data/isotopes.tsv");
  const size_t at = out.find("muN/h ");
  ASSERT_NE(at, std::string::npos);
  const double muN = std::stod(out.substr(at + 6));
  EXPECT_NEAR(kMuNOverH / muN, 1.0, 1e-7);
  for (double tesla : {0.32, FieldInTesla(3200, true)})
    for (int j = 0; j < kIsotopeCount; ++j) {
      const SIsotopeData &iso = IsotopeTable()[static_cast<size_t>(j)];
      const double hz = std::fabs(static_cast<double>(iso.Gn)) * tesla * muN;
      EXPECT_EQ(IsotopeRowTexts(j, tesla)[3], FormatValueWithUnit(hz, "Hz", fvAutoPrefix, 3, true))
          << iso.Z << " " << iso.A;
    }
  EXPECT_EQ(IsotopeRowTexts(IsotopeIndex(1, 1), 0.32)[3], "13.625 MHz");
  EXPECT_EQ(IsotopeRowTexts(IsotopeIndex(7, 14), 0.32)[3], "984.9 kHz");
}

TEST(Isotope, RowTextsShowSpinGFactorAbundanceAndQuadrupole) {
  const auto he = IsotopeRowTexts(IsotopeIndex(2, 3), 0.32);
  EXPECT_EQ(he[0], "3 He");
  EXPECT_EQ(he[1], " 0.5");
  EXPECT_EQ(he[2], "-4.255248");
  EXPECT_EQ(he[3], FormatValueWithUnit(4.255248f * 0.32 * kMuNOverH, "Hz", fvAutoPrefix, 3, true));
  EXPECT_EQ(he[4], "       0 %");
  EXPECT_EQ(he[5], "      -      ");
  struct Case {
    int z, a;
    const char *spin, *abundance, *quadrupole;
  } cases[] = {
      {1, 1, " 0.5", "   99.99 %", "      -      "}, // spin 0.5: no quadrupole moment
      {1, 2, " 1.0", "   0.012 %", " 0.00286"},      // spin exactly 1 shows it
      {3, 6, " 1.0", "    7.59 %", "-0.000806"},
      {7, 14, " 1.0", "   99.63 %", "  0.0193"},
      {58, 140, " 0.0", "   88.45 %", "      -      "}, // spin 0
      {71, 176, " 7.0", "    2.59 %", "    4.97"},
      {92, 235, " 3.5", "    0.72 %", "     5.5"},
  };
  for (const Case &c : cases) {
    const auto row = IsotopeRowTexts(IsotopeIndex(c.z, c.a), 0.32);
    EXPECT_EQ(row[1], c.spin) << c.z << " " << c.a;
    EXPECT_EQ(row[4], c.abundance) << c.z << " " << c.a;
    EXPECT_EQ(row[5], c.quadrupole) << c.z << " " << c.a;
  }
  EXPECT_EQ(IsotopeRowTexts(IsotopeIndex(92, 235), 0.32)[2], "-0.108571");
  EXPECT_EQ(IsotopeHeader()[3], "Larmor Freq");
}

TEST(Isotope, ShowAllOrdersByLarmorFrequencyKeepingTableOrderForEqualOnes) {
  const auto none = ShowAllOrder(false);
  ASSERT_EQ(none.size(), static_cast<size_t>(kIsotopeCount));
  EXPECT_EQ(none.front(), IsotopeIndex(1, 1));
  EXPECT_EQ(none.back(), IsotopeIndex(92, 235));
  const auto larmor = ShowAllOrder(true);
  ASSERT_EQ(larmor.size(), static_cast<size_t>(kIsotopeCount));
  EXPECT_EQ(std::set<int>(larmor.begin(), larmor.end()).size(), static_cast<size_t>(kIsotopeCount));
  // The spin-0 isotopes lead, in table order: 14C (even-even, I = 0) and the two cerium ones.
  EXPECT_EQ(larmor[0], IsotopeIndex(6, 14));
  EXPECT_EQ(larmor[1], IsotopeIndex(58, 138));
  EXPECT_EQ(larmor[2], IsotopeIndex(58, 140));
  EXPECT_EQ(larmor.back(), IsotopeIndex(1, 3));
  for (size_t k = 1; k < larmor.size(); ++k) {
    const float prev = std::fabs(IsotopeTable()[static_cast<size_t>(larmor[k - 1])].Gn);
    const float cur = std::fabs(IsotopeTable()[static_cast<size_t>(larmor[k])].Gn);
    EXPECT_LE(prev, cur);
    if (prev == cur) {
      EXPECT_LT(larmor[k - 1], larmor[k]) << "equal |gn| keep table order";
    }
  }
}
