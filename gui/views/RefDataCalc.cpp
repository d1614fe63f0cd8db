#include "gui/views/RefDataCalc.h"

#include "core/ValueWithUnit.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <stdexcept>

SRefItem::SRefItem(int kind, const std::string &caption, const std::string &description)
    : Caption(caption), Description(description), Kind(kind) {}

SRefItem::SRefItem(int kind, const std::string &caption, const std::string &description, double factor,
                   const SSpinEditOptions &a, const SSpinEditOptions &b, const SSpinEditOptions &c)
    : Caption(caption), Description(description), Kind(kind), Quantities{a, b, c, SSpinEditOptions()},
      Factor(factor) {}

SRefItem::SRefItem(int kind, const std::string &caption, const std::string &description, double factor,
                   const SSpinEditOptions &a, const SSpinEditOptions &b, const SSpinEditOptions &c,
                   const SSpinEditOptions &d)
    : Caption(caption), Description(description), Kind(kind), Quantities{a, b, c, d}, Factor(factor) {}

namespace refdata {

namespace {
using O = SSpinEditOptions;
const std::string kFieldDescription = "Relation between EPR field, frequency and g-factor.";
} // namespace

std::vector<SRefItem> MakeRefItems() {
  const double pi = std::numbers::pi;
  std::vector<SRefItem> items(16);
  items[0] = SRefItem(rpNone, "EPR formulas", "");
  items[1] = SRefItem(rpProduct, "Field [G] and frequency", kFieldDescription, kMuBOverHPerGauss,
                      O("g-factor", "", 2.0023, -4, 1, 10, 1e-5, 0.001),
                      O("Magnetic field", "G", 3200, -4, 1, 100000, 0.0001, 0.001),
                      O("Frequency", "Hz", 1e9, 4, 1e6, 1e12, 1e6, 1e8));
  items[2] = SRefItem(rpProduct, "Field [T] and frequency", kFieldDescription, kMuBOverHPerTesla,
                      O("g-factor", "", 2.0023, -4, 1, 10, 1e-5, 0.001),
                      O("Magnetic field", "T", 1, -4, 0.1, 20, 0.01, 0.1),
                      O("Frequency", "Hz", 1e10, 4, 1e6, 1e14, 1e7, 1e8));
  items[3] = SRefItem(rpReciprocal, "Relaxation time and line width",
                      "Relation between EPR relaxation time and line width.", 2 * pi * kMuBOverHPerGauss,
                      O("Relaxation time", "s", 1e-6, -8, 1e-8, 1, 1e-9, 1e-6),
                      O("g-factor", "", 2.0023, -4, 1, 10, 1e-5, 0.001),
                      O("Line width", "G", 1, -4, 0.001, 1000, 0.0001, 0.001));
  items[4] = SRefItem(rpInversePair, "Relaxation time and rate", "Relation between relaxation time and rate.", 1,
                      O("Relaxation time", "s", 1e-6, -8, 1e-8, 1, 1e-7, 1e-6),
                      O("Relaxation rate", "s-1", 1e6, 0, 1, 1e12, 1, 100),
                      O("Line width", "G", 1, -4, 0.001, 1000, 0.0001, 0.001));
  items[5] = SRefItem(rpNone, "Rapid Scan", "");
  items[6] = SRefItem(rpProduct, "Sweep rate and time", "Relation between sweep rate, sweep and time.", 1,
                      O("Sweep rate", "G/s", 1000, 0, 1, 1e7, 1000, 10000),
                      O("Time", "s", 1e-6, -8, 1e-8, 1, 1e-7, 1e-6),
                      O("Sweep", "G", 1, -4, 0.001, 1000, 0.0001, 0.001));
  items[7] = SRefItem(rpProduct, "Sweep rate and bandwidth", "Relation between sweep rate and bandwidth.",
                      std::sqrt(3.0) * pi, O("Bandwidth (first harmonic)", "Hz", 1e6, 2, 1, 1e8, 1000, 1e5),
                      O("Line width", "G", 1, -4, 0.001, 1000, 0.0001, 0.001),
                      O("Sweep rate", "G/s", 1000, 0, 1, 1e7, 1000, 10000));
  items[8] = SRefItem(rpNone, "Pulses", "");
  items[9] = SRefItem(rpProduct, "Pulse duration and bandwidth", "Relation between pulse duration and bandwidth.", 1,
                      O("Pulse length (FWHH)", "s", 1e-7, -9, 1e-12, 1, 1e-12, 1e-9),
                      O("Bandwidth", "Hz", 1e7, 5, 1, 1e9, 100, 1e5),
                      O("Time-bandwidth product", "", 0.3, 0, 0.2, 1.1, 0.01, 0.1));
  items[10] = SRefItem(rpNone, "Resonator", "");
  items[11] = SRefItem(rpOvercoupledQ, "Calculate Qoc",
                       "Calculate Q of overcoupled resonator. beta=1 corresponds to critically coupled "
                       "resonator.beta > 1 corresponds to an overcoupled cavity with VSWR = beta",
                       1, O("Qcc", "", 100, -1, 1, 10000, 0.1, 1), O("Coupling", "dB", 60, -1, 0.1, 100, 0.1, 1),
                       O("beta", "", 0.3, 0, -100, 100, 0.01, 0.1));
  items[12] = SRefItem(rpEfficiency, "Efficiency",
                       "Calculate efficiency of resonator from the duration of pi-pulse and resonator quality factor",
                       1, O("pi-pulse", "s", 1e-7, -8, 1e-9, 1, 1e-9, 1e-8), O("Power", "W", 1, 0, 0.1, 10000, 0.1, 1),
                       O("Qcc", "", 100, -1, 1, 10000, 0.1, 1),
                       O("Efficiency", "G/sqrt(WQ)", 0.3, -5, 0, 100, 0.0001, 0.001));
  items[13] = SRefItem(rpNone, "Miscelaneous", "");
  items[14] = SRefItem(rpVoltagePower, "Voltage to power conversion", "Voltage to power conversion.", 1,
                       O("Voltage", "V", 1, -6, 1e-6, 10000, 1e-6, 0.01),
                       O("Power", "W", 1e7, -3, 1e-12, 10000, 1e-12, 1e-6),
                       O("Power", "dBm", 0.3, 0, -1000, 100, 0.01, 0.1));
  items[15] = SRefItem(rpHarmonics, "Harmonics of a frequency",
                       "Column 1: harmonics of a frequency. Column 2:   Frequency, harmonics of which is equal to "
                       "given frequency",
                       1, O("Frequency", "Hz", 1e6, 3, 0, 1e9, 1000, 1e5), O("N harmonics", "", 5, 0, 5, 10, 1, 1),
                       O("Power", "", 0.3, 0, -1000, 100, 0.01, 0.1));
  return items;
}

bool IsGroupItem(int index) {
  return index == 0 || index == 5 || index == 8 || index == 10 || index == 13;
}

int MarkerOnEnter(int entered, int marked, int count) {
  return entered == marked ? (marked + 1) % count : marked;
}

int PageMarkerOnEnter(int kind, int entered, int marked) {
  switch (kind) {
  case rpProduct:
  case rpReciprocal:
    return MarkerOnEnter(entered, marked, 3);
  case rpOvercoupledQ:
  case rpEfficiency:
    return MarkerOnEnter(entered, marked, 4);
  case rpVoltagePower:
    return V2PMarkerOnEnter(entered);
  default:
    return -1;
  }
}

void PageChange(const SRefItem &item, const SRefQuantities &q, int edited, int marked, bool peakToPeak) {
  switch (item.Kind) {
  case rpProduct:
    ProductChange(q, edited, marked, item.Factor);
    break;
  case rpReciprocal:
    ReciprocalChange(q, edited, marked, item.Factor);
    break;
  case rpInversePair:
    InversePairChange(q, edited, item.Factor);
    break;
  case rpVoltagePower:
    VoltagePowerChange(q, edited, peakToPeak);
    break;
  case rpOvercoupledQ:
    OvercoupledChange(q, edited, marked);
    break;
  case rpEfficiency:
    EfficiencyChange(q, edited, marked);
    break;
  default:
    break;
  }
}

void ProductChange(const SRefQuantities &q, int edited, int marked, double k) {
  IRefQuantity &a = *q[qA], &b = *q[qB], &c = *q[qC];
  switch (edited) {
  case qA:
    if (marked == qC)
      c.Set(a.Get() * b.Get() * k);
    else
      b.Set(c.Get() / a.Get() / k);
    break;
  case qB:
    if (marked == qC)
      c.Set(a.Get() * b.Get() * k);
    else
      a.Set(c.Get() / b.Get() / k);
    break;
  case qC:
    if (marked == qB)
      b.Set(c.Get() / a.Get() / k);
    else
      a.Set(c.Get() / b.Get() / k);
    break;
  default:
    break;
  }
}

void ReciprocalChange(const SRefQuantities &q, int edited, int marked, double k) {
  IRefQuantity &a = *q[qA], &b = *q[qB], &c = *q[qC];
  switch (edited) {
  case qA:
    if (marked == qC)
      c.Set(1 / (a.Get() * b.Get() * k));
    else
      b.Set(1 / (c.Get() * a.Get() * k));
    break;
  case qB:
    if (marked == qC)
      c.Set(1 / (a.Get() * b.Get() * k));
    else
      a.Set(1 / (c.Get() * b.Get() * k));
    break;
  case qC:
    if (marked == qB)
      b.Set(1 / (c.Get() * a.Get() * k));
    else
      a.Set(1 / (c.Get() * b.Get() * k));
    break;
  default:
    break;
  }
}

void InversePairChange(const SRefQuantities &q, int edited, double k) {
  if (edited == qA)
    q[qB]->Set(k / q[qA]->Get());
  else if (edited == qB)
    q[qA]->Set(k / q[qB]->Get());
}

void VoltagePowerChange(const SRefQuantities &q, int edited, bool peakToPeak) {
  // A peak-to-peak voltage of a sine is 2 sqrt(2) times its rms value.
  const double f = peakToPeak ? 2 * std::numbers::sqrt2 : 1.0;
  IRefQuantity &a = *q[qA], &b = *q[qB], &c = *q[qC];
  auto dBm = [](double watts) {
    const double v = 10 * std::log10(watts * 1000);
    return std::isfinite(v) ? v : 0.0;
  };
  switch (edited) {
  case qA: {
    const double vrms = a.Get() / f;
    const double watts = vrms * vrms * 0.02;
    b.Set(watts);
    c.Set(dBm(watts));
    break;
  }
  case qB: {
    const double watts = b.Get();
    a.Set(std::sqrt(watts * 50) * f);
    c.Set(dBm(watts));
    break;
  }
  case qC: {
    const double watts = std::pow(10.0, c.Get() * 0.1) * 0.001;
    b.Set(watts);
    a.Set(std::sqrt(watts * 50) * f);
    break;
  }
  default:
    break;
  }
}

std::vector<std::array<std::string, 3>> HarmonicRows(double frequency, double count) {
  const double n = std::trunc(count - 1);
  // The edit holds 5 to 10; anything else lists nothing rather than a runaway grid.
  const int rows = n >= 0 && n <= 1000 ? static_cast<int>(n) : 0;
  std::vector<std::array<std::string, 3>> out(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int h = r + 2;
    auto &row = out[static_cast<size_t>(r)];
    row[0] = std::to_string(h);
    row[1] = FormatValueWithUnit(h * frequency, "Hz", fvAutoPrefix, 2, true);
    row[2] = FormatValueWithUnit(frequency / h, "Hz", fvAutoPrefix, 2, true);
  }
  return out;
}

void OvercoupledChange(const SRefQuantities &q, int edited, int marked) {
  if (!((edited == qA && marked != qB) || (edited == qB && marked != qA)))
    return;
  const double b = std::pow(10.0, q[qB]->Get() * 0.05);
  q[qC]->Set(-(1 + b) / (1 - b)); // the VSWR of that return loss
  // Qoc from beta as shown, so the two results agree with each other on screen.
  q[qD]->Set(q[qA]->Get() * 2 / (q[qC]->Get() + 1));
}

void EfficiencyChange(const SRefQuantities &q, int edited, int marked) {
  const bool compute = (edited == qA && marked != qB && marked != qC) ||
                       (edited == qB && marked != qA && marked != qC) ||
                       (edited == qC && marked != qA && marked != qB);
  if (!compute)
    return;
  // 0.5 / (t x gamma_e / 2 pi) is the field in gauss that turns an electron spin by pi in t.
  q[qD]->Set(0.5 / (q[qA]->Get() * kElectronGammaOver2Pi * std::sqrt(q[qB]->Get() * q[qC]->Get())));
}

std::string FormatPlannerDuration(double seconds) {
  const double s = std::trunc(seconds);
  if (!(s >= -2147483648.0 && s <= 2147483647.0))
    throw std::range_error("duration out of range");
  const int t = static_cast<int>(s);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2i h %2i min %2i s", t / 3600, (t % 3600) / 60, t % 60);
  return buf;
}

void SweepChange(const SPlannerQuantities &q, bool solveSweepWidth) {
  try {
    if (solveSweepWidth)
      q.SweepWidth->Set(q.Duration->Get() * q.SweepRate->Get());
    else
      q.SweepRate->Set(q.SweepWidth->Get() / q.Duration->Get());
  } catch (const std::exception &) {
    // a failed step leaves the sweep as it was
  }
}

void PlannerChange(const SPlannerQuantities &q, int solve, bool solveSweepWidth, std::string &text) {
  try {
    const double o = q.Overhead->Get() * 0.01 + 1;
    IRefQuantity *factors[5] = {q.Dim1, q.Dim2, q.Dim3, q.Shots, q.RepTime};
    if (solve >= psDim1 && solve < psDuration) {
      double others = o;
      for (int i = 0; i < 5; ++i)
        if (i != solve)
          others *= factors[i]->Get();
      factors[solve]->Set(q.Duration->Get() / others);
    }
    double p = o;
    for (IRefQuantity *f : factors)
      p *= f->Get();
    q.Duration->Set(p);
    text = FormatPlannerDuration(q.Duration->Get());
  } catch (const std::exception &) {
    // a failed step leaves the duration text as it was
  }
  SweepChange(q, solveSweepWidth);
}

} // namespace refdata
