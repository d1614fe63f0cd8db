// What the experiment view's tree grid shows, without Qt: its rows (an axis, then its variables
// while it is expanded), each cell's colours, icons and texts for a mode, and which actions the
// selected row offers. The frame's painter only draws what these give.
#pragma once
#include "platform/vcl/Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SAxis;
class SAxisVector;
class SParameter;
class SPropImage;
class SPulseConfig;
class SSpecImage;
class SVariable;

enum STreeMode { tmEdit = 0, tmRun = 1, tmTune = 2 };

// Holds a shown axis list's own lock while a view reads it (null: nothing); Leave lets go early,
// before a dialog opens or a message goes.
class SAxisListRead {
public:
  explicit SAxisListRead(SAxisVector *list);
  ~SAxisListRead() { Leave(); }
  void Leave();
  SAxisListRead(const SAxisListRead &) = delete;
  SAxisListRead &operator=(const SAxisListRead &) = delete;

private:
  SAxisVector *list_;
};

// One row: an axis (variable null) or a variable of `axis`.
struct SExpViewRow {
  SAxis *axis = nullptr;
  SVariable *variable = nullptr;
  bool IsAxis() const { return variable == nullptr; }
  // The model object's kind: 3 axis; 0 variable, 1 parameter, 2 decision.
  int32_t Kind() const;
  // The type code of the row's axis (the owning axis for a variable).
  int32_t AxisType() const;
  bool operator==(const SExpViewRow &) const = default;
};
using SExpViewRows = std::vector<SExpViewRow>;

// The rows of an axis list in list order; none for a null list.
SExpViewRows BuildExpViewRows(const SAxisVector *list);
// The row showing `axis`, or -1.
int FindAxisRow(const SExpViewRows &rows, const SAxis *axis);

// The property a variable drives or reads: a pulse-shape parameter in the pulse configuration,
// anything else by device and property index in the spectrometer image; null when none is found
// or the place to look is missing.
SPropImage *FindVariableProperty(const SVariable &variable, const SSpecImage *spec, SPulseConfig *pulse);

// Numbers measured once with the grid's bold 10 pt font.
struct SExpViewMetrics {
  int traceWidth = 0; // width of "trace" + 4
  int scansWidth = 0; // width of "scans" + 4
  int textOffset = 0; // (24 - text height of "scans") / 2
};

// Icons of the frame's image lists, by index.
namespace expview {
inline constexpr int kIconVarLinked = 10, kIconVarLinkedLast = 11; // signal axis or program variable
inline constexpr int kIconVarBefore = 12, kIconVarBeforeLast = 14; // acquired before faster axes
inline constexpr int kIconVarAfter = 13, kIconVarAfterLast = 15;
inline constexpr int kIconOrdered = 18, kIconRandom = 20, kIconPause = 22;
inline constexpr int kEditButton = 0; // of the 24 x 24 list
inline constexpr int kEditButtonWidth = 24;

// Colours of the grid (0x00BBGGRR).
inline constexpr TColor kRunningAxis = 0xF7E6E6;      // RGB(230, 230, 247)
inline constexpr TColor kGreyAxisSelected = 0xC1C1C1; // RGB(193, 193, 193)
inline constexpr TColor kGreyAxis = 0xE2E2E2;         // RGB(226, 226, 226)
inline constexpr TColor kSignalAxisSelected = 0xF5D2D2; // RGB(210, 210, 245)
inline constexpr TColor kSignalAxis = 0xF7E6E6;       // RGB(230, 230, 247)
inline constexpr TColor kSweepAxisSelected = 0x88E7AE; // RGB(174, 231, 136)
inline constexpr TColor kSweepAxis = 0xDBF8C9;        // RGB(201, 248, 219)
inline constexpr TColor kVariableSelected = 0xF5F5F5; // RGB(245, 245, 245)
inline constexpr TColor kProgress = 0x88E7AE;         // RGB(174, 231, 136)
inline constexpr TColor kTrackRight = 0xC9F8DB;       // RGB(219, 248, 201)
inline constexpr TColor kEditorBack = 0xD7FFFF;       // RGB(255, 255, 215)
inline constexpr TColor kPlainVariable = 0x109010;    // RGB(16, 144, 16)
inline constexpr TColor kDecision = 0x050FB0;         // RGB(176, 15, 5)
inline constexpr TColor kUnbound = 0x5050F8;          // RGB(248, 80, 80)
} // namespace expview

// A text of a cell, at (x, y) from the cell's top-left corner.
struct SCellText {
  int x = 0, y = 0;
  std::string text;
  bool operator==(const SCellText &) const = default;
};

struct SCellLook {
  TColor background = clWhite;
  TColor textColor = clBlack;
  bool bold = false;
  int axisIcon = -1;   // of the 72 x 24 list, at (3, 0)
  int icon = -1;       // of the 17 x 17 list, at (3, 0)
  int orderIcon = -1;  // random or ordered, at (64, 0)
  int pauseIcon = -1;  // at (78, 8)
  bool flyBack = false;   // the fly-back stroke under the order icon
  bool rightLine = false; // a line along the cell's right edge
  int progressWidth = -1; // the run progress filled from the left, -1 none
  bool editButton = false; // the row's edit button at the cell's right end
  bool clip = false;       // the texts are cut at the cell's edge
  std::vector<SCellText> texts;
};

// How cell (col, row) looks. `selected` is the grid's current row; `property` is the variable's
// (FindVariableProperty), used for column 1 of a variable row; `triggers` is the shown list's.
SCellLook ExpViewCellLook(const SExpViewRows &rows, int row, int col, STreeMode mode, bool selected,
                          int cellWidth, const SExpViewMetrics &metrics, int32_t triggers,
                          SPropImage *property);
// The value cell's text colour and text of a variable row (what the look of column 1 holds).
std::string VariableValueText(SVariable &variable, STreeMode mode, SPropImage *property, TColor &color);

// The frame's actions, in the order of the popup menu.
enum SExpAction : int {
  eaAxisRandom, eaAxisFlyBack, eaAxisForce2Pause, eaAxisExpand, eaAxisCollapse, eaAxisEditSize,
  eaAxisEditRepeats, eaAxisSum, eaAxisSum1, eaAxisX, eaAxisY, eaAxisZ, eaAxisTransient,
  eaAxisIntegrate, eaAxisPar, eaAxisDFT, eaAxisAmp, eaAxisAmpRMS, eaParamMoveUp, eaParamMoveDn,
  eaParamAdd, eaParamEdit, eaParamAddActive, eaParamListEdit, eaParamDelete, eaParamAddQuickVar,
  eaMagicButton, eaParamChangeValue, eaCount
};
// The component name of each action ("AxisRandom", ...).
const char *ExpActionName(SExpAction a);
// The axis type an axis-type action sends, 0 for the others.
int32_t ExpActionAxisType(SExpAction a);

// -1 leaves a state as it is.
struct SExpActionState {
  int visible = -1, enabled = -1, checked = -1;
  bool operator==(const SExpActionState &) const = default;
};
using SExpActionStates = std::array<SExpActionState, eaCount>;

// The states set on a row selection; a row out of range sets nothing.
SExpActionStates ExpActionStates(const SExpViewRows &rows, int row, STreeMode mode, bool listHasSum);
// What a right click on the row refines: moving by the neighbouring rows, expand and collapse.
void RefineOnRightClick(const SExpViewRows &rows, int row, SExpActionStates &states);
