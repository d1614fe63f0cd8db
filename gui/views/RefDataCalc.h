// The arithmetic of the reference data window's calculators and experiment planner, free of the
// GUI toolkit: the formula items, and what each page computes when one of its quantities was
// edited. A page reads and writes its quantities through IRefQuantity, which the window backs
// with its spin edits (reading what the edit shows, storing a result as the edit rounds and
// clamps it) and tests back with a model of that rounding.
#pragma once
#include "components/SpinEditOptions.h"

#include <array>
#include <string>
#include <vector>

namespace refdata {

// The Bohr magneton over Planck's constant (CODATA 2018), Hz/G and Hz/T.
inline constexpr double kMuBOverHPerGauss = 1.39962449361e6;
inline constexpr double kMuBOverHPerTesla = kMuBOverHPerGauss * 1e4;
// The free electron's gyromagnetic ratio over 2 pi (g_e muB/h), Hz/G.
inline constexpr double kElectronGammaOver2Pi = 2802495;

// Calculator pages, by their index in the formula area.
enum TRefPage { rpNone = 0, rpProduct = 1, rpReciprocal = 2, rpVoltagePower = 4, rpHarmonics = 5, rpInversePair = 6,
                rpOvercoupledQ = 7, rpEfficiency = 8 };
// The quantities of a page, top to bottom.
enum TRefQuantity { qA = 0, qB = 1, qC = 2, qD = 3 };

} // namespace refdata

// One node of the formula tree: its texts, its page, the quantities' set-up records and the
// page's constant k.
struct SRefItem {
  SRefItem() = default;
  SRefItem(int kind, const std::string &caption, const std::string &description);
  SRefItem(int kind, const std::string &caption, const std::string &description, double factor,
           const SSpinEditOptions &a, const SSpinEditOptions &b, const SSpinEditOptions &c);
  SRefItem(int kind, const std::string &caption, const std::string &description, double factor,
           const SSpinEditOptions &a, const SSpinEditOptions &b, const SSpinEditOptions &c,
           const SSpinEditOptions &d);
  std::string Caption;
  std::string Description;
  int Kind = 0;
  std::array<SSpinEditOptions, 4> Quantities{};
  double Factor = 0;
};

namespace refdata {

// The 16 items of the formula tree, in tree order; the group nodes are 0, 5, 8, 10 and 13.
std::vector<SRefItem> MakeRefItems();
// True for the items that head a group in the tree.
bool IsGroupItem(int index);

// A quantity as a page sees it: Get reads the value shown, Set stores a result (rounded and
// clamped as its edit does).
class IRefQuantity {
public:
  virtual ~IRefQuantity() = default;
  virtual double Get() = 0;
  virtual void Set(double value) = 0;
};
using SRefQuantities = std::array<IRefQuantity *, 4>;

// The result marker after the user entered quantity `entered` while `marked` was the result:
// it moves to the next quantity when they are the same. count is 3 or 4.
int MarkerOnEnter(int entered, int marked, int count);
// The voltage page's marker: 0 (A) or 1 (B and C) after entering a quantity.
inline int V2PMarkerOnEnter(int entered) { return entered == qA ? 1 : 0; }

// The result marker of a page of that kind after the user entered a quantity; -1 on the pages
// without markers.
int PageMarkerOnEnter(int kind, int entered, int marked);
// What the item's page computes after quantity `edited` was edited, `marked` being its result
// marker (the harmonics page has its own function).
void PageChange(const SRefItem &item, const SRefQuantities &q, int edited, int marked, bool peakToPeak);

// Page 1: C = A x B x k. `marked` is the result quantity.
void ProductChange(const SRefQuantities &q, int edited, int marked, double k);
// Page 2: A x B x C x k = 1.
void ReciprocalChange(const SRefQuantities &q, int edited, int marked, double k);
// Page 6: A x B = k.
void InversePairChange(const SRefQuantities &q, int edited, double k);
// Page 4: voltage (A, Vrms or Vp-p), power in W (B) and in dBm (C) on 50 ohm.
void VoltagePowerChange(const SRefQuantities &q, int edited, bool peakToPeak);
// Page 5: rows n, n x f and f / n for n = 2 .. N (N - 1 rows, truncated toward zero).
std::vector<std::array<std::string, 3>> HarmonicRows(double frequency, double count);
// Page 7: Qcc (A), dip depth in dB (B), beta (C), Qoc (D).
void OvercoupledChange(const SRefQuantities &q, int edited, int marked);
// Page 8: pi-pulse length (A), power (B), quality factor (C), efficiency (D).
void EfficiencyChange(const SRefQuantities &q, int edited, int marked);

// The planner's quantities and which one its first group of buttons solves.
enum TPlannerSolve { psDim1 = 0, psDim2, psDim3, psShots, psRepTime, psDuration };
struct SPlannerQuantities {
  IRefQuantity *Dim1 = nullptr;
  IRefQuantity *Dim2 = nullptr;
  IRefQuantity *Dim3 = nullptr;
  IRefQuantity *Shots = nullptr;
  IRefQuantity *RepTime = nullptr;
  IRefQuantity *Duration = nullptr;
  IRefQuantity *Overhead = nullptr;
  IRefQuantity *SweepWidth = nullptr;
  IRefQuantity *SweepRate = nullptr;
};
// Solves the chosen quantity from the duration, recomputes the duration and returns its text
// ("%2i h %2i min %2i s"); `text` is left unchanged when a step fails. Then runs SweepChange.
void PlannerChange(const SPlannerQuantities &q, int solve, bool solveSweepWidth, std::string &text);
// With solveSweepWidth the width is duration x rate, otherwise the rate is width / duration.
void SweepChange(const SPlannerQuantities &q, bool solveSweepWidth);
// Whole seconds (truncated) as hours, minutes and seconds; throws std::range_error for a
// duration that is not a number of seconds an int holds.
std::string FormatPlannerDuration(double seconds);

} // namespace refdata
