// The pulse configuration window's channel grid: one row per channel of the chosen pattern with
// its state bits, kind, timing limits, polarity, link and physical channel, edited in place by
// one of three editors laid over a cell or by a double click; and the one routine that sends a
// channel's changes, for the grid and for the shape page's channel row.
#include "gui/editing/PulseConfigForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/ValueWithUnit.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"
#include "ppl/PulseConfig.h"

#include <QComboBox>

#include <algorithm>
#include <cstdio>

using namespace cfpedit;

namespace {

// Columns after the N state columns.
enum { colType = 1, colLead, colTrail, colMaxLength, colDutyCycle, colLength, colPolarity, colLink, colAddress };
// With 4 states the grid has 14 columns: 0 the header, 1 to 4 the states, 5 the kind and so on up
// to 13, the address. A new entry in the enum above needs this count raised too.
constexpr int kAfterStates = 10; // the header column and the nine above

// Each of the three low bytes is lowered on its own and stops at 0, so a dark component cannot
// borrow from its neighbour: 0x10 less 30 gives 0. Bits above the third byte are dropped.
TColor Darker(TColor c, int by) {
  auto part = [&](int shift) { return std::max(0, int((c >> shift) & 0xFF) - by) << shift; };
  return TColor(part(0) | part(8) | part(16));
}

// A range test, so it holds only while the kinds from ckUp to ckFlexUp stay together in the
// enumeration.
bool HasConnectLength(int32_t kind) { return kind >= ckUp && kind <= ckFlexUp; }

} // namespace

// The three editors are children of the tab sheet, siblings of the grid and not its children,
// which is why PlaceEditor has to convert coordinates. They start hidden; dgChannelsSelectCell
// fills one and ShowEditor lays it over the cell.
void TFormPulseConfig::BuildTablePage() {
  dgChannels = new TDrawGrid(this);
  dgChannels->SetName("dgChannels");
  dgChannels->SetParent(tsTable);
  dgChannels->SetAlign(alClient);
  dgChannels->SetColor(clMoneyGreen);
  dgChannels->SetOptions(kDefaultGridOptions | goColSizing);
  dgChannels->SetFixedRows(1);
  dgChannels->SetFixedCols(1);
  dgChannels->SetDefaultRowHeight(22);
  dgChannels->SetDefaultColWidth(90);
  dgChannels->SetColCount(kAfterStates);
  // Just the header row for now; ShowPatternTable sets the real size from the chosen pattern.
  dgChannels->SetRowCount(1);
  dgChannels->OnDrawCell = [this](TObject *s, int c, int r, const TRect &rect, TGridDrawState st) {
    dgChannelsDrawCell(s, c, r, rect, st);
  };
  dgChannels->OnSelectCell = [this](TObject *s, int c, int r, bool &can) { dgChannelsSelectCell(s, c, r, can); };
  dgChannels->OnDblClick = [this](TObject *s) { dgChannelsDblClick(s); };
  dgChannels->OnTopLeftChanged = [this](TObject *s) { dgChannelsTopLeftChanged(s); };

  GridTypeCombo = new TComboBox(this);
  GridTypeCombo->SetParent(tsTable);
  GridTypeCombo->SetStyle(csDropDownList);
  GridTypeCombo->ComboBox()->setMaxVisibleItems(6);
  GridTypeCombo->SetVisible(false);
  GridTypeCombo->OnChange = [this](TObject *s) { Channel_OptionsChange(s); };
  GridAddressEdit = new TEdit(this);
  GridAddressEdit->SetParent(tsTable);
  GridAddressEdit->SetVisible(false);
  // The address is sent on Enter, not on each keystroke, unlike the combo and the spin edit, which
  // send from their change events.
  GridAddressEdit->OnKeyDown = [this](TObject *s, uint16_t &key, TShiftState shift) { EditDeviceKeyDown(s, key, shift); };
  GridSpinEdit = CreateSpinEdit(tsTable, 0, 0, 70, 22);
  GridSpinEdit->SetValueType(vtFloat);
  GridSpinEdit->SetLayout(slRightWithUnit);
  GridSpinEdit->SetFont(*Font());
  GridSpinEdit->SetVisible(false);
  GridSpinEdit->OnValueModified = [this](TObject *s) { Channel_OptionsChange(s); };
}

