/*
 * Flattens an axis list into grid rows and works out, for one row at a time, how its cells look
 * and which actions it offers. BuildExpViewRows makes the rows, and the other functions find an
 * axis's neighbours and the last variable of its block by position in that vector. ExpViewCellLook
 * hands axis rows to one helper per column and builds variable rows itself. ExpActionStates fills
 * a fresh state array that RefineOnRightClick then narrows, so the two must run in that order.
 * Rows hold plain pointers into the model, so they are good just as long as those axes and
 * variables live.
 */
#include "gui/editing/ExperimentViewCells.h"

#include "experiment/AxisVector.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "ppl/PulseConfig.h"

#include <cstdio>

using namespace expview;

namespace {
bool Has(int32_t type, int32_t bits) { return (type & bits) != 0; }

std::string Printf(const char *format, int a) {
  char buf[64];
  // Longer results are cut at 63 characters plus the terminator, not written past the buffer.
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

std::string Printf(const char *format, int a, int b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

int AxisTypeIcon(int32_t type) {
  // Tested before everything else, so a sum axis gets icon 1 whatever other bits its type carries.
  if (Has(type, atSum))
    return 1;
  // These cases compare the whole code, not bits. A signal type that matches none of them falls
  // through to the general signal icon 5 below.
  switch (type) {
  case atIntegrate: return 7;
  case atFFT: return 6;
  case atPeakToPeak: return 8;
  case atRMS: return 9;
  case atSetup | 1: return 10;
  case atSetup | 2: return 11;
  case atSetup | 3: return 12;
  default: break;
  }
  if (Has(type, atSignal))
    return 5;
  if (Has(type, atX))
    return 2;
  if (Has(type, atY))
    return 3;
  if (Has(type, atZ))
    return 4;
  return 0;
}

TColor AxisBackground(const SAxis &axis, STreeMode mode, bool selected) {
  const int32_t type = axis.type;
  // The running colour outranks the type colours, but just in run mode; a running axis in tune
  // mode keeps its type colour.
  if (Has(axis.flags, afRunning) && mode == tmRun)
    return kRunningAxis;
  if (Has(type, atSetup))
    return selected ? kGreyAxisSelected : kGreyAxis;
  if (Has(type, atSignal))
    return selected ? kSignalAxisSelected : kSignalAxis;
  if (Has(type, atParameter))
    return selected ? kGreyAxisSelected : kGreyAxis;
  return selected ? kSweepAxisSelected : kSweepAxis;
}

TColor VariableColor(const SVariable &v) {
  // Being unbound outranks the kind, so an unbound decision shows kUnbound and not kDecision.
  if (!v.IsBound())
    return kUnbound;
  switch (v.kind) {
  case 0: return kPlainVariable;
  case 1: return clBlack;
  default: return kDecision;
  }
}

void AxisColumn0(const SAxis &axis, STreeMode mode, SCellLook &look) {
  const int32_t type = axis.type;
  const bool signal = Has(type, atSignal), parameter = Has(type, atParameter), setup = Has(type, atSetup);
  // Setup axes are not excluded here, so outside edit mode they get the line as sweep axes do,
  // though the order icon below leaves them out.
  if (mode != tmEdit && !signal && !parameter)
    look.rightLine = true;
  if (!signal && !parameter && !setup)
    look.orderIcon = Has(axis.flags, afRandom) ? kIconRandom : kIconOrdered;
  look.flyBack = Has(axis.flags, afFlyBack);
  if (Has(axis.flags, afPause))
    look.pauseIcon = kIconPause;
  look.axisIcon = AxisTypeIcon(type);
}

void AxisColumn1(const SAxis &axis, STreeMode mode, int width, const SExpViewMetrics &m, int32_t triggers,
                 SCellLook &look) {
  const int32_t type = axis.type;
  look.textColor = clBlack;
  if (Has(type, atSetup))
    return;
  auto text = [&](int x, int y, std::string s) { look.texts.push_back({x, y, std::move(s)}); };
  if (mode != tmEdit) {
    if (Has(type, atParameter)) {
      text(100, 2, "scans");
      // The repetition is printed as stored, while the sweep branch below adds one to it.
      text(100 + m.scansWidth, 2, Printf("%d/%d", axis.currentRepetition, axis.repetitions));
    } else if (Has(type, atSignal)) {
      // The trigger count appears from two up: size 500 gives "trace  500" with one trigger and
      // "trace  500x4" with four.
      text(5, 2, triggers < 2 ? Printf("trace  %d", axis.size) : Printf("trace  %dx%d", axis.size, triggers));
      text(100, 2, Printf("shots  %d", axis.repetitions));
    } else if (Has(axis.flags, afRunning)) {
      text(5, 2, Printf("size %d", axis.size));
    } else {
      // Positions run from 0 to size - 1, so the last point fills the cell: width 200, size 11 and
      // position 5 give 200 * 5 / 10 = 100. A size below 2 divides by 1 instead of zero, and the
      // 64-bit product keeps width times position from overflowing.
      const long long divisor = axis.size < 2 ? 1 : axis.size - 1;
      look.progressWidth = static_cast<int>(static_cast<long long>(width) * axis.position / divisor);
      // The stored position counts from zero and is shown from one, so position 0 of 11 reads
      // "1/11".
      text(5, 2, Printf("%d/%d", axis.position + 1, axis.size));
      if (axis.repetitions > 1)
        text(100, 2, Printf("%d/%d", axis.currentRepetition + 1, axis.repetitions));
    }
    return;
  }
  const int y = m.textOffset;
  if (Has(type, atParameter)) {
    text(100, y, "scans");
    text(100 + m.scansWidth, y, Printf("%d", axis.repetitions));
    if (axis.currentRepetition > 1)
      text(5, y, Printf("(acquired %d)", axis.currentRepetition));
  } else if (Has(type, atSignal)) {
    text(5, y, "trace");
    // Without a trigger factor the number is left-aligned and padded with blanks to six
    // characters.
    text(5 + m.traceWidth, y, triggers > 1 ? Printf("%dx%d", axis.size, triggers) : Printf("%-6d", axis.size));
    text(100, y, "shots");
    text(100 + m.scansWidth, y, Printf("%d", axis.repetitions));
  } else {
    text(5, y, "size");
    text(5 + m.traceWidth, y, Printf("%-6d", axis.size));
  }
}
} // namespace

SAxisListRead::SAxisListRead(SAxisVector *list) : list_(list) {
  if (list_)
    list_->EnterRead();
}

void SAxisListRead::Leave() {
  // Clearing the pointer after the release makes a second call do nothing, so an early Leave
  // followed by the destructor still gives one LeaveRead for the one EnterRead.
  if (list_)
    list_->LeaveRead();
  list_ = nullptr;
}

int32_t SExpViewRow::Kind() const { return variable ? variable->kind : 3; }

int32_t SExpViewRow::AxisType() const {
  // A row without an axis reports 0, which passes no type-bit test.
  if (axis)
    return axis->type;
  return 0;
}

// Variables follow their axis directly, which the last-icon and move checks rely on. An expanded
// axis with two variables followed by a collapsed one gives four rows: axis, variable, variable,
// axis. Null entries are skipped, so a row number is not a list index. No lock is taken here.
SExpViewRows BuildExpViewRows(const SAxisVector *list) {
  SExpViewRows rows;
  if (!list)
    return rows;
  for (SAxis *axis : *list) {
    if (!axis)
      continue;
    rows.push_back({axis, nullptr});
    if (axis->expanded)
      for (SVariable *v : *axis)
        if (v)
          rows.push_back({axis, v});
  }
  return rows;
}

int FindAxisRow(const SExpViewRows &rows, const SAxis *axis) {
  // Variable rows carry the same axis pointer, so the IsAxis test is what picks the axis's own
  // row.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].IsAxis() && rows[i].axis == axis)
      return static_cast<int>(i);
  return -1;
}

SPropImage *FindVariableProperty(const SVariable &v, const SSpecImage *spec, SPulseConfig *pulse) {
  // This device index is a marker that selects the pulse configuration, where the command and
  // pattern indices are needed as well; the spectrometer lookup ignores both.
  if (v.deviceIndex == kDeviceShapeParameter)
    return pulse ? pulse->GetShapeParameter(v.commandIndex, v.patternIndex, v.propertyIndex) : nullptr;
  return spec ? spec->GetPropImage(v.deviceIndex, v.propertyIndex) : nullptr;
}

// Every path sets the colour, so the caller's earlier value never survives. Without a property the
// target text stands in for the value.
std::string VariableValueText(SVariable &v, STreeMode mode, SPropImage *property, TColor &color) {
  if (!property) {
    color = VariableColor(v);
    return v.target;
  }
  if (SParameter *param = SAxis::AsParameter(&v)) {
    SParameter &p = *param;
    color = p.IsValid() ? clBlack : kUnbound;
    // In edit mode a list property shows the parameter's values and other properties its display
    // text; the remaining modes show the current selection.
    if (mode == tmEdit)
      return property->IsList() ? v.GetValuesText(property, 128) : p.GetDisplayText(128);
    return v.GetSelectionText(property);
  }
  // With a property found, a variable that is no parameter gets the plain colour whatever
  // VariableColor would have chosen.
  color = kPlainVariable;
  return mode == tmEdit ? v.GetDeviceText() : v.GetSelectionText(property);
}

SCellLook ExpViewCellLook(const SExpViewRows &rows, int row, int col, STreeMode mode, bool selected,
                          int cellWidth, const SExpViewMetrics &metrics, int32_t triggers,
                          SPropImage *property) {
  SCellLook look;
  if (row < 0 || row >= static_cast<int>(rows.size()))
    return look;
  const SExpViewRow &r = rows[static_cast<size_t>(row)];
  // Run mode drops the highlight and bold text even for the grid's current row.
  const bool marked = selected && mode != tmRun;
  look.bold = marked;
  if (r.IsAxis()) {
    look.background = AxisBackground(*r.axis, mode, marked);
    // Column 0 keeps this colour; AxisColumn1 replaces it with black.
    look.textColor = clBtnText;
    if (col == 0)
      AxisColumn0(*r.axis, mode, look);
    else
      AxisColumn1(*r.axis, mode, cellWidth, metrics, triggers, look);
    return look;
  }
  SVariable &v = *r.variable;
  look.background = marked ? kVariableSelected : clWhite;
  look.textColor = VariableColor(v);
  if (col == 0) {
    // The last variable of its axis is the one followed by another axis or by the end of the rows;
    // it takes the closing variant of the icon.
    const bool last = row + 1 >= static_cast<int>(rows.size()) || rows[static_cast<size_t>(row) + 1].IsAxis();
    // The linked icon comes first, so beforeFaster has no effect on variables of a signal axis or
    // on program variables.
    if (Has(r.axis->type, atSignal) || v.deviceIndex == kDevicePPLVariable)
      look.icon = last ? kIconVarLinkedLast : kIconVarLinked;
    else if (v.beforeFaster)
      look.icon = last ? kIconVarBeforeLast : kIconVarBefore;
    else
      look.icon = last ? kIconVarAfterLast : kIconVarAfter;
    look.texts.push_back({22, 2, v.name});
    return look;
  }
  look.clip = true;
  look.texts.push_back({0, 2, VariableValueText(v, mode, property, look.textColor)});
  look.editButton = mode != tmRun;
  return look;
}

namespace {
struct SActionInfo {
  const char *name;
  int32_t type;
};
// Indexed by SExpAction, so the entries must keep the enum's order; swapping two would send the
// wrong axis type without a compile error.
constexpr SActionInfo kActions[eaCount] = {
    {"AxisRandom", 0},          {"AxisFlyBack", 0},       {"AxisForce2Pause", 0},
    {"AxisExpand", 0},          {"AxisCollapse", 0},      {"AxisEditSize", 0},
    {"AxisEditRepeats", 0},     {"AxisSum", 513},         {"AxisSum1", 514},
    {"AxisX", 2048},            {"AxisY", 4096},          {"AxisZ", 8192},
    {"AxisTransient", 65537},   {"AxisIntegrate", 65552}, {"AxisPar", 256},
    {"AxisDFT", 65538},         {"AxisAmp", 65553},       {"AxisAmpRMS", 65554},
    {"ParamMoveUp", 0},         {"ParamMoveDn", 0},       {"ParamAdd", 0},
    {"ParamEdit", 0},           {"ParamAddActive", 0},    {"ParamListEdit", 0},
    {"ParamDelete", 0},         {"ParamAddQuickVar", 0},  {"MagicButton", 0},
    {"ParamChangeValue", 0},
};
} // namespace

const char *ExpActionName(SExpAction a) { return a >= 0 && a < eaCount ? kActions[a].name : ""; }
int32_t ExpActionAxisType(SExpAction a) { return a >= 0 && a < eaCount ? kActions[a].type : 0; }

// Every state starts at -1, so whatever is not set below, such as eaParamAddQuickVar, leaves the
// action as it was.
SExpActionStates ExpActionStates(const SExpViewRows &rows, int row, STreeMode mode, bool listHasSum) {
  SExpActionStates s{};
  if (row < 0 || row >= static_cast<int>(rows.size()))
    return s;
  const SExpViewRow &r = rows[static_cast<size_t>(row)];
  const int32_t type = r.AxisType();
  // A is an axis row. S looks at the owning axis, so it also holds for a variable of a signal
  // axis. N is a non-signal axis row, and M narrows that to sweep axes, neither parameter nor
  // setup.
  const bool A = r.IsAxis(), S = Has(type, atSignal), N = A && !S;
  const bool M = N && !Has(type, atParameter) && !Has(type, atSetup);
  const bool E = mode == tmEdit, R = mode == tmRun;
  // enabled is an int so that -1 can pass through; a bool argument becomes 0 or 1.
  auto set = [&](SExpAction a, bool visible, int enabled) {
    s[a].visible = visible;
    s[a].enabled = enabled;
  };
  auto same = [&](SExpAction a, bool visible) { set(a, visible, visible); };
  set(eaAxisRandom, M && E, -1);
  set(eaAxisFlyBack, M && !R, -1);
  set(eaAxisForce2Pause, M && !R, -1);
  // Variable rows qualify too, since the type is that of their axis. Each type action is then
  // hidden when the axis already has its bit.
  const bool plainType = E && !S && !Has(type, atSetup);
  same(eaAxisX, plainType && !Has(type, atX));
  same(eaAxisY, plainType && !Has(type, atY));
  same(eaAxisZ, plainType && !Has(type, atZ));
  same(eaAxisSum, plainType && !Has(type, atSum));
  same(eaAxisPar, plainType && !Has(type, atParameter));
  set(eaAxisSum1, s[eaAxisSum].visible == 1 && listHasSum, s[eaAxisSum].visible);
  // The action for the exact current type is hidden, so an axis of type 65552 does not offer
  // eaAxisIntegrate. Enabling is wider than visibility and also covers tune mode.
  for (SExpAction a : {eaAxisIntegrate, eaAxisAmp, eaAxisAmpRMS, eaAxisTransient, eaAxisDFT})
    set(a, A && S && E && type != ExpActionAxisType(a), A && S && !R);
  same(eaParamMoveUp, E && (!A || M));
  same(eaParamMoveDn, E && (!A || M));
  same(eaParamEdit, !A && E);
  same(eaParamDelete, !A && E);
  set(eaParamAdd, !S && E, -1);
  set(eaParamListEdit, N && E, -1);
  same(eaAxisExpand, A);
  same(eaAxisCollapse, A);
  set(eaAxisEditSize, A && E, A && !Has(type, atParameter) && !Has(type, atSetup));
  set(eaAxisEditRepeats, A, A && !Has(type, atSetup));
  same(eaParamChangeValue, !A && !R);
  // Shown where an operator looks for it, but it has no operation yet.
  set(eaParamAddActive, !A && !R && !S, 0);
  same(eaMagicButton, r.Kind() == 1 && !R);
  // Variable rows leave the check marks at -1.
  if (A) {
    s[eaAxisRandom].checked = Has(r.axis->flags, afRandom);
    s[eaAxisFlyBack].checked = Has(r.axis->flags, afFlyBack);
    s[eaAxisForce2Pause].checked = Has(r.axis->flags, afPause);
  }
  return s;
}

// Changes enabled flags alone; visibility stays as ExpActionStates set it.
void RefineOnRightClick(const SExpViewRows &rows, int row, SExpActionStates &s) {
  const int n = static_cast<int>(rows.size());
  if (row < 0 || row >= n)
    return;
  const SExpViewRow &r = rows[static_cast<size_t>(row)];
  if (!r.IsAxis()) {
    // A variable moves just within its axis's block. In the rows axis, v1, v2, axis, v1 can go
    // down but not up, and v2 the reverse.
    s[eaParamMoveUp].enabled = row > 0 && !rows[static_cast<size_t>(row) - 1].IsAxis();
    s[eaParamMoveDn].enabled = row + 1 < n && !rows[static_cast<size_t>(row) + 1].IsAxis();
    return;
  }
  // Variable rows may lie between axes, so the whole range on each side is searched. Signal axes
  // above do not count as a place to move up to, nor parameter axes below as one to move down to.
  bool up = false, down = false;
  for (int i = 0; i < row; ++i)
    up |= rows[static_cast<size_t>(i)].IsAxis() && !Has(rows[static_cast<size_t>(i)].axis->type, atSignal);
  for (int i = row + 1; i < n; ++i)
    down |= rows[static_cast<size_t>(i)].IsAxis() && !Has(rows[static_cast<size_t>(i)].axis->type, atParameter);
  s[eaParamMoveUp].enabled = up;
  s[eaParamMoveDn].enabled = down;
  // Exactly one of the two is enabled, by whether the axis is expanded now.
  s[eaAxisExpand].enabled = !r.axis->expanded;
  s[eaAxisCollapse].enabled = r.axis->expanded;
}