// Sizes the grid for the current pattern; the cell contents are not stored but asked from CellText
// at each drawing. Without a pattern the page is still brought to the front and the grid keeps its
// former size.
void TFormPulseConfig::ShowPatternTable() {
  PageControl->SetActivePageIndex(pgTable);
  if (!mCurrentPattern)
    return;
  // Hidden while it is resized: dgChannelsSelectCell opens no editor on an invisible grid, so a
  // selection that moves with the new size has no effect.
  dgChannels->SetVisible(false);
  const SPattern &p = *mCurrentPattern;
  // The model holds at most kMaxStates states, so the columns stay within range.
  mStates = p.Channels.empty() ? 0 : int(std::min<std::size_t>(p.Channels.front().States.size(), SPattern::kMaxStates));
  // The state count comes from the first channel and serves all rows, hence the bounds checks
  // wherever a channel's own States are read.
  const int n = mStates;
  dgChannels->SetRowCount(int(p.Channels.size()) + 1);
  dgChannels->SetColCount(n + kAfterStates);
  const int square = dgChannels->DefaultRowHeight();
  dgChannels->SetColWidths(0, dgChannels->DefaultColWidth());
  // State columns are as wide as a row is high, which makes their cells square.
  for (int c = 1; c <= n; ++c)
    dgChannels->SetColWidths(c, square);
  for (int c = n + colType; c <= n + colLength; ++c)
    dgChannels->SetColWidths(c, 70);
  dgChannels->SetColWidths(n + colPolarity, 40);
  dgChannels->SetColWidths(n + colLink, 40);
  dgChannels->SetColWidths(n + colAddress, 120);
  dgChannels->SetVisible(true);
  dgChannels->Invalidate();
}

// The one source of the cell texts. It works from the copy at each call, so a repaint is enough to
// show a changed value as long as the number of rows and columns is the same.
std::string TFormPulseConfig::CellText(int col, int row, bool *red) const {
  if (red)
    *red = false;
  const int n = mStates;
  char text[64];
  if (row == 0) {
    if (col == 0)
      return "States";
    if (col <= n) {
      std::snprintf(text, sizeof text, "%d", col);
      return text;
    }
    static const char *names[] = {"",          "Type",           "Lead",     "Trail", "MaxLength",
                                  "DutyCycle", "Length/Connect", "Polarity", "Link",  "Phys.Channel/Link"};
    // From here on k is the column counted from the last state column, matching the enum; names[0]
    // is a filler because k starts at 1.
    const int k = col - n;
    return k >= 1 && k <= colAddress ? names[k] : "";
  }
  if (col == 0) {
    std::snprintf(text, sizeof text, "Channel %d", row);
    return text;
  }
  // The grid may still have more rows than the pattern has channels; with 3 channels, row 4 gives
  // an empty text instead of reading past the end.
  if (!mCurrentPattern || row - 1 >= int(mCurrentPattern->Channels.size()))
    return "";
  const SPattern &p = *mCurrentPattern;
  const SVirtChannel &ch = p.Channels[std::size_t(row - 1)];
  if (col <= n) {
    // Bitwise and shaped patterns show no single state bits here, whatever States holds.
    if (p.PatternType == ptBitwise || p.PatternType == ptShape)
      return "na";
    const std::size_t bit = std::size_t(col - 1);
    return bit < ch.States.size() && ch.States[bit] ? "x" : "";
  }
  const int k = col - n;
  // A channel with flag 32, shown as "USE", has its kind, timing and polarity masked; the link and
  // address columns still show their values.
  if ((ch.Flags & 32) && k >= colType && k <= colPolarity)
    return "-";
  // -9 stands in as the last digit when no configuration is set; dgChannelsSelectCell uses the
  // same value, so cell and editor agree.
  const int digit = PulseConfig ? PulseConfig->SignificantDigit : -9;
  auto time = [digit](long double v) { return FormatValueWithUnit(double(v), "s", fvAutoPrefix, digit, true); };
  switch (k) {
  case colType:
    return ChannelKindName(ch.Kind);
  case colLead:
    return time(ch.Lead);
  case colTrail:
    return time(ch.Trail);
  case colMaxLength:
    return time(ch.MaxLength);
  case colDutyCycle:
    return FormatValueWithUnit(ch.DutyCycleLimit, "%", unitprefix::NoPrefix, -1, false);
  case colLength:
    // One column serves two fields: Length for a connect kind, ConnectSpace for the kinds of
    // HasConnectLength. The editor's value and the tag sent in Channel_OptionsChange follow the
    // same choice and must change with it.
    if (ch.Kind == ckConnect)
      return time(ch.Length);
    if (HasConnectLength(ch.Kind))
      return time(ch.ConnectSpace);
    return "-";
  case colPolarity:
    return (ch.Flags & 1) ? "Neg" : "Pos";
  case colLink:
    // Flag 16 is tested first, so a channel with both flags reads "PRT".
    return (ch.Flags & 16) ? "PRT" : (ch.Flags & 32) ? "USE" : "";
  case colAddress:
    if (red)
      *red = !ch.Resolved;
    return ch.HardChannelText;
  default:
    return "";
  }
}

void TFormPulseConfig::dgChannelsDrawCell(TObject *, int col, int row, const TRect &rect, TGridDrawState) {
  if (!mCurrentCommand || !mCurrentPattern)
    return;
  TCanvas *c = dgChannels->Canvas();
  TColor back = clMoneyGreen, ink = clBlack;
  // Column 0 also satisfies this test, so the corner cell gets the darker shade together with the
  // state numbers.
  if (row == 0)
    back = col <= mStates ? Darker(clSkyBlue, 30) : clSkyBlue;
  else if (col == 0)
    back = clSkyBlue;
  bool red = false;
  const std::string text = CellText(col, row, &red);
  if (red)
    ink = clRed;
  // The whole cell is filled before the empty-text return, so a cell whose text has gone does not
  // keep its old picture.
  c->Brush = TBrush{back, bsSolid};
  c->FillRect(rect);
  if (text.empty())
    return;
  c->Font.Color = ink;
  // A clear brush keeps the text from painting its own box over the background; the solid style is
  // put back at the end for the next use of the canvas.
  c->Brush.Style = bsClear;
  const int x = rect.Left + (rect.Width() - c->TextWidth(text)) / 2;
  // Centred on the default row height, not on the height of the rectangle.
  const int y = rect.Top + (dgChannels->DefaultRowHeight() - c->TextHeight(text)) / 2;
  c->TextRect(rect, x, y, text);
  c->Brush.Style = bsSolid;
}

// Closes the editor without sending anything, so an address typed but not confirmed with Enter is
// dropped.
void TFormPulseConfig::HideGridEditor() {
  if (mEditor)
    mEditor->SetVisible(false);
  mEditor = nullptr;
  // With the kind reset, a late change event of the spin edit finds no field in
  // Channel_OptionsChange and sends nothing.
  mEditorKind = ekNone;
}

// Closes the open editor, then opens the one that fits the new cell. State, polarity and link
// cells are selectable but get no editor, since a double click changes them. A cell whose field
// may not be edited is refused through canSelect; otherwise the caller's value stays.
void TFormPulseConfig::dgChannelsSelectCell(TObject *, int col, int row, bool &canSelect) {
  HideGridEditor();
  if (!dgChannels->Visible() || !mCurrentPattern || !mCurrentCommand || row < 1)
    return;
  const SPattern &p = *mCurrentPattern;
  const int count = int(p.Channels.size());
  if (count == 0)
    return;
  const int n = mStates, k = col - n;
  if (col <= n || k == colPolarity || k == colLink)
    return;
  const int channel = std::min(row - 1, count - 1);
  const SVirtChannel &ch = p.Channels[std::size_t(channel)];
  const bool linked = (ch.Flags & 32) != 0;
  mCurrentChannel = channel;
  if (k == colType || k == colAddress) {
    // Kind and address need access level 3. A linked channel refuses its kind but still lets its
    // address be edited.
    if (mAccessLevel < 3 || (k == colType && linked)) {
      canSelect = false;
      return;
    }
    if (k == colType) {
      // The counter keeps the change event of the filling from going out as a user's edit; being a
      // count, it also works inside another filling.
      ++mFilling;
      GridTypeCombo->Items().Clear();
      // The kinds are added in numeric order, so an item's index is the kind itself;
      // Channel_OptionsChange sends the index on that basis.
      for (int32_t kind = 0; kind < ckKindCount; ++kind)
        GridTypeCombo->Items().Add(ChannelKindName(kind));
      GridTypeCombo->SetItemIndex(ch.Kind);
      GridTypeCombo->SetColor(clMoneyGreen);
      --mFilling;
      ShowEditor(GridTypeCombo, col, row);
    } else {
      ++mFilling;
      GridAddressEdit->SetColor(clMoneyGreen);
      GridAddressEdit->SetText(ch.HardChannelText);
      --mFilling;
      ShowEditor(GridAddressEdit, col, row);
    }
    return;
  }
  if (k < colLead || k > colLength) {
    canSelect = false;
    return;
  }
  // Works because the ek values and the columns are in the same order: colLead 2 gives ekLead 1,
  // colLength 6 gives ekLength 5.
  const int kind = k - 1; // ekLead .. ekLength
  // Lead, trail and length open at any access level, maximum length and duty cycle from level 3. A
  // linked channel opens none of them, and length also needs a kind that has one.
  const bool editable = !linked && (kind != ekLength || ch.Kind == ckConnect || HasConnectLength(ch.Kind)) &&
                        ((kind != ekMaxLength && kind != ekDutyCycle) || mAccessLevel >= 3);
  if (!editable) {
    canSelect = false;
    return;
  }
  // With the keep-dwell-time box ticked, the dwell time becomes the smallest step of the time
  // fields and the lower limit of the maximum length; otherwise both are 0.
  const double m = Root_CheckBoxKeepDwellTime->Checked() && PulseConfig ? double(PulseConfig->DwellTime) : 0;
  struct Setup {
    const wchar_t *unit;
    double minIncrement, minimum, maximum, increment, value;
  } s{};
  switch (kind) {
  case ekLead: s = {L"s", m, -100000, 100000, 1e-9, double(ch.Lead)}; break;
  case ekTrail: s = {L"s", m, -100000, 100000, 1e-9, double(ch.Trail)}; break;
  case ekMaxLength: s = {L"s", m, m, 100000, 1e-6, double(ch.MaxLength)}; break;
  case ekDutyCycle: s = {L"%", 0.1, 0, 100, 0.1, ch.DutyCycleLimit}; break;
  default: s = {L"s", m, -100000, 100000, 1e-9, double(ch.Kind == ckConnect ? ch.Length : ch.ConnectSpace)}; break;
  }
  ++mFilling;
  GridSpinEdit->SetBkgColor(clMoneyGreen);
  GridSpinEdit->SetUnit(s.unit);
  GridSpinEdit->SetMinIncrement(s.minIncrement);
  GridSpinEdit->SetMinValue(s.minimum);
  GridSpinEdit->SetMaxValue(s.maximum);
  // The step is never finer than the smallest increment: with a dwell time of 12.5 ns the 1 ns
  // step becomes 12.5 ns, while without one it stays 1 ns.
  GridSpinEdit->SetIncrement(std::max(s.increment, s.minIncrement));
  GridSpinEdit->SetLastSignificantDigit(kind == ekDutyCycle ? -1 : PulseConfig ? PulseConfig->SignificantDigit : -9);
  GridSpinEdit->SetValue(s.value);
  --mFilling;
  // The single spin edit serves five columns, and Channel_OptionsChange knows the field from this
  // value alone.
  mEditorKind = kind;
  ShowEditor(GridSpinEdit, col, row);
}

void TFormPulseConfig::ShowEditor(TWinControl *editor, int col, int row) {
  mEditor = editor;
  mEditorCol = col;
  mEditorRow = row;
  PlaceEditor();
  editor->SetVisible(true);
  editor->SetFocus();
}

void TFormPulseConfig::PlaceEditor() {
  if (!mEditor)
    return;
  const TRect r = dgChannels->CellRect(mEditorCol, mEditorRow);
  // A cell scrolled out of view has no width. The editor is hidden but mEditor is kept, so
  // scrolling back shows it again.
  if (r.Width() <= 0) {
    mEditor->SetVisible(false);
    return;
  }
  // The editor's parent is the tab sheet, so the cell's corner goes from grid to screen and from
  // there to sheet coordinates.
  const TPoint at = tsTable->ScreenToClient(dgChannels->ClientToScreen(TPoint{r.Left, r.Top}));
  if (mEditor == GridTypeCombo) {
    GridTypeCombo->SetBounds(at.x, at.y, r.Width(), r.Height());
    GridTypeCombo->SetItemHeight(r.Height());
  } else {
    mEditor->SetBounds(at.x, at.y, r.Width(), r.Height());
  }
  mEditor->SetVisible(true);
}

// Runs when the grid scrolls: an open editor follows the grid's current cell.
void TFormPulseConfig::dgChannelsTopLeftChanged(TObject *) {
  if (mEditor) {
    mEditorCol = dgChannels->Col();
    mEditorRow = dgChannels->Row();
    PlaceEditor();
  }
}

// Passes the grid itself as the sender, which tells Channel_OptionsChange to toggle the clicked
// cell instead of reading an editor.
void TFormPulseConfig::dgChannelsDblClick(TObject *) {
  const int col = dgChannels->Col(), row = dgChannels->Row();
  if (col < 1 || row < 1 || !mCurrentPattern || !mCurrentCommand)
    return;
  const int n = mStates;
  if (col <= n || col == n + colPolarity || col == n + colLink)
    Channel_OptionsChange(dgChannels);
}

void TFormPulseConfig::EditDeviceKeyDown(TObject *, uint16_t &key, TShiftState) {
  if (!mCurrentPattern)
    return;
  mCurrentChannel = dgChannels->Row() - 1;
  // 13 is the Enter key; other keys send nothing.
  if (key == 13)
    Channel_OptionsChange(mEditor ? mEditor : GridAddressEdit);
}

// Turns one control's change into items for one channel and sends them together. The copy is left
// as it is, so the grid shows the new value only after the echo.
void TFormPulseConfig::Channel_OptionsChange(TObject *sender) {
  if (mFilling || !mCurrentPattern || !mCurrentCommand)
    return;
  const bool shapeRow = sender == ePattShapePhysChannel || sender == EditShapeDutyCycle || sender == EditShapeLead ||
                        sender == EditShapeTrail || sender == EditShapeMaxLength || sender == cbUse;
  const int col = dgChannels->Col(), row = dgChannels->Row();
  if (!shapeRow && (col < 1 || row < 1))
    return;
  // The shape page's controls work on the first channel, wherever the grid's selection stands.
  const int channel = shapeRow ? 0 : row - 1;
  if (channel < 0 || channel >= int(mCurrentPattern->Channels.size()))
    return;
  const SVirtChannel &ch = mCurrentPattern->Channels[std::size_t(channel)];
  const int n = mStates;
  const bool expert = mAccessLevel >= 3;
  Items items;
  if (sender == dgChannels) {
    if (!expert)
      return;
    if (col <= n) {
      const std::size_t bit = std::size_t(col - 1);
      const bool set = bit < ch.States.size() && ch.States[bit];
      // The bit index is zero-based, so column 3 sends index 2, followed by the opposite of the
      // present bit. A bit beyond the channel's States counts as clear and is sent as 1.
      items = {SSerialBlock(kChannelBitIndex, int32_t(col - 1)), SSerialBlock(kChannelBit, int32_t(set ? 0 : 1))};
    } else if (col == n + colPolarity) {
      // Flips the polarity bit alone and keeps the link flags: 17 becomes 16.
      items = {SSerialBlock(kChannelFlags, int32_t(ch.Flags ^ 1))};
    } else if (col == n + colLink) {
      // none -> "PRT" -> "USE" -> none
      int32_t flags = ch.Flags & ~0xF0;
      // The tests read the old flags because the link bits are already cleared in the new ones.
      // With negative polarity the cycle runs 1, 17, 33 and back to 1.
      if (ch.Flags & 16)
        flags += 32;
      else if (!(ch.Flags & 32))
        flags += 16;
      items = {SSerialBlock(kChannelFlags, flags)};
    } else {
      return;
    }
  } else if (sender == GridAddressEdit || sender == ePattShapePhysChannel) {
    if (!expert)
      return;
    items = {SSerialBlock(kChannelAddress, static_cast<TEdit *>(sender)->Text())};
  } else if (sender == GridTypeCombo) {
    if (!expert)
      return;
    items = {SSerialBlock(kChannelType, int32_t(GridTypeCombo->ItemIndex()))};
  } else if (sender == GridSpinEdit) {
    // No access test here: dgChannelsSelectCell decided it when it opened the editor. Times go out
    // through Extended, the duty cycle as a plain double.
    const double v = GridSpinEdit->GetValue();
    switch (mEditorKind) {
    case ekLead: items = {Extended(kChannelLead, v)}; break;
    case ekTrail: items = {Extended(kChannelTrail, v)}; break;
    case ekMaxLength: items = {Extended(kChannelMaxLength, v)}; break;
    case ekDutyCycle: items = {SSerialBlock(kChannelDutyCycle, v)}; break;
    case ekLength: items = {Extended(ch.Kind == ckConnect ? kChannelLength : kChannelConnect, v)}; break;
    default: return;
    }
  } else if (sender == EditShapeDutyCycle) {
    if (!expert)
      return;
    items = {SSerialBlock(kChannelDutyCycle, EditShapeDutyCycle->GetValue())};
  } else if (sender == EditShapeLead || sender == EditShapeTrail || sender == EditShapeMaxLength) {
    if (!expert)
      return;
    const int32_t tag = sender == EditShapeLead ? kChannelLead : sender == EditShapeTrail ? kChannelTrail : kChannelMaxLength;
    items = {Extended(tag, static_cast<SSpinEdit *>(sender)->GetValue())};
  } else if (sender == cbUse) {
    if (!expert)
      return;
    // On the shape page "use" is the first state bit of the first channel.
    items = {SSerialBlock(kChannelBitIndex, int32_t(0)), SSerialBlock(kChannelBit, int32_t(cbUse->Checked() ? 1 : 0))};
  } else {
    return;
  }
  Send(ChannelEdit(mCurrentCommand->GetName(), mCurrentPattern->GetName(), channel, items));
}
